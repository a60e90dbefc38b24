// RowAggregates: the one output row of a projection that only aggregates, computed
// from rows fed one at a time, so the rows need not be kept.
//
// Fits a projection whose items are each an aggregate call or count(*) (no
// grouping keys, no `*`) without DISTINCT, ORDER BY, SKIP or LIMIT. The row and
// the error are those of the whole-set projection: item by item, the setup of its
// call (extra arguments, the function), then the first row whose value fails, then
// the result; the first item with an error gives it.
//
// Not thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kyv/exec/eval/evaluator.h"
#include "kyv/exec/projection/aggregate_state.h"
#include "kyv/exec/run/eval_context.h"
#include "kyv/exec/run/record.h"
#include "kyv/value/errors.h"

namespace kyv {

struct Projection;
struct Expression;
struct FunctionCall;

// An aggregate call whose arguments hold no aggregate, or count(*).
bool is_plain_aggregate(const Expression& expression);

// One aggregate call fed row by row: its state, or its first error (the setup, a
// row's value, an update), after which it takes no more rows.
struct FedAggregate {
  std::optional<AggregateState> state;
  std::optional<ExecutionError> error;

  // Sets the call up: its extra arguments evaluated in `base`, then the function.
  void start(const FunctionCall& call, const ExpressionEvaluator& evaluator, const EvalContext& base);
  // Feeds the call's first argument evaluated in `row` (1 for a call without arguments).
  void feed(const FunctionCall& call, const ExpressionEvaluator& evaluator, const EvalContext& row);
};

class RowAggregates {
 public:
  static bool fits(const Projection& projection);

  // REQUIRES: fits(projection); `evaluator` and `base` outlive the object.
  RowAggregates(const Projection& projection, const ExpressionEvaluator& evaluator, const EvalContext& base);

  void add(const Record& row);
  // The output row, or the error of the first failing item.
  ExecResult<Record> finish();

 private:
  struct Item {
    std::string name;
    const FunctionCall* call = nullptr;  // nullptr: count(*)
    FedAggregate aggregate;
  };

  const ExpressionEvaluator& evaluator_;
  EvalContext row_;
  std::vector<Item> items_;
  int64_t rows_ = 0;
};

}  // namespace kyv
