// Canonical text of an expression: the default name of a projected column.
//
// The text follows the tree: most kinds are written out in full, CASE, the
// comprehensions, EXISTS, reduce, the quantifiers and pattern predicates as fixed
// placeholders. A binary operand that is itself a binary operation is put in
// parentheses only when it binds more loosely than its parent.
#pragma once

#include <string>
#include <vector>

#include "kyv/cypher/ast/expression.h"

namespace kyv {

std::string expression_to_text(const Expression& expression);

// The texts of the expressions, in order.
std::vector<std::string> collect_expression_texts(const std::vector<Expression>& expressions);
// "key: value text" for every entry, in the map's literal order.
std::vector<std::string> collect_entry_texts(const ExpressionMap& entries);

// " + ", " AND ", ... with the surrounding blanks.
const char* binary_operator_text(BinaryOperator op);
// 1 (OR) to 7 (^); higher binds tighter.
int binary_operator_precedence(BinaryOperator op);

}  // namespace kyv
