// Equality with null semantics, IN over lists and strings, and CASE.
#include <string>

#include "kyv/exec/eval/evaluator_parts.h"
#include "kyv/value/value_order.h"

namespace kyv {

namespace {

// TooDeep: the values are nested deeper than the limit (which the engine never
// builds, but a store or a caller might hand in); it ends the comparison.
enum class Tri : uint8_t { False, True, Unknown, TooDeep };

// Declared ahead because the two functions call each other: equals3 hands the contents of lists
// and maps to all_pairs, which calls equals3 for each pair.
Tri equals3(const Value& l, const Value& r, size_t depth);

// Pairwise comparison of elements at `depth`: false wins at once, else Unknown when
// a Null or an undecided pair was met.
template <typename Pairs>
Tri all_pairs(const Pairs& pairs, size_t depth) {
  // An undecided pair is only remembered, because a later pair may still prove the values
  // different: `[null, 1] = [null, 2]` is false, while `[null, 1] = [null, 1]` stays Unknown.
  bool undecided = false;
  for (const auto& [a, b] : pairs) {
    if (a->is_null() || b->is_null()) {
      undecided = true;
      continue;
    }
    switch (equals3(*a, *b, depth)) {
      // False and TooDeep both end the walk, so whichever comes first in pair order is the answer.
      case Tri::False: return Tri::False;
      case Tri::TooDeep: return Tri::TooDeep;
      case Tri::Unknown: undecided = true; break;
      case Tri::True: break;
    }
  }
  return undecided ? Tri::Unknown : Tri::True;
}

// `depth` counts the comparisons in progress, this one included.
Tri equals3(const Value& l, const Value& r, size_t depth) {
  if (l.is_null() || r.is_null()) return Tri::Unknown;
  // The limit is one more than kMaxValueDepth because the scalar inside the deepest container
  // takes a comparison too. For 1000 nested lists the outermost is compared at depth 1 and the
  // innermost element at 1001, which passes; one more list brings 1002 and TooDeep.
  if (depth > kMaxValueDepth + 1) return Tri::TooDeep;
  if (l.is(Value::Kind::List) && r.is(Value::Kind::List)) {
    const ValueList& a = l.as_list();
    const ValueList& b = r.as_list();
    // Lengths decide before any element is looked at, so `[1, null] = [1]` is false rather than
    // Null.
    if (a.size() != b.size()) return Tri::False;
    // The pairs hold pointers into the two operands, so nothing is copied; both operands outlive
    // the call.
    std::vector<std::pair<const Value*, const Value*>> pairs;
    pairs.reserve(a.size());
    for (size_t i = 0; i < a.size(); ++i) pairs.emplace_back(&a[i], &b[i]);
    return all_pairs(pairs, depth + 1);
  }
  if (l.is(Value::Kind::Map) && r.is(Value::Kind::Map)) {
    const ValueMap& a = l.as_map();
    const ValueMap& b = r.as_map();
    if (a.size() != b.size()) return Tri::False;
    std::vector<std::pair<const Value*, const Value*>> pairs;
    pairs.reserve(a.size());
    for (const auto& [key, value] : a) {
      const Value* other = b.find(key);
      // A key absent from the other map makes the maps different even if its value is Null: `{a:
      // null} = {b: null}` is false, not Null. Every key is looked up before any value is
      // compared.
      if (other == nullptr) return Tri::False;
      pairs.emplace_back(&value, other);
    }
    return all_pairs(pairs, depth + 1);
  }
  // Reached for scalars, graph values and operands of differing kinds, such as a list against a
  // number.
  return values_equal(l, r) ? Tri::True : Tri::False;
}

// TooDeep would come out as false here, so a result has to pass through compare_top first, which
// turns it into an error.
Value from_tri(Tri t) { return t == Tri::Unknown ? Value::null() : Value::boolean(t == Tri::True); }

// equals3 from the top.
ExecResult<Tri> compare_top(const Value& l, const Value& r) {
  const Tri t = equals3(l, r, 1);
  if (t == Tri::TooDeep) return fail(value_nested_too_deeply());
  return t;
}

}  // namespace

ExecResult<Value> ternary_equals(Value left, Value right) {
  auto t = compare_top(left, right);
  if (!t.ok()) return t.take_error();
  return from_tri(*t);
}

namespace eval {

ExecResult<Value> in_predicate(const ExpressionEvaluator& e, const ex::InPredicate& p, const EvalContext& c) {
  auto element = evaluate(e, *p.element, c);
  if (!element.ok()) return element;
  auto list = evaluate(e, *p.list, c);
  if (!list.ok()) return list;
  switch (list->kind()) {
    case Value::Kind::Null: return Value::null();
    case Value::Kind::String:
      // On a string, IN is a substring test: `'bc' IN 'abc'` is true, and an empty string is found
      // in every string. A Null element gives Null and any other non-string gives false, not a
      // type error.
      if (element->is_null()) return Value::null();
      if (!element->is(Value::Kind::String)) return Value::boolean(false);
      return Value::boolean(list->as_string().find(element->as_string()) != std::string::npos);
    case Value::Kind::List: {
      const ValueList& items = list->as_list();
      // Nothing can equal a member of an empty list, so `null IN []` is false; with at least one
      // item the answer is unknown.
      if (element->is_null()) return items.empty() ? Value::boolean(false) : Value::null();
      bool undecided = false;
      for (const Value& item : items) {
        // A match ends the search at once, even after undecided items: `2 IN [1, null, 2]` is
        // true, `3 IN [1, null]` is Null and `3 IN [1, 2]` is false.
        auto t = compare_top(*element, item);
        if (!t.ok()) return t.take_error();
        switch (*t) {
          case Tri::True: return Value::boolean(true);
          case Tri::Unknown: undecided = true; break;
          case Tri::False: break;
          case Tri::TooDeep: break;  // compare_top answers an error instead
        }
      }
      return undecided ? Value::null() : Value::boolean(false);
    }
    default:
      return fail(ExecutionError::type_error(std::string("IN requires a list or string, got ") + type_name(*list)));
  }
}

ExecResult<Value> case_expression(const ExpressionEvaluator& e, const CaseExpression& k, const EvalContext& c) {
  if (k.operand) {
    // The operand is evaluated once and then compared with each WHEN in turn. Evaluation stops at
    // the first match, so later alternatives and the THEN parts not chosen are never run and
    // cannot fail.
    auto operand = evaluate(e, *k.operand, c);
    if (!operand.ok()) return operand;
    for (const auto& [when, then] : k.alternatives) {
      auto w = evaluate(e, when, c);
      if (!w.ok()) return w;
      // This is the two-way test of values_equal, not the three-valued equals3, so no alternative
      // is ever left undecided.
      if (values_equal(*operand, *w)) return evaluate(e, then, c);
    }
  } else {
    for (const auto& [when, then] : k.alternatives) {
      auto w = evaluate(e, when, c);
      if (!w.ok()) return w;
      // A Null condition is not truthy, so the search simply moves on to the next alternative.
      if (is_truthy(*w)) return evaluate(e, then, c);
    }
  }
  if (k.default_) return evaluate(e, *k.default_, c);
  return Value::null();
}

}  // namespace eval
}  // namespace kyv
