// ParseTree: the nodes left by a successful parse, over the parsed text.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "kyv/cypher/grammar/rule.h"

namespace kyv {

struct ParseNode {
  Rule rule;
  uint32_t start, end;               // byte offsets into the query text
  std::vector<ParseNode> children;   // in text order
  std::string_view text(std::string_view source) const { return source.substr(start, end - start); }
};

struct ParseTree {
  std::string_view source;           // the query text (not copied; caller keeps it alive)
  std::vector<ParseNode> roots;      // top-level nodes (for rule script: the script node, …)
};

}  // namespace kyv
