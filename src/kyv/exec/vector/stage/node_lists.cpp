/*
 * Recognises, from the form of an expression, lists whose elements are nodes or nulls, and writes
 * one such element into a batch. lists_nodes walks down through slices and comprehensions until it
 * reaches a variable, a call or a list literal, and asks the caller's `holds` what a variable
 * stands for. with_item_holds puts the same tests to an item of a WITH, with the patterns matched
 * before it as the source of names. What is not recognised gives false or Unknown. unwind_node
 * still checks the kind of the value it is given.
 */
#include "kyv/exec/vector/stage/node_lists.h"

#include <algorithm>
#include <string>

#include "kyv/exec/projection/projection.h"
#include "kyv/store/graph_backend.h"
#include "kyv/value/value.h"

namespace kyv::vec {

namespace {

// Deeper expressions are not looked into (the walk below recurses).
constexpr size_t kMaxNodeListDepth = 64;

// The lowercased name of a call of no namespace with one argument, or empty.
std::string one_argument_call(const FunctionCall& call) {
  // The empty name equals neither name the caller compares with, so such a call is taken as no
  // node list.
  if (!call.namespace_.empty() || call.arguments.size() != 1) return {};
  std::string name = call.name;
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

// A null literal counts as a node, so Node means "a node or null" here: `[a, null]` passes when
// `a` holds a node, `[a, 1]` does not.
bool gives_node(const Expression& e, FunctionRef<NameHolds(std::string_view)> holds) {
  const Expression& x = unparenthesized(e);
  if (const auto* literal = x.get_if<ex::Literal>()) return literal->value.is_null();
  const auto* variable = x.get_if<ex::Variable>();
  return variable != nullptr && holds(variable->name) == NameHolds::Node;
}

// For `[x IN collect(n) | x][..3]` the slice leads to the comprehension, that to collect, and
// `holds("n")` decides.
bool lists_nodes_at(const Expression& e, FunctionRef<NameHolds(std::string_view)> holds, size_t depth) {
  if (depth > kMaxNodeListDepth) return false;
  const Expression& x = unparenthesized(e);
  switch (x.kind()) {
    case Expression::Kind::Variable:
      return holds(x.as<ex::Variable>().name) == NameHolds::NodeList;
    case Expression::Kind::FunctionCall: {
      const FunctionCall& call = x.as<FunctionCall>();
      const std::string name = one_argument_call(call);
      // collect leaves its nulls out; nodes(p) of a path, or null.
      if (name == "collect") return gives_node(call.arguments.front(), holds);
      // DISTINCT is refused here but not for collect, where dropping duplicates still leaves
      // nodes.
      return name == "nodes" && !call.distinct;
    }
    case Expression::Kind::List:
      // An empty list literal passes, having no element to refuse.
      return std::all_of(x.as<ex::List>().elements.begin(), x.as<ex::List>().elements.end(),
                         [&](const Expression& element) { return gives_node(element, holds); });
    case Expression::Kind::ListSlice:
      // A slice only leaves elements out, so its bounds do not matter.
      return lists_nodes_at(*x.as<ex::ListSlice>().container, holds, depth + 1);
    case Expression::Kind::ListComprehension: {
      const ListComprehension& c = x.as<ListComprehension>();
      // A projection may make other values: `[x IN xs | x]` keeps the nodes, `[x IN xs | x.id]` is
      // refused.
      if (c.projection) {
        const auto* back = unparenthesized(*c.projection).get_if<ex::Variable>();
        if (back == nullptr || back->name != c.variable) return false;
      }
      return lists_nodes_at(*c.list, holds, depth + 1);
    }
    default:
      return false;
  }
}

// True when a MATCH or OPTIONAL MATCH among the first `count` clauses names
// `name` as a node of its patterns.
bool matched_as_node(const std::vector<Clause>& clauses, size_t count, std::string_view name) {
  auto named = [&](const NodePattern& node) { return node.variable && *node.variable == name; };
  for (size_t i = 0; i < count; ++i) {
    const Clause& clause = clauses[i];
    if (clause.kind != Clause::Kind::Match && clause.kind != Clause::Kind::OptionalMatch) continue;
    for (const PatternPart& part : clause.match().pattern.parts) {
      // A name found only in a part of another kind, such as a shortestPath, is not seen and stays
      // Unknown.
      if (part.element.kind() != PatternElement::Kind::Chain) continue;
      const PatternChain& chain = part.element.chain();
      if (named(chain.start)) return true;
      for (const auto& [relationship, node] : chain.chain)
        if (named(node)) return true;
    }
  }
  return false;
}

}  // namespace

bool lists_nodes(const Expression& e, FunctionRef<NameHolds(std::string_view)> holds) {
  return lists_nodes_at(e, holds, 0);
}

NameHolds with_item_holds(const WithClause& with, const std::vector<Clause>& clauses, size_t input_clauses,
                          std::string_view name) {
  const ProjectionItems& items = with.projection.items;
  if (items.kind != ProjectionItems::Kind::Explicit) return NameHolds::Unknown;
  const std::vector<std::string> names = projection_column_names(items.items);
  const auto at = std::find(names.begin(), names.end(), name);
  if (at == names.end()) return NameHolds::Unknown;
  // The position among the column names is used as the item's index, so the names must come one
  // per item, in item order.
  const Expression& item = items.items[static_cast<size_t>(at - names.begin())].expression;
  // This never answers NodeList, so a list merely carried on by the WITH, as in `WITH xs`, gives
  // Unknown.
  auto before = [&](std::string_view used) {
    return matched_as_node(clauses, input_clauses, used) ? NameHolds::Node : NameHolds::Unknown;
  };
  if (gives_node(item, before)) return NameHolds::Node;
  return lists_nodes(item, before) ? NameHolds::NodeList : NameHolds::Unknown;
}

// On false neither cell of the row has been written; on true both have, a null as kNoEntity with
// no properties.
bool unwind_node(const GraphBackend& store, const Value& element, Batch& batch, size_t e, size_t row) {
  if (element.is_null()) {
    batch.ids[e][row] = kNoEntity;
    batch.properties[e][row] = no_properties();
    return true;
  }
  if (!element.is(Value::Kind::Node)) return false;
  auto view = store.get_node(element.node_id());
  if (!view) return false;
  batch.ids[e][row] = element.node_id();
  batch.properties[e][row] = view->properties();
  return true;
}

}  // namespace kyv::vec
