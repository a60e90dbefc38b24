#include "kyv/exec/match/node_pins.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "kyv/functions/function_registry.h"
#include "kyv/exec/match/chain_matcher.h"
#include "kyv/store/graph_backend.h"
#include "kyv/value/property_value.h"

namespace kyv::match_detail {

namespace {

using ExprKind = Expression::Kind;

const Expression& unwrapped(const Expression& e) {
  const Expression* at = &e;
  while (at->is(ExprKind::Parenthesized)) at = &*at->as<ex::Parenthesized>().inner;
  return *at;
}

bool same_letters(std::string_view name, std::string_view lower) {
  if (name.size() != lower.size()) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(name[i])) != lower[i]) return false;
  return true;
}

// The variable of `id(v)`, or null.
const std::string* id_of_variable(const Expression& e) {
  if (!e.is(ExprKind::FunctionCall)) return nullptr;
  const FunctionCall& call = e.as<FunctionCall>();
  if (!call.namespace_.empty() || call.distinct || call.arguments.size() != 1 || !same_letters(call.name, "id"))
    return nullptr;
  const Expression& argument = unwrapped(call.arguments.front());
  return argument.is(ExprKind::Variable) ? &argument.as<ex::Variable>().name : nullptr;
}

// Calls whose value may differ between two calls with the same arguments.
bool varies_between_calls(const FunctionCall& call) {
  if (!call.namespace_.empty()) return true;
  for (std::string_view name : {"rand", "randomuuid", "timestamp", "date", "time", "localtime", "datetime",
                                "localdatetime"})
    if (same_letters(call.name, name)) return true;
  return false;
}

struct PinTarget {
  const std::string* variable;
  const Expression* value;
  std::string_view key;  // a pin by the node's property `key` (`v.key = p`); empty: by id
};

// The variable of `v.key`, `key` set, or null.
const std::string* keyed_variable(const Expression& e, std::string_view& key) {
  if (!e.is(ExprKind::PropertyAccess)) return nullptr;
  const auto& access = e.as<ex::PropertyAccess>();
  const Expression& object = unwrapped(*access.object);
  if (!object.is(ExprKind::Variable)) return nullptr;
  key = access.key;
  return &object.as<ex::Variable>().name;
}

// The kinds of value the store's lookup by a property value stands for: it
// finds exactly the nodes on which `=` holds for it.
bool looked_up_exactly(const Value& v) {
  return v.is(Value::Kind::Boolean) || v.is(Value::Kind::Integer) || v.is(Value::Kind::String) ||
         (v.is(Value::Kind::Float) && !std::isnan(v.as_float()));
}

// Adds the pins that lead the AND chain `e`: its conjuncts in the order the
// evaluator reads them, up to the first that is no pin (`rest` then set, and no
// later conjunct taken as a pin).
void add_leading_targets(const Expression& e, FunctionRef<bool(std::string_view)> pinnable,
                         FunctionRef<bool(std::string_view)> keyed, FunctionRef<bool(std::string_view)> outer,
                         std::vector<PinTarget>& targets, bool& rest, size_t depth) {
  if (rest) return;
  const Expression& at = unwrapped(e);
  if (depth > 32 || !at.is(ExprKind::BinaryOp)) {
    rest = true;
    return;
  }
  const auto& b = at.as<ex::BinaryOp>();
  if (b.op == BinaryOperator::And) {
    add_leading_targets(*b.left, pinnable, keyed, outer, targets, rest, depth + 1);
    add_leading_targets(*b.right, pinnable, keyed, outer, targets, rest, depth + 1);
    return;
  }
  if (b.op == BinaryOperator::Equal) {
    for (int side = 0; side < 2; ++side) {
      const std::string* variable = id_of_variable(unwrapped(side == 0 ? *b.left : *b.right));
      const Expression& value = unwrapped(side == 0 ? *b.right : *b.left);
      if (variable == nullptr || !pinnable(*variable) || !reads_only_outer(value, outer)) continue;
      targets.push_back({variable, &value, {}});
      return;
    }
    for (int side = 0; side < 2; ++side) {
      std::string_view key;
      const std::string* variable = keyed_variable(unwrapped(side == 0 ? *b.left : *b.right), key);
      const Expression& value = unwrapped(side == 0 ? *b.right : *b.left);
      if (variable == nullptr || !keyed(*variable) || !reads_only_outer(value, outer)) continue;
      targets.push_back({variable, &value, key});
      return;
    }
  }
  rest = true;
}

