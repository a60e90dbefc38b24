// GroupHandOff: the groups of a grouping WITH handed to what follows it as the
// columns of a batch, no row made for a group.
//
// A grouped output (batch_outputs.h) made by make_group_hand_off finishes by
// writing each group it keeps (in the order of first appearance, after the
// count test of the WITH's WHERE) into the next row of the hand-off's batch: a
// whole node or relationship key as its id (and its stored map where the
// columns read it), every other key and each aggregate's result as a value. What
// follows judges and projects the batch's rows as it would the WITH's rows one
// by one (the WITH's WHERE, a RETURN after it), a batch of groups at a time.
//
// Not thread-safe: a hand-off serves one run.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "kyv/exec/vector/core/batch.h"
#include "kyv/exec/vector/output/batch_outputs.h"

namespace kyv::vec {

class GroupHandOff {
 public:
  virtual ~GroupHandOff() = default;

  // Per item of the grouped plan, in its order: the entity slot that takes its
  // group's node or relationship (an id), kValueSlot + the value slot that
  // takes its value, or -1 when nothing after reads it.
  std::vector<int> slots;
  // The entity slots whose stored maps are read, and those that may hold no
  // entity (an OPTIONAL MATCH's element that found nothing).
  std::array<bool, kMaxElements> maps{};
  std::array<bool, kMaxElements> nulls{};

  // The batch the next group is written into (at row `size`); nullptr once no
  // more groups are wanted.
  virtual Batch* input() = 0;
  // Runs the groups gathered when the batch is full, so that it has room for one
  // more; false when no more groups are wanted.
  virtual bool make_room() = 0;
};

// The output of `plan` that groups as make_batch_output's does and whose finish
// hands the groups to `next` instead of making rows: it gives no rows, or
// nullopt when an aggregate fails or a group's entity cannot go to its slot (the
// row pipeline then answers).
// REQUIRES: plan.output is Groups, its projection neither DISTINCT, ordered nor
// paged; `plan`, `evaluator`, `base` and `next` outlive the output.
std::unique_ptr<BatchOutput> make_group_hand_off(const BatchPlan& plan, const ExpressionEvaluator& evaluator,
                                                 const EvalContext& base, GroupHandOff& next);

}  // namespace kyv::vec
