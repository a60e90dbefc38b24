// Graph patterns: parts, path functions, node and relationship patterns, ranges.
#include <limits>

#include "kyv/cypher/ast/tree_builder.h"

namespace kyv {

namespace {

// Offset of the first ".." in `s` outside comments, or npos.
size_t find_dots(std::string_view s) {
  // Comparing `i + 1` with the size keeps `s[i + 1]` in range and avoids the wraparound that
  // `size() - 1` would have on an empty view.
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    if (s[i] == '/' && s[i + 1] == '*') {
      size_t close = s.find("*/", i + 2);
      if (close == std::string_view::npos) return std::string_view::npos;
      // Leaves the index on the closing slash, and the loop's increment then moves past the
      // comment.
      i = close + 1;
    } else if (s[i] == '/' && s[i + 1] == '/') {
      size_t eol = s.find_first_of("\r\n", i);
      if (eol == std::string_view::npos) return std::string_view::npos;
      i = eol;
    } else if (s[i] == '.' && s[i + 1] == '.') {
      return i;
    }
  }
  return std::string_view::npos;
}

}  // namespace

// Collects the parts in text order. Children of other rules are skipped, and a pattern without
// parts comes back empty rather than as an error.
auto TreeBuilder::pattern(const ParseNode& n) -> R<Pattern> {
  Pattern p;
  for (const auto& child : n.children) {
    if (child.rule != Rule::pattern_part) continue;
    KYV_BUILD(PatternPart part, pattern_part(child));
    p.parts.push_back(std::move(part));
  }
  return p;
}

// A part is an optional variable plus a required element. The two are gathered separately, and the
// check after the loop rejects a part that has only a variable.
auto TreeBuilder::pattern_part(const ParseNode& n) -> R<PatternPart> {
  std::optional<std::string> variable;
  std::optional<PatternElement> element;
  for (const auto& child : n.children) {
    if (child.rule == Rule::symbol) {
      variable = name(child);
    } else if (child.rule == Rule::anonymous_pattern_part) {
      OptionalNode form = first_child(child);
      if (!form) return fail(missing("pattern element"));
      switch (form->rule) {
        case Rule::shortest_path_pattern:
        case Rule::all_shortest_paths_pattern: {
          OptionalNode inner = first_child(*form);
          if (!inner) return fail(missing("pattern element"));
          // Both path functions build their argument as an ordinary element first and then differ
          // only in the wrapper. The wrapper holds the argument in a Box, since it is itself a
          // PatternElement inside another.
          KYV_BUILD(PatternElement built, pattern_element(*inner));
          if (form->rule == Rule::shortest_path_pattern)
            element = PatternElement{ShortestPath{Box<PatternElement>(std::move(built))}};
          else
            element = PatternElement{AllShortestPaths{Box<PatternElement>(std::move(built))}};
          break;
        }
        case Rule::pattern_element: {
          KYV_BUILD(element, pattern_element(*form));
          break;
        }
        default: return fail(unexpected("pattern element", form->rule));
      }
    }
  }
  if (!element) return fail(missing("pattern element"));
  return PatternPart{std::move(variable), std::move(*element)};
}

// Parentheses around an element leave no trace: ((a)-->(b)) is (a)-->(b).
auto TreeBuilder::pattern_element(const ParseNode& start) -> R<PatternElement> {
  // Descends through nested parentheses with a loop instead of recursion, so deep nesting does not
  // use up the stack. It stops at the first element that has no pattern_element child.
  OptionalNode n = start;
  for (bool nested = true; nested;) {
    nested = false;
    for (const auto& child : n->children) {
      if (child.rule == Rule::pattern_element) {
        n = child;
        nested = true;
        // The loop must be left at once, because `n` now refers to the inner node while the
        // iteration still belongs to the outer one.
        break;
      }
    }
  }
  std::optional<NodePattern> first;
  PatternChain chain;
  for (const auto& child : n->children) {
    if (child.rule == Rule::node_pattern) {
      // The first node is the start of the chain. The other nodes of the path arrive inside the
      // pattern_element_chain children, each paired with its relationship.
      if (first) continue;
      KYV_BUILD(first, node_pattern(child));
    } else if (child.rule == Rule::pattern_element_chain) {
      KYV_BUILD(auto step, pattern_step(child));
      chain.chain.push_back(std::move(step));
    }
  }
  if (!first) return fail(missing("start node"));
  chain.start = std::move(*first);
  return PatternElement{std::move(chain)};
}

