// RowSort: the output rows of a projection (a RETURN, or a WITH without WHERE) that
// orders its rows (ORDER BY, no aggregate, no DISTINCT), projected one input row at
// a time so the input rows need not be kept. With a LIMIT only the best SKIP + LIMIT rows so far are kept.
//
// The rows, their order and the error are those of the whole-set projection: rows
// are projected in input order and the first failure is the error; the sort is
// stable, so rows with equal keys keep their input order.
//
// Not thread-safe.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "kyv/exec/eval/evaluator.h"
#include "kyv/exec/projection/projection_steps.h"
#include "kyv/exec/run/eval_context.h"
#include "kyv/exec/run/record.h"
#include "kyv/value/errors.h"

namespace kyv {

struct Projection;

class RowSort {
 public:
  static bool fits(const Projection& projection);

  // REQUIRES: fits(projection); the projection, `evaluator` and `base` outlive the
  // object; `bounds` are the projection's SKIP and LIMIT.
  RowSort(const Projection& projection, const ExpressionEvaluator& evaluator, const EvalContext& base,
          PageBounds bounds);

  void add(const Record& row);
  ExecResult<RecordSet> finish();

 private:
  // Keeps only the rows that can still reach the output.
  void prune();

  const Projection& projection_;
  const ExpressionEvaluator& evaluator_;
  const EvalContext& base_;
  PageBounds bounds_;
  std::optional<size_t> end_;  // SKIP + LIMIT
  std::vector<std::string> names_;
  ProjectionShape shape_;
  ProjectedRows rows_;
  size_t seen_ = 0;
  std::optional<ExecutionError> error_;
};

}  // namespace kyv
