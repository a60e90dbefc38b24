#include "kyv/exec/vector/plan/where_anchor.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "kyv/cypher/ast/expression_children.h"
#include "kyv/exec/match/node_pins.h"
#include "kyv/store/graph_backend.h"
#include "kyv/value/property_value.h"

namespace kyv::vec {

const Expression& without_parentheses(const Expression& e) {
  const Expression* at = &e;
  while (at->is(Expression::Kind::Parenthesized)) at = &*at->as<ex::Parenthesized>().inner;
  return *at;
}

const Expression* first_conjunct(const Expression& e) {
  const Expression* at = &without_parentheses(e);
  for (size_t depth = 0;
       depth <= 64 && at->is(Expression::Kind::BinaryOp) && at->as<ex::BinaryOp>().op == BinaryOperator::And; ++depth)
    at = &without_parentheses(*at->as<ex::BinaryOp>().left);
  return at;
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
    if (anchor_.pin_conjunct == &e) return true;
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
        const auto& b = e.as<ex::BinaryOp>();
        return never_fails_by_itself(b.op) && cannot_fail(*b.left, depth + 1) && cannot_fail(*b.right, depth + 1);
      }
      case Kind::StringPredicate: {
        const auto& s = e.as<ex::StringPredicate>();
        return cannot_fail(*s.left, depth + 1) && cannot_fail(*s.right, depth + 1);
      }
      case Kind::NullPredicate: return cannot_fail(*e.as<ex::NullPredicate>().operand, depth + 1);
      case Kind::UnaryOp: {
        // A sign before a number written out (`-1`, `-2.5`).
        const auto& unary = e.as<ex::UnaryOp>();
        const Expression& operand = without_parentheses(*unary.operand);
        if (unary.op == UnaryOperator::Not || !operand.is(Kind::Literal)) return false;
        const Value& v = operand.as<ex::Literal>().value;
        return v.is(Value::Kind::Float) || (v.is(Value::Kind::Integer) && v.as_int() != INT64_MIN);
      }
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

// One pin of the start: `side = value` (either way round) or `side IN list`,
// `side` the start's property, its id or the first hop's id (set into `anchor`).
// The value is a literal or a parameter (for an IN, also a list literal of
// literals), or computed from the names `bound` accepts, parameters and
// literals (match_detail::reads_only_outer).
struct Pinned {
  const Expression* expression = nullptr;
  bool list = false;
  bool computed = false;
};

std::optional<Pinned> pin_of(const Expression& e, std::string_view start, WhereAnchor& anchor,
                             const FunctionRef<bool(std::string_view)>* bound) {
  auto outer = [&](const Expression& value) {
    return match_detail::reads_only_outer(value,
                                          [&](std::string_view name) { return bound != nullptr && (*bound)(name); });
  };
  if (e.is(Kind::BinaryOp) && e.as<ex::BinaryOp>().op == BinaryOperator::Equal) {
    const auto& b = e.as<ex::BinaryOp>();
    for (int side = 0; side < 2; ++side) {
      const Expression& property = without_parentheses(side == 0 ? *b.left : *b.right);
      const Expression& value = without_parentheses(side == 0 ? *b.right : *b.left);
      const bool computed = !value.is(Kind::Literal) && !value.is(Kind::Parameter);
      if (computed && !outer(value)) continue;
      WhereAnchor pinned = anchor;
      if (!pinned_side(property, start, pinned)) continue;
      anchor = std::move(pinned);
      return Pinned{&value, false, computed};
    }
    return std::nullopt;
  }
  if (!e.is(Kind::InPredicate)) return std::nullopt;
  const auto& in = e.as<ex::InPredicate>();
  const Expression& list = without_parentheses(*in.list);
  bool plain = list.is(Kind::Parameter) || list.is(Kind::Literal) || list.is(Kind::List);
  if (list.is(Kind::List))
    for (const Expression& element : list.as<ex::List>().elements)
      plain = plain && without_parentheses(element).is(Kind::Literal);
  if (!plain && !outer(list)) return std::nullopt;
  if (!pinned_side(without_parentheses(*in.element), start, anchor)) return std::nullopt;
  return Pinned{&list, true, !plain};
}

// The pins of the OR chain `e` (a lone pin is a chain of one), every one of the
// same side; false when a branch is no such pin.
bool pins_of_or(const Expression& e, std::string_view start, WhereAnchor& anchor,
                const FunctionRef<bool(std::string_view)>* bound, std::vector<Pinned>& found, size_t depth) {
  const Expression& at = without_parentheses(e);
  if (depth > 64) return false;
  if (at.is(Kind::BinaryOp) && at.as<ex::BinaryOp>().op == BinaryOperator::Or) {
    const auto& b = at.as<ex::BinaryOp>();
    return pins_of_or(*b.left, start, anchor, bound, found, depth + 1) &&
           pins_of_or(*b.right, start, anchor, bound, found, depth + 1);
  }
  WhereAnchor side;
  side.first_hop = anchor.first_hop;
  std::optional<Pinned> pinned = pin_of(at, start, side, bound);
  if (!pinned) return false;
  if (found.empty()) {
    anchor.by_id = side.by_id;
    anchor.through_first_hop = side.through_first_hop;
    anchor.key = side.key;
  } else if (side.by_id != anchor.by_id || side.through_first_hop != anchor.through_first_hop ||
             side.key != anchor.key) {
    return false;
  }
  found.push_back(*pinned);
  return true;
}

// True when `e` is an AND (within parentheses or not).
bool is_and(const Expression& e) {
  const Expression& at = without_parentheses(e);
  return at.is(Kind::BinaryOp) && at.as<ex::BinaryOp>().op == BinaryOperator::And;
}

// Looks through the conjuncts of `e` for one that pins the start node; `conjunct`
// is set to it.
bool find_pin(const Expression& e, std::string_view start, WhereAnchor& anchor,
              const FunctionRef<bool(std::string_view)>* bound, const Expression*& conjunct, size_t depth = 0) {
  const Expression& at = without_parentheses(e);
  if (depth > 64) return false;
  if (is_and(at)) {
    const auto& b = at.as<ex::BinaryOp>();
    return find_pin(*b.left, start, anchor, bound, conjunct, depth + 1) ||
           find_pin(*b.right, start, anchor, bound, conjunct, depth + 1);
  }
  std::vector<Pinned> found;
  WhereAnchor pinned = anchor;
  if (!pins_of_or(at, start, pinned, bound, found, 0)) return false;
  anchor = std::move(pinned);
  conjunct = &at;
  (found.front().list ? anchor.list : anchor.value) = found.front().expression;
  anchor.computed = found.size() > 1 || found.front().computed;
  for (size_t i = 1; i < found.size(); ++i) anchor.or_more.emplace_back(found[i].expression, found[i].list);
  if (anchor.computed) anchor.pin_conjunct = &at;
  return true;
}

// The anchor of find_where_anchor: the WHERE must be one that cannot fail
// elsewhere, or lead with a pin by id (integers_only).
std::optional<WhereAnchor> where_anchor(const Expression& where, std::string_view start,
                                        FunctionRef<bool(std::string_view)> element,
                                        const FunctionRef<bool(std::string_view)>* bound,
                                        const RelationshipPattern* first_hop) {
  WhereAnchor anchor;
  anchor.first_hop = first_hop;
  const Expression* conjunct = nullptr;
  if (!find_pin(where, start, anchor, bound, conjunct)) return std::nullopt;
  Checker checker(element, anchor, bound);
  if (!checker.cannot_fail(where)) {
    if (!anchor.by_id || conjunct != first_conjunct(where)) return std::nullopt;
    anchor.integers_only = true;
  }
  anchor.whole_where = !is_and(where);
  return anchor;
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
    const Expression& value = without_parentheses(side == 0 ? *b.right : *b.left);
    const std::string* other = accessed(value, other_key);
    if (name == nullptr || *name != start) continue;
    if (other != nullptr && *other != start && earlier(*other)) {
      pin.key = key;
      pin.other = *other;
      pin.other_key = other_key;
      return true;
    }
    // A value computed from what binds earlier (never the start itself).
    if (other == nullptr && !value.is(Kind::Literal) && !value.is(Kind::Parameter) &&
        match_detail::reads_only_outer(value, [&](std::string_view n) { return n != start && earlier(n); })) {
      pin.key = key;
      pin.value = &value;
      pin.assumed.pin_conjunct = &at;
      return true;
    }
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

std::vector<std::string> names_read(const Expression& e) {
  std::vector<std::string> names;
  auto add = [&](const Expression& at, auto& self, size_t depth) -> void {
    if (depth > 64) return;
    if (at.is(Kind::Variable)) {
      const std::string& name = at.as<ex::Variable>().name;
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
      return;
    }
    for_each_child(at, [&](const Expression& child) { self(child, self, depth + 1); });
  };
  add(e, add, 0);
  return names;
}

bool lookup_stands_for(const PropertyValue& v) {
  using K = PropertyValue::Kind;
  return v.kind() == K::Bool || v.kind() == K::Integer || v.kind() == K::String ||
         (v.kind() == K::Float && !std::isnan(v.as_float()));
}

std::optional<WhereAnchor> find_where_anchor(const Expression& where, std::string_view start,
                                             FunctionRef<bool(std::string_view)> element,
                                             const RelationshipPattern* first_hop) {
  return where_anchor(where, start, element, nullptr, first_hop);
}

std::optional<WhereAnchor> find_where_anchor(const Expression& where, std::string_view start,
                                             FunctionRef<bool(std::string_view)> element,
                                             FunctionRef<bool(std::string_view)> bound,
                                             const RelationshipPattern* first_hop) {
  return where_anchor(where, start, element, &bound, first_hop);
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

bool never_fails_by_itself(BinaryOperator op) {
  switch (op) {
    case BinaryOperator::Equal:
    case BinaryOperator::NotEqual:
    case BinaryOperator::LessThan:
    case BinaryOperator::LessThanOrEqual:
    case BinaryOperator::GreaterThan:
    case BinaryOperator::GreaterThanOrEqual:
    case BinaryOperator::And:
    case BinaryOperator::Or:
    case BinaryOperator::Xor: return true;
    default: return false;
  }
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

namespace {

// Hands each value `anchor` pins the start to in a run over `context` to `add`,
// the elements of a list one by one (a null list has none); false when `add`
// refuses one, a value fails to evaluate or a parameter is missing, or a list
// evaluates to another kind.
bool for_each_pinned(const WhereAnchor& anchor, const ExpressionEvaluator& evaluator, const EvalContext& context,
                     FunctionRef<bool(const Value&)> add) {
  if (!anchor_parameters_hold(anchor, context)) return false;
  auto one = [&](const Expression& e, bool list) {
    const Value* v = nullptr;
    std::optional<Value> computed;
    if (list && e.is(Expression::Kind::List) && !anchor.computed) {
      for (const Expression& element : e.as<ex::List>().elements)
        if (!add(without_parentheses(element).as<ex::Literal>().value)) return false;
      return true;
    }
    if (anchor.computed) {
      auto r = evaluate(evaluator, e, context);
      if (!r.ok()) return false;
      computed = std::move(*r);
      v = &*computed;
    } else if (e.is(Expression::Kind::Literal)) {
      v = &e.as<ex::Literal>().value;
    } else if (e.is(Expression::Kind::Parameter)) {
      v = context.parameter(e.as<ex::Parameter>().name);
    } else if (e.is(Expression::Kind::Variable)) {
      v = context.lookup(e.as<ex::Variable>().name);
    }
    if (v == nullptr) return false;
    if (!list) return add(*v);
    // `x IN null` is null on every node: a pin that keeps none, which the rest
    // of the WHERE may still read.
    if (v->is_null()) return !anchor.integers_only;
    if (!v->is(Value::Kind::List)) return false;
    for (const Value& element : v->as_list())
      if (!add(element)) return false;
    return true;
  };
  if (!one(anchor.list != nullptr ? *anchor.list : *anchor.value, anchor.list != nullptr)) return false;
  for (const auto& [e, list] : anchor.or_more)
    if (!one(*e, list)) return false;
  return true;
}

}  // namespace

std::optional<std::vector<match_detail::LookupKey>> anchor_lookup_keys(const WhereAnchor& anchor,
                                                                       const ExpressionEvaluator& evaluator,
                                                                       const EvalContext& context) {
  if (anchor.by_id) return std::nullopt;
  std::vector<match_detail::LookupKey> keys;
  bool single = anchor.list == nullptr && anchor.or_more.empty();
  bool null = false;
  const bool found = for_each_pinned(anchor, evaluator, context, [&](const Value& v) {
    if (v.is_null()) {
      null = true;
      return true;
    }
    if (!lookup_scalar(v)) return false;
    keys.push_back(match_detail::LookupKey{anchor.key, value_to_property_value(v)});
    return true;
  });
  // A single value that is no null is anchor_lookup_key's.
  if (!found || (single && !null)) return std::nullopt;
  return keys;
}

std::optional<match_detail::LookupKey> anchor_lookup_key(const WhereAnchor& anchor, const ExpressionEvaluator& evaluator,
                                                         const EvalContext& context) {
  if (anchor.by_id || anchor.list != nullptr || !anchor.or_more.empty()) return std::nullopt;
  std::optional<match_detail::LookupKey> key;
  for_each_pinned(anchor, evaluator, context, [&](const Value& v) {
    if (lookup_scalar(v)) key = match_detail::LookupKey{anchor.key, value_to_property_value(v)};
    return true;
  });
  return key;
}

std::optional<std::vector<uint64_t>> anchor_ids(const WhereAnchor& anchor, const ExpressionEvaluator& evaluator,
                                                const EvalContext& context) {
  if (!anchor.by_id) return std::nullopt;
  std::vector<uint64_t> ids;
  const bool found = for_each_pinned(anchor, evaluator, context, [&](const Value& v) {
    if (anchor.integers_only && !v.is(Value::Kind::Integer)) return false;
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
  });
  if (!found) return std::nullopt;
  return ids;
}

}  // namespace kyv::vec
