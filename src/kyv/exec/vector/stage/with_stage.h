// WithStage: the clauses after a WITH of the batched path, run batched on the
// WITH's rows instead of row by row.
//
// The rows a WITH passes on become a batch of slots, one per item: a whole node
// or relationship stays an id (an entity slot, a node at an even slot and a
// relationship at an odd one, as a chain's elements), every other value is held
// in a value slot (batch.h). The stage then runs, over batch after batch:
// - the WITH's WHERE, when it reads the projected names alone (never a name the
//   WITH drops, whose value the row pipeline would take from the input row);
// - an UNWIND of a list computed from the row, one row per element (a null
//   gives none; any value but a list is left to the row pipeline); a list of
//   nodes by its form is unwound into an entity slot (node_lists.h);
// - a MATCH of one chain that starts at a passed node, scanned from each row's
//   node (ChainScan::run_from), or whose variables are all new, scanned whole
//   for each row with the row's names bound for its property maps; the row's
//   other slots carried into the match's batch, in row order, as the row
//   pipeline matches once per row (a last hop only counted handing on one
//   weighted row per row of the hops before it, counted_hops.h; a lone node
//   looked up from the row and only counted, one weighted row per row,
//   counted_lookups.h); a MATCH of
//   several parts (PartsRows,
//   parts_stage.h); or no MATCH. A MATCH from a null node
//   matches nothing. An OPTIONAL MATCH of one chain, or of one hop that
//   reaches a passed node from a new start (walked from that node,
//   reaching_optional.h), or of several parts (optional_parts.h), gives, for a
//   row none of whose matches its WHERE keeps, that row once with the
//   pattern's new elements null (OptionalRows, optional_stage.h);
// - the projection after it (a RETURN, or a WITH whose rows go on to a further
//   stage, or to the row pipeline at the clause after it when the clauses there
//   are not of these forms) through the outputs of batch_outputs.h (the one
//   row of aggregates alone through the plan's kept one, one_row_output.h;
//   a list or map as a grouping key numbered, key_tables.h).
// A WITH that does not aggregate, has a WHERE and DISTINCT takes the stage only
// without ORDER BY, SKIP and LIMIT: the row pipeline pages those rows before its
// DISTINCT, the outputs after it.
//
// Before a MATCH of one chain from a passed node, the stage fills only what is
// read after it: the node's stored map only when the WITH's WHERE or the UNWIND
// reads the node, a value only when a later clause looks its name up.
//
// The answer is the row pipeline's. A row on which a value or the WHERE fails
// makes the whole part give up before any effect (the batched path only reads),
// and the row pipeline answers it.
//
// Not thread-safe: a stage serves one run at a time, as its plan.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/eval/evaluator.h"
#include "kyv/exec/rows/clause_steps.h"
#include "kyv/exec/run/eval_context.h"
#include "kyv/exec/run/executor.h"
#include "kyv/exec/vector/core/batch.h"
#include "kyv/exec/vector/expression/compiled_predicate.h"
#include "kyv/exec/vector/plan/batch_plan.h"
#include "kyv/store/function_ref.h"

namespace kyv {
class ClausePipeline;
}

namespace kyv::vec {

class BatchOutput;
class StageInput;

struct WithStage {
  // The batch of the WITH's rows: per item of the WITH, its entity slot or
  // kValueSlot + its value slot.
  std::vector<int> slots;
  std::array<bool, kMaxElements> entity_slots{};  // those read by what follows
  // The entity slots in which the WITH may pass a null (an OPTIONAL MATCH's
  // element that found nothing): kNoEntity there.
  std::array<bool, kMaxElements> null_slots{};

