// WITH: projection, then WHERE; a non-aggregating WHERE may read variables of the
// input rows that the projection drops, and those it names are carried along.
#include <algorithm>
#include <cstddef>

#include "kyv/cypher/ast/expression_children.h"
#include "kyv/cypher/ast/query.h"
#include "kyv/exec/projection/projection.h"
#include "kyv/exec/rows/clause_steps.h"

namespace kyv {

namespace {

// Appends the variable names `root` mentions to `out`, in walk order, repetitions
// kept. Returns false when `root` holds a kind that reads variables the walk does
// not list (a subquery or a pattern).
bool collect_variables(const Expression& root, std::vector<std::string>& out) {
  using K = Expression::Kind;
  bool complete = true;
  std::vector<const Expression*> pending{&root};
  while (!pending.empty()) {
    const Expression& x = *pending.back();
    pending.pop_back();
    switch (x.kind()) {
      case K::ExistsSubquery:
      case K::PatternPredicate:
      case K::PatternComprehension: complete = false; continue;
      case K::Variable: out.push_back(x.as<ex::Variable>().name); continue;
      default: break;
    }
    const size_t first = pending.size();
    for_each_child(x, [&pending](const Expression& child) { pending.push_back(&child); });
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
  }
  return complete;
}

ExecResult<bool> where_holds(const ExpressionEvaluator& e, const Expression& where, const EvalContext& context) {
  auto v = evaluate(e, where, context);
  if (!v.ok()) return v.take_error();
  return is_truthy(*v);
}

}  // namespace

ExecResult<RecordSet> execute_with_clause(const ExpressionEvaluator& e, const WithClause& clause,
                                          const EvalContext& base, RecordSet records) {
  const Projection& projection = clause.projection;
  if (!clause.where_clause) return execute_projection(projection, e, base, std::move(records));

  if (projection_aggregates(projection)) {
    // The WHERE sees the projected row only: names the projection drops are gone.
    auto projected = execute_projection(projection, e, base, std::move(records));
    if (!projected.ok()) return projected;
    RecordSet out;
    for (Record& row : *projected) {
      EvalContext row_context = EvalContext::layered_over(base);
      row_context.bind_record(row);
      auto keep = where_holds(e, *clause.where_clause, row_context);
      if (!keep.ok()) return keep.take_error();
      if (*keep) out.push_back(std::move(row));
    }
    return out;
  }

  // Not aggregating: each projected row is judged together with the input row it
  // was computed from, whatever the projection's DISTINCT, sorting and paging did.
  // DISTINCT compares the projected columns and runs before the paging, so the
  // filter sees (and the carrying copies from) the first input row of each group.
  std::vector<size_t> sources;
  const WithWhere where = with_where(*clause.where_clause);
  RecordSet inputs;
  inputs.reserve(records.size());
  for (const Record& row : records) inputs.push_back(row_for_where(row, where));
  auto projected = execute_projection(projection, e, base, std::move(records), &sources);
  if (!projected.ok()) return projected;
  const bool have_sources = sources.size() == projected->size();
  RecordSet out;
  for (size_t i = 0; i < projected->size(); ++i) {
    const size_t source = have_sources ? sources[i] : i;
    if (source >= inputs.size()) break;
    Record& row = (*projected)[i];
    auto keep = keep_with_row(e, where, base, inputs[source], row);
    if (!keep.ok()) return keep.take_error();
    if (*keep) out.push_back(std::move(row));
  }
  return out;
}

// What the WHERE of a non-aggregating WITH may read of an input row: the whole row
// when it holds a subquery or pattern, else the names it mentions (and columns named
// after their properties, such as "n.name").
Record row_for_where(const Record& row, const WithWhere& where) {
  if (!where.complete) return row;
  Record slim;
  for (const auto& [column, value] : row) {
    for (const std::string& name : where.names) {
      if (column == name || (column.size() > name.size() && column.compare(0, name.size(), name) == 0 &&
                             column[name.size()] == '.')) {
        record_insert(slim, column, value);
        break;
      }
    }
  }
  return slim;
}

WithWhere with_where(const Expression& where) {
  WithWhere out{&where, {}, true};
  out.complete = collect_variables(where, out.names);
  return out;
}

ExecResult<bool> keep_with_row(const ExpressionEvaluator& e, const WithWhere& where, const EvalContext& base,
                               const Record& input, Record& projected) {
  EvalContext row_context = EvalContext::layered_over(base);
  row_context.bind_record(input);
  row_context.bind_record(projected);
  auto keep = where_holds(e, *where.where, row_context);
  if (!keep.ok() || !*keep) return keep;
  for (const std::string& name : where.names) {
    if (record_get(projected, name) != nullptr) continue;
    if (const Value* v = record_get(input, name)) record_insert(projected, name, *v);
  }
  return true;
}

}  // namespace kyv
