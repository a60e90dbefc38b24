/*
 * Evaluates an expression over a group of records: aggregate calls read the records of the group,
 * while other names come from its first record. evaluate_over_group picks a route by the
 * expression's kind and recurses into operands, arguments and elements; the values it gets back
 * are bound to temporary variables so that the ordinary evaluator can apply the operator or
 * function to them. Comprehensions and quantifiers compute their list and their aggregates once
 * for the group, then run element by element. Other kinds that contains_aggregate finds an
 * aggregate in go through evaluate_with_aggregates. The first error met on a route ends it and is
 * returned.
 */
#include "kyv/exec/projection/group_evaluation.h"

#include <optional>
#include <string>

#include "kyv/cypher/ast/expression_children.h"
#include "kyv/cypher/ast/query.h"
#include "kyv/exec/projection/aggregate_placeholders.h"
#include "kyv/exec/projection/aggregate_state.h"
#include "kyv/functions/function_registry.h"
#include "kyv/value/stack_guard.h"
#include "kyv/value/work_interrupt.h"

namespace kyv {

namespace {

using Kind = Expression::Kind;

Expression variable(const char* name) { return Expression(ex::Variable{name}); }

bool is_aggregate_call(const FunctionCall& call) {
  return is_aggregate_function(dotted_name(call.namespace_, call.name));
}

bool any_holds_aggregate(const std::vector<Expression>& parts) {
  for (const Expression& p : parts)
    if (contains_aggregate(p)) return true;
  return false;
}

// The expression evaluated with the group's first record bound over the base
// context. Only for a group with records.
ExecResult<Value> on_first_record(const Expression& e, const ExpressionEvaluator& evaluator,
                                  const EvalContext& base, const RecordGroup& group) {
  EvalContext context = EvalContext::layered_over(base);
  context.bind_record(*group.front());
  return evaluate(evaluator, e, context);
}

// An operator applied to values already computed: the operator is evaluated over
// variables bound to the values, so lists, maps and temporal values take part as
// what they are.
ExecResult<Value> apply_binary(const ExpressionEvaluator& evaluator, BinaryOperator op, Value left, Value right) {
  // The context starts empty instead of layered over the base, because the applied expression
  // names nothing but l and r and so cannot meet a query variable of the same name.
  EvalContext context;
  context.set(std::string("l"), std::move(left));
  context.set(std::string("r"), std::move(right));
  const Expression applied(ex::BinaryOp{Box<Expression>(variable("l")), op, Box<Expression>(variable("r"))});
  return evaluate(evaluator, applied, context);
}

// The one-operand counterpart of apply_binary, with the computed operand bound to v in a context
// of its own.
ExecResult<Value> apply_unary(const ExpressionEvaluator& evaluator, UnaryOperator op, Value operand) {
  EvalContext context;
  context.set(std::string("v"), std::move(operand));
  const Expression applied(ex::UnaryOp{op, Box<Expression>(variable("v"))});
  return evaluate(evaluator, applied, context);
}

}  // namespace

// Calls a function on values already computed, by evaluating a copy of the call whose arguments
// are the variables a0, a1 and so on. For coalesce(max(x), 0) with a maximum of 7, a0 is bound to
// 7 and a1 to 0, and the evaluator sees coalesce(a0, a1). An aggregate must not be passed here,
// since the ordinary evaluator knows none.
ExecResult<Value> apply_function(const ExpressionEvaluator& evaluator, const FunctionCall& call, ValueList arguments) {
  EvalContext context;
  // The argument list starts empty so that the original argument expressions are not evaluated
  // again; namespace, name and DISTINCT flag carry over.
  FunctionCall applied{call.namespace_, call.name, {}, call.distinct};
  for (size_t i = 0; i < arguments.size(); ++i) {
    std::string name = "a" + std::to_string(i);
    // The variable takes its copy of the name before the next line moves the name into the
    // context; the two steps cannot be swapped.
    applied.arguments.push_back(Expression(ex::Variable{name}));
    context.set(std::move(name), std::move(arguments[i]));
  }
  return evaluate(evaluator, Expression(std::move(applied)), context);
}

namespace {

// `+` with a List on either side joins or appends, whatever the other side holds.
std::optional<Value> list_add(const Value& left, const Value& right) {
  // [1] + [2, 3] gives [1, 2, 3], [1] + 2 gives [1, 2] and 1 + [2] gives [1, 2]. A Null beside a
  // list becomes an element: Null + [1] gives [Null, 1].
  const bool left_list = left.is(Value::Kind::List);
  const bool right_list = right.is(Value::Kind::List);
  // No value here means that neither side is a list, and the caller goes on to apply_binary.
  if (!left_list && !right_list) return std::nullopt;
  ValueList out;
  if (left_list) {
    out = left.as_list();
  } else {
    out.push_back(left);
  }
  if (right_list) {
    out.insert(out.end(), right.as_list().begin(), right.as_list().end());
  } else {
    out.push_back(right);
  }
  return Value::list(std::move(out));
}

}  // namespace

// Runs one aggregate over the group in the order its state requires: create, feed each record's
// first argument, finish. An error from the argument or from the update abandons the aggregate at
// that record.
ExecResult<Value> evaluate_aggregate_call(const FunctionCall& call, const ExpressionEvaluator& evaluator,
                                          const EvalContext& base, const RecordGroup& group) {
  // Arguments after the first, such as the 0.5 of percentileCont(x, 0.5), are evaluated once
  // against the base context, before a record is loaded. new_aggregate checks them ahead of the
  // loop, so a percentile of 1.5 fails even when the group is empty.
  ValueList extra;
  for (size_t i = 1; i < call.arguments.size(); ++i) {
    auto v = evaluate(evaluator, call.arguments[i], base);
    if (!v.ok()) return v.take_error();
    extra.push_back(std::move(*v));
  }
  auto state = new_aggregate(dotted_name(call.namespace_, call.name), call.distinct, extra);
  if (!state.ok()) return state.take_error();
  // One layer over the base context, reloaded with every record.
  EvalContext context = EvalContext::layered_over(base);
  for (const Record* record : group) {
    poll_interrupt();
    // A call without arguments feeds a 1 for each record. The value must not be Null, because
    // update_aggregate skips Nulls; this way count() over three records gives 3.
    Value fed = Value::integer(1);
    if (!call.arguments.empty()) {
      context.load_record_view(*record);
      auto v = evaluate(evaluator, call.arguments.front(), context);
      if (!v.ok()) return v.take_error();
      fed = std::move(*v);
    }
    auto updated = update_aggregate(*state, std::move(fed));
    if (!updated.ok()) return updated.take_error();
  }
  // For an empty group nothing was fed, and the result is that of a fresh state: 0 for count and
  // sum, an empty list for collect, Null for avg, min and max.
  return finish_aggregate(std::move(*state));
}

namespace {

// Binds `name` to `element` in a fresh layer over the group's context.
EvalContext element_context(const EvalContext& group_context, const std::string& name, const Value& element) {
  EvalContext context = EvalContext::layered_over(group_context);
  insert_variable(context, name, element);
  return context;
}

// The per-element parts of a comprehension or quantifier (filter, projection,
// condition) with their aggregates computed once for the group, and the context
// their elements are evaluated over: the base context, the group's first record
// and the aggregates' values.
struct ElementParts {
  std::vector<std::optional<Expression>> rewritten;  // only the parts that hold aggregates
  AggregatePlaceholders placeholders;
  std::optional<EvalContext> context;