// Builds the same structure as a full pattern, but always as one part without a variable, so that
// callers can treat both alike.
auto TreeBuilder::relationships_pattern(const ParseNode& n) -> R<Pattern> {
  OptionalNode start = first_child(n);
  if (!start) return fail(missing("node pattern"));
  PatternChain chain;
  KYV_BUILD(chain.start, node_pattern(*start));
  // The first child was consumed as the start node, so iteration begins at the second. The check
  // on `start` above guarantees that there is a first child to step over.
  for (auto it = ++n.children.begin(); it != n.children.end(); ++it) {
    const ParseNode step_node = *it;
    if (step_node.rule != Rule::pattern_element_chain) continue;
    KYV_BUILD(auto step, pattern_step(step_node));
    chain.chain.push_back(std::move(step));
  }
  Pattern p;
  p.parts.push_back(PatternPart{std::nullopt, PatternElement{std::move(chain)}});
  return p;
}

// Variable, labels and properties are each optional, so an empty () gives a NodePattern with its
// default fields.
auto TreeBuilder::node_pattern(const ParseNode& n) -> R<NodePattern> {
  NodePattern node;
  for (const auto& child : n.children) {
    if (child.rule == Rule::symbol) {
      node.variable = name(child);
    } else if (child.rule == Rule::node_labels) {
      node.labels = node_labels(child);
    } else if (child.rule == Rule::properties) {
      KYV_BUILD(node.properties, properties(child));
    }
  }
  return node;
}

// Returns a plain vector because nothing here is reported as an error: a label without a symbol is
// left out of the list.
std::vector<std::string> TreeBuilder::node_labels(const ParseNode& n) const {
  std::vector<std::string> labels;
  for (const auto& label : n.children) {
    if (label.rule != Rule::node_label) continue;
    if (OptionalNode symbol = first_child(label)) labels.push_back(name(*symbol));
  }
  return labels;
}

// The type held by the result tells the two forms apart: an expression map for {a: 1}, a parameter
// name for a parameter.
auto TreeBuilder::properties(const ParseNode& n) -> R<PatternProperties> {
  OptionalNode child = first_child(n);
  if (!child) return fail(missing("map or parameter"));
  if (child->rule == Rule::map_literal) {
    KYV_BUILD(ExpressionMap map, map_literal(*child));
    return PatternProperties{std::move(map)};
  }
  if (child->rule == Rule::parameter) return PatternProperties{parameter_name(*child)};
  return fail(unexpected("map or parameter", child->rule));
}