  std::array<bool, kMaxElements> value_slots{};  // those read by what follows
  // The entity slots whose stored maps the stage reads (a node the MATCH only
  // starts from needs its id alone).
  std::array<bool, kMaxElements> map_slots{};
  std::unique_ptr<CompiledPredicate> where;  // the WITH's WHERE; null without
  // An UNWIND after the WITH: its list, and the value slot its elements are
  // bound to in the batch of its rows (which holds the WITH's slots as well).
  std::unique_ptr<CompiledValue> unwind;
  int unwind_slot = -1;
  // The UNWIND's list holds nodes (node_lists.h): its elements go into the
  // entity slot `unwind_slot`, a null element as kNoEntity.
  bool unwind_nodes = false;
  // With a MATCH (plan.chain set): the slot of the node it starts at (-1 when its
  // start is new: the chain is scanned whole for each row, the `bound` names of
  // the row in scope), the other entity slots carried into the match's batch
  // (slot, element) and its value slots (slot, slot).
  int from = -1;
  std::vector<std::pair<std::string, int>> bound;
  std::vector<std::pair<int, int>> carried;
  std::vector<std::pair<int, int>> carried_values;
  std::array<bool, kMaxElements> match_value_slots{};
  // An OPTIONAL MATCH of one hop that reaches the passed node `from` from a new
  // start: the chain walked backwards, which plan.chain points to
  // (reaching_optional.h).
  std::unique_ptr<PatternChain> reaching;
  // The MATCH's chain and WHERE, the projection after it and what follows that
  // projection (plan.stage); a plan without chain projects the WITH's batch.
  BatchPlan plan;
};

// The stage of the clauses after `before.with`, or nullptr when they do not take
// one. `bound_before` tells the names the WITH's input rows bind. Marks `before`
// unkeepable when the stage is.
std::shared_ptr<WithStage> plan_with_stage(BatchPlan& before, const std::vector<Clause>& clauses,
                                           FunctionRef<bool(std::string_view)> bound_before,
                                           const ExpressionEvaluator& evaluator, const EvalContext& base);

// Makes `stage` (and the stages after it) serve a run over `base`
// (rebind_plan); false when the batched path does not answer this run.
bool rebind_with_stage(WithStage& stage, const ExpressionEvaluator& evaluator, const EvalContext& base);

// True when the last of the stages after the WITH of `first` is itself followed
// by a WITH whose rows go on to the row pipeline (StageChain's `rest`).
// REQUIRES: `first.stage` is set.
bool stages_pass_rows_on(const BatchPlan& first);

// The stages after the WITH of a plan, run on its rows.
class StageChain {
 public:
  // REQUIRES: `first.stage` is set; every argument outlives the chain. `rest`
  // takes the rows of a last WITH whose clauses after it run row by row; it may
  // be null when stages_pass_rows_on(first) is false. `last`, when given, is an
  // output of the last stage's plan (a RETURN) that takes that stage's matches
  // in place of one the chain makes; the result then holds no rows. With
  // `cells`, the plain rows of a last RETURN (output/cell_rows.h) are made as cells.
  StageChain(const BatchPlan& first, const ExpressionEvaluator& evaluator, const EvalContext& base,
             ClausePipeline* rest, BatchOutput* last = nullptr, bool cells = false);
  ~StageChain();

  // Takes the next row of the first plan's WITH; false when no more are wanted.
  bool push(Record row);
  // The output of `first` (the plan the chain was made for) that hands its
  // WITH's rows to the first stage a batch at a time (with_batches.h), or nullptr
  // when they are to be pushed one by one.
  std::unique_ptr<BatchOutput> batch_output(const BatchPlan& first, const GraphBackend& store);
  // The first stage's input, for a caller that writes the WITH's rows into
  // its batch itself, as push() would take them.
  StageInput& first_input();
  // The part's result once every row is in; nullopt when the row pipeline must
  // answer the whole part.
  std::optional<ExecResult<QueryResult>> finish();

  class Run;

 private:
  std::vector<std::unique_ptr<Run>> runs_;  // one per stage, in order
  ClausePipeline* rest_;
  const BatchPlan* last_ = nullptr;  // the plan of the last stage
};

}  // namespace kyv::vec
