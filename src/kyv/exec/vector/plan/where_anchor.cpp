#include "kyv/exec/vector/plan/where_anchor.h"

#include <cmath>

#include "kyv/exec/match/node_pins.h"
#include "kyv/store/graph_backend.h"
#include "kyv/value/property_value.h"

namespace kyv::vec {

const Expression& without_parentheses(const Expression& e) {
  const Expression* at = &e;
  while (at->is(Expression::Kind::Parenthesized)) at = &*at->as<ex::Parenthesized>().inner;
  return *at;
}

namespace {

using Kind = Expression::Kind;

// The argument of `id(x)`, or nullptr for any other expression.
const Expression* id_subject(const Expression& e) {
  if (!e.is(Kind::FunctionCall)) return nullptr;
  const FunctionCall& call = e.as<FunctionCall>();
  if (!call.namespace_.empty() || call.distinct || call.arguments.size() != 1 || call.name.size() != 2 ||
      (call.name[0] != 'i' && call.name[0] != 'I') || (call.name[1] != 'd' && call.name[1] != 'D'))
    return nullptr;
  return &without_parentheses(call.arguments.front());
}

// True when `e` is `start.<key>` (its key into `anchor`), `id(start)` or the id
// of the first hop's relationship.
bool pinned_side(const Expression& e, std::string_view start, WhereAnchor& anchor) {
  if (const Expression* subject = id_subject(e)) {
    if (!subject->is(Kind::Variable)) return false;
    const std::string& name = subject->as<ex::Variable>().name;
    const RelationshipPattern* hop = anchor.first_hop;
    if (name != start && (hop == nullptr || !hop->variable || hop->length || name != *hop->variable)) return false;
    anchor.by_id = true;
    anchor.through_first_hop = name != start;
    return true;
  }
  if (!e.is(Kind::PropertyAccess)) return false;
  const auto& access = e.as<ex::PropertyAccess>();
  const Expression& object = without_parentheses(*access.object);
  if (!object.is(Kind::Variable) || object.as<ex::Variable>().name != start) return false;
  anchor.key = access.key;
  return true;
}

class Checker {
 public:
  Checker(FunctionRef<bool(std::string_view)> element, WhereAnchor& anchor,
          const FunctionRef<bool(std::string_view)>* bound = nullptr)
      : element_(element), anchor_(anchor), bound_(bound) {}

  // True when evaluating `e` on any row of the pattern gives a value, never an
  // error. A computed id the anchor pins to counts as one: the run evaluates it
  // first and walks every start when it fails.
  bool cannot_fail(const Expression& e, size_t depth = 0) {
    if (depth > 64) return false;
    if (anchor_.computed && &e == anchor_.value) return true;
    switch (e.kind()) {
      case Kind::Literal: return true;
      case Kind::Variable:
        // A value bound before the pattern (the UNWIND's element) reads as itself.
        return bound_ != nullptr && (*bound_)(e.as<ex::Variable>().name);
      case Kind::Parameter:
        anchor_.parameters.push_back(&e.as<ex::Parameter>().name);
        return true;
      case Kind::Parenthesized: return cannot_fail(*e.as<ex::Parenthesized>().inner, depth + 1);
      case Kind::PropertyAccess: {
        // A property of a node or relationship is its value or null.
        const Expression& object = without_parentheses(*e.as<ex::PropertyAccess>().object);
        return object.is(Kind::Variable) && element_(object.as<ex::Variable>().name);
      }
      case Kind::LabelCheck: {
        const Expression& subject = without_parentheses(*e.as<ex::LabelCheck>().subject);
        return subject.is(Kind::Variable) && element_(subject.as<ex::Variable>().name);
      }
      case Kind::BinaryOp: {
        // Comparisons give null for kinds that do not fit, and the logical
        // operators judge by truthiness: none of them fails on its own.
        const auto& b = e.as<ex::BinaryOp>();
        switch (b.op) {
          case BinaryOperator::Equal:
          case BinaryOperator::NotEqual:
          case BinaryOperator::LessThan:
          case BinaryOperator::LessThanOrEqual:
          case BinaryOperator::GreaterThan:
          case BinaryOperator::GreaterThanOrEqual:
          case BinaryOperator::And:
          case BinaryOperator::Or:
          case BinaryOperator::Xor: return cannot_fail(*b.left, depth + 1) && cannot_fail(*b.right, depth + 1);
          default: return false;
        }
      }
      case Kind::StringPredicate: {
        const auto& s = e.as<ex::StringPredicate>();
        return cannot_fail(*s.left, depth + 1) && cannot_fail(*s.right, depth + 1);
      }
      case Kind::NullPredicate: return cannot_fail(*e.as<ex::NullPredicate>().operand, depth + 1);
      case Kind::FunctionCall: {
        // The id of a node or relationship (null for a null one).
        const Expression* subject = id_subject(e);
        return subject != nullptr && subject->is(Kind::Variable) && element_(subject->as<ex::Variable>().name);
      }
      case Kind::InPredicate: {
        const auto& in = e.as<ex::InPredicate>();
        const Expression& list = without_parentheses(*in.list);
        if (list.is(Kind::Parameter)) {
          // A list or null in the run (anchor_parameters_hold): IN compares only.
          anchor_.parameters.push_back(&list.as<ex::Parameter>().name);
          anchor_.list_parameters.push_back(&list.as<ex::Parameter>().name);
          return cannot_fail(*in.element, depth + 1);
        }
        if (list.is(Kind::Literal)) return list.as<ex::Literal>().value.is_null() ||
                                           list.as<ex::Literal>().value.is(Value::Kind::List);
        if (!list.is(Kind::List)) return false;
        for (const Expression& element : list.as<ex::List>().elements)
          if (!cannot_fail(element, depth + 1)) return false;
        return cannot_fail(*in.element, depth + 1);
      }
      default: return false;
    }
  }

