/*
 * Decides whether nodes, relationship types and properties satisfy a pattern. A PropertyConstraint
 * asks known() for each wanted value first and calls entry() to evaluate and keep it only when
 * there is none, so testing many candidates does not repeat the evaluation. lookup_key() and
 * cannot_fail() fill the same slots, which lets a later test() start from values already held.
 * NodeConstraint checks labels before it hands the properties over.
 */
#include "kyv/exec/match/match_constraints.h"

#include <algorithm>

#include "kyv/store/graph_records.h"
#include "kyv/value/interned_names.h"
#include "kyv/value/value_order.h"

namespace kyv::match_detail {

PropertyConstraint::PropertyConstraint(const std::optional<PatternProperties>& properties) {
  // kNoPropertyKey marks a slot whose name has not been resolved yet; key_of() fills it on first
  // use.
  keys_.fill(kNoPropertyKey);
  if (!properties) return;
  // Points into the pattern, which must therefore outlive this constraint.
  properties_ = &*properties;
  // The first entries use fixed slots and only the excess goes to the vectors. They get their full
  // size here, because entry() hands out pointers into them that a later resize would break.
  if (properties_->kind() == PatternProperties::Kind::Map && properties_->map().size() > first_values_.size()) {
    more_values_.resize(properties_->map().size() - first_values_.size());
    more_refs_.resize(properties_->map().size() - first_values_.size(), nullptr);
  }
}

template <typename Equal>
ExecResult<bool> PropertyConstraint::test_with(const ExpressionEvaluator& evaluator, const EvalContext& context,
                                               Equal&& equal) {
  if (properties_ == nullptr) return true;
  if (properties_->kind() == PatternProperties::Kind::Parameter) {
    const Value* p = context.parameter(properties_->parameter());
    // A missing parameter, or one that is not a map, sets no condition, so the test passes.
    if (p == nullptr || !p->is(Value::Kind::Map)) return true;
    for (const auto& [name, wanted] : p->as_map())
      if (!equal(wanted, std::string::npos, name)) return false;
    return true;
  }
  const ExpressionMap& map = properties_->map();
  // Stops at the first mismatch, so later entries may stay unevaluated and their errors unraised.
  // Callers that must rule out errors use cannot_fail(), which goes through them all.
  for (size_t i = 0; i < map.size(); ++i) {
    const Value* value = known(i);
    if (value == nullptr) {
      auto v = entry(i, evaluator, context);
      if (!v.ok()) return v.take_error();
      value = *v;
    }
    if (!equal(*value, i, map.at_index(i).first)) return false;
  }
  return true;
}

ExecResult<const Value*> PropertyConstraint::entry(size_t i, const ExpressionEvaluator& evaluator,
                                                   const EvalContext& context) {
  // A parameter that is given is read where the context holds it; everything
  // else (a missing parameter among it) goes through the evaluator, which
  // raises what it always would.
  const Expression& expression = properties_->map().at_index(i).second;
  if (const auto* p = expression.get_if<ex::Parameter>()) {
    if (const Value* v = context.parameter(p->name)) {
      // Keeps only a pointer, so the context's parameter must stay in place while this constraint
      // is in use.
      ref_at(i) = v;
      return v;
    }
  }
  auto v = evaluate(evaluator, expression, context);
  if (!v.ok()) return v.take_error();
  std::optional<Value>& held = value_at(i);
  // An error returns before this point and leaves the slot empty, so the next call evaluates the
  // entry again and reports the error again.
  held = std::move(*v);
  return &*held;
}

PropertyKey PropertyConstraint::key_of(size_t i, const std::string& name) {
  if (i >= keys_.size()) return find_property_key(name);
  PropertyKey& key = keys_[i];
  // Only a key that was found stays cached. A name without one is looked up again on each call, so
  // a key registered later is still noticed.
  if (key == kNoPropertyKey) key = find_property_key(name);
  return key;
}

namespace {

bool lookup_scalar(const Value& v) {
  return v.is(Value::Kind::Boolean) || v.is(Value::Kind::Integer) || v.is(Value::Kind::Float) ||
         v.is(Value::Kind::String);
}

// Values whose stored form the stores hash as the query language compares them.
// Other kinds (temporal values among them, whose stored form may differ) are
// tested candidate by candidate.
bool lookup_value(const Value& v) {
  if (lookup_scalar(v)) return true;
  if (!v.is(Value::Kind::List)) return false;
  // Nulls are allowed but nested lists are not: [1, null, 'a'] passes, [[1]] does not, and an
  // empty list passes.
  for (const Value& e : v.as_list())
    if (!e.is_null() && !lookup_scalar(e)) return false;
  return true;
}

// The stored form of a value to look up by (lookup_value), a scalar made
// without a copy of the value.
PropertyValue stored_form(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Integer: return PropertyValue::integer(v.as_int());
    case Value::Kind::Float: return PropertyValue::floating(v.as_float());
    case Value::Kind::Boolean: return PropertyValue::boolean(v.as_bool());
    case Value::Kind::String: return PropertyValue::string(std::string_view(v.as_string()));
    default: return value_to_property_value(v);
  }
}

}  // namespace

