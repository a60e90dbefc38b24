// One statement of a script: index commands, and queries with their UNION parts.
#include "kyv/cypher/ast/query.h"
#include "kyv/exec/rows/clause_steps.h"
#include "kyv/functions/temporal/statement_clock.h"

namespace kyv {

ExecResult<QueryResult> execute_statement(Executor& executor, const Statement& statement) {
  if (statement.kind != Statement::Kind::Query) return QueryResult{};
  clear_statement_clock();
  const Query& query = statement.query;
  if (query.parts.size() == 1) return execute_single_query(executor, query.parts.front().clauses);

  QueryResult combined;
  bool first = true;
  for (const SingleQuery& part : query.parts) {
    auto result = execute_single_query(executor, part.clauses);
    if (!result.ok()) return result.take_error();
    if (first) combined.columns = result->columns;
    first = false;
    for (Record& row : result->records) combined.records.push_back(std::move(row));
    merge_stats(combined.stats, result->stats);
  }
  // The derived counters of the union come from the united sets, as for one part.
  combined.stats.derive_counters();
  if (!query.union_all) {
    combined.records = distinct_records(std::move(combined.records));
  }
  return combined;
}

}  // namespace kyv
