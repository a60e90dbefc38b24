// The rows of a WITH handed to the batched stage after it (with_stage.h) a batch
// at a time, without a row record made for each.
//
// A WITH whose rows leave as they are made (no aggregate, DISTINCT or ORDER BY)
// writes each selected row of the batch it is given straight into the next
// row of the stage's input batch: a passed node or relationship as its id and
// stored map (kNoEntity where an OPTIONAL MATCH found nothing), every other item
// computed in its value slot there (no Value made and moved a row). The stage then judges the WITH's WHERE over its
// input batch as it does for rows handed on one by one. SKIP and LIMIT count
// the rows as they pass, as the row output does: the rows SKIP passes over are
// computed too (their errors count), no row past the LIMIT is.
//
// A row whose item fails to compute makes the output answer NeedsRows: the part
// gives up before any effect and the row pipeline answers it.
//
// Not thread-safe: an output serves one run.
#pragma once

#include <memory>

#include "kyv/exec/vector/output/batch_outputs.h"

namespace kyv::vec {

// The input of a stage that takes the rows of the WITH before it.
class StageInput {
 public:
  virtual ~StageInput() = default;
  // The batch the WITH's next row is written into (at row `size`); nullptr once
  // the stage wants no more rows.
  virtual Batch* input() = 0;
  // Runs the gathered rows when the input batch is full, so that it has room for
  // one more; false when the stage then wants no more rows.
  virtual bool make_room() = 0;
};

// True when the rows of `plan`'s WITH can go to its stage (plan.stage) a batch at
// a time: they leave as they are made.
bool hands_on_batches(const BatchPlan& plan);

// The output of `plan` that hands its rows to `next`, the input of plan.stage.
// REQUIRES: hands_on_batches(plan); `plan`, `store` and `next` outlive the output.
std::unique_ptr<BatchOutput> make_batch_hand_off(const BatchPlan& plan, const GraphBackend& store, StageInput& next);

}  // namespace kyv::vec
