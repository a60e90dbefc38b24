// An OPTIONAL MATCH whose pattern the parts scan walks: several comma-separated
// parts, or one chain that names a node twice.
//
// The row pipeline matches an OPTIONAL MATCH once for each row before it, each
// part on its own under the row's bindings: a part that finds nothing is left
// out (its variables stay unset, which reads as null), the others are joined in
// written order; the matches the WHERE keeps are passed on, or, when it keeps
// none (or the join is empty), the row once with every new variable null.
//
// The batched path plans it as the stage after a WITH (after a first MATCH, a
// WITH of every name is put before it, optional_chains.h). For each of the
// WITH's rows, in order:
// - the parts scan runs with the row's nodes and relationships held to their
//   columns (PartsRows, parts_stage.h); a match means every part found one, so
//   its rows are the row pipeline's join;
// - a row that gives no match is checked part by part: when some parts find
//   something on their own and others do not, the pattern of the ones that do
//   is scanned instead (its columns those of the whole pattern, the left-out
//   parts' columns kNoEntity);
// - OptionalRows (optional_stage.h) judges the rows by the WHERE, and a row
//   none of whose rows is kept adds its null row: new elements kNoEntity, new
//   values null.
// A part that names a passed entity that is null finds nothing.
//
// Named paths, more than kMaxOptionalParts parts, and left-out parts where a
// property map reads the row's names stay with the row pipeline.
//
// Not thread-safe: one object serves one run of a stage.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/eval/evaluator.h"
#include "kyv/exec/run/eval_context.h"
#include "kyv/exec/vector/core/batch.h"
#include "kyv/exec/vector/scan/chain_scan.h"

namespace kyv::vec {

class OptionalRows;
class PartsRows;
struct PartsLayout;
struct WithStage;

// The most parts of an OPTIONAL MATCH the batched path answers.
inline constexpr size_t kMaxOptionalParts = 4;

// True when `match`'s pattern is walked by the parts scan rather than as one
// chain: every part a chain without a path variable, and more than one part
// or a node variable named twice. Says nothing of whether the scan fits it.
bool walked_as_parts(const MatchClause& match);

// True when an OPTIONAL MATCH of `match` may be answered by the parts scan: no
// part names a path or holds a variable-length hop, at most kMaxOptionalParts
// parts.
bool optional_parts_fit(const MatchClause& match);

// Marks in `nullable` every column of `layout` that the pattern binds itself
// (not one bound before it): null in the null row.
void mark_new_columns_nullable(const PartsLayout& layout, std::array<bool, kMaxElements>& nullable);

class OptionalPartsRows {
 public:
  // Fills `batch`, the match's batch that `parts` fills too.
  // REQUIRES: stage.plan.parts is set by plan_parts_match for an OPTIONAL
  // MATCH; every argument outlives the object.
  OptionalPartsRows(const WithStage& stage, const ExpressionEvaluator& evaluator, const EvalContext& base,
                    PartsRows& parts, OptionalRows& optional, Batch& batch);
  ~OptionalPartsRows();

  // The rows of input row `row` handed through `optional` to its output as
  // PartsRows::run hands them on, and the row's null row when none is kept.
  // `early`: hand the batch on as soon as it fills.
  // REQUIRES: optional.begin_start() was called for the row.
  ScanEnd run(const Batch& input, uint16_t row, ChainScan::BatchSink sink, bool early);

 private:
  struct Subset;
  // The scan of the parts marked in `mask` alone, made on first use.
  Subset& subset(unsigned mask);
  // 1 when part `k` alone finds a match for the row, 0 when it finds none, -1
  // when the row pipeline must answer (the part's scan cannot be made or met
  // a map that fails).
  int part_matches(size_t k, const Batch& input, uint16_t row);
  void bind_row(Subset& subset, const Batch& input, uint16_t row) const;
  ScanEnd null_row(const Batch& input, uint16_t row, ChainScan::BatchSink sink, bool early);

  const WithStage& stage_;
  const ExpressionEvaluator& evaluator_;
  const EvalContext& base_;
  PartsRows& parts_;
  OptionalRows& optional_;
  Batch& batch_;
  Batch scratch_;  // the rows of a part scanned only to see whether it matches
  std::vector<std::unique_ptr<Subset>> subsets_;  // by mask
  // Per part: whether it names an entity passed before the pattern (its
  // matches then depend on the row); else -1 unknown, 0 or 1 once found.
  std::vector<bool> names_passed_;
  std::vector<int8_t> found_alone_;
};

}  // namespace kyv::vec
