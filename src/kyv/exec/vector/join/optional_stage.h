// The optional chain of a part: `... OPTIONAL MATCH c [WHERE w] ...`, its
// matches judged start by start.
//
// The row pipeline matches an OPTIONAL MATCH once for each row before it (the
// part's unit row when the clause comes first) and passes on the matches its
// WHERE keeps, or, when it keeps none, that row once with the chain's new
// variables null. OptionalRows does the same over the batches of the chain's
// scan: the rows a start adds are judged by the WHERE before the next start's,
// and a start none of whose rows was kept adds one row whose chain elements are
// kNoEntity (ChainScan::emit_unmatched). The rows then reach the output in the
// row pipeline's order.
//
// Not thread-safe: one stage serves one run.
#pragma once

#include <cstdint>
#include <optional>

#include "kyv/exec/vector/core/batch.h"
#include "kyv/exec/vector/output/batch_outputs.h"
#include "kyv/exec/vector/plan/batch_plan.h"
#include "kyv/exec/vector/scan/chain_scan.h"
#include "kyv/exec/vector/expression/compiled_predicate.h"
#include "kyv/store/function_ref.h"

namespace kyv::vec {

class OptionalRows {
 public:
  // Judges the rows scanned into `batch` with `filter` (null: every row is kept)
  // and hands the kept ones to `output`; `needs_rows` turns true when the filter
  // or the output needs the row pipeline.
  // REQUIRES: all four outlive the stage.
  OptionalRows(const CompiledPredicate* filter, Batch& batch, BatchOutput& output, bool& needs_rows)
      : filter_(filter), batch_(batch), output_(output), needs_rows_(needs_rows) {}

  // Before the scan from one start.
  void begin_start() { kept_ = false; }

  // The sink of the chain's scan: judges the rows the start at hand added and
  // hands the batch on (its rows then leave it). False to stop the scan.
  bool take(Batch& full);

  // After the scan from one start completed: judges the rows it left in the
  // batch, and when none of its rows was kept adds the null row through `scan`
  // (whose start is `start_id` with `start_properties`; kNoEntity and
  // no_properties() for a chain whose start is not bound before it).
  ScanEnd end_start(ChainScan& scan, uint64_t start_id, PropertiesRef start_properties);

  // As above, the null row added by `emit_null`, which hands it on through the
  // sink it is given as a scan would.
  ScanEnd end_start(FunctionRef<ScanEnd(ChainScan::BatchSink)> emit_null);

 private:
  // Judges the rows from judged_up_to_ on (keeps them all for a null row);
  // false when the filter needs the row pipeline.
  bool judge();

  const CompiledPredicate* filter_;
  Batch& batch_;
  BatchOutput& output_;
  bool& needs_rows_;
  bool kept_ = false;         // a row of the start at hand was kept
  bool null_row_ = false;     // the rows being added are the null row, never judged
  size_t judged_up_to_ = 0;   // the rows of the batch before it are judged
  Selection kept_rows_;       // the judged rows kept, in order
  Selection judging_;         // the rows being judged
};

// True when element `element` of the rows of `plan` may be null: an element of
// its optional chain that the chain binds (its start too when no earlier MATCH
// binds it), or one of `plan.nullable`.
bool may_be_null(const BatchPlan& plan, int element);

// count(v) or count(DISTINCT v) of an element that may be null: the count
// aggregate of its ids, which skips the null ones as count skips null values.
std::optional<OutputItem> count_present(int element, bool distinct);

}  // namespace kyv::vec
