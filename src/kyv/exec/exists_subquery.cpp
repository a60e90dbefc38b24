#include "kyv/exec/exists_subquery.h"

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/clause_steps.h"
#include "kyv/exec/run_caches.h"

namespace kyv {

// Every part runs to its end, even after an earlier part found a row, so that an
// error anywhere in the subquery decides the outcome. UNION de-duplication never
// empties a non-empty result, so the answer is whether any part yielded a row.
ExecResult<bool> run_exists_subquery(const ExpressionEvaluator& evaluator, const Query& query,
                                     const EvalContext& context) {
  const RunCaches* caches = current_run_caches();
  const ClauseRunner runner{evaluator, nullptr, caches ? caches->procedures() : nullptr};
  bool found = false;
  for (const SingleQuery& part : query.parts) {
    auto result = run_clauses(runner, part.clauses, context);
    if (!result.ok()) return result.take_error();
    found = found || !result->records.empty();
  }
  return found;
}

}  // namespace kyv
