// CellRowOutput: the plain rows of a RETURN (no DISTINCT, no ORDER BY) made as
// cells (run/result_cells.h) rather than records: each item's value on a row
// read as a stored value and copied as it lies (a property, an id, a constant
// scalar: no Value, no text copy, no row block), anything else made a Value
// beside the cells, exactly as the row output makes it. The properties the
// items read are read for a batch's whole selection at once. SKIP and LIMIT
// counted as rows pass; the rows SKIP passes over are computed too.
//
// Not thread-safe: an output serves one run at a time (reset() between runs).
#pragma once

#include <memory>

#include "kyv/exec/run/result_cells.h"
#include "kyv/exec/vector/output/batch_outputs.h"

namespace kyv::vec {

class CellRowOutput : public BatchOutput {
 public:
  // The rows made so far, moved out.
  virtual ResultCells take_cells() = 0;
  // Readies the output for another run of its plan, as if made anew: no rows
  // made, SKIP and LIMIT read again from the plan's bounds.
  virtual void reset() = 0;
};

// Whether the rows of `plan` may be made as cells: a Rows plan without DISTINCT
// or ORDER BY.
bool cell_rows_apply(const BatchPlan& plan);

// REQUIRES: cell_rows_apply(plan); `plan` and `store` outlive the output.
std::unique_ptr<CellRowOutput> make_cell_row_output(const BatchPlan& plan, const GraphBackend& store);

}  // namespace kyv::vec