bool reads_only_outer_at(const Expression& e, FunctionRef<bool(std::string_view)> outer, size_t depth) {
  if (depth > 64) return false;
  auto reads = [&](const Expression& inner) { return reads_only_outer_at(inner, outer, depth + 1); };
  switch (e.kind()) {
    case ExprKind::Literal:
    case ExprKind::Parameter: return true;
    case ExprKind::Variable: return outer(e.as<ex::Variable>().name);
    case ExprKind::Parenthesized: return reads(*e.as<ex::Parenthesized>().inner);
    case ExprKind::PropertyAccess: return reads(*e.as<ex::PropertyAccess>().object);
    case ExprKind::IndexAccess:
      return reads(*e.as<ex::IndexAccess>().container) && reads(*e.as<ex::IndexAccess>().index);
    case ExprKind::ListSlice: {
      const auto& s = e.as<ex::ListSlice>();
      return reads(*s.container) && (!s.from || reads(*s.from)) && (!s.to || reads(*s.to));
    }
    case ExprKind::LabelCheck: return reads(*e.as<ex::LabelCheck>().subject);
    case ExprKind::BinaryOp: return reads(*e.as<ex::BinaryOp>().left) && reads(*e.as<ex::BinaryOp>().right);
    case ExprKind::UnaryOp: return reads(*e.as<ex::UnaryOp>().operand);
    case ExprKind::StringPredicate:
      return reads(*e.as<ex::StringPredicate>().left) && reads(*e.as<ex::StringPredicate>().right);
    case ExprKind::InPredicate: return reads(*e.as<ex::InPredicate>().element) && reads(*e.as<ex::InPredicate>().list);
    case ExprKind::NullPredicate: return reads(*e.as<ex::NullPredicate>().operand);
    case ExprKind::FunctionCall: {
      const FunctionCall& call = e.as<FunctionCall>();
      if (call.distinct || varies_between_calls(call) || is_aggregate_function(call.name)) return false;
      for (const Expression& argument : call.arguments)
        if (!reads(argument)) return false;
      return true;
    }
    case ExprKind::List:
      for (const Expression& element : e.as<ex::List>().elements)
        if (!reads(element)) return false;
      return true;
    case ExprKind::Map: {
      const ExpressionMap& map = e.as<ex::Map>().entries;
      for (size_t i = 0; i < map.size(); ++i)
        if (!reads(map.at_index(i).second)) return false;
      return true;
    }
    case ExprKind::Case: {
      const CaseExpression& c = e.as<CaseExpression>();
      if (c.operand && !reads(*c.operand)) return false;
      if (c.default_ && !reads(*c.default_)) return false;
      for (const auto& [when, then] : c.alternatives)
        if (!reads(when) || !reads(then)) return false;
      return true;
    }
    default: return false;
  }
}

}  // namespace

bool reads_only_outer(const Expression& e, FunctionRef<bool(std::string_view)> outer) {
  return reads_only_outer_at(e, outer, 0);
}

std::optional<std::optional<uint64_t>> pinned_id(const Value& value) {
  if (value.is(Value::Kind::Float)) return std::nullopt;
  if (value.is(Value::Kind::Integer) && value.as_int() >= 0)
    return std::optional<uint64_t>(static_cast<uint64_t>(value.as_int()));
  return std::optional<uint64_t>();
}

