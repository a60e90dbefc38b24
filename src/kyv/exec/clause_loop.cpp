// The clause loop of one query part and the updating clauses' entry.
#include "kyv/cypher/ast/query.h"
#include "kyv/exec/count_shortcut.h"
#include "kyv/exec/rows/clause_pipeline.h"
#include "kyv/exec/rows/clause_steps.h"
#include "kyv/exec/run/reference_pipeline.h"
#include "kyv/exec/update/param_list_writes.h"
#include "kyv/exec/update/updating_clauses.h"
#include "kyv/exec/vector/after_writes.h"
#include "kyv/exec/vector/batched_query.h"
#include "kyv/exec/vector/batched_update.h"

namespace kyv {

ExecStatus run_updating_clause(Executor& executor, const Clause& clause, const EvalContext& base, RecordSet& records,
                      MutationStats& stats, bool rows_read_after) {
  ExecResult<ClauseResult> result = ClauseResult{};
  switch (clause.kind) {
    case Clause::Kind::Create:
      result = execute_create(executor, clause.create().pattern.parts, base, std::move(records));
      break;
    case Clause::Kind::Merge: result = execute_merge(executor, clause.merge(), base, std::move(records), rows_read_after); break;
    case Clause::Kind::Set: result = execute_set(executor, clause.set().items, base, std::move(records)); break;
    case Clause::Kind::Remove: result = execute_remove(executor, clause.remove().items, base, std::move(records)); break;
    case Clause::Kind::Foreach: result = execute_foreach(executor, clause.foreach(), base, std::move(records)); break;
    case Clause::Kind::Delete: {
      auto rows = execute_delete(executor, clause.delete_(), base, std::move(records), stats);
      if (!rows.ok()) return rows.take_error();
      records = std::move(*rows);
      return Unit{};
    }
    default: return fail(ExecutionError::internal("not an updating clause"));
  }
  if (!result.ok()) return result.take_error();
  records = std::move(result->records);
  merge_stats(stats, std::move(result->stats));
  return Unit{};
}

bool is_updating_clause(Clause::Kind k) {
  switch (k) {
    case Clause::Kind::Create:
    case Clause::Kind::Merge:
    case Clause::Kind::Delete:
    case Clause::Kind::Set:
    case Clause::Kind::Remove:
    case Clause::Kind::Foreach: return true;
    default: return false;
  }
}

ExecResult<QueryResult> run_clauses(const ClauseRunner& runner, const std::vector<Clause>& clauses,
                                    const EvalContext& base) {
  if (!reference_pipeline_forced()) {
    // Writes after looked-up nodes or from a parameter list: forms that the
    // reading roads below never answer.
    if (auto written = run_param_list_writes(runner, clauses, base)) return std::move(*written);
    if (auto counted = count_shortcut(runner.evaluator.store, clauses, base)) return std::move(*counted);
    if (auto batched = vec::run_batched(runner.evaluator, clauses, base)) return std::move(*batched);
    if (auto batched = vec::run_batched_prefix(runner, clauses, base)) return std::move(*batched);
    if (auto batched = vec::run_batched_update(runner, clauses, base)) return std::move(*batched);
    if (auto after = vec::run_after_writes(runner, clauses, base)) return std::move(*after);
  }
  return ClausePipeline(runner, clauses, base).run();
}

ExecResult<QueryResult> execute_single_query(Executor& executor, const std::vector<Clause>& clauses) {
  const EvalContext base(executor.parameters);
  ClauseRunner runner{executor.evaluator(), &executor, &executor.procedures};
  return run_clauses(runner, clauses, base);
}

}  // namespace kyv
