/*
 * Rewrites the ORDER BY expressions of an aggregating projection so that an output record can
 * answer them. The items are indexed by debug text, and each order expression is copied and
 * rewritten against that index once, before the records are built. For each record the key is then
 * copied straight from its column, when the expression is a bare variable naming one, or evaluated
 * over the record.
 */
#include "kyv/exec/projection/order_keys.h"

#include "kyv/cypher/ast/debug_text.h"
#include "kyv/cypher/ast/expression_children.h"
#include "kyv/cypher/ast/query.h"

namespace kyv {

namespace {

using Kind = Expression::Kind;

// Replaces matching parts of `e` in place; true when anything was replaced.
bool substitute_in_place(Expression& e, const ItemTextTable& table, int depth) {
  if (depth > kMaxEvaluationDepth) return false;
  // The whole part is tried before its children, so the widest match wins: with items a and a + b,
  // ordering by a + b becomes one column reference.
  if (auto hit = table.find(format_debug(e)); hit != table.end()) {
    e = Expression(ex::Variable{hit->second});
    return true;
  }
  switch (e.kind()) {
    case Kind::ListComprehension:
    case Kind::PatternComprehension:
    case Kind::Reduce:
    case Kind::Quantifier: return false;  // they bind variables of their own
    default: break;
  }
  bool changed = false;
  // The recursive call stands left of ||, so a first replacement does not short-circuit the
  // remaining children.
  for_each_child(e, [&](Expression& child) { changed = substitute_in_place(child, table, depth + 1) || changed; });
  return changed;
}

}  // namespace

ItemTextTable build_item_text_table(const std::vector<ProjectionItem>& items, const std::vector<std::string>& names) {
  ItemTextTable table;
  for (size_t i = 0; i < items.size() && i < names.size(); ++i) table[format_debug(items[i].expression)] = names[i];
  return table;
}

std::optional<Expression> substitute_projected_columns(const Expression& order_expression, const ItemTextTable& table) {
  if (table.empty()) return std::nullopt;
  Expression copy = order_expression;
  if (!substitute_in_place(copy, table, 0)) return std::nullopt;
  return copy;
}

ExecResult<Value> aggregated_order_key(const Expression& order_expression, const std::optional<Expression>& rewritten,
                                       const Record& output, const ExpressionEvaluator& evaluator,
                                       const EvalContext& base) {
  const Expression& e = rewritten ? *rewritten : order_expression;
  if (const auto* v = e.get_if<ex::Variable>()) {
    if (const Value* column = record_get(output, v->name)) return *column;
  }
  EvalContext context = EvalContext::layered_over(base);
  context.view_record(output);
  return evaluate(evaluator, e, context);
}

}  // namespace kyv
