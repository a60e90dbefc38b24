// ParseTree: the nodes left by a successful parse, over the parsed text.
//
// The tree is kept compact, about one 16-byte record per operand of a query:
//  - a chain of nodes that each hold only the next one and span the same text
//    (the levels of the expression ladder above a literal, say) shares one record;
//  - an operator leaf (+, -, *, /, %, =~) that follows its left sibling after
//    nothing but blanks and comments is kept in that sibling's record;
//  - records lie in preorder, each with the size of its subtree, so the children
//    of a node are found by skipping from one sibling to the next.
// ParseNode is a small value that reads one node through this layout: its rule,
// its span and its children in text order, exactly as if every node were stored.
//
// Thread-safety: a tree and its nodes are immutable; any number of threads may
// read them at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "kyv/cypher/grammar/rule.h"

namespace kyv {

static_assert(kRuleCount < 255, "rules are stored in one byte");

// One stored record: a chain of `wrappers + 1` nested nodes over one span.
struct NodeRecord {
  static constexpr uint8_t kNone = 255;

  uint32_t start, end;  // byte offsets into the query text
  uint32_t size;        // records in this subtree, this one included
  uint8_t rule;         // the innermost node's rule
  uint8_t top;          // the outermost node's rule when wrappers > 0
  uint8_t wrappers;     // nodes above the innermost one (see chain_successor)
  uint8_t next;         // rule of an operator leaf that follows, or kNone
};
static_assert(sizeof(NodeRecord) == 16);

// The rule of the only child of a node of rule `r` inside a shared chain: the
// wrappers of a record are its top and the successors of the top in turn, the
// last of them holding the innermost node. Rule::EOI where a rule has none.
Rule chain_successor(Rule r);
// The length of the text of an operator leaf that a record can keep; 0 for
// every other rule.
uint32_t operator_leaf_length(Rule r);

struct ParseTreeData {
  std::string_view source;
  std::vector<NodeRecord> records;  // preorder
};

class ParseNode;

// The children of a node (or the top-level nodes of a tree), in text order.
// Iteration is linear; size(), back() and operator[] walk the list.
class NodeList {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = ParseNode;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = ParseNode;

    iterator() = default;
    ParseNode operator*() const;
    iterator& operator++();
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const iterator& o) const { return record_ == o.record_ && level_ == o.level_; }
    bool operator!=(const iterator& o) const { return !(*this == o); }

   private:
    friend class NodeList;
    iterator(const ParseTreeData* tree, uint32_t record, uint8_t level, uint32_t stop)
        : tree_(tree), record_(record), level_(level), stop_(stop) {}
    const ParseTreeData* tree_ = nullptr;
    uint32_t record_ = 0;
    uint8_t level_ = 0;
    uint32_t stop_ = 0;
  };

  NodeList() = default;
  iterator begin() const { return iterator(tree_, first_, level_, stop_); }
  iterator end() const { return iterator(tree_, stop_, 0, stop_); }
  bool empty() const { return first_ == stop_ && level_ == 0; }
  size_t size() const;
  ParseNode front() const;
  ParseNode back() const;
  ParseNode operator[](size_t i) const;

 private:
  friend class ParseNode;
  friend struct ParseTree;
  NodeList(const ParseTreeData* tree, uint32_t first, uint8_t level, uint32_t stop)
      : tree_(tree), first_(first), level_(level), stop_(stop) {}
  const ParseTreeData* tree_ = nullptr;
  uint32_t first_ = 0;  // the first child: its record and level
  uint8_t level_ = 0;
  uint32_t stop_ = 0;   // the record after the last child
};

// One node: its rule, its span, its children. A view into its tree, which must
// outlive it.
class ParseNode {
 public:
  // Which node of a record: levels 0..wrappers, or the operator leaf after it.
  static constexpr uint8_t kLeafLevel = 255;

  ParseNode(const ParseTreeData* tree, uint32_t record, uint8_t level);

  Rule rule;
  uint32_t start, end;  // byte offsets into the query text
  NodeList children;    // in text order
  std::string_view text(std::string_view source) const { return source.substr(start, end - start); }

  // The same node of the same tree.
  bool operator==(const ParseNode& o) const { return record_ == o.record_ && level_ == o.level_; }

 private:
  uint32_t record_;
  uint8_t level_;
};

// A node or none (the answer of a search for a child).
using OptionalNode = std::optional<ParseNode>;

struct ParseTree {
  std::string_view source;  // the query text (not copied; caller keeps it alive)
  std::unique_ptr<ParseTreeData> data;
  NodeList roots;  // top-level nodes (for rule script: the script node)

  ParseTree() = default;
  // Takes the records of a parse of `text`, in preorder.
  ParseTree(std::string_view text, std::vector<NodeRecord> preorder);
};

// The blanks and comments the implicit skip takes from byte p on: the position
// after them.
size_t skip_blanks_and_comments(std::string_view text, size_t p);

}  // namespace kyv