// Picks the first value that can be looked up, in the map's order. For a date followed by the
// string 'x', the date is passed over and the string's entry becomes the key. The other conditions
// are not part of the key, so candidates still need the full test.
std::optional<LookupKey> PropertyConstraint::lookup_key(const ExpressionEvaluator& evaluator,
                                                        const EvalContext& context) {
  if (properties_ == nullptr) return std::nullopt;
  if (properties_->kind() == PatternProperties::Kind::Parameter) {
    const Value* p = context.parameter(properties_->parameter());
    if (p == nullptr || !p->is(Value::Kind::Map)) return std::nullopt;
    for (const auto& [name, wanted] : p->as_map())
      if (lookup_value(wanted)) return LookupKey{name, value_to_property_value(wanted)};
    return std::nullopt;
  }
  const ExpressionMap& map = properties_->map();
  for (size_t i = 0; i < map.size(); ++i) {
    const Value* value = known(i);
    if (value == nullptr) {
      auto v = entry(i, evaluator, context);
      // The error is dropped here, not lost: the entry stays unevaluated, so a test that reaches
      // it raises the error.
      if (!v.ok()) return std::nullopt;
      value = *v;
    }
    if (lookup_value(*value))
      return LookupKey{map.at_index(i).first, stored_form(*value), key_of(i, map.at_index(i).first)};
  }
  return std::nullopt;
}

bool PropertyConstraint::cannot_fail(const ExpressionEvaluator& evaluator, const EvalContext& context) {
  // Without a map there are no expressions to evaluate, so nothing can raise an error.
  if (properties_ == nullptr || properties_->kind() == PatternProperties::Kind::Parameter) return true;
  const ExpressionMap& map = properties_->map();
  bool all = true;
  // Carries on after a failure, so every entry that can be evaluated ends up held. After a true
  // result, test() has only comparisons left to do.
  for (size_t i = 0; i < map.size(); ++i)
    if (known(i) == nullptr && !entry(i, evaluator, context).ok()) all = false;
  return all;
}

bool PropertyConstraint::stored_equal(const Value& wanted, size_t i, const std::string& name, PropertiesRef stored) {
  const PropertyKey key = i == std::string::npos ? find_property_key(name) : key_of(i, name);
  // Two texts are equal when their bytes are, two integers when their numbers
  // are: the stored one read in place, never copied.
  const ColumnValue c = key == kNoPropertyKey ? ColumnValue() : stored.read(key);
  switch (c.tag) {
    // An absent property is compared as null, just as the ValueMap form of test() does for a
    // missing name.
    case ColumnValue::Tag::Absent: return values_equal(wanted, Value::null());
    case ColumnValue::Tag::Int:
      // Only a wanted integer takes the direct comparison. A wanted 2.0 against a stored 2 goes
      // through values_equal, which applies the rules for mixed numbers.
      return wanted.is(Value::Kind::Integer) ? c.i == wanted.as_int() : values_equal(wanted, Value::integer(c.i));
    case ColumnValue::Tag::Bool: return values_equal(wanted, Value::boolean(c.b));
    case ColumnValue::Tag::Float: return values_equal(wanted, Value::floating(c.d));
    case ColumnValue::Tag::Stored: break;
  }
  const PropertyValue& p = *c.stored;
  if (p.is(PropertyValue::Kind::String) && wanted.is(Value::Kind::String)) return p.as_string() == wanted.as_string();
  return values_equal(wanted, property_value_to_value(p));
}

