#include "kyv/exec/projection/order_keys.h"

#include "kyv/cypher/ast/debug_text.h"
#include "kyv/cypher/ast/query.h"

namespace kyv {

namespace {

using Kind = Expression::Kind;

// Replaces matching parts of `e` in place; true when anything was replaced.
bool substitute_in_place(Expression& e, const ItemTextTable& table, int depth) {
  if (depth > kMaxEvaluationDepth) return false;
  if (auto hit = table.find(format_debug(e)); hit != table.end()) {
    e = Expression(ex::Variable{hit->second});
    return true;
  }
  bool changed = false;
  auto visit = [&](Expression& child) { changed = substitute_in_place(child, table, depth + 1) || changed; };
  auto visit_box = [&](Box<Expression>& child) {
    if (child) visit(*child);
  };
  switch (e.kind()) {
    case Kind::PropertyAccess: visit_box(e.as<ex::PropertyAccess>().object); break;
    case Kind::IndexAccess:
      visit_box(e.as<ex::IndexAccess>().container);
      visit_box(e.as<ex::IndexAccess>().index);
      break;
    case Kind::ListSlice:
      visit_box(e.as<ex::ListSlice>().container);
      visit_box(e.as<ex::ListSlice>().from);
      visit_box(e.as<ex::ListSlice>().to);
      break;
    case Kind::LabelCheck: visit_box(e.as<ex::LabelCheck>().subject); break;
    case Kind::BinaryOp:
      visit_box(e.as<ex::BinaryOp>().left);
      visit_box(e.as<ex::BinaryOp>().right);
      break;
    case Kind::UnaryOp: visit_box(e.as<ex::UnaryOp>().operand); break;
    case Kind::FunctionCall:
      for (Expression& a : e.as<FunctionCall>().arguments) visit(a);
      break;
    case Kind::List:
      for (Expression& x : e.as<ex::List>().elements) visit(x);
      break;
    case Kind::Map:
      for (auto& entry : e.as<ex::Map>().entries) visit(entry.second);
      break;
    case Kind::Case: {
      auto& c = e.as<CaseExpression>();
      visit_box(c.operand);
      for (auto& [when, then] : c.alternatives) {
        visit(when);
        visit(then);
      }
      visit_box(c.default_);
      break;
    }
    case Kind::StringPredicate:
      visit_box(e.as<ex::StringPredicate>().left);
      visit_box(e.as<ex::StringPredicate>().right);
      break;
    case Kind::InPredicate:
      visit_box(e.as<ex::InPredicate>().element);
      visit_box(e.as<ex::InPredicate>().list);
      break;
    case Kind::NullPredicate: visit_box(e.as<ex::NullPredicate>().operand); break;
    case Kind::Parenthesized: visit_box(e.as<ex::Parenthesized>().inner); break;
    default: break;  // leaves, and kinds that bind variables of their own
  }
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
  context.bind_record(output);
  return evaluate(evaluator, e, context);
}

}  // namespace kyv
