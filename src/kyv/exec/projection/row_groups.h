// RowGroups: the output rows of a grouping projection (a RETURN, or a WITH without
// WHERE), computed from rows fed one at a time, so the input rows need not be kept.
//
// Fits an explicit projection whose items are grouping keys (no aggregate inside)
// and plain aggregates (an aggregate call without aggregates in its arguments, or
// count(*)); DISTINCT, ORDER BY, SKIP and LIMIT apply to the grouped rows as they
// would. The rows, their order and the error are those of the whole-set
// projection: groups in order of first appearance holding the keys of their
// first row; a key that fails to evaluate wins over every aggregate failure; else
// the first failing aggregate, group by group and item by item.
//
// Not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kyv/exec/eval/evaluator.h"
#include "kyv/exec/run/eval_context.h"
#include "kyv/exec/run/record.h"
#include "kyv/value/errors.h"

namespace kyv {

struct Projection;

class RowGroups {
 public:
  static bool fits(const Projection& projection);

  // REQUIRES: fits(projection); the projection, `evaluator` and `base` outlive the object.
  RowGroups(const Projection& projection, const ExpressionEvaluator& evaluator, const EvalContext& base);
  ~RowGroups();

  void add(const Record& row);
  // The projection's output rows, or its error.
  ExecResult<RecordSet> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kyv
