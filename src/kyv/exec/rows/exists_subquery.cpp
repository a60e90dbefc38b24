// EXISTS { ... }: the subquery's rows are pulled one at a time through its clauses,
// and the run stops as soon as the answer is known, so an existence test over
// millions of paths reads only as far as its first surviving row.
#include "kyv/exec/rows/exists_subquery.h"

#include <cstddef>
#include <limits>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/eval/run_caches.h"
#include "kyv/exec/match/pattern_matcher.h"
#include "kyv/exec/projection/projection.h"
#include "kyv/exec/rows/clause_steps.h"

namespace kyv {

namespace {

bool holds_updating_clause(const Query& query) {
  for (const SingleQuery& part : query.parts)
    for (const Clause& clause : part.clauses)
      if (is_updating_clause(clause.kind)) return true;
  return false;
}

// A WITH whose output for a row depends on that row alone: no grouping, no
// DISTINCT, no sorting or paging.
bool works_row_by_row(const Projection& p) {
  if (p.distinct || p.order_by || p.skip || p.limit) return false;
  if (p.items.kind == ProjectionItems::Kind::All) return true;
  for (const ProjectionItem& item : p.items.items)
    if (contains_aggregate(item.expression)) return false;
  return true;
}

// One query part run lazily. The clauses other than RETURN form a pipeline that
// takes one row at a time, depth first; a WITH that needs all its rows (grouping,
// DISTINCT, sorting, paging) gathers them and passes its output on once
// everything before it has run. The rows reaching the end are gathered for the
// last RETURN, which is projected over 1, 2, 4, ... of them: the number of rows a
// projection yields never falls when rows are added, so the first non-empty
// projection decides, while LIMIT 0 or SKIP k still see as many rows as the whole
// run would. Without RETURN the part yields nothing (a lone CALL yields its rows):
// the run stops at the first row that comes through, the answer being known.
class LazyPart {
 public:
  LazyPart(const ClauseRunner& runner, const std::vector<Clause>& clauses, const EvalContext& base)
      : runner_(runner), parameters_only_(base.shared_parameters()) {
    // After a WITH only what it passes on stays visible: the enclosing row's
    // variables are left behind, as in the clause loop.
    const EvalContext* context = &base;
    for (const Clause& clause : clauses) {
      if (clause.kind == Clause::Kind::Return) {
        projection_ = &clause.return_().projection;
        continue;
      }
      const bool gathers = clause.kind == Clause::Kind::With && !works_row_by_row(clause.with().projection);
      steps_.push_back(Step{&clause, context, gathers, {}});
      if (clause.kind == Clause::Kind::With) context = &parameters_only_;
    }
    projection_context_ = context;
    lone_call_ = clauses.size() == 1 && clauses.front().kind == Clause::Kind::Call;
  }

  // Whether the part yields a row, as the clause loop would run it.
  ExecResult<bool> answer() {
    auto stopped = push(0, Record{});
    if (!stopped.ok()) return stopped;
    if (*stopped) return yields_;
    for (size_t i = 0; i < steps_.size(); ++i) {
      if (!steps_[i].gathers) continue;
      auto rows = execute_with_clause(runner_.evaluator, steps_[i].clause->with(), *steps_[i].context,
                                      std::move(steps_[i].gathered));
      if (!rows.ok()) return rows.take_error();
      stopped = push_all(i + 1, std::move(*rows));
      if (!stopped.ok()) return stopped;
      if (*stopped) return yields_;
    }
    if (projection_ == nullptr || projected_at_ == delivered_.size()) return false;
    return projection_has_rows();
  }

 private:
  struct Step {
    const Clause* clause;
    const EvalContext* context;
    bool gathers;
    RecordSet gathered;
  };

  // Runs `row` through the steps from `i` on; true once the answer is known
  // (held in yields_) and the run stops.
  ExecResult<bool> push(size_t i, Record row) {
    if (i == steps_.size()) return deliver(std::move(row));
    Step& step = steps_[i];
    const ExpressionEvaluator& e = runner_.evaluator;
    switch (step.clause->kind) {
      case Clause::Kind::Match: return match_row(i, std::move(row));
      case Clause::Kind::OptionalMatch: return push_result(i, execute_match(e, step.clause->match(), *step.context,
                                                                          true, single(std::move(row))));
      case Clause::Kind::With:
        if (step.gathers) {
          step.gathered.push_back(std::move(row));
          return false;
        }
        return push_result(i, execute_with_clause(e, step.clause->with(), *step.context, single(std::move(row))));
      case Clause::Kind::Unwind: return unwind_row(i, std::move(row));
      case Clause::Kind::Call:
        return push_result(i, execute_call(runner_, step.clause->call(), *step.context, single(std::move(row))));
      default: return fail(ExecutionError::internal("unexpected clause"));
    }
  }