  // `i` is the position of the part in the list given to element_parts. The rewritten copy wins
  // when there is one; otherwise `original` is dereferenced and must not be empty.
  const Expression& part(size_t i, const Box<Expression>& original) const {
    return rewritten[i] ? *rewritten[i] : *original;
  }
  // An error of an element's evaluation, or the error of the aggregate it read.
  ExecutionError resolve(ExecutionError error) const {
    // The returned flag can be ignored: an error that does not come from reading a failed
    // placeholder stays as it is.
    take_placeholder_error(error, placeholders);
    return error;
  }
};

// Prepares the parts before the first element is visited, so an aggregate inside them is computed
// once and not once per element. `variable` is passed on as scoped, which makes an aggregate that
// uses it an error here.
ExecResult<ElementParts> element_parts(const std::string& variable, std::vector<const Box<Expression>*> parts,
                                       const ExpressionEvaluator& evaluator, const EvalContext& base,
                                       const RecordGroup& group) {
  ElementParts out;
  for (const Box<Expression>* p : parts) {
    if (*p && contains_aggregate(**p)) {
      // replace_aggregates rewrites in place, so it works on a copy and leaves the query's own
      // expression intact for the next group.
      Expression copy = **p;
      auto replaced = replace_aggregates(copy, {variable}, evaluator, base, group, out.placeholders);
      if (!replaced.ok()) return replaced.take_error();
      out.rewritten.emplace_back(std::move(copy));
    } else {
      // An absent or aggregate-free part still takes an entry, which keeps the indexes given to
      // part() aligned with `parts`.
      out.rewritten.emplace_back();
    }
  }
  // Built after the loop, once the placeholders of all parts are collected; built earlier, it
  // would lack those of later parts.
  out.context.emplace(group_context(base, group, out.placeholders));
  return out;
}

// The list itself may hold aggregates, as in [y IN collect(x) WHERE y > 1 | y * 2], and is
// therefore evaluated over the group; with collected values 1, 2 and 3 the result is [4, 6].
ExecResult<Value> comprehension(const ListComprehension& c, const ExpressionEvaluator& evaluator,
                                const EvalContext& base, const RecordGroup& group) {
  auto list = evaluate_over_group(*c.list, evaluator, base, group);
  if (!list.ok()) return list;
  if (list->is_null()) return Value::null();
  if (!list->is(Value::Kind::List)) {
    return fail(ExecutionError::type_error(std::string("Expected list in comprehension, got ") + type_name(*list)));
  }
  // This runs even for an empty list, so a refused aggregate is reported there too. An aggregate
  // that merely failed is reported only if an element's evaluation reads it.
  auto parts = element_parts(c.variable, {&c.filter, &c.projection}, evaluator, base, group);
  if (!parts.ok()) return parts.take_error();
  ValueList out;
  for (const Value& element : list->as_list()) {
    EvalContext context = element_context(*parts->context, c.variable, element);
    if (c.filter) {
      auto keep = evaluate(evaluator, parts->part(0, c.filter), context);
      if (!keep.ok()) return fail(parts->resolve(std::move(keep.error())));
      if (!is_truthy(*keep)) continue;
    }
    if (c.projection) {
      auto v = evaluate(evaluator, parts->part(1, c.projection), context);
      if (!v.ok()) return fail(parts->resolve(std::move(v.error())));
      out.push_back(std::move(*v));
    } else {
      out.push_back(element);
    }
  }
  return Value::list(std::move(out));
}

// Follows the same steps as comprehension, but stops at the first element that settles the answer;
// conditions of later elements are not evaluated, and their errors do not surface.
ExecResult<Value> quantifier(const QuantifierExpression& q, const ExpressionEvaluator& evaluator,
                             const EvalContext& base, const RecordGroup& group) {
  auto list = evaluate_over_group(*q.list, evaluator, base, group);
  if (!list.ok()) return list;
  if (list->is_null()) return Value::null();
  if (!list->is(Value::Kind::List)) {
    return fail(ExecutionError::type_error(std::string("Expected list in quantifier, got ") + type_name(*list)));
  }
  auto parts = element_parts(q.variable, {&q.condition}, evaluator, base, group);
  if (!parts.ok()) return parts.take_error();
  size_t true_count = 0;
  for (const Value& element : list->as_list()) {
    EvalContext context = element_context(*parts->context, q.variable, element);
    auto condition = evaluate(evaluator, parts->part(0, q.condition), context);
    if (!condition.ok()) return fail(parts->resolve(std::move(condition.error())));
    const bool holds = is_truthy(*condition);
    switch (q.quantifier) {
      case QuantifierKind::All:
        if (!holds) return Value::boolean(false);
        break;
      case QuantifierKind::Any:
        if (holds) return Value::boolean(true);
        break;
      case QuantifierKind::None:
        if (holds) return Value::boolean(false);
        break;
      case QuantifierKind::Single:
        // The count grows only for elements that hold, and the second one settles the answer. For
        // x > 1 over [1, 2, 3], the count reaches 2 at the element 3 and the result is false.
        if (holds && ++true_count > 1) return Value::boolean(false);
        break;
    }
  }
  // Reached when no element settled the answer early. For an empty list, All and None give true,
  // Any and Single give false.
  switch (q.quantifier) {
    case QuantifierKind::All: return Value::boolean(true);
    case QuantifierKind::Any: return Value::boolean(false);
    case QuantifierKind::None: return Value::boolean(true);
    case QuantifierKind::Single: return Value::boolean(true_count == 1);
  }
  return Value::null();
}

}  // namespace

// For count(*) + 1 over three records, the left side gives 3, the literal gives 1, and
// apply_binary adds them to 4. Operands without aggregates take the same path and read the first
// record.
ExecResult<Value> evaluate_over_group(const Expression& e, const ExpressionEvaluator& evaluator,
                                      const EvalContext& base, const RecordGroup& group) {
  // Declared ahead of the recursion so that the depth check precedes any deeper call; too deep an
  // expression returns an error.
  NestingLevel level;
  if (level.too_deep(kMaxEvaluationDepth)) return fail(nested_too_deeply());
  switch (e.kind()) {
    case Kind::Literal:
    case Kind::Parameter: return evaluate(evaluator, e, base);
    // Counts records without looking at their values, so records full of Nulls count too and an
    // empty group gives 0.
    case Kind::CountAll: return Value::integer(static_cast<int64_t>(group.size()));
    case Kind::FunctionCall: {
      const FunctionCall& call = e.as<FunctionCall>();
      if (is_aggregate_function(call.name)) return evaluate_aggregate_call(call, evaluator, base, group);
      if (!any_holds_aggregate(call.arguments)) {
        // There is no first record to read names from, and on_first_record must not be called on
        // an empty group.
        if (group.empty()) return Value::null();
        return on_first_record(e, evaluator, base, group);
      }
      ValueList arguments;
      for (const Expression& a : call.arguments) {
        // Each argument picks its own route: in coalesce(max(x), n.y), the maximum covers the
        // group while n.y is read from the first record.
        auto v = evaluate_over_group(a, evaluator, base, group);
        if (!v.ok()) return v;
        arguments.push_back(std::move(*v));
      }
      return apply_function(evaluator, call, std::move(arguments));
    }
    case Kind::BinaryOp: {
      const auto& b = e.as<ex::BinaryOp>();
      // Both operands are computed before the operator is looked at, so an error on either side is
      // returned whatever the operator; the left one comes first.
      auto left = evaluate_over_group(*b.left, evaluator, base, group);
      if (!left.ok()) return left;
      auto right = evaluate_over_group(*b.right, evaluator, base, group);
      if (!right.ok()) return right;
      if (b.op == BinaryOperator::Add) {
        // List joining is settled here, before apply_binary; an Add without a list falls through
        // to it.
        if (auto joined = list_add(*left, *right)) return std::move(*joined);
      }
      return apply_binary(evaluator, b.op, std::move(*left), std::move(*right));
    }
    case Kind::UnaryOp: {
      const auto& u = e.as<ex::UnaryOp>();
      auto operand = evaluate_over_group(*u.operand, evaluator, base, group);
      if (!operand.ok()) return operand;
      return apply_unary(evaluator, u.op, std::move(*operand));
    }
    case Kind::List: {
      const auto& elements = e.as<ex::List>().elements;
      // Without aggregates the list is evaluated whole in one pass over the first record.
      // Otherwise its elements are computed separately, so [collect(x), n.y] can mix both sources.
      if (!any_holds_aggregate(elements)) {
        if (group.empty()) return Value::null();
        return on_first_record(e, evaluator, base, group);
      }
      ValueList out;
      for (const Expression& element : elements) {
        auto v = evaluate_over_group(element, evaluator, base, group);
        if (!v.ok()) return v;
        out.push_back(std::move(*v));
      }
      return Value::list(std::move(out));
    }
    case Kind::Map: {
      const auto& entries = e.as<ex::Map>().entries;
      bool aggregates = false;
      // Only the entry values are searched, since keys are plain names and not expressions.
      for (const auto& entry : entries) aggregates = aggregates || contains_aggregate(entry.second);
      if (!aggregates) {
        if (group.empty()) return Value::null();
        return on_first_record(e, evaluator, base, group);
      }
      ValueMap out;
      for (const auto& [key, value_expression] : entries) {
        auto v = evaluate_over_group(value_expression, evaluator, base, group);
        if (!v.ok()) return v;
        out.insert(key, std::move(*v));
      }
      return Value::map(std::move(out));
    }
    case Kind::ListComprehension: return comprehension(e.as<ListComprehension>(), evaluator, base, group);
    case Kind::Quantifier: return quantifier(e.as<QuantifierExpression>(), evaluator, base, group);
    default: {
      // Aggregates anywhere inside (an index, a CASE, a predicate, parentheses)
      // are computed over the group first and stand in as their values.
      if (contains_aggregate(e)) return evaluate_with_aggregates(e, evaluator, base, group);
      if (!group.empty()) return on_first_record(e, evaluator, base, group);
      // Over an empty group only the base context's names are available. An expression that
      // manages with those keeps its value; an error, such as from a variable that only a record
      // would supply, becomes Null.
      auto v = evaluate(evaluator, e, base);
      if (!v.ok()) return Value::null();
      return v;
    }
  }
}

// Searches with an explicit stack rather than by recursion, so deep nesting does not use up the
// call stack. The pointers refer into the tree under `root`, which must stay unchanged meanwhile.
// Children are visited last first, which does not matter because only the presence of an aggregate
// counts.
bool contains_aggregate(const Expression& root) {
  std::vector<const Expression*> pending{&root};
  while (!pending.empty()) {
    const Expression& e = *pending.back();
    pending.pop_back();
    if (e.is(Kind::CountAll)) return true;
    if (const auto* call = e.get_if<FunctionCall>(); call != nullptr && is_aggregate_call(*call)) return true;
    if (e.is(Kind::PatternComprehension)) continue;  // not searched, like subqueries
    for_each_child(e, [&pending](const Expression& child) { pending.push_back(&child); });
  }
  return false;
}

}  // namespace kyv
