// The consumers at the end of the batched path: the counts of a RETURN that only
// counts, the groups of a RETURN that groups by stored properties, and the rows
// of a RETURN of stored properties. Each takes the selected rows of batch after
// batch and gives the RETURN's rows: the same rows, columns and order as the
// row pipeline's projection.
//
// Not thread-safe: an output serves one run.
#pragma once

#include <memory>
#include <optional>

#include "kyv/exec/record.h"
#include "kyv/exec/vector/batch.h"
#include "kyv/exec/vector/batch_plan.h"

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

// REQUIRES: `plan`, `evaluator` and `base` outlive the output.
std::unique_ptr<BatchOutput> make_batch_output(const BatchPlan& plan, const ExpressionEvaluator& evaluator,
                                               const EvalContext& base);

}  // namespace kyv::vec
