// The parser entry: runs one grammar rule over a query text.
#pragma once

#include <string_view>

#include "kyv/cypher/grammar/parse_tree.h"
#include "kyv/cypher/grammar/rule.h"
#include "kyv/value/errors.h"

namespace kyv {

// Nesting deeper than this many levels (expressions, parenthesised pattern
// elements and FOREACH bodies) ends the parse with a syntax error, so that no
// text can exhaust the stack.
constexpr int kMaxNestingDepth = 500;

// Parses `text` from `start`. The text after the match is not examined: only a
// rule that ends in EOI, as `script` does, demands the whole text. A failure is
// ParseError::syntax_error with the six-line report.
ParseResult<ParseTree> parse_query(std::string_view text, Rule start = Rule::script);

}  // namespace kyv
