// One statement of a script: index commands, and queries with their UNION parts.
#include <iterator>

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
    if (first) {
      // The first part's rows and columns become the union's as they are.
      combined.columns = std::move(result->columns);
      combined.records = std::move(result->records);
    } else {
      combined.records.insert(combined.records.end(), std::make_move_iterator(result->records.begin()),
                              std::make_move_iterator(result->records.end()));
    }
    first = false;
    merge_stats(combined.stats, std::move(result->stats));
  }
  // The derived counters of the union come from the united sets, as for one part.
  combined.stats.derive_counters();
  if (!query.union_all) {
    combined.records = distinct_records(std::move(combined.records));
  }
  return combined;
}

}  // namespace kyv
