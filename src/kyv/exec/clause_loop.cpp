// The clause loop of one query part, UNWIND, RETURN and the result assembly.
#include "kyv/cypher/ast/query.h"
#include "kyv/exec/clause_steps.h"
#include "kyv/exec/projection/projection.h"
#include "kyv/exec/update/updating_clauses.h"
#include "kyv/value/work_interrupt.h"

namespace kyv {

namespace {

ExecutionError read_only_refusal() {
  return ExecutionError::internal("Mutating clause in read-only EXISTS subquery");
}

ExecResult<RecordSet> execute_unwind(const ExpressionEvaluator& e, const UnwindClause& u, const EvalContext& base,
                                     RecordSet records) {
  RecordSet out;
  for (Record& row : records) {
    EvalContext row_context = EvalContext::layered_over(base);
    row_context.bind_record(row);
    auto v = evaluate(e, u.expression, row_context);
    if (!v.ok()) return v.take_error();
    if (v->is_null()) continue;
    if (!v->is(Value::Kind::List)) {
      return fail(ExecutionError::type_error(std::string("UNWIND requires a list, got ") + type_name(*v)));
    }
    for (const Value& element : v->as_list()) {
      poll_interrupt();
      Record copy = row;
      record_insert(copy, u.variable, element);
      out.push_back(std::move(copy));
    }
  }
  return out;
}

// Runs one updating clause through the executor.
ExecStatus run_update(Executor& executor, const Clause& clause, const EvalContext& base, RecordSet& records,
                      MutationStats& stats) {
  ExecResult<ClauseResult> result = ClauseResult{};
  switch (clause.kind) {
    case Clause::Kind::Create:
      result = execute_create(executor, clause.create().pattern.parts, base, std::move(records));
      break;
    case Clause::Kind::Merge: result = execute_merge(executor, clause.merge(), base, std::move(records)); break;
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
  merge_stats(stats, result->stats);
  return Unit{};
}

}  // namespace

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
  const ExpressionEvaluator& e = runner.evaluator;
  // After a WITH only what it passes on stays visible: the enclosing row's variables
  // (in a subquery) are left behind with the rows they came from.
  const EvalContext parameters_only(base.shared_parameters());
  const EvalContext* context = &base;
  RecordSet records = unit_record_set();
  MutationStats stats;
  const Projection* pending_return = nullptr;

  for (const Clause& clause : clauses) {
    poll_interrupt();
    if (is_updating_clause(clause.kind)) {
      if (runner.executor == nullptr) return fail(read_only_refusal());
      auto status = run_update(*runner.executor, clause, *context, records, stats);
      if (!status.ok()) return status.take_error();
      continue;
    }
    ExecResult<RecordSet> next = RecordSet{};
    switch (clause.kind) {
      case Clause::Kind::Match:
      case Clause::Kind::OptionalMatch:
        next = execute_match(e, clause.match(), *context, clause.kind == Clause::Kind::OptionalMatch,
                             std::move(records));
        break;
      case Clause::Kind::With:
        next = execute_with_clause(e, clause.with(), *context, std::move(records));
        context = &parameters_only;
        break;
      case Clause::Kind::Unwind: next = execute_unwind(e, clause.unwind(), *context, std::move(records)); break;
      case Clause::Kind::Call: next = execute_call(runner, clause.call(), *context, std::move(records)); break;
      case Clause::Kind::Return:
        pending_return = &clause.return_().projection;
        continue;
      default: return fail(ExecutionError::internal("unexpected clause"));
    }
    if (!next.ok()) return next.take_error();
    records = std::move(*next);
  }

  stats.derive_counters();
  QueryResult result;
  if (pending_return != nullptr) {
    auto projected = execute_projection(*pending_return, e, *context, std::move(records));
    if (!projected.ok()) return projected.take_error();
    if (pending_return->items.kind == ProjectionItems::Kind::Explicit) {
      result.columns = projection_column_names(pending_return->items.items);
    } else if (!projected->empty()) {
      result.columns = projected->front().columns;
    }
    result.records = std::move(*projected);
  } else if (!records.empty() && clauses.size() == 1 && clauses.front().kind == Clause::Kind::Call) {
    result.columns = records.front().columns;
    result.records = std::move(records);
  }
  result.stats = std::move(stats);
  return result;
}

ExecResult<QueryResult> execute_single_query(Executor& executor, const std::vector<Clause>& clauses) {
  const EvalContext base(executor.parameters);
  ClauseRunner runner{executor.evaluator(), &executor, &executor.procedures};
  return run_clauses(runner, clauses, base);
}

}  // namespace kyv
