// Aggregates nested in expressions that the ordinary evaluator runs over a group.
//
// Over a group, an expression such as collect(x)[0], CASE WHEN count(*) > 1 ... END
// or reduce(s = 0, y IN collect(x) | s + y) is evaluated by the ordinary evaluator
// on the group's first record. Before that, every outermost aggregate call and
// count(*) in it is computed over the whole group and replaced by a placeholder
// variable that the evaluation context binds to the computed value. An aggregate
// inside another aggregate's argument is not touched: that argument is evaluated
// per record by the ordinary evaluator, which knows no aggregates.
//
// An aggregate that fails keeps its error until the evaluation actually reads it,
// so a CASE branch that is not taken does not fail the item. An aggregate inside a
// comprehension's filter or projection, a quantifier's condition or a reduce step
// that uses the variable bound there cannot be computed once per group and is
// refused with an aggregation error.
#pragma once

#include <string>
#include <vector>

#include "kyv/cypher/ast/expression.h"
#include "kyv/exec/eval/evaluator.h"
#include "kyv/exec/projection/group_evaluation.h"
#include "kyv/exec/run/eval_context.h"
#include "kyv/value/errors.h"

namespace kyv {

// The values the placeholders of one rewritten expression stand for, in the order
// the aggregates were met (a walk from left to right, outer parts first).
struct AggregatePlaceholders {
  std::vector<std::string> names;
  std::vector<ExecResult<Value>> values;
};

// Replaces, in place, every outermost aggregate call and count(*) of `expression`
// by a placeholder variable and computes its value over the group into `out`.
// `scoped` names the variables that the surrounding expression binds per element
// (a comprehension's variable); an aggregate that uses one of them is refused.
ExecStatus replace_aggregates(Expression& expression, const std::vector<std::string>& scoped,
                              const ExpressionEvaluator& evaluator, const EvalContext& base,
                              const RecordGroup& group, AggregatePlaceholders& out);

// Binds every placeholder whose aggregate succeeded into the innermost scope.
void bind_placeholders(EvalContext& context, const AggregatePlaceholders& placeholders);

// True when `error` is the evaluator's report of reading a placeholder that was
// left unbound because its aggregate failed; `error` is then replaced by that
// aggregate's own error.
bool take_placeholder_error(ExecutionError& error, const AggregatePlaceholders& placeholders);

// A layer over the base context with the group's first record (when there is
// one) and the placeholders bound.
EvalContext group_context(const EvalContext& base, const RecordGroup& group,
                          const AggregatePlaceholders& placeholders);

// The expression evaluated over the group with its aggregates computed first:
// the group's first record supplies every other name. Over the empty group an
// error of the evaluation itself gives Null; an aggregate's own error and a
// refused aggregate are returned.
ExecResult<Value> evaluate_with_aggregates(const Expression& expression, const ExpressionEvaluator& evaluator,
                                           const EvalContext& base, const RecordGroup& group);

}  // namespace kyv
