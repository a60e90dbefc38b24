#include "kyv/exec/match/node_pins.h"

#include <algorithm>
#include <cctype>

#include "kyv/store/graph_backend.h"

namespace kyv::match_detail {

namespace {

using ExprKind = Expression::Kind;

const Expression& unwrapped(const Expression& e) {
  const Expression* at = &e;
  while (at->is(ExprKind::Parenthesized)) at = &*at->as<ex::Parenthesized>().inner;
  return *at;
}

// The variable of `id(v)`, or null.
const std::string* id_of_variable(const Expression& e) {
  if (!e.is(ExprKind::FunctionCall)) return nullptr;
  const FunctionCall& call = e.as<FunctionCall>();
  if (!call.namespace_.empty() || call.distinct || call.arguments.size() != 1 || call.name.size() != 2) return nullptr;
  if (std::tolower(static_cast<unsigned char>(call.name[0])) != 'i' ||
      std::tolower(static_cast<unsigned char>(call.name[1])) != 'd')
    return nullptr;
  const Expression& argument = unwrapped(call.arguments.front());
  return argument.is(ExprKind::Variable) ? &argument.as<ex::Variable>().name : nullptr;
}

// The value of a parameter or literal, or null for anything else (or a missing parameter).
const Value* constant_of(const Expression& e, const EvalContext& context) {
  if (e.is(ExprKind::Literal)) return &e.as<ex::Literal>().value;
  if (e.is(ExprKind::Parameter)) return context.parameter(e.as<ex::Parameter>().name);
  return nullptr;
}

// Adds the pins of the AND chain `e`; false when a conjunct is no pin.
bool add_pins(const Expression& e, const std::vector<std::string>& nodes, const GraphBackend& store,
              const EvalContext& context, std::vector<NodePin>& pins, size_t depth) {
  const Expression& at = unwrapped(e);
  if (depth > 32 || !at.is(ExprKind::BinaryOp)) return false;
  const auto& b = at.as<ex::BinaryOp>();
  if (b.op == BinaryOperator::And)
    return add_pins(*b.left, nodes, store, context, pins, depth + 1) &&
           add_pins(*b.right, nodes, store, context, pins, depth + 1);
  if (b.op != BinaryOperator::Equal) return false;
  const Expression& left = unwrapped(*b.left);
  const Expression& right = unwrapped(*b.right);
  const std::string* variable = id_of_variable(left);
  const Value* value = constant_of(right, context);
  if (variable == nullptr) {
    variable = id_of_variable(right);
    value = constant_of(left, context);
  }
  if (variable == nullptr || value == nullptr || !value->is(Value::Kind::Integer)) return false;
  if (std::find(nodes.begin(), nodes.end(), *variable) == nodes.end() || context.lookup(*variable) != nullptr)
    return false;
  NodePin& pin = pins.emplace_back();
  pin.variable = *variable;
  const int64_t id = value->as_int();
  if (id >= 0 && store.get_node(static_cast<uint64_t>(id))) pin.nodes.push_back(static_cast<uint64_t>(id));
  return true;
}

}  // namespace

std::vector<NodePin> where_node_pins(const Expression& where, const Pattern& pattern,
                                     const ExpressionEvaluator& evaluator, const EvalContext& context) {
  std::vector<std::string> nodes;
  for (const PatternPart& part : pattern.parts) {
    if (part.element.kind() != PatternElement::Kind::Chain) return {};
    const PatternChain& chain = part.element.chain();
    if (chain.start.variable) nodes.push_back(*chain.start.variable);
    for (const auto& [rel, node] : chain.chain)
      if (node.variable) nodes.push_back(*node.variable);
  }
  std::vector<NodePin> pins;
  if (!add_pins(where, nodes, evaluator.store, context, pins, 0)) return {};
  return pins;
}

}  // namespace kyv::match_detail
