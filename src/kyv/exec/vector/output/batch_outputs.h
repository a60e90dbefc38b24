// The consumers at the end of the batched path: the counts of a RETURN or WITH
// that only counts, the groups of one that groups by stored properties or whole
// entities, and the rows of one of compiled values and whole entities (kept and
// sorted, made DISTINCT, or passed on as they come). Each takes the selected rows
// of batch after batch and gives the projection's rows: the same rows, columns
// and order as the row pipeline's projection.
//
// Not thread-safe: an output serves one run.
#pragma once

#include <memory>
#include <optional>

#include "kyv/exec/run/record.h"
#include "kyv/exec/vector/core/batch.h"
#include "kyv/exec/vector/plan/batch_plan.h"
#include "kyv/store/function_ref.h"

namespace kyv::vec {

enum class Take : uint8_t {
  More,       // send more rows
  Enough,     // the output is complete (its LIMIT is reached)
  NeedsRows,  // the row pipeline must answer (a value this path does not group by)
};

class BatchOutput {
 public:
  virtual ~BatchOutput() = default;
  virtual Take take(const Batch& batch, const Selection& selection) = 0;
  // The RETURN's rows once every batch is in; nullopt when the row pipeline must
  // answer (it then meets any error where it always would).
  virtual std::optional<RecordSet> finish() = 0;
};

// Receives a row as soon as it is made; false when no more rows are wanted.
using RowSink = FunctionRef<bool(Record)>;

// `pass`, when given, receives the rows of a Rows plan without ORDER BY as they
// are made (finish() then gives none); other outputs ignore it.
// REQUIRES: `plan`, `evaluator`, `base` and `pass` outlive the output.
std::unique_ptr<BatchOutput> make_batch_output(const BatchPlan& plan, const ExpressionEvaluator& evaluator,
                                               const EvalContext& base, const RowSink* pass = nullptr);

}  // namespace kyv::vec
