// The WITH step of an EXISTS subquery: items, grouping where an item holds an
// aggregate (evaluated over its group as in WITH and RETURN), DISTINCT, ORDER BY,
// SKIP and LIMIT, then the WHERE over the projected records.
#include "kyv/cypher/ast/query.h"
#include "kyv/exec/projection/projection.h"
#include "kyv/exec/projection/projection_steps.h"

namespace kyv {

namespace {

bool with_aggregates(const Projection& projection) {
  if (projection.items.kind == ProjectionItems::Kind::All) return false;
  for (const ProjectionItem& item : projection.items.items)
    if (contains_aggregate(item.expression)) return true;
  return false;
}

const GroupingRules kSubqueryGrouping{contains_aggregate, evaluate_over_group};

}  // namespace

ExecResult<RecordSet> subquery_with_step(const ExpressionEvaluator& evaluator, const Projection& projection,
                                         const std::optional<Expression>& where_clause,
                                         const EvalContext& context, RecordSet records) {
  ExecResult<ProjectedRows> rows = ProjectedRows{};
  if (with_aggregates(projection)) {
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
