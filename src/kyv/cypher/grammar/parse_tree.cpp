/*
 * Reads the compact records back as a tree of ordinary nodes. ParseTree takes over the preorder
 * records and lays its roots across them. Dereferencing an iterator builds a ParseNode, whose
 * constructor works out rule, span and child list from a record index and a level; the increment
 * then moves to the operator leaf kept in the record or past the subtree to the next sibling. A
 * leaf's position is not stored but found again in the source text, which must stay unchanged
 * while nodes are read.
 */
#include "kyv/cypher/grammar/parse_tree.h"

#include <utility>

namespace kyv {

namespace {

bool is_blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

Rule chain_successor(Rule r) {
  switch (r) {
    case Rule::expression: return Rule::or_expression;
    case Rule::or_expression: return Rule::xor_expression;
    case Rule::xor_expression: return Rule::and_expression;
    case Rule::and_expression: return Rule::not_expression;
    case Rule::not_expression: return Rule::comparison_expression;
    case Rule::comparison_expression: return Rule::in_expression;
    case Rule::in_expression: return Rule::add_subtract_expression;
    case Rule::add_subtract_expression: return Rule::multiply_divide_expression;
    case Rule::multiply_divide_expression: return Rule::power_expression;
    case Rule::power_expression: return Rule::unary_expression;
    case Rule::unary_expression: return Rule::string_list_null_predicate_expression;
    case Rule::string_list_null_predicate_expression: return Rule::property_or_labels_expression;
    case Rule::property_or_labels_expression: return Rule::atom;
    case Rule::atom: return Rule::literal;
    case Rule::bracket_contents: return Rule::bracket_expression;
    case Rule::bracket_expression: return Rule::bracket_unary;
    case Rule::bracket_unary: return Rule::bracket_atom;
    case Rule::bracket_atom: return Rule::literal;
    case Rule::statement: return Rule::query;
    case Rule::query: return Rule::regular_query;
    case Rule::regular_query: return Rule::single_query;
    case Rule::single_query: return Rule::clause;
    default: return Rule::EOI;
  }
}

uint32_t operator_leaf_length(Rule r) {
  switch (r) {
    case Rule::PLUS: case Rule::MINUS: case Rule::MULT: case Rule::DIV: case Rule::MOD: return 1;
    case Rule::REGEX_MATCH: return 2;
    default: return 0;
  }
}

// WHITESPACE* (COMMENT WHITESPACE*)*, greedy, never giving back.
size_t skip_blanks_and_comments(std::string_view text, size_t p) {
  const size_t n = text.size();
  for (;;) {
    while (p < n && is_blank(static_cast<unsigned char>(text[p]))) ++p;
    if (p + 1 >= n || text[p] != '/') return p;
    if (text[p + 1] == '*') {
      const size_t close = text.find("*/", p + 2);
      if (close == std::string_view::npos) return p;  // not a comment: the skip stops here
      p = close + 2;
    } else if (text[p + 1] == '/') {
      p += 2;
      while (p < n && text[p] != '\n' && text[p] != '\r') ++p;
    } else {
      return p;
    }
  }
}

// ---- nodes ----------------------------------------------------------------------

ParseNode::ParseNode(const ParseTreeData* tree, uint32_t record, uint8_t level)
    : record_(record), level_(level) {
  const NodeRecord& r = tree->records[record];
  if (level == kLeafLevel) {
    rule = static_cast<Rule>(r.next);
    // In "1 + 2" the record of 1 ends at byte 1 and the skip moves to 2, so its PLUS leaf spans 2
    // to 3.
    start = static_cast<uint32_t>(skip_blanks_and_comments(tree->source, r.end));
    end = start + operator_leaf_length(rule);
    children = NodeList(tree, 0, 0, 0);
    return;
  }
  start = r.start;
  end = r.end;
  if (level < r.wrappers) {
    Rule at = static_cast<Rule>(r.top);
    // With top atom, wrappers 1 and rule literal, level 0 reads as atom without a step, and level
    // 1 takes the other branch and reads as literal.
    for (uint8_t i = 0; i < level; ++i) at = chain_successor(at);
    rule = at;
    children = NodeList(tree, record, static_cast<uint8_t>(level + 1), record + 1);
  } else {
    rule = static_cast<Rule>(r.rule);
    // The subtree size counts this record too, so a size of 1 gives first == stop, an empty list.
    children = NodeList(tree, record + 1, 0, record + r.size);
  }
}

ParseNode NodeList::iterator::operator*() const { return ParseNode(tree_, record_, level_); }

NodeList::iterator& NodeList::iterator::operator++() {
  // Such a list has one child, so it ends here. The record's operator leaf must not appear in it:
  // that leaf is a sibling of the outermost node, met only from level 0.
  if (level_ != 0 && level_ != ParseNode::kLeafLevel) {  // the only child of a chain level
    record_ = stop_;
    level_ = 0;
    return *this;
  }
  const NodeRecord& r = tree_->records[record_];
  if (level_ == 0 && r.next != NodeRecord::kNone) {
    level_ = ParseNode::kLeafLevel;
    return *this;
  }
  record_ += r.size;
  level_ = 0;
  return *this;
}

size_t NodeList::size() const {
  size_t n = 0;
  for (auto it = begin(); it != end(); ++it) ++n;
  return n;
}

ParseNode NodeList::front() const { return *begin(); }

ParseNode NodeList::back() const {
  iterator last = begin();
  for (auto it = begin(); it != end(); ++it) last = it;
  return *last;
}

ParseNode NodeList::operator[](size_t i) const {
  auto it = begin();
  while (i-- > 0) ++it;
  return *it;
}

ParseTree::ParseTree(std::string_view text, std::vector<NodeRecord> preorder)
    : source(text), data(std::make_unique<ParseTreeData>(ParseTreeData{text, std::move(preorder)})) {
  // The roots point at the heap-held data, not at this object, so they stay valid when the
  // ParseTree is moved.
  roots = NodeList(data.get(), 0, 0, static_cast<uint32_t>(data->records.size()));
}

}  // namespace kyv
