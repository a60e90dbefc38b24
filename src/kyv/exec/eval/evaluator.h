// ExpressionEvaluator: computes one expression to a Value against an EvalContext.
//
// The evaluator holds the run's store (read only) and function table by reference
// and nothing else; it is made on the spot wherever an expression is evaluated.
// Evaluation never changes the store or the context.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "kyv/exec/run/eval_context.h"
#include "kyv/value/errors.h"
#include "kyv/value/value.h"

namespace kyv {

class GraphBackend;
class FunctionRegistry;
struct Expression;

struct ExpressionEvaluator {
  const GraphBackend& store;
  const FunctionRegistry& functions;

  ExecResult<Value> evaluate(const Expression& expression, const EvalContext& context) const;
};

// The single entry of expression evaluation; the first error met is returned unchanged.
ExecResult<Value> evaluate(const ExpressionEvaluator& evaluator, const Expression& expression,
                           const EvalContext& context);

// The values of the expressions in order, or the first error.
ExecResult<ValueList> try_collect_values(const ExpressionEvaluator& evaluator,
                                         const std::vector<Expression>& expressions,
                                         const EvalContext& context);

// Truth of a value wherever a value decides a filter or a branch: Null false, a
// Boolean itself, numbers when not 0 (NaN true), strings, lists and maps when not
// empty, every other kind true.
bool is_truthy(const Value& value);

// "name", or the namespace parts and the name joined with "." ("db.labels").
std::string dotted_name(const std::vector<std::string>& namespace_parts, std::string_view name);

// Equality of `=`: Boolean or Null (Null when a Null decides it).
ExecResult<Value> ternary_equals(Value left, Value right);

// The Unicode scalar values of a UTF-8 text, in order.
std::vector<char32_t> collect_chars(std::string_view text);

// ---- Depth limits -------------------------------------------------------------------------

// Nesting of expressions evaluated inside one another (operands, arguments,
// comprehensions, subqueries). Deeper evaluation, or evaluation that leaves too little
// of the running thread's stack, fails with an InvalidArgument error instead of
// exhausting the stack.
inline constexpr int kMaxEvaluationDepth = 1000;
// The error of expressions nested deeper than kMaxEvaluationDepth.
ExecutionError nested_too_deeply();
// Nesting of lists and maps inside values built by queries. Building a deeper value
// fails, so that equality, debug text, conversion and destruction stay shallow.
inline constexpr size_t kMaxValueDepth = 1000;

// Nesting depth of a value: 0 for a scalar, 1 + the deepest element for a list or map
// (graph values count their property maps). Stops counting at `limit` + 1.
size_t value_depth(const Value& value, size_t limit = kMaxValueDepth);
// Fails when a container holding `value` would be nested deeper than kMaxValueDepth.
ExecStatus check_nestable(const Value& value);
// The error of values nested deeper than kMaxValueDepth.
ExecutionError value_nested_too_deeply();

}  // namespace kyv
