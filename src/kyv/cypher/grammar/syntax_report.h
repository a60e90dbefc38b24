// The SyntaxError of a failed parse and its six-line printed report.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "kyv/cypher/grammar/rule.h"
#include "kyv/value/syntax_error.h"

namespace kyv::grammar {

// The error at `position` naming the rules expected there (in any order, with
// repeats): sorted by rule order, duplicates dropped, "expected A, B, or C".
SyntaxError syntax_error_at(std::string_view text, size_t position, const std::vector<Rule>& expected);

// An error at `position` whose report carries `message` instead of the rule lists.
SyntaxError syntax_error_with_message(std::string_view text, size_t position, std::string_view message);

}  // namespace kyv::grammar
