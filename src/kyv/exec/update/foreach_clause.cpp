// FOREACH: every row's list is evaluated first; then, for each element, the body
// clauses run in order, each on the rows the one before it returned (the first
// on one empty row), with the loop variable bound over the row.
#include <algorithm>
#include <optional>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/update/clause_support.h"
#include "kyv/exec/update/pattern_creator.h"
#include "kyv/exec/update/updating_clauses.h"

namespace kyv {

namespace {

ExecResult<RecordSet> run_body_clause(Executor& executor, const UpdateClause& clause, const EvalContext& context,
                                      RecordSet rows, MutationStats& stats) {
  ExecResult<ClauseResult> r = ClauseResult{};
  switch (clause.kind()) {
    case UpdateClause::Kind::Create:
      r = execute_create(executor, std::get<CreateClause>(clause.value).pattern.parts, context, std::move(rows));
      break;
    case UpdateClause::Kind::Merge:
      r = execute_merge(executor, std::get<MergeClause>(clause.value), context, std::move(rows));
      break;
    case UpdateClause::Kind::Set:
      r = execute_set(executor, std::get<SetClause>(clause.value).items, context, std::move(rows));
      break;
    case UpdateClause::Kind::Remove:
      r = execute_remove(executor, std::get<RemoveClause>(clause.value).items, context, std::move(rows));
      break;
    case UpdateClause::Kind::Foreach:
      r = execute_foreach(executor, std::get<ForeachClause>(clause.value), context, std::move(rows));
      break;
    case UpdateClause::Kind::Delete:
      return execute_delete(executor, std::get<DeleteClause>(clause.value), context, std::move(rows), stats);
  }
  if (!r.ok()) return r.take_error();
  merge_stats(stats, std::move(r->stats));
  return std::move(r->records);
}

}  // namespace

ExecResult<ClauseResult> execute_foreach(Executor& executor, const ForeachClause& clause, const EvalContext& context,
                                         RecordSet records) {
  const ExpressionEvaluator evaluator = executor.evaluator();
  std::vector<std::pair<size_t, Value>> pending;  // row index, its list
  for (size_t i = 0; i < records.size(); ++i) {
    poll_interrupt();
    EvalContext c = row_context(context, records[i]);
    auto list = evaluate(evaluator, clause.expression, c);
    if (!list.ok()) return list.take_error();
    if (list->is(Value::Kind::List)) pending.emplace_back(i, std::move(*list));
  }
  ClauseResult result;
  // A CREATE of the body keeps one creator from element to element (its keys,
  // label sets and labels in use found once) when no clause of the body can take
  // a label out of use; it counts straight into the clause's statistics.
  const bool keep_creators = std::all_of(clause.clauses.begin(), clause.clauses.end(), [](const UpdateClause& body) {
    return body.kind() == UpdateClause::Kind::Create || body.kind() == UpdateClause::Kind::Set;
  });
  std::vector<std::optional<PatternCreator>> creators(clause.clauses.size());
  for (const auto& [index, list] : pending) {
    EvalContext c = row_context(context, records[index]);
    for (const Value& element : list.as_list()) {
      poll_interrupt();
      c.set(clause.variable, element);
      RecordSet rows = unit_record_set();
      for (size_t b = 0; b < clause.clauses.size(); ++b) {
        const UpdateClause& body = clause.clauses[b];
        if (keep_creators && body.kind() == UpdateClause::Kind::Create) {
          const auto& parts = std::get<CreateClause>(body.value).pattern.parts;
          if (!creators[b]) {
            KYV_TRY_STATUS(check_creatable(parts));
            creators[b].emplace(executor, result.stats, /*context_views_row=*/true);
          }
          KYV_TRY_STATUS(create_for_rows(*creators[b], parts, c, rows));
          continue;
        }
        auto next = run_body_clause(executor, body, c, std::move(rows), result.stats);
        if (!next.ok()) return next.take_error();
        rows = std::move(*next);
      }
    }
  }
  result.records = std::move(records);
  result.stats.derive_counters();
  return result;
}

}  // namespace kyv
