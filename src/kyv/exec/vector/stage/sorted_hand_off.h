// The rows of a WITH that sorts them (ORDER BY, SKIP, no LIMIT) handed to the
// batched stage after it (with_stage.h) without a row record made for each.
//
// Every row the WITH is given is computed as it comes (an item or key that
// fails makes the output answer NeedsRows, before any row goes on): a passed
// node or relationship kept as its id and, where the stage reads it, its stored
// map; every other item as its value; the ORDER BY keys beside them. Once all
// rows are in, they are sorted as the row pipeline sorts them (stable, SKIP
// applied) and written in that order into the stage's input batches, as the
// batch hand-off writes unsorted rows (with_batches.h).
//
// Not thread-safe: an output serves one run.
#pragma once

#include <memory>

#include "kyv/exec/vector/output/batch_outputs.h"
#include "kyv/exec/vector/stage/with_batches.h"

namespace kyv::vec {

// True when the rows of `plan`'s WITH can go to its stage (plan.stage) sorted
// a batch at a time: they are sorted, not DISTINCT, and no LIMIT bounds them
// (a LIMIT keeps only a few rows, which the kept-row output serves).
bool hands_on_sorted(const BatchPlan& plan);

// The output of `plan` that sorts its rows and hands them to `next`, the input
// of plan.stage.
// REQUIRES: hands_on_sorted(plan); `plan`, `store` and `next` outlive the output.
std::unique_ptr<BatchOutput> make_sorted_hand_off(const BatchPlan& plan, const GraphBackend& store, StageInput& next);

}  // namespace kyv::vec
