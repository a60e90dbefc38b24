// List comprehensions, reduce, the quantifiers and pattern comprehensions: each
// binds variables of its own in a context layered over the caller's, which is
// never changed.
#include "kyv/cypher/ast/expression.h"
#include "kyv/exec/eval/evaluator_parts.h"
#include "kyv/exec/match/pattern_matcher.h"
#include "kyv/value/work_interrupt.h"

namespace kyv::eval {

namespace {

// The list to walk: a List, Null (the whole result is Null), or a type error.
ExecResult<Value> walked_list(const ExpressionEvaluator& e, const Expression& list, const EvalContext& c) {
  // Null passes through as an ordinary value, not an error, so each caller stops with the single
  // test `!list.ok() || list->is_null()` and returns this result as its own.
  auto v = evaluate(e, list, c);
  if (!v.ok()) return v;
  if (v->is_null() || v->is(Value::Kind::List)) return v;
  return fail(ExecutionError::type_error(std::string("Expected list, got ") + type_name(*v)));
}

// The right operand of a reduce step written `accumulator + expression`, or nullptr.
const Expression* accumulating_addend(const ReduceExpression& r) {
  // Only a bare accumulator as the direct left operand matches. `acc + x` gives x, while `x +
  // acc`, `(acc) + x` and the tree `(acc + a) + b` give nullptr and take the general path in
  // reduce.
  const auto* add = r.expression->get_if<ex::BinaryOp>();
  if (!add || add->op != BinaryOperator::Add) return nullptr;
  const auto* left = add->left->get_if<ex::Variable>();
  if (!left || left->name != r.accumulator) return nullptr;
  return add->right.get();
}

}  // namespace

ExecResult<Value> list_comprehension(const ExpressionEvaluator& e, const ListComprehension& l, const EvalContext& c) {
  auto list = walked_list(e, *l.list, c);
  if (!list.ok() || list->is_null()) return list;
  // One layer serves the whole walk: each round sets the variable again, and the caller's context
  // stays as it was.
  EvalContext inner = EvalContext::layered_over(c);
  ValueList out;
  for (const Value& element : list->as_list()) {
    poll_interrupt();
    inner.set(l.variable, element);
    if (l.filter) {
      auto keep = evaluate(e, *l.filter, inner);
      if (!keep.ok()) return keep;
      // A Null filter result is not truthy, so an undecided element is dropped, just like one that
      // fails the filter.
      if (!is_truthy(*keep)) continue;
    }
    if (l.projection) {
      auto v = evaluate(e, *l.projection, inner);
      if (!v.ok()) return v;
      auto nestable = check_nestable(*v);
      if (!nestable.ok()) return nestable.take_error();
      out.push_back(std::move(*v));
    } else {
      // Without a projection no depth check is needed: the element already sat inside a list, so
      // placing it in another one adds no level.
      out.push_back(*inner.lookup(l.variable));
    }
  }
  return Value::list(std::move(out));
}

ExecResult<Value> reduce(const ExpressionEvaluator& e, const ReduceExpression& r, const EvalContext& c) {
  auto list = walked_list(e, *r.list, c);
  if (!list.ok() || list->is_null()) return list;
  // The start value is evaluated in the caller's context, so it cannot see the accumulator or the
  // element variable. It comes after the Null test, so a Null list never evaluates it; an empty
  // list returns it unchanged.
  auto acc = evaluate(e, *r.init, c);
  if (!acc.ok()) return acc;
  EvalContext inner = EvalContext::layered_over(c);
  // In a step `acc + expression` the addend is evaluated first (reading the
  // accumulator has no effect and cannot fail), then the accumulator is taken out
  // of the scope, so a list built element by element grows in place instead of
  // being copied on every step.
  const Expression* addend = accumulating_addend(r);
  for (const Value& element : list->as_list()) {
    poll_interrupt();
    inner.set(r.accumulator, std::move(*acc));
    inner.set(r.variable, element);
    // The addend runs while the accumulator is still bound, so it may read it. For `reduce(s = 1,
    // x IN [2, 3] | s + s * x)` the first step evaluates 1 * 2 = 2 and gives 3, the second
    // evaluates 3 * 3 = 9 and gives 12.
    if (addend) {
      auto right = evaluate(e, *addend, inner);
      if (!right.ok()) return right;
      // The accumulator may be moved out only after the addend is done. Taken earlier, an addend
      // that reads it would find an emptied value.
      Value* held = inner.scope().find(r.accumulator);
      Value current = std::move(*held);
      *held = Value::null();
      acc = apply_to_values(BinaryOperator::Add, std::move(current), std::move(*right));
    } else {
      acc = evaluate(e, *r.expression, inner);
    }
    // This test must come before the next round, which moves the value out of `acc` without
    // checking it again.
    if (!acc.ok()) return acc;
  }
  return acc;
}

ExecResult<Value> quantifier(const ExpressionEvaluator& e, const QuantifierExpression& q, const EvalContext& c) {
  auto list = walked_list(e, *q.list, c);
  if (!list.ok() || list->is_null()) return list;
  EvalContext inner = EvalContext::layered_over(c);
  size_t t = 0, f = 0, n = 0;
  for (const Value& element : list->as_list()) {
    poll_interrupt();
    inner.set(q.variable, element);
    auto v = evaluate(e, *q.condition, inner);
    if (!v.ok()) return v;
    // Null has to be tested first: is_truthy answers false for Null, which would count an
    // undecided element as a failed one.
    if (v->is_null()) {
      ++n;
    } else if (is_truthy(*v)) {
      ++t;
    } else {
      ++f;
    }
  }
  // The walk has no early exit even when the outcome is already settled, so an error on a later
  // element still surfaces.
  return quantifier_outcome(q.quantifier, t, f, n);
}

// Undecided elements matter only while they could still change the answer. With t=2, f=0, n=1, All
// is Null, but a single failure makes it false whatever n is. With no elements at all, All and
// None are true, Any and Single are false.
Value quantifier_outcome(QuantifierKind kind, size_t t, size_t f, size_t n) {
  switch (kind) {
    case QuantifierKind::All:
      if (f > 0) return Value::boolean(false);
      return n > 0 ? Value::null() : Value::boolean(true);
    case QuantifierKind::Any:
      if (t > 0) return Value::boolean(true);
      return n > 0 ? Value::null() : Value::boolean(false);
    case QuantifierKind::None:
      if (t > 0) return Value::boolean(false);
      return n > 0 ? Value::null() : Value::boolean(true);
    case QuantifierKind::Single:
      if (t > 1) return Value::boolean(false);
      // One match is certain only when nothing is undecided: t=1, n=1 gives Null, since the
      // undecided element might be a second match. Two matches are false for every n.
      if (t == 1 && n == 0) return Value::boolean(true);
      return n > 0 ? Value::null() : Value::boolean(false);
  }
  return Value::null();
}

ExecResult<Value> pattern_comprehension(const ExpressionEvaluator& e, const PatternComprehension& p,
                                        const EvalContext& c) {
  const Pattern* pattern = &p.pattern;
  Pattern named;
  if (p.variable && !p.pattern.parts.empty()) {
    // The name of the path is put on a copy, because the expression itself is const and must stay
    // unchanged between evaluations. `named` is declared outside the block so that `pattern` still
    // points to a living object during the match.
    named = p.pattern;
    named.parts.front().variable = *p.variable;
    pattern = &named;
  }
  auto matches = match_pattern(PatternMatcher{e.store, e.functions}, *pattern, c, false);
  if (!matches.ok()) return matches.take_error();
  ValueList out;
  for (const Record& match : *matches) {
    // Each match gets a fresh layer, so nothing bound for one match can be seen while the next is
    // filtered and projected.
    EvalContext inner = EvalContext::layered_over(c);
    inner.bind_record(match);
    if (p.filter) {
      auto keep = evaluate(e, *p.filter, inner);
      if (!keep.ok()) return keep;
      if (!is_truthy(*keep)) continue;
    }
    auto v = evaluate(e, *p.projection, inner);
    if (!v.ok()) return v;
    auto nestable = check_nestable(*v);
    if (!nestable.ok()) return nestable.take_error();
    out.push_back(std::move(*v));
  }
  return Value::list(std::move(out));
}

}  // namespace kyv::eval
