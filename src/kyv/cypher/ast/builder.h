// The syntax-tree builder: turns the parse tree of a script into its statements.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kyv/cypher/ast/query.h"
#include "kyv/value/errors.h"

namespace kyv {

struct ParseTree;

// Builds one Statement per statement of the parsed script, in text order, or
// returns the first build error. The tree's source text must still be alive.
ParseResult<std::vector<Statement>> build_statements(const ParseTree& tree);

// Parses `text` from the rule `script` and builds its statements.
ParseResult<std::vector<Statement>> parse_statements(std::string_view text);

// The name an identifier denotes: a name between backquotes loses them and each
// doubled backquote inside becomes one; any other text is the name as written.
std::string unescape_symbol(std::string_view text);

}  // namespace kyv