std::vector<NodePin> where_node_pins(const Expression& where, const Pattern& pattern,
                                     const ExpressionEvaluator& evaluator, const EvalContext& context) {
  std::vector<std::string> nodes, relationships;
  // A label of each node variable that a pattern of it gives one (every node it
  // matches carries that label).
  std::vector<std::pair<std::string_view, std::string_view>> labels;
  auto add_node = [&](const NodePattern& node) {
    if (!node.variable) return;
    nodes.push_back(*node.variable);
    if (!node.labels.empty()) labels.emplace_back(*node.variable, node.labels.front());
  };
  for (const PatternPart& part : pattern.parts) {
    if (part.element.kind() != PatternElement::Kind::Chain) return {};
    const PatternChain& chain = part.element.chain();
    add_node(chain.start);
    for (const auto& [rel, node] : chain.chain) {
      add_node(node);
      if (rel.variable && !rel.length) relationships.push_back(*rel.variable);
    }
  }
  auto label_of = [&](std::string_view name) -> std::optional<std::string_view> {
    for (const auto& [variable, label] : labels)
      if (variable == name) return label;
    return std::nullopt;
  };
  auto named = [](const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  auto outer = [&](std::string_view name) { return context.lookup(std::string(name)) != nullptr; };
  auto pinnable = [&](std::string_view name) {
    return (named(nodes, name) || named(relationships, name)) && !outer(name);
  };
  auto keyed = [&](std::string_view name) {
    return pinnable(name) && !named(relationships, name);
  };
  std::vector<PinTarget> targets;
  bool rest = false;
  add_leading_targets(where, pinnable, keyed, outer, targets, rest, 0);
  if (targets.empty()) return {};
  std::vector<NodePin> pins;
  for (const PinTarget& target : targets) {
    // A name both a node and a relationship of the pattern fails the match itself.
    const bool relationship = named(relationships, *target.variable);
    if (relationship && named(nodes, *target.variable)) return {};
    // A node lacking the key makes `v.key = p` null, and the evaluator then reads
    // what follows: a pin by key only in a WHERE of pins alone.
    if (!target.key.empty() && rest) return {};
    const Value* constant = target.value->is(ExprKind::Literal) ? &target.value->as<ex::Literal>().value : nullptr;
    std::optional<Value> computed;
    if (constant == nullptr) {
      auto v = evaluate(evaluator, *target.value, context);
      if (!v.ok()) return {};
      computed = std::move(*v);
      constant = &*computed;
    }
    // With conjuncts after the pins, a candidate a pin turns away must make the
    // WHERE false at that pin, before the evaluator reads them: an integer.
    if (rest && !constant->is(Value::Kind::Integer)) return {};
    if (!target.key.empty()) {
      // The label's nodes whose `key` equals the value, as the store looks them
      // up (a null value is equal to none).
      NodePin& pin = pins.emplace_back();
      pin.variable = *target.variable;
      if (constant->is_null()) continue;
      if (!looked_up_exactly(*constant)) return {};
      const LookupWalk walk = for_each_looked_up_node(
          evaluator.store, label_of(*target.variable).value_or(std::string_view()),
          LookupKey{target.key, value_to_property_value(*constant)}, [&](const NodeView& view) {
            pin.nodes.push_back(view.id());
            return true;
          });
      if (walk != LookupWalk::Completed) return {};
      continue;
    }
    const std::optional<std::optional<uint64_t>> id = pinned_id(*constant);
    if (!id) return {};
    NodePin& pin = pins.emplace_back();
    pin.variable = *target.variable;
    pin.relationship = relationship;
    if (!*id) continue;
    if (relationship) {
      if (auto ends = evaluator.store.relationship_endpoints(**id)) {
        pin.nodes.push_back(**id);
        pin.ends = *ends;
      }
    } else if (evaluator.store.get_node(**id)) {
      pin.nodes.push_back(**id);
    }
  }
  return pins;
}

}  // namespace kyv::match_detail
