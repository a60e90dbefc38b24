// The row outputs of the batched path (a projection of compiled values and whole
// entities, one row per match) and the reading of one output item, which the
// other outputs share.
//
// Rows without DISTINCT or ORDER BY leave as they are made, SKIP and LIMIT
// counted as they pass. Otherwise they are kept with their ORDER BY keys, whole
// entities as ids, and finished as the row pipeline's projection finishes them
// (DISTINCT, the stable sort, SKIP, LIMIT); with a LIMIT and no DISTINCT only
// the best SKIP + LIMIT rows so far are kept, a row that cannot reach them
// dropped as soon as its keys are read (ties go to the earlier row, as in the
// stable sort). Every row's items and keys are read, so a row that would fail is
// never passed over.
//
// Not thread-safe: an output serves one run.
#pragma once

#include <memory>
#include <optional>

#include "kyv/exec/vector/output/batch_outputs.h"

namespace kyv::vec {

// The value of `item` (a compiled value or a whole entity) on `row` of `batch`;
// nullopt when computing it fails.
std::optional<Value> item_value(const GraphBackend& store, const Batch& batch, const OutputItem& item, size_t row);

// REQUIRES: plan.output is Rows; as make_batch_output.
std::unique_ptr<BatchOutput> make_row_output(const BatchPlan& plan, const ExpressionEvaluator& evaluator,
                                             const EvalContext& base, const RowSink* pass);

}  // namespace kyv::vec