ExecResult<bool> PropertyConstraint::test(const ExpressionEvaluator& evaluator, const EvalContext& context,
                                          PropertiesRef stored) {
  return test_with(evaluator, context, [&](const Value& wanted, size_t i, const std::string& name) {
    return stored_equal(wanted, i, name, stored);
  });
}

// Compares without evaluating anything, so it cannot raise an error. nullopt means undecided, not
// a mismatch: the caller must then run test().
std::optional<bool> PropertyConstraint::test_evaluated(PropertiesRef stored) {
  if (properties_ == nullptr) return true;
  if (properties_->kind() != PatternProperties::Kind::Map) return std::nullopt;
  const ExpressionMap& map = properties_->map();
  // All values must be known before any is compared. Otherwise a mismatch in a later entry could
  // hide the error that an earlier, unevaluated one would raise in test().
  for (size_t i = 0; i < map.size(); ++i)
    if (known(i) == nullptr) return std::nullopt;
  for (size_t i = 0; i < map.size(); ++i)
    if (!stored_equal(*known(i), i, map.at_index(i).first, stored)) return false;
  return true;
}

ExecResult<bool> PropertyConstraint::test(const ExpressionEvaluator& evaluator, const EvalContext& context,
                                          const ValueMap& properties) {
  // The position is ignored because this map is searched by name, not by property key.
  return test_with(evaluator, context, [&](const Value& wanted, size_t, const std::string& name) {
    const Value* v = properties.find(name);
    return v ? values_equal(wanted, *v) : values_equal(wanted, Value::null());
  });
}

NodeNumbers NodeConstraint::unknown_numbers() {
  NodeNumbers numbers;
  numbers.labels.fill(kUnknownLabel);
  numbers.keys.fill(kNoPropertyKey);
  return numbers;
}

uint32_t NodeConstraint::label_number(size_t i) {
  // The result of find() is stored directly in the slot, so its "not found" number has to be the
  // one that marks a slot as unresolved.
  static_assert(kUnknownLabel == InternedNames::kNone);
  // Labels beyond the fixed slots have no cache and are looked up on each call.
  if (i >= label_numbers_.size()) return InternedNames::labels().find(pattern_->labels[i]);
  uint32_t& number = label_numbers_[i];
  if (number == kUnknownLabel) number = InternedNames::labels().find(pattern_->labels[i]);
  return number;
}

ExecResult<bool> NodeConstraint::test(const ExpressionEvaluator& evaluator, const EvalContext& context,
                                      const NodeView& node) {
  for (size_t i = 0; i < pattern_->labels.size(); ++i) {
    uint32_t number = label_number(i);
    // A label without a number fails the node. Returning before the properties also means that a
    // node with the wrong labels never causes an evaluation error.
    if (number == kUnknownLabel || !node.labels().contains_number(number)) return false;
  }
  // Values known already (a lookup's key among them) are compared at once.
  if (const std::optional<bool> matches = properties_.test_evaluated(node.properties())) return *matches;
  return properties_.test(evaluator, context, node.properties());
}

ExecResult<bool> NodeConstraint::test(const ExpressionEvaluator& evaluator, const EvalContext& context,
                                      const NodeValue& node) {
  // A NodeValue holds its labels as text, so they are compared by name and not by number.
  for (const std::string& label : pattern_->labels)
    if (std::find(node.labels.begin(), node.labels.end(), label) == node.labels.end()) return false;
  return properties_.test(evaluator, context, node.properties);
}

bool RelationshipConstraint::type_allowed(const std::string& type) const {
  // No listed types means any type is allowed; several are alternatives, of which one must match.
  if (pattern_->types.empty()) return true;
  return std::find(pattern_->types.begin(), pattern_->types.end(), type) != pattern_->types.end();
}

LengthBounds length_bounds(const RelationshipLength& length) {
  LengthBounds b;
  // With no minimum, min_explicit chooses between 0 and 1. A maximum of 3 alone gives 1 to 3, or 0
  // to 3 with the flag set; a minimum of 2 alone gives 2 to UINT32_MAX, which stands for no upper
  // limit.
  b.min = length.min ? *length.min : (length.min_explicit ? 0 : 1);
  b.max = length.max ? *length.max : UINT32_MAX;
  return b;
}

}  // namespace kyv::match_detail