// One step is a relationship and the node at its far end. Both are required, and they are checked
// after the loop, so their order among the children does not matter.
auto TreeBuilder::pattern_step(const ParseNode& n) -> R<std::pair<RelationshipPattern, NodePattern>> {
  std::optional<RelationshipPattern> rel;
  std::optional<NodePattern> far;
  for (const auto& child : n.children) {
    if (child.rule == Rule::node_pattern) {
      KYV_BUILD(far, node_pattern(child));
      continue;
    }
    if (child.rule != Rule::relationship_pattern) continue;
    RelationshipPattern r;
    bool left = false, right = false;
    for (const auto& part : child.children) {
      if (part.rule == Rule::left_arrow_head) {
        left = true;
      } else if (part.rule == Rule::right_arrow_head) {
        right = true;
      } else if (part.rule == Rule::rel_detail) {
        for (const auto& d : part.children) {
          switch (d.rule) {
            case Rule::symbol: r.variable = name(d); break;
            case Rule::rel_types:
              // Starts the list afresh, so that the types come from one rel_types node and are not
              // appended to earlier ones.
              r.types.clear();
              for (const auto& t : d.children)
                if (t.rule == Rule::rel_type_name)
                  if (OptionalNode symbol = first_child(t)) r.types.push_back(name(*symbol));
              break;
            case Rule::range_literal: {
              KYV_BUILD(r.length, range_literal(d));
              break;
            }
            case Rule::properties: {
              KYV_BUILD(r.properties, properties(d));
              break;
            }
            default: break;
          }
        }
      }
    }
    // Equal flags mean heads on both ends or on neither, so <--> and -- both become Both. Only a
    // right head gives Outgoing, only a left head Incoming.
    r.direction = left == right ? RelationshipDirection::Both
                  : right      ? RelationshipDirection::Outgoing
                               : RelationshipDirection::Incoming;
    rel = std::move(r);
  }
  if (!rel) return fail(missing("relationship"));
  if (!far) return fail(missing("node"));
  return std::pair<RelationshipPattern, NodePattern>(std::move(*rel), std::move(*far));
}

// *, *n, *n.., *..m, *n..m, *..; bounds are integer literals in radix 10, 16 or 8
// and must fit 32 bits.
auto TreeBuilder::range_literal(const ParseNode& n) -> R<RelationshipLength> {
  std::vector<std::pair<uint32_t, uint32_t>> bounds;  // (value, offset in the node's text)
  for (const auto& child : n.children) {
    if (child.rule != Rule::integer_literal) continue;
    std::string_view t = text(child);
    unsigned radix = 10;
    std::string_view digits = t;
    if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'o')) {
      radix = t[1] == 'x' ? 16 : 8;
      digits = t.substr(2);
    }
    // The value is at most 2^32 - 1 before each multiplication, so even times 16 plus 15 it stays
    // far below 2^64 and the 64-bit arithmetic cannot wrap. The limit is tested after every digit:
    // 4294967296 reaches 429496729 * 10 + 6 and is rejected there.
    uint64_t value = 0;
    bool bad = digits.empty();
    for (char c : digits) {
      // The 99 for a character that is no digit exceeds every radix used here, so one comparison
      // rejects both foreign characters and digits too large for the radix.
      int d = c >= '0' && c <= '9' ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : 99;
      if (static_cast<unsigned>(d) >= radix) return fail(missing("integer"));
      value = value * radix + static_cast<unsigned>(d);
      if (value > std::numeric_limits<uint32_t>::max()) {
        bad = true;
        break;
      }
    }
    if (bad) return fail(ParseError::integer_overflow(std::string(t)));
    // The offset is taken relative to this node, the same origin that find_dots uses on text(n),
    // so that the two can be compared below.
    bounds.emplace_back(static_cast<uint32_t>(value), child.start - n.start);
  }
  RelationshipLength len;
  // The dots are located in the text, with comments skipped so that a ".." inside one is not
  // mistaken for the range operator.
  const size_t dots = find_dots(text(n));
  if (bounds.size() >= 2) {
    len.min = bounds[0].first;
    len.max = bounds[1].first;
    len.min_explicit = true;
  } else if (bounds.size() == 1) {
    // A single bound has three readings. *3 has no dots and fixes both ends at 3; in *..5 the dots
    // precede the bound, which becomes the maximum; in *2.. they follow it, so it becomes the
    // minimum. With no bounds at all, * and *.. alike leave the length at its defaults.
    if (dots == std::string_view::npos) {
      len.min = len.max = bounds[0].first;
      len.min_explicit = true;
    } else if (dots < bounds[0].second) {
      len.max = bounds[0].first;
    } else {
      len.min = bounds[0].first;
      len.min_explicit = true;
    }
  }
  return len;
}

}  // namespace kyv