  static RecordSet single(Record row) {
    RecordSet rows;
    rows.push_back(std::move(row));
    return rows;
  }

  ExecResult<bool> push_result(size_t i, ExecResult<RecordSet> rows) {
    if (!rows.ok()) return rows.take_error();
    return push_all(i + 1, std::move(*rows));
  }

  ExecResult<bool> push_all(size_t i, RecordSet rows) {
    for (Record& row : rows) {
      auto stopped = push(i, std::move(row));
      if (!stopped.ok() || *stopped) return stopped;
    }
    return false;
  }

  // MATCH streams the row's matches and hands each one that passes the WHERE on
  // before the next is looked for.
  ExecResult<bool> match_row(size_t i, Record row) {
    const MatchClause& clause = steps_[i].clause->match();
    const EvalContext& base = *steps_[i].context;
    const ExpressionEvaluator& e = runner_.evaluator;
    EvalContext row_context = EvalContext::layered_over(base);
    row_context.bind_record(row);
    ExecResult<bool> outcome = false;
    auto streamed = stream_pattern_matches(PatternMatcher::from(e), clause.pattern, row_context, [&](Record&& match) {
      if (match.columns().empty()) return true;
      Record joined = row;
      record_extend(joined, std::move(match));
      if (clause.where_clause) {
        // Each joined row is judged on its own bindings only.
        EvalContext match_context = EvalContext::layered_over(base);
        match_context.bind_record(joined);
        auto keep = evaluate(e, *clause.where_clause, match_context);
        if (!keep.ok()) {
          outcome = keep.take_error();
          return false;
        }
        if (!is_truthy(*keep)) return true;
      }
      outcome = push(i + 1, std::move(joined));
      return outcome.ok() && !*outcome;
    });
    if (!streamed.ok()) return streamed.take_error();
    return outcome;
  }

  ExecResult<bool> unwind_row(size_t i, Record row) {
    const UnwindClause& clause = steps_[i].clause->unwind();
    EvalContext row_context = EvalContext::layered_over(*steps_[i].context);
    row_context.bind_record(row);
    auto v = evaluate(runner_.evaluator, clause.expression, row_context);
    if (!v.ok()) return v.take_error();
    if (v->is_null()) return false;
    if (!v->is(Value::Kind::List)) {
      return fail(ExecutionError::type_error(std::string("UNWIND requires a list, got ") + type_name(*v)));
    }
    for (const Value& element : v->as_list()) {
      Record copy = row;
      record_insert(copy, clause.variable, element);
      auto stopped = push(i + 1, std::move(copy));
      if (!stopped.ok() || *stopped) return stopped;
    }
    return false;
  }

  // A row that came through every clause.
  ExecResult<bool> deliver(Record row) {
    // Without RETURN only a lone CALL yields rows.
    if (projection_ == nullptr) {
      yields_ = lone_call_;
      return true;
    }
    delivered_.push_back(std::move(row));
    if (delivered_.size() < next_check_) return false;
    next_check_ = next_check_ > std::numeric_limits<size_t>::max() / 2 ? next_check_ : next_check_ * 2;
    auto yields = projection_has_rows();
    if (!yields.ok()) return yields;
    yields_ = *yields;
    return yields_;
  }

  ExecResult<bool> projection_has_rows() {
    projected_at_ = delivered_.size();
    auto rows = execute_projection(*projection_, runner_.evaluator, *projection_context_, delivered_);
    if (!rows.ok()) return rows.take_error();
    return !rows->empty();
  }

  const ClauseRunner& runner_;
  const EvalContext parameters_only_;
  std::vector<Step> steps_;
  const Projection* projection_ = nullptr;
  const EvalContext* projection_context_ = nullptr;
  bool lone_call_ = false;
  bool yields_ = false;
  RecordSet delivered_;
  size_t next_check_ = 1;
  size_t projected_at_ = std::numeric_limits<size_t>::max();
};

}  // namespace

// A subquery with an updating clause runs whole through the clause loop, which
// refuses the clause when it reaches it. Otherwise each part runs lazily up to
// its first row; every part runs, so that an error met on the way in any part
// still decides the outcome, as it would for the same query run on its own.
ExecResult<bool> run_exists_subquery(const ExpressionEvaluator& evaluator, const Query& query,
                                     const EvalContext& context) {
  const RunCaches* caches = current_run_caches();
  const ClauseRunner runner{evaluator, nullptr, caches ? caches->procedures() : nullptr};
  const bool writes = holds_updating_clause(query);
  bool found = false;
  for (const SingleQuery& part : query.parts) {
    if (writes) {
      auto result = run_clauses(runner, part.clauses, context);
      if (!result.ok()) return result.take_error();
      found = found || !result->records.empty();
      continue;
    }
    auto yields = LazyPart(runner, part.clauses, context).answer();
    if (!yields.ok()) return yields;
    found = found || *yields;
  }
  return found;
}

}  // namespace kyv
