// ORDER BY keys of an aggregating projection, computed from its output records.
//
// The input records are gone once the groups are built, so an order expression is
// first rewritten against the projected items: every part of it written exactly
// like a projected item (same debug text) becomes a reference to that item's
// column. The rewritten expression is then evaluated with the output record's
// columns bound over the base context, so it sees the columns' real values, and
// its error, if any, is the projection's error.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "kyv/cypher/ast/expression.h"
#include "kyv/exec/eval/evaluator.h"
#include "kyv/exec/run/eval_context.h"
#include "kyv/exec/run/record.h"

namespace kyv {

struct ProjectionItem;

// Debug text of an item's expression -> the item's column name; a later item with
// the same text wins.
using ItemTextTable = std::unordered_map<std::string, std::string>;
ItemTextTable build_item_text_table(const std::vector<ProjectionItem>& items, const std::vector<std::string>& names);

// The order expression with every part that matches an item replaced by a variable
// naming the item's column; nothing when no part matches. Parts inside
// comprehensions, reduce, quantifiers and subqueries are not replaced, since their
// own variables may hide the item's.
std::optional<Expression> substitute_projected_columns(const Expression& order_expression, const ItemTextTable& table);

// The key of one output record: `rewritten` (or the order expression when there is
// no rewrite) evaluated over the base context with the record's columns bound.
ExecResult<Value> aggregated_order_key(const Expression& order_expression, const std::optional<Expression>& rewritten,
                                       const Record& output, const ExpressionEvaluator& evaluator,
                                       const EvalContext& base);

}  // namespace kyv
