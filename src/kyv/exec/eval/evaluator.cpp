// The evaluator's dispatch over the expression kinds, and the kinds it evaluates
// itself: literals, parameters, variables, label checks, unary operators, function
// calls, list and map literals, string, null and pattern predicates.
#include "kyv/exec/eval/evaluator.h"

#include <cstdint>
#include <string>

#include "kyv/cypher/ast/expression.h"
#include "kyv/exec/eval/arithmetic.h"
#include "kyv/exec/eval/evaluator_parts.h"
#include "kyv/exec/eval/run_caches.h"
#include "kyv/exec/match/pattern_matcher.h"
#include "kyv/exec/rows/exists_subquery.h"
#include "kyv/exec/run/entity_values.h"
#include "kyv/functions/function_registry.h"
#include "kyv/store/graph_backend.h"
#include "kyv/store/record_values.h"
#include "kyv/value/stack_guard.h"

namespace kyv {

namespace {

using Kind = Expression::Kind;

// All the given labels must hold. A node may carry several, but a relationship has one type, so a
// check for two different names on it is false. Null gives Null, and a value that is neither node
// nor relationship gives false instead of an error.
Value label_check(const GraphBackend& store, const Value& target, const std::vector<std::string>& labels) {
  // A pending entity is what the store holds now: its labels or type are read there.
  if (target.is_pending_entity()) {
    if (target.is(Value::Kind::Node)) {
      // When the store no longer has the entity, control falls through to the switch below, which
      // goes by the labels or type carried in the value itself.
      if (auto view = store.get_node(target.node_id())) {
        for (const auto& l : labels)
          if (!view->labels().contains(l)) return Value::boolean(false);
        return Value::boolean(true);
      }
    } else if (auto view = store.get_relationship(target.relationship_id())) {
      for (const auto& l : labels)
        if (l != view->rel_type()) return Value::boolean(false);
      return Value::boolean(true);
    }
  }
  switch (target.kind()) {
    case Value::Kind::Null: return Value::null();
    case Value::Kind::Node: {
      const auto& have = target.as_node().labels;
      for (const auto& l : labels) {
        bool found = false;
        for (const auto& h : have) found = found || h == l;
        if (!found) return Value::boolean(false);
      }
      return Value::boolean(true);
    }
    case Value::Kind::Relationship: {
      for (const auto& l : labels)
        if (l != target.as_relationship().rel_type) return Value::boolean(false);
      return Value::boolean(true);
    }
    default: return Value::boolean(false);
  }
}

ExecResult<Value> unary_op(const ExpressionEvaluator& e, const ex::UnaryOp& u, const EvalContext& c) {
  auto v = evaluate(e, *u.operand, c);
  if (!v.ok()) return v;
  // Null is answered before the operator is looked at. Without this, NOT would turn Null into
  // true, because is_truthy calls Null false.
  if (v->is_null()) return Value::null();
  switch (u.op) {
    // NOT accepts any kind through is_truthy, so `NOT 0` and `NOT ''` are both true.
    case UnaryOperator::Not: return Value::boolean(!is_truthy(*v));
    case UnaryOperator::Negate: return negate_value(std::move(*v));
    case UnaryOperator::Positive:
      if (v->is_number()) return v;
      return fail(ExecutionError::type_error(std::string("Cannot apply + to ") + type_name(*v)));
  }
  return Value::null();
}

// startNode and endNode answer from the relationship alone with the node's id; the
// node a query sees is the stored one (null when it is gone).
ExecResult<Value> stored_endpoint(const ExpressionEvaluator& e, ExecResult<Value> endpoint) {
  // Errors and results that are not nodes, such as a Null, are passed on as they are; only a node
  // is replaced by its stored form.
  if (!endpoint.ok() || !endpoint->is(Value::Kind::Node)) return endpoint;
  auto node = e.store.get_node(endpoint->node_id());
  if (!node) return Value::null();
  return node_value(e.store, *node);
}

ExecResult<Value> function_call(const ExpressionEvaluator& e, const FunctionCall& call, const EvalContext& c) {
  // Arguments are evaluated before the function is resolved, so an error in an argument is
  // reported ahead of an unknown function name.
  auto args = try_collect_values(e, call.arguments, c);
  if (!args.ok()) return args.take_error();
  ResolvedCall uncached;
  const ResolvedCall* resolved = nullptr;
  // With run caches the resolved call is borrowed from them. Otherwise it is kept in `uncached`,
  // which lives until the function returns, so `resolved` and the reference `name` stay valid in
  // both cases.
  if (RunCaches* caches = current_run_caches()) {
    resolved = &caches->resolve(call, e.functions);
  } else {
    uncached = resolve_call(call, e.functions);
    resolved = &uncached;
  }
  const std::string& name = resolved->lowered_name;
  // This check has to read the argument here, before the call below moves the arguments away. A
  // node missing from the store is an error; arguments of other kinds are left for the function
  // itself to judge.
  if (resolved->checks_node) {
    if (args->size() != 1) return fail(ExecutionError::invalid_argument("labels() requires exactly 1 argument"));
    const Value& a = (*args)[0];
    if (a.is(Value::Kind::Node) && !e.store.get_node(a.node_id())) {
      return fail(ExecutionError::node_not_found(a.node_id()));
    }
  }
  if (resolved->function == nullptr) return fail(ExecutionError::unknown_function(name));
  auto result = resolved->function(std::move(*args));
  // The function yields only an endpoint id, so its result is exchanged for the stored node before
  // it is returned.
  if (resolved->gives_stored_node) return stored_endpoint(e, std::move(result));
  if (result.ok()) {
    // A function can build lists or maps of its own, so its result is held to the same nesting
    // limit as a literal.
    auto nestable = check_nestable(*result);
    if (!nestable.ok()) return nestable.take_error();
  }
  return result;
}

ExecResult<Value> list_literal(const ExpressionEvaluator& e, const ex::List& l, const EvalContext& c) {
  // All elements are evaluated before the first depth check, so an evaluation error in a later
  // element is reported ahead of an earlier element that is nested too deeply.
  auto values = try_collect_values(e, l.elements, c);
  if (!values.ok()) return values.take_error();
  for (const Value& v : *values) {
    // The limit is tested on each element for the list about to be built around it: an element of
    // depth 999 gives a list of depth 1000, which is allowed, while one of depth 1000 is refused.
    auto nestable = check_nestable(v);
    if (!nestable.ok()) return nestable.take_error();
  }
  return Value::list(std::move(*values));
}

ExecResult<Value> map_literal(const ExpressionEvaluator& e, const ex::Map& m, const EvalContext& c) {
  ValueMap out;
  out.reserve(m.entries.size());
  for (const auto& [key, expr] : m.entries) {
    auto v = evaluate(e, expr, c);
    if (!v.ok()) return v;
    // Here each entry is checked as soon as it is evaluated, so the first faulty entry in order
    // decides the error, whichever kind it is.
    auto nestable = check_nestable(*v);
    if (!nestable.ok()) return nestable.take_error();
    out.insert(key, std::move(*v));
  }
  return Value::map(std::move(out));
}

ExecResult<Value> string_predicate(const ExpressionEvaluator& e, const ex::StringPredicate& p, const EvalContext& c) {
  auto l = evaluate(e, *p.left, c);
  if (!l.ok()) return l;
  auto r = evaluate(e, *p.right, c);
  if (!r.ok()) return r;
  // Both sides are evaluated first, so an error on the right surfaces even if the left is Null.
  // After that, any operand that is not a string gives Null, never a type error: `1 STARTS WITH
  // 'a'` is Null.
  if (!l->is(Value::Kind::String) || !r->is(Value::Kind::String)) return Value::null();
  const std::string& text = l->as_string();
  const std::string& part = r->as_string();
  switch (p.op) {
    case StringOperator::StartsWith: return Value::boolean(text.compare(0, part.size(), part) == 0 && text.size() >= part.size());
    case StringOperator::EndsWith:
      // The size test must stay first. The sizes are unsigned, so for a text shorter than the part
      // the subtraction would wrap to a huge position and compare would throw. For 'abcd' and 'cd'
      // the comparison starts at 4 - 2 = 2.
      return Value::boolean(text.size() >= part.size() && text.compare(text.size() - part.size(), part.size(), part) == 0);
    case StringOperator::Contains: return Value::boolean(text.find(part) != std::string::npos);
  }
  return Value::null();
}

}  // namespace

ExecutionError nested_too_deeply() {
  return ExecutionError::invalid_argument("expression nested too deeply (more than " +
                                          std::to_string(kMaxEvaluationDepth) + " levels)");
}

// The method only forwards to the free function, so both ways in share the same depth check and
// dispatch.
ExecResult<Value> ExpressionEvaluator::evaluate(const Expression& expression, const EvalContext& context) const {
  return kyv::evaluate(*this, expression, context);
}

ExecResult<Value> evaluate(const ExpressionEvaluator& e, const Expression& expression, const EvalContext& c) {
  // Declared in the function's outer scope so that it covers the whole call. Every kind evaluates
  // its operands by calling evaluate again, and those calls nest inside this one, so a check here
  // bounds them all.
  NestingLevel level;
  if (level.too_deep(kMaxEvaluationDepth)) return fail(nested_too_deeply());
  // Parentheses are peeled off in a loop rather than by recursion, so `(((1)))` counts as one
  // level of nesting, not four.
  const Expression* x = &expression;
  while (const auto* p = x->get_if<ex::Parenthesized>()) x = p->inner.get();
  switch (x->kind()) {
    case Kind::Literal: return x->as<ex::Literal>().value;
    case Kind::Parameter: {
      const std::string& name = x->as<ex::Parameter>().name;
      // A nullptr means the name has no binding and is an error; a pointer to a Null value is
      // returned as Null. Variables below follow the same rule.
      if (const Value* v = c.parameter(name)) return *v;
      return fail(ExecutionError::variable_not_found("parameter $" + name));
    }
    case Kind::Variable: {
      const auto& variable = x->as<ex::Variable>();
      if (const Value* v = c.lookup(variable.name, variable.hint)) return *v;
      return fail(ExecutionError::variable_not_found(variable.name));
    }
    case Kind::PropertyAccess: return eval::property_access(e, x->as<ex::PropertyAccess>(), c);
    case Kind::IndexAccess: return eval::index_access(e, x->as<ex::IndexAccess>(), c);
    case Kind::ListSlice: return eval::list_slice(e, x->as<ex::ListSlice>(), c);
    case Kind::LabelCheck: {
      const auto& lc = x->as<ex::LabelCheck>();
      // The subject is evaluated here, so label_check gets a finished value and needs only the
      // store.
      auto target = evaluate(e, *lc.subject, c);
      if (!target.ok()) return target;
      return label_check(e.store, *target, lc.labels);
    }
    case Kind::BinaryOp: return eval::binary_op(e, x->as<ex::BinaryOp>(), c);
    case Kind::UnaryOp: return unary_op(e, x->as<ex::UnaryOp>(), c);
    case Kind::FunctionCall: return function_call(e, x->as<FunctionCall>(), c);
    case Kind::List: return list_literal(e, x->as<ex::List>(), c);
    case Kind::Map: return map_literal(e, x->as<ex::Map>(), c);
    case Kind::Case: return eval::case_expression(e, x->as<CaseExpression>(), c);
    case Kind::ListComprehension: return eval::list_comprehension(e, x->as<ListComprehension>(), c);
    case Kind::PatternComprehension: return eval::pattern_comprehension(e, x->as<PatternComprehension>(), c);
    case Kind::ExistsSubquery: {
      auto found = run_exists_subquery(e, *x->as<ex::ExistsSubquery>().query, c);
      if (!found.ok()) return found.take_error();
      return Value::boolean(*found);
    }
    // A count over rows cannot be computed from a single context, so reaching this kind here is
    // reported as an internal error.
    case Kind::CountAll: return fail(ExecutionError::internal("count(*) not supported in basic evaluator"));
    case Kind::StringPredicate: return string_predicate(e, x->as<ex::StringPredicate>(), c);
    case Kind::InPredicate: return eval::in_predicate(e, x->as<ex::InPredicate>(), c);
    case Kind::NullPredicate: {
      const auto& np = x->as<ex::NullPredicate>();
      auto v = evaluate(e, *np.operand, c);
      if (!v.ok()) return v;
      // Comparing the two flags covers both forms and never gives Null. For the value 5, IS NULL
      // compares false with true and gives false, while IS NOT NULL compares false with false and
      // gives true.
      return Value::boolean(v->is_null() == np.is_null);
    }
    case Kind::Reduce: return eval::reduce(e, x->as<ReduceExpression>(), c);
    case Kind::Quantifier: return eval::quantifier(e, x->as<QuantifierExpression>(), c);
    case Kind::PatternPredicate: {
      // Only the existence of a match is asked for, so the answer is a plain Boolean and the
      // variables the pattern binds are not kept.
      auto found = pattern_has_match(PatternMatcher{e.store, e.functions}, x->as<ex::PatternPredicate>().pattern, c);
      if (!found.ok()) return found.take_error();
      return Value::boolean(*found);
    }
    case Kind::Parenthesized: break;  // resolved above
  }
  // Reached only by a kind that no case above returns for. A new expression kind needs its own
  // case, or it ends in this error.
  return fail(ExecutionError::internal("unknown expression kind"));
}

ExecResult<ValueList> try_collect_values(const ExpressionEvaluator& e, const std::vector<Expression>& expressions,
                                         const EvalContext& c) {
  // The values match the expressions one to one and in order. At the first error the values
  // gathered so far are discarded and the remaining expressions are not evaluated.
  ValueList out;
  out.reserve(expressions.size());
  for (const Expression& x : expressions) {
    auto v = evaluate(e, x, c);
    if (!v.ok()) return v.take_error();
    out.push_back(std::move(*v));
  }
  return out;
}

bool is_truthy(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: return false;
    case Value::Kind::Boolean: return v.as_bool();
    case Value::Kind::Integer: return v.as_int() != 0;
    case Value::Kind::Float: return v.as_float() != 0.0;  // NaN is true
    // Only emptiness counts, not the content: the strings 'false' and '0' are both true.
    case Value::Kind::String: return !v.as_string().empty();
    case Value::Kind::List: return !v.as_list().empty();
    case Value::Kind::Map: return !v.as_map().empty();
    default: return true;
  }
}

std::string dotted_name(const std::vector<std::string>& namespace_parts, std::string_view name) {
  std::string out;
  for (const std::string& part : namespace_parts) {
    // Each part brings its own trailing dot, so with no namespace parts the result is the bare
    // name.
    out += part;
    out += '.';
  }
  out += name;
  return out;
}

}  // namespace kyv
