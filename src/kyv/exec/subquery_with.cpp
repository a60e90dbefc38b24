// The WITH step of an EXISTS subquery: items, grouping where an item is an
// aggregate call, DISTINCT, ORDER BY, SKIP and LIMIT, then the WHERE over the
// projected records.
#include "kyv/cypher/ast/query.h"
#include "kyv/exec/projection.h"
#include "kyv/exec/projection_steps.h"
#include "kyv/functions/function_registry.h"

namespace kyv {

namespace {

// An aggregate item of the subquery step: only a whole aggregate call or count(*)
// is computed over the group; anything else is evaluated on the first record.
ExecResult<Value> subquery_aggregate_item(const Expression& e, const ExpressionEvaluator& evaluator,
                                          const EvalContext& base, const RecordGroup& group) {
  if (const auto* call = e.get_if<FunctionCall>(); call != nullptr && is_aggregate_function(call->name)) {
    return evaluate_aggregate_call(*call, evaluator, base, group);
  }
  if (e.is(Expression::Kind::CountAll)) return Value::integer(static_cast<int64_t>(group.size()));
  if (group.empty()) return Value::null();
  EvalContext context = EvalContext::layered_over(base);
  context.bind_record(*group.front());
  return evaluate(evaluator, e, context);
}

const GroupingRules kSubqueryGrouping{contains_aggregate_call, subquery_aggregate_item};

bool aggregates(const Projection& projection) {
  if (projection.items.kind == ProjectionItems::Kind::All) return false;
  for (const ProjectionItem& item : projection.items.items)
    if (contains_aggregate_call(item.expression)) return true;
  return false;
}

}  // namespace

ExecResult<RecordSet> subquery_with_step(const ExpressionEvaluator& evaluator, const Projection& projection,
                                         const std::optional<Expression>& where_clause,
                                         const EvalContext& context, RecordSet records) {
  ExecResult<ProjectedRows> rows = ProjectedRows{};
  if (aggregates(projection)) {
    const std::vector<ProjectionItem> items = expanded_items(projection, records);
    rows = project_groups(items, projection_column_names(items), projection.order_by, kSubqueryGrouping, evaluator,
                          context, records);
  } else {
    // `*` passes every column on, hidden ones included.
    rows = project_rows(projection, projection_column_names(projection.items.items), evaluator, context, records,
                        std::nullopt, true);
  }
  if (!rows.ok()) return rows.take_error();
  auto bounds = evaluate_page_bounds(projection, evaluator, context);
  if (!bounds.ok()) return bounds.take_error();
  RecordSet projected = finish_rows(projection, projection.distinct, std::move(*rows), *bounds, nullptr);
  if (!where_clause) return projected;

  RecordSet out;
  for (Record& record : projected) {
    EvalContext row = EvalContext::layered_over(context);
    row.bind_record(record);
    auto keep = evaluate(evaluator, *where_clause, row);
    if (!keep.ok()) return keep.take_error();
    if (is_truthy(*keep)) out.push_back(std::move(record));
  }
  return out;
}

}  // namespace kyv
