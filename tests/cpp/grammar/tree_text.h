// Compact text of parse trees for the grammar tests.
//
// A node prints as rule(children...) or, without children, as rule'text'. The
// levels of the expression ladder, atom and literal print only their child when
// they have exactly one, so `a + b` shows as
//   add_subtract_expression(variable(symbol'a') PLUS'+' variable(symbol'b')).
#pragma once

#include <string>
#include <string_view>

#include "kyv/cypher/grammar/parser.h"

namespace kyv::testing {

inline bool collapses(Rule r) {
  switch (r) {
    case Rule::expression: case Rule::or_expression: case Rule::xor_expression: case Rule::and_expression:
    case Rule::not_expression: case Rule::comparison_expression: case Rule::in_expression:
    case Rule::add_subtract_expression: case Rule::multiply_divide_expression: case Rule::power_expression:
    case Rule::unary_expression: case Rule::string_list_null_predicate_expression:
    case Rule::property_or_labels_expression: case Rule::atom: case Rule::literal:
      return true;
    default:
      return false;
  }
}

inline void shape_into(const ParseNode& n, std::string_view src, bool collapse, std::string& out) {
  if (collapse && n.children.size() == 1 && collapses(n.rule)) {
    shape_into(n.children[0], src, collapse, out);
    return;
  }
  out += rule_name(n.rule);
  if (n.children.empty()) {
    out += '\'';
    out += n.text(src);
    out += '\'';
    return;
  }
  out += '(';
  for (size_t i = 0; i < n.children.size(); ++i) {
    if (i > 0) out += ' ';
    shape_into(n.children[i], src, collapse, out);
  }
  out += ')';
}

inline std::string shape(const ParseNode& n, std::string_view src, bool collapse = true) {
  std::string out;
  shape_into(n, src, collapse, out);
  return out;
}

// A node found by find_node, or none. Nodes are small values: * gives a copy.
class FoundNode {
 public:
  FoundNode() = default;
  explicit FoundNode(const ParseNode& n) : node_(n) {}
  explicit operator bool() const { return node_.has_value(); }
  ParseNode operator*() const { return *node_; }
  const ParseNode* operator->() const { return &*node_; }

 private:
  OptionalNode node_;
};

// The first node of `rule` in preorder, or none.
inline FoundNode find_node(const ParseNode& n, Rule rule) {
  if (n.rule == rule) return FoundNode(n);
  for (const auto& c : n.children) {
    if (FoundNode f = find_node(c, rule)) return f;
  }
  return FoundNode();
}

inline FoundNode find_node(const ParseTree& t, Rule rule) {
  for (const auto& r : t.roots) {
    if (FoundNode f = find_node(r, rule)) return f;
  }
  return FoundNode();
}

// Parses `text` from `start` and prints the first `focus` node; "<error: …>" or
// "<no node>" when there is none.
inline std::string shape_of(std::string_view text, Rule start, Rule focus, bool collapse = true) {
  auto parsed = parse_query(text, start);
  if (!parsed.ok()) return "<error: " + parsed.error().syntax.report + ">";
  FoundNode n = find_node(*parsed, focus);
  return n ? shape(*n, text, collapse) : "<no node>";
}

// The text of the first `focus` node of a parse from `start`.
inline std::string text_of(std::string_view text, Rule start, Rule focus) {
  auto parsed = parse_query(text, start);
  if (!parsed.ok()) return "<error>";
  FoundNode n = find_node(*parsed, focus);
  return n ? std::string(n->text(text)) : "<no node>";
}

// The last line of the report ("= expected …") and the position line (" --> l:c").
inline std::string error_summary(std::string_view text, Rule start = Rule::script) {
  auto parsed = parse_query(text, start);
  if (parsed.ok()) return "<parsed>";
  const SyntaxError& e = parsed.error().syntax;
  const std::string& r = e.report;
  return std::to_string(e.line) + ":" + std::to_string(e.column) + " " + r.substr(r.rfind("= ") + 2);
}

}  // namespace kyv::testing
