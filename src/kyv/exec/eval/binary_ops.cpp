// The sixteen binary operators: evaluation order, short-circuit AND and OR, the
// null and NaN rules, comparisons, XOR and regular-expression matches.
#include <cmath>
#include <vector>

#include <re2/re2.h>

#include "kyv/exec/eval/arithmetic.h"
#include "kyv/exec/eval/evaluator_parts.h"
#include "kyv/exec/eval/run_caches.h"
#include "kyv/value/value_add.h"
#include "kyv/value/value_order.h"

namespace kyv::eval {

namespace {

using Op = BinaryOperator;

bool is_nan(const Value& v) { return v.is(Value::Kind::Float) && std::isnan(v.as_float()); }

ExecResult<Value> regex_match(const Value& l, const Value& r) {
  if (!l.is(Value::Kind::String) || !r.is(Value::Kind::String)) {
    return fail(ExecutionError::type_error(std::string("Cannot regex match ") + type_name(l) + " with " + type_name(r)));
  }
  // With run caches the compiled pattern is only borrowed from them. Without caches it is compiled
  // for this call, and the owning pointer must outlive the match below.
  std::unique_ptr<CompiledRegex> own;
  const CompiledRegex* compiled = nullptr;
  if (RunCaches* caches = current_run_caches()) {
    compiled = &caches->regex(r.as_string());
  } else {
    own = compile_regex(r.as_string());
    compiled = own.get();
  }
  if (!compiled->regex) return fail(ExecutionError::invalid_regex(compiled->error));
  // PartialMatch accepts a match anywhere in the text, so matching the whole string depends on
  // anchors in the compiled pattern.
  return Value::boolean(RE2::PartialMatch(l.as_string(), *compiled->regex));
}

Value comparison(Op op, const Value& l, const Value& r) {
  const auto order = partial_compare_values(l, r);
  // Two values without an order between them compare to null, not to false.
  if (!order) return Value::null();
  switch (op) {
    case Op::LessThan: return Value::boolean(*order == Ordering::Less);
    case Op::LessThanOrEqual: return Value::boolean(*order != Ordering::Greater);
    case Op::GreaterThan: return Value::boolean(*order == Ordering::Greater);
    // Stands for GreaterThanOrEqual, as the caller passes only the four ordering operators.
    default: return Value::boolean(*order != Ordering::Less);
  }
}

// Every operator but AND and OR, on two evaluated operands.
ExecResult<Value> apply_strict(Op op, Value l, Value r) {
  // Comes first so that the operator functions below never receive a null; XOR with a null is null
  // for the same reason.
  if (l.is_null() || r.is_null()) return Value::null();
  // NaN equals nothing, itself included. Ordering it against a number is false, against another
  // kind null. Arithmetic and the remaining operators go on to the switch below.
  if (is_nan(l) || is_nan(r)) {
    switch (op) {
      case Op::Equal: return Value::boolean(false);
      case Op::NotEqual: return Value::boolean(true);
      case Op::LessThan:
      case Op::LessThanOrEqual:
      case Op::GreaterThan:
      case Op::GreaterThanOrEqual:
        if (l.is_number() && r.is_number()) return Value::boolean(false);
        return Value::null();
      default: break;
    }
  }
  switch (op) {
    case Op::Add: {
      auto sum = add_values(std::move(l), std::move(r));
      if (sum.ok() && sum->is(Value::Kind::List)) {
        // Only the two end items are checked, which costs the same for a list of any length. If
        // both fail, the error of the last item is reported.
        const ValueList& items = sum->as_list();
        if (!items.empty()) {
          auto nestable = check_nestable(items.back());
          if (!nestable.ok()) return nestable.take_error();
          auto first = check_nestable(items.front());
          if (!first.ok()) return first.take_error();
        }
      }
      return sum;
    }
    case Op::Subtract: return subtract_values(std::move(l), std::move(r));
    case Op::Multiply: return multiply_values(std::move(l), std::move(r));
    case Op::Divide: return divide_values(std::move(l), std::move(r));
    case Op::Modulo: return modulo_values(std::move(l), std::move(r));
    case Op::Power: return power_values(std::move(l), std::move(r));
    case Op::Equal: return ternary_equals(std::move(l), std::move(r));
    case Op::NotEqual: {
      auto eq = ternary_equals(std::move(l), std::move(r));
      // An unknown equality stays unknown when negated, so a null is passed on instead of being
      // read as a Boolean.
      if (!eq.ok() || eq->is_null()) return eq;
      return Value::boolean(!eq->as_bool());
    }
    case Op::LessThan:
    case Op::LessThanOrEqual:
    case Op::GreaterThan:
    case Op::GreaterThanOrEqual: return comparison(op, l, r);
    case Op::Xor:
      if (l.is(Value::Kind::Boolean) && r.is(Value::Kind::Boolean)) return Value::boolean(l.as_bool() != r.as_bool());
      return Value::boolean(is_truthy(l) != is_truthy(r));
    case Op::RegexMatch: return regex_match(l, r);
    // These two need the right operand unevaluated and are handled in apply. They reach this point
    // only through apply_to_values and give the internal error.
    case Op::And:
    case Op::Or: break;
  }
  return fail(ExecutionError::internal("unexpected operator"));
}

// Applies `op` to an evaluated left operand and the right operand expression.
ExecResult<Value> apply(const ExpressionEvaluator& e, Op op, Value l, const Expression& right, const EvalContext& c) {
  if (op == Op::Or) {
    // A true left operand decides the result, so the right one is not evaluated and cannot raise
    // an error.
    if (is_truthy(l)) return Value::boolean(true);
    auto r = evaluate(e, right, c);
    if (!r.ok()) return r;
    // With a null on the left only a Boolean true can decide; any other right operand, even a
    // truthy one, leaves null.
    if (l.is_null()) {
      if (r->is(Value::Kind::Boolean) && r->as_bool()) return Value::boolean(true);
      return Value::null();
    }
    if (r->is_null()) return Value::null();
    if (r->is(Value::Kind::Boolean)) return r;
    return Value::boolean(is_truthy(*r));
  }
  if (op == Op::And) {
    // A null left operand is not treated as false: the right one is still needed, because null AND
    // false is false while null AND true is null.
    if (!l.is_null() && !is_truthy(l)) return Value::boolean(false);
    auto r = evaluate(e, right, c);
    if (!r.ok()) return r;
    if (l.is_null()) {
      if (r->is(Value::Kind::Boolean) && !r->as_bool()) return Value::boolean(false);
      return Value::null();
    }
    if (r->is_null()) return Value::null();
    return Value::boolean(is_truthy(*r));
  }
  // The right operand is evaluated even when the left is null, so an error in it is reported
  // instead of a null result.
  auto r = evaluate(e, right, c);
  if (!r.ok()) return r;
  return apply_strict(op, std::move(l), std::move(*r));
}

}  // namespace

ExecResult<Value> apply_to_values(BinaryOperator op, Value left, Value right) {
  return apply_strict(op, std::move(left), std::move(right));
}

// A chain of operators whose left operands are operators again (a + b + c + ...) is
// walked in a loop, so its length adds no nesting depth.
ExecResult<Value> binary_op(const ExpressionEvaluator& e, const ex::BinaryOp& op, const EvalContext& c) {
  // One operator over operands that are no operators: the common case.
  if (!op.left->is(Expression::Kind::BinaryOp)) {
    auto left = evaluate(e, *op.left, c);
    if (!left.ok()) return left;
    return apply(e, op.op, std::move(*left), *op.right, c);
  }
  // The operators of a short chain (every one an expression evaluates row after
  // row, as a rule) are kept on the stack; a longer one goes to the heap.
  constexpr size_t kInline = 8;
  const ex::BinaryOp* inline_chain[kInline];
  std::vector<const ex::BinaryOp*> long_chain;
  size_t length = 0;
  const ex::BinaryOp* last = &op;
  inline_chain[length++] = last;
  // Walks down the left side, outermost operator first. For 10 - 3 - 2, entry 0 is the subtraction
  // of 2 and entry 1 the subtraction of 3.
  while (const auto* inner = last->left->get_if<ex::BinaryOp>()) {
    // On the ninth operator the eight kept so far are copied over, so the vector holds the whole
    // chain in order.
    if (length == kInline) long_chain.assign(inline_chain, inline_chain + kInline);
    if (length >= kInline) {
      long_chain.push_back(inner);
    } else {
      inline_chain[length] = inner;
    }
    ++length;
    last = inner;
  }
  // Chosen only after the walk, since a growing vector may move its storage.
  const ex::BinaryOp* const* chain = length > kInline ? long_chain.data() : inline_chain;
  auto acc = evaluate(e, *last->left, c);
  if (!acc.ok()) return acc;
  // Goes back from the innermost operator, which keeps evaluation left to right: 10 - 3 gives 7,
  // then 7 - 2 gives 5. A short-circuit skips only the right operand of its own operator, and the
  // outer ones still apply.
  for (size_t i = length; i-- > 0;) {
    acc = apply(e, chain[i]->op, std::move(*acc), *chain[i]->right, c);
    if (!acc.ok()) return acc;
  }
  return acc;
}

}  // namespace kyv::eval