 private:
  FunctionRef<bool(std::string_view)> element_;
  WhereAnchor& anchor_;
  const FunctionRef<bool(std::string_view)>* bound_;
};

// `start.key = value` (either way round) with a literal or parameter value, or
// `id(start) = value` with one of those or a value `bound` names.
bool pins(const Expression& e, std::string_view start, WhereAnchor& anchor,
          const FunctionRef<bool(std::string_view)>* bound) {
  if (!e.is(Kind::BinaryOp) || e.as<ex::BinaryOp>().op != BinaryOperator::Equal) return false;
  const auto& b = e.as<ex::BinaryOp>();
  for (int side = 0; side < 2; ++side) {
    const Expression& property = without_parentheses(side == 0 ? *b.left : *b.right);
    const Expression& value = without_parentheses(side == 0 ? *b.right : *b.left);
    // An id may be pinned to any value computed from the names bound before
    // the pattern, parameters and literals, evaluated once per run.
    const bool computed = !value.is(Kind::Literal) && !value.is(Kind::Parameter);
    if (computed && !match_detail::reads_only_outer(value, [&](std::string_view name) {
          return bound != nullptr && (*bound)(name);
        }))
      continue;
    WhereAnchor pinned = anchor;
    if (!pinned_side(property, start, pinned) || (computed && !pinned.by_id)) continue;
    anchor = std::move(pinned);
    anchor.value = &value;
    anchor.computed = computed;
    return true;
  }
  return false;
}

// `start.key IN list` with a literal or parameter list (or a list literal
// whose elements are literals).
bool pins_to_list(const Expression& e, std::string_view start, WhereAnchor& anchor) {
  if (!e.is(Kind::InPredicate)) return false;
  const auto& in = e.as<ex::InPredicate>();
  const Expression& property = without_parentheses(*in.element);
  const Expression& list = without_parentheses(*in.list);
  if (list.is(Kind::List)) {
    for (const Expression& element : list.as<ex::List>().elements)
      if (!without_parentheses(element).is(Kind::Literal)) return false;
  } else if (!list.is(Kind::Parameter) && !list.is(Kind::Literal)) {
    return false;
  }
  if (!pinned_side(property, start, anchor)) return false;
  anchor.list = &list;
  return true;
}

// Looks through the conjuncts of `e` for one that pins the start node.
// True when `e` is an AND (within parentheses or not).
bool is_and(const Expression& e) {
  const Expression& at = without_parentheses(e);
  return at.is(Kind::BinaryOp) && at.as<ex::BinaryOp>().op == BinaryOperator::And;
}

bool find_pin(const Expression& e, std::string_view start, WhereAnchor& anchor,
              const FunctionRef<bool(std::string_view)>* bound, size_t depth = 0) {
  const Expression& at = without_parentheses(e);
  if (depth > 64) return false;
  if (at.is(Kind::BinaryOp) && at.as<ex::BinaryOp>().op == BinaryOperator::And) {
    const auto& b = at.as<ex::BinaryOp>();
    return find_pin(*b.left, start, anchor, bound, depth + 1) || find_pin(*b.right, start, anchor, bound, depth + 1);
  }
  return pins(at, start, anchor, bound) || pins_to_list(at, start, anchor);
}

// The kinds of value the store's lookup stands for: `=` holds exactly when the
// stored value and it are equal as a property map compares them.
bool lookup_scalar(const Value& v) {
  return v.is(Value::Kind::Boolean) || v.is(Value::Kind::Integer) || v.is(Value::Kind::String) ||
         (v.is(Value::Kind::Float) && !std::isnan(v.as_float()));
}

}  // namespace

namespace {

// `name.key` with `name` a variable: the variable, else nullptr (and `key` left alone).
const std::string* accessed(const Expression& e, std::string_view& key) {
  if (!e.is(Kind::PropertyAccess)) return nullptr;
  const auto& access = e.as<ex::PropertyAccess>();
  const Expression& object = without_parentheses(*access.object);
  if (!object.is(Kind::Variable)) return nullptr;
  key = access.key;
  return &object.as<ex::Variable>().name;
}

bool find_row_pin_in(const Expression& e, std::string_view start, FunctionRef<bool(std::string_view)> earlier,
                     RowPin& pin, size_t depth) {
  const Expression& at = without_parentheses(e);
  if (depth > 64 || !at.is(Kind::BinaryOp)) return false;
  const auto& b = at.as<ex::BinaryOp>();
  if (b.op == BinaryOperator::And)
    return find_row_pin_in(*b.left, start, earlier, pin, depth + 1) ||
           find_row_pin_in(*b.right, start, earlier, pin, depth + 1);
  if (b.op != BinaryOperator::Equal) return false;
  for (int side = 0; side < 2; ++side) {
    std::string_view key, other_key;
    const std::string* name = accessed(without_parentheses(side == 0 ? *b.left : *b.right), key);
    const std::string* other = accessed(without_parentheses(side == 0 ? *b.right : *b.left), other_key);
    if (name == nullptr || other == nullptr || *name != start || *other == start || !earlier(*other)) continue;
    pin.key = key;
    pin.other = *other;
    pin.other_key = other_key;
    return true;
  }
  return false;
}

}  // namespace

std::optional<RowPin> find_row_pin(const Expression& where, std::string_view start,
                                   FunctionRef<bool(std::string_view)> element,
                                   FunctionRef<bool(std::string_view)> earlier) {
  RowPin pin;
  if (!find_row_pin_in(where, start, earlier, pin, 0)) return std::nullopt;
  Checker checker(element, pin.assumed);
  if (!checker.cannot_fail(where)) return std::nullopt;
  return pin;
}

bool lookup_stands_for(const PropertyValue& v) {
  using K = PropertyValue::Kind;
  return v.kind() == K::Bool || v.kind() == K::Integer || v.kind() == K::String ||
         (v.kind() == K::Float && !std::isnan(v.as_float()));
}

std::optional<WhereAnchor> find_where_anchor(const Expression& where, std::string_view start,
                                             FunctionRef<bool(std::string_view)> element,
                                             const RelationshipPattern* first_hop) {
  WhereAnchor anchor;
  anchor.first_hop = first_hop;
  if (!find_pin(where, start, anchor, nullptr)) return std::nullopt;
  Checker checker(element, anchor);
  if (!checker.cannot_fail(where)) return std::nullopt;
  anchor.whole_where = !is_and(where);
  return anchor;
}

std::optional<WhereAnchor> find_where_anchor(const Expression& where, std::string_view start,
                                             FunctionRef<bool(std::string_view)> element,
                                             FunctionRef<bool(std::string_view)> bound,
                                             const RelationshipPattern* first_hop) {
  WhereAnchor anchor;
  anchor.first_hop = first_hop;
  if (!find_pin(where, start, anchor, &bound)) return std::nullopt;
  Checker checker(element, anchor, &bound);
  if (!checker.cannot_fail(where)) return std::nullopt;
  anchor.whole_where = !is_and(where);
  return anchor;
}

const RelationshipPattern* first_hop_of(const PatternChain& chain) {
  if (chain.chain.empty() || chain.chain.front().first.length) return nullptr;
  return &chain.chain.front().first;
}

bool chain_maps_cannot_fail(const PatternChain& chain, WhereAnchor& anchor) {
  // A `$map` of properties that is missing or no map imposes nothing; a map
  // literal fails only where a value of it does.
  auto maps_cannot_fail = [&](const std::optional<PatternProperties>& properties) {
    if (!properties || properties->kind() == PatternProperties::Kind::Parameter) return true;
    const ExpressionMap& map = properties->map();
    for (size_t i = 0; i < map.size(); ++i) {
      const Expression& value = without_parentheses(map.at_index(i).second);
      if (value.is(Kind::Parameter)) {
        anchor.parameters.push_back(&value.as<ex::Parameter>().name);
      } else if (!value.is(Kind::Literal)) {
        return false;
      }
    }
    return true;
  };
  if (!maps_cannot_fail(chain.start.properties)) return false;
  for (const auto& [relationship, node] : chain.chain)
    if (!maps_cannot_fail(relationship.properties) || !maps_cannot_fail(node.properties)) return false;
  return true;
}

bool expression_cannot_fail(const Expression& e, FunctionRef<bool(std::string_view)> element, WhereAnchor& anchor) {
  Checker checker(element, anchor);
  return checker.cannot_fail(e);
}

bool anchor_parameters_hold(const WhereAnchor& anchor, const EvalContext& context) {
  for (const std::string* name : anchor.parameters)
    if (context.parameter(*name) == nullptr) return false;
  for (const std::string* name : anchor.list_parameters) {
    const Value* v = context.parameter(*name);
    if (!v->is_null() && !v->is(Value::Kind::List)) return false;
  }
  return true;
}

std::optional<std::vector<match_detail::LookupKey>> anchor_lookup_keys(const WhereAnchor& anchor,
                                                                       const EvalContext& context) {
  if (anchor.by_id || anchor.list == nullptr || !anchor_parameters_hold(anchor, context)) return std::nullopt;
  std::vector<match_detail::LookupKey> keys;
  auto add = [&](const Value& v) {
    if (v.is_null()) return true;
    if (!lookup_scalar(v)) return false;
    keys.push_back(match_detail::LookupKey{anchor.key, value_to_property_value(v)});
    return true;
  };
  if (anchor.list->is(Expression::Kind::List)) {
    for (const Expression& element : anchor.list->as<ex::List>().elements)
      if (!add(without_parentheses(element).as<ex::Literal>().value)) return std::nullopt;
    return keys;
  }
  const Value* list = anchor.list->is(Expression::Kind::Literal) ? &anchor.list->as<ex::Literal>().value
                                                                  : context.parameter(anchor.list->as<ex::Parameter>().name);
  if (list == nullptr || !list->is(Value::Kind::List)) return std::nullopt;
  for (const Value& v : list->as_list())
    if (!add(v)) return std::nullopt;
  return keys;
}

std::optional<match_detail::LookupKey> anchor_lookup_key(const WhereAnchor& anchor, const EvalContext& context) {
  if (anchor.by_id || anchor.list != nullptr || !anchor_parameters_hold(anchor, context)) return std::nullopt;
  const Value* v = anchor.value->is(Expression::Kind::Literal) ? &anchor.value->as<ex::Literal>().value
                                                               : context.parameter(anchor.value->as<ex::Parameter>().name);
  if (v == nullptr || !lookup_scalar(*v)) return std::nullopt;
  return match_detail::LookupKey{anchor.key, value_to_property_value(*v)};
}

std::optional<std::vector<uint64_t>> anchor_ids(const WhereAnchor& anchor, const ExpressionEvaluator& evaluator,
                                                const EvalContext& context) {
  if (!anchor.by_id || !anchor_parameters_hold(anchor, context)) return std::nullopt;
  std::vector<uint64_t> ids;
  auto add = [&](const Value& v) {
    const std::optional<std::optional<uint64_t>> id = match_detail::pinned_id(v);
    if (!id) return false;
    if (!*id) return true;
    if (!anchor.through_first_hop) {
      ids.push_back(**id);
      return true;
    }
    // A relationship's id: the start is the relationship's end its hop leaves from.
    const std::optional<RelationshipEndpoints> ends = evaluator.store.relationship_endpoints(**id);
    if (!ends) return true;
    const RelationshipDirection direction = anchor.first_hop->direction;
    if (direction != RelationshipDirection::Incoming) ids.push_back(ends->start_node_id);
    if (direction != RelationshipDirection::Outgoing) ids.push_back(ends->end_node_id);
    return true;
  };
  if (anchor.computed) {
    auto v = evaluate(evaluator, *anchor.value, context);
    if (!v.ok() || !add(*v)) return std::nullopt;
    return ids;
  }
  auto value_of = [&](const Expression& e) {
    if (e.is(Expression::Kind::Variable)) return context.lookup(e.as<ex::Variable>().name);
    return e.is(Expression::Kind::Literal) ? &e.as<ex::Literal>().value : context.parameter(e.as<ex::Parameter>().name);
  };
  if (anchor.list == nullptr) {
    const Value* v = value_of(*anchor.value);
    if (v == nullptr || !add(*v)) return std::nullopt;
    return ids;
  }
  if (anchor.list->is(Expression::Kind::List)) {
    for (const Expression& element : anchor.list->as<ex::List>().elements)
      if (!add(without_parentheses(element).as<ex::Literal>().value)) return std::nullopt;
    return ids;
  }
  const Value* list = value_of(*anchor.list);
  if (list == nullptr) return std::nullopt;
  if (list->is(Value::Kind::List))
    for (const Value& v : list->as_list())
      if (!add(v)) return std::nullopt;
  return ids;
}

}  // namespace kyv::vec
