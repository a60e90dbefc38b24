// PartsStage: a MATCH after a WITH whose pattern is not one chain from a passed
// node (several parts, a node named twice, a named path, a chain that reaches a
// passed node further on), run by a PartsScan over the WITH's rows.
//
// The nodes and relationships the WITH passes on keep their slots of the WITH's
// batch as columns of the pattern's layout (PartsLayout's bound_before): a part
// that starts at one walks from the row's node, a hop to one is a probe, and a
// row whose passed entity named by the pattern is null matches nothing. The
// other slots are carried into the match's batch at the same places. For each
// row of the WITH, in order, the scan hands on the pattern's matches in the row
// matcher's order, as the row pipeline matches the MATCH once per row.
//
// Planned only where no part would walk every node for each row: a part that
// does not start at a bound node starts from the nodes a hop joins to a passed
// node (in the walk's order), or else is matched from scratch, which its start's
// property map must then narrow when the pattern names a passed entity. Where a
// property map reads a name of the row, each row gets a scan over a context that
// binds the row's names; else one scan serves every row (a part matched whole
// for replay is found once). A property map that can fail leaves the part to the
// row pipeline (PartsScan).
//
// Not thread-safe: one object serves one run of a stage.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/eval/evaluator.h"
#include "kyv/exec/run/eval_context.h"
#include "kyv/exec/vector/core/batch.h"
#include "kyv/exec/vector/join/parts_scan.h"
#include "kyv/exec/vector/scan/chain_scan.h"
#include "kyv/exec/vector/stage/with_stage.h"

namespace kyv::vec {

// Plans `match` as the stage's pattern of parts (stage.plan.parts), over the
// WITH's slots `inputs` (name, slot or kValueSlot + value slot); `visible`
// receives the names the clauses after it see. Clears what an earlier attempt
// at planning the MATCH as one chain left in the stage. False when the MATCH
// does not take this form.
bool plan_parts_match(WithStage& stage, const MatchClause& match,
                      const std::vector<std::pair<std::string, int>>& inputs,
                      std::vector<std::pair<std::string, int>>& visible);

class PartsRows {
 public:
  // Fills `batch` (made ready for the stage's plan by the caller).
  // REQUIRES: stage.plan.parts is set by plan_parts_match; every argument
  // outlives the object.
  PartsRows(const WithStage& stage, const ExpressionEvaluator& evaluator, const EvalContext& base, Batch& batch);
  ~PartsRows();

  // The pattern's matches for row `row` of `input` (the WITH's batch), handed
  // on as ChainScan::run_from hands them.
  ScanEnd run(const Batch& input, uint16_t row, ChainScan::BatchSink sink);

 private:
  void carry(PartsScan& scan, const Batch& input, uint16_t row) const;

  const WithStage& stage_;
  const ExpressionEvaluator& evaluator_;
  const EvalContext& base_;
  Batch& batch_;
  std::vector<size_t> named_;        // the passed entity columns the pattern names
  std::optional<PartsScan> shared_;  // when no property map reads the row's names
};

}  // namespace kyv::vec
