// The clause pipeline: planning the steps, passing rows through them, finishing the
// gathering steps in order and assembling the part's result.
#include "kyv/exec/rows/clause_pipeline.h"

#include "kyv/exec/match/pattern_matcher.h"
#include "kyv/exec/projection/projection.h"
#include "kyv/exec/projection/projection_steps.h"
#include "kyv/exec/run/reference_pipeline.h"
#include "kyv/value/work_interrupt.h"

namespace kyv {

namespace {

ExecutionError read_only_refusal() {
  return ExecutionError::internal("Mutating clause in read-only EXISTS subquery");
}

// The matches of an optional single part whose variables `pins` holds to ids,
// as match_pattern gives them with optional: the unit row when there are none.
ExecResult<RecordSet> pinned_matches(const PatternMatcher& matcher, const Pattern& pattern, const EvalContext& context,
                                     const std::vector<match_detail::NodePin>& pins) {
  RecordSet rows;
  auto matched = stream_joined_matches(matcher, pattern, context, [&](Record&& row) {
    rows.push_back(std::move(row));
    return true;
  }, &pins);
  if (!matched.ok()) return matched.take_error();
  if (rows.empty()) return unit_record_set();
  return rows;
}

}  // namespace

ClausePipeline::ClausePipeline(const ClauseRunner& runner, const std::vector<Clause>& clauses,
                               const EvalContext& base)
    : runner_(runner), parameters_only_(base.shared_parameters()) {
  // A clause makes one step, a WITH with a WHERE at most two; the steps are built
  // in place, so the vector must not move them while one is being planned.
  size_t most_steps = clauses.size();
  for (const Clause& clause : clauses)
    if (clause.kind == Clause::Kind::With && clause.with().where_clause) ++most_steps;
  steps_.reserve(most_steps);
  clause_steps_.reserve(clauses.size());
  // After a WITH only what it passes on stays visible: the enclosing row's variables
  // (in a subquery) are left behind with the rows they came from.
  const EvalContext* context = &base;
  for (const Clause& clause : clauses) {
    clause_steps_.push_back(steps_.size());
    Step& step = steps_.emplace_back();
    step.clause = &clause;
    step.context = context;
    switch (clause.kind) {
      case Clause::Kind::Match: step.mode = Mode::Match; break;
      case Clause::Kind::OptionalMatch:
        step.mode = Mode::OptionalMatch;
        step.names = pattern_variable_names(clause.match().pattern);
        break;
      case Clause::Kind::Unwind:
        step.mode = Mode::Unwind;
        step.unwound.emplace(clause.unwind().variable);
        break;
      case Clause::Kind::With: {
        plan_projection(step, clause.with().projection,
                        clause.with().where_clause ? &*clause.with().where_clause : nullptr);
        if (step.mode == Mode::Project && clause.with().where_clause.has_value()) {
          Step& filter = steps_.emplace_back();
          filter.clause = &clause;
          filter.context = context;
          filter.mode = Mode::WithWhere;
          filter.where = with_where(*clause.with().where_clause);
        }
        context = &parameters_only_;
        break;
      }
      case Clause::Kind::Return:
        return_ = &clause.return_().projection;
        plan_projection(step, *return_, nullptr);
        break;
      default: step.mode = Mode::Gather; break;  // updating clauses and CALL
    }
  }
  keep_result_ = return_ != nullptr || (clauses.size() == 1 && clauses.front().kind == Clause::Kind::Call);
  plan_queues();
}

void ClausePipeline::plan_queues() {
  size_t nested = 0;
  for (Step& step : steps_) {
    // Gathering steps start from the top again; a WITH's WHERE reads the row its
    // projection is passing on, so it never waits apart from it.
    if (step.mode == Mode::Gather || step.mode == Mode::Aggregate || step.mode == Mode::Group ||
        step.mode == Mode::Sort) {
      nested = 0;
    } else if (++nested >= kStretch && step.mode != Mode::WithWhere) {
      step.queues = true;
      nested = 0;
    }
  }
}

bool ClausePipeline::pass_projected(size_t i, Record row) {
  const Step& step = steps_[i];
  if (step.where_after != nullptr) {
    EvalContext row_context = EvalContext::layered_over(*step.context);
    row_context.view_record(row);
    auto keep = evaluate(runner_.evaluator, *step.where_after, row_context);
    if (!keep.ok()) {
      fail_at(i, std::move(keep.error()));
      return false;
    }
    if (!is_truthy(*keep)) return true;
  }
  return push(i + 1, std::move(row));
}

void ClausePipeline::drain_queue(size_t i) {
  RecordSet rows = std::move(steps_[i].gathered);
  steps_[i].draining = true;
  for (Record& row : rows)
    if (!push(i, std::move(row))) break;
}

void ClausePipeline::plan_projection(Step& step, const Projection& projection, const Expression* where) {
  step.mode = Mode::Gather;
  step.projection = &projection;
  // An aggregating WITH's WHERE sees the projected rows only, so it can judge
  // them as they leave.
  step.where_after = where;
  // Whether any item aggregates, looked up once: a grouping projection has an
  // aggregate among its items, a row-by-row one has none.
  const bool aggregating = projection_aggregates(projection);
  if (RowAggregates::fits(projection)) {
    step.mode = Mode::Aggregate;
    step.aggregates = std::make_unique<RowAggregates>(projection, runner_.evaluator, *step.context);
    return;
  }
  if (aggregating && RowGroups::fits(projection)) {
    step.mode = Mode::Group;
    step.groups = std::make_unique<RowGroups>(projection, runner_.evaluator, *step.context);
    return;
  }
  step.where_after = nullptr;
  const bool filtered = where != nullptr;
  // Sorting projections without a WHERE take their rows one at a time too.
  if (!filtered && RowSort::fits(projection)) {
    // SKIP and LIMIT read only parameters and constants; when they fail, the
    // projection runs whole so that a row's error still wins.
    auto bounds = evaluate_page_bounds(projection, runner_.evaluator, *step.context);
    if (!bounds.ok()) return;
    step.mode = Mode::Sort;
    step.sort = std::make_unique<RowSort>(projection, runner_.evaluator, *step.context, *bounds);
    return;
  }
  // DISTINCT without ORDER BY keeps the first of equal rows in input order, so
  // its rows can pass on as they come, unless a WHERE must judge them first.
  const bool distinct_streams = projection.distinct && !projection.order_by && !filtered && !aggregating;
  // projects_row_by_row(projection), with the aggregate lookup above.
  const bool row_by_row = !projection.distinct && !projection.order_by && !aggregating;
  if (!row_by_row && !distinct_streams) return;
  // SKIP and LIMIT read only parameters and constants; when they fail, the
  // projection runs whole so that a row's error still wins, as it would.
  auto bounds = evaluate_page_bounds(projection, runner_.evaluator, *step.context);
  if (!bounds.ok()) return;
  step.mode = Mode::Project;
  if (distinct_streams) step.distinct = std::make_unique<RecordKeySet>();
  step.names = projection_column_names(projection.items.items);
  const RowPaging paging = row_paging(*bounds);
  step.skip = paging.first;
  step.end = paging.end;
}

void ClausePipeline::fail_at(size_t i, ExecutionError error) {
  if (i >= failed_at_) return;
  failed_at_ = i;
  error_ = std::move(error);
}

bool ClausePipeline::push(size_t i, Record row) {
  poll_interrupt();
  // A failed step takes no rows; the steps before it run on, as their own errors
  // would have come first.
  if (i > failed_at_) return false;
  if (i == failed_at_) return true;
  if (i == stop_at_) {
    stopped_.push_back(std::move(row));
    return true;
  }
  if (i == steps_.size()) {
    if (keep_result_) result_rows_.push_back(std::move(row));
    return true;
  }
  Step& step = steps_[i];
  if (step.done) return false;
  if (step.queues && !step.draining) {
    step.gathered.push_back(std::move(row));
    return true;
  }
  switch (step.mode) {
    case Mode::Match: return match_row(i, row);
    case Mode::OptionalMatch: return optional_match_row(i, std::move(row));
    case Mode::Unwind: return unwind_row(i, std::move(row));
    case Mode::Project: return project_row(i, row);
    case Mode::WithWhere: return filter_row(i, std::move(row));
    case Mode::Aggregate: step.aggregates->add(row); return true;
    case Mode::Group: step.groups->add(row); return true;
    case Mode::Sort: step.sort->add(row); return true;
    case Mode::Gather: step.gathered.push_back(std::move(row)); return true;
  }
  return false;
}

bool ClausePipeline::match_row(size_t i, Record& row) {
  const Step& step = steps_[i];
  const MatchClause& clause = step.clause->match();
  const ExpressionEvaluator& e = runner_.evaluator;
  const bool one_part = clause.pattern.parts.size() <= 1;
  EvalContext row_context = EvalContext::layered_over(*step.context);
  row_context.view_record(row);
  // The outcome is that of matching first and filtering after: a matching error
  // wins over a WHERE error, the first WHERE error wins over later ones, and when
  // no match has a column the row yields nothing and its WHERE results do not
  // count (such matches wait until one with columns shows up).
  bool any_columns = false;
  bool go_on = true;
  std::optional<ExecutionError> where_error;
  RecordSet waiting;
  // Whether the WHERE keeps `viewed` seen over `under`; none after an error,
  // which waits in where_error.
  auto kept = [&](const EvalContext& under, const Record& viewed) -> std::optional<bool> {
    EvalContext match_context = EvalContext::layered_over(under);
    match_context.view_record(viewed);
    auto keep = evaluate(e, *clause.where_clause, match_context);
    if (!keep.ok()) {
      where_error = std::move(keep.error());
      return std::nullopt;
    }
    return is_truthy(*keep);
  };
  auto pass = [&](Record&& joined) {
    if (clause.where_clause) {
      std::optional<bool> keep = kept(*step.context, joined);
      if (!keep) return one_part;  // one part still matches on: its matching errors come first
      if (!*keep) return true;
    }
    go_on = push(i + 1, std::move(joined));
    return go_on;
  };
  // Without a WHERE each match is passed on once the next one shows up, and the
  // last one takes the row itself: a row that one clause after another extends
  // by its only match is never copied. Matching has no effect, so finding the
  // next match first changes nothing but when the earlier row is passed on.
  const bool defer = !clause.where_clause;
  const bool judged_in_place = clause.where_clause && !reference_pipeline_forced();
  std::optional<Record> pending;
  auto pass_pending = [&](bool last) {
    if (!pending) return true;
    Record joined = last ? std::move(row) : row;
    record_extend(joined, std::move(*pending));
    pending.reset();
    return pass(std::move(joined));
  };
  std::vector<match_detail::NodePin> pins;
  if (clause.where_clause && !reference_pipeline_forced())
    pins = match_detail::where_node_pins(*clause.where_clause, clause.pattern, e, row_context);
  auto matched = stream_joined_matches(PatternMatcher::from(e), clause.pattern, row_context, [&](Record&& match) {
    if (where_error) return true;
    const bool has_columns = !match.columns().empty();
    if (defer && (any_columns || has_columns)) {
      if (!any_columns) {
        any_columns = true;
        for (Record& earlier : waiting)
          if (!pass(std::move(earlier))) return false;
        waiting.clear();
      }
      if (!pass_pending(false)) return false;
      pending = std::move(match);
      return true;
    }
    if (!any_columns) {
      if (!has_columns) {
        Record joined = row;
        record_extend(joined, std::move(match));
        waiting.push_back(std::move(joined));
        return true;
      }
      any_columns = true;
      for (Record& earlier : waiting) {
        if (!pass(std::move(earlier))) return false;
        if (where_error) return true;
      }
      waiting.clear();
    }
    if (judged_in_place) {
      // The WHERE judges the match viewed over the row (the names the match
      // binds hide the row's, as in the joined row), and only a match it keeps
      // is joined onto a copy of the row.
      std::optional<bool> keep = kept(row_context, match);
      if (!keep) return one_part;
      if (!*keep) return true;
      Record joined = row;
      record_extend(joined, std::move(match));
      go_on = push(i + 1, std::move(joined));
      return go_on;
    }
    Record joined = row;
    record_extend(joined, std::move(match));
    return pass(std::move(joined));
  }, &pins);
  // The match held back goes on before the matcher's error: when what follows
  // stops at it, the matcher would never have gone on to fail.
  if (pending && !pass_pending(true)) return false;
  if (!matched.ok()) {
    fail_at(i, std::move(matched.error()));
    return true;
  }
  if (where_error) {
    fail_at(i, std::move(*where_error));
    return true;
  }
  return go_on;
}

bool ClausePipeline::optional_match_row(size_t i, Record row) {
  const Step& step = steps_[i];
  const MatchClause& clause = step.clause->match();
  const ExpressionEvaluator& e = runner_.evaluator;
  EvalContext row_context = EvalContext::layered_over(*step.context);
  row_context.view_record(row);
  // A single part whose WHERE pins its variables by id looks them up (the
  // matches it skips are ones the WHERE cannot keep, and when it keeps none the
  // row is filled with nulls either way).
  std::vector<match_detail::NodePin> pins;
  if (clause.where_clause && clause.pattern.parts.size() == 1 && !reference_pipeline_forced())
    pins = match_detail::where_node_pins(*clause.where_clause, clause.pattern, e, row_context);
  auto matches = pins.empty() ? match_pattern(PatternMatcher::from(e), clause.pattern, row_context, true)
                              : pinned_matches(PatternMatcher::from(e), clause.pattern, row_context, pins);
  if (!matches.ok()) {
    fail_at(i, std::move(matches.error()));
    return true;
  }
  if (nothing_matched(*matches)) {
    fill_with_nulls(row, step.names);
    return push(i + 1, std::move(row));
  }
  // A single chain binds every variable of the pattern in each match, so the
  // WHERE can judge the match viewed over the row, and only the matches it keeps
  // are joined onto a copy of the row.
  const bool judged_in_place = clause.where_clause && clause.pattern.parts.size() == 1 &&
                               clause.pattern.parts[0].element.kind() == PatternElement::Kind::Chain &&
                               !reference_pipeline_forced();
  bool passed = false;
  for (size_t m = 0; m < matches->size(); ++m) {
    Record& match = (*matches)[m];
    Record joined;
    if (!judged_in_place) {
      // Without a WHERE every match passes, and the last one takes the row itself:
      // a row is not copied for its only match.
      const bool last_use = !clause.where_clause && m + 1 == matches->size();
      joined = last_use ? std::move(row) : row;
      record_extend(joined, std::move(match));
      // A part of an optional pattern that found nothing leaves its variables null.
      fill_with_nulls(joined, step.names);
    }
    if (clause.where_clause) {
      // Each joined row is judged on its own bindings only.
      EvalContext match_context = EvalContext::layered_over(judged_in_place ? row_context : *step.context);
      match_context.view_record(judged_in_place ? match : joined);
      auto keep = evaluate(e, *clause.where_clause, match_context);
      if (!keep.ok()) {
        fail_at(i, std::move(keep.error()));
        return true;
      }
      if (!is_truthy(*keep)) continue;
    }
    if (judged_in_place) {
      joined = row;
      record_extend(joined, std::move(match));
    }
    passed = true;
    if (!push(i + 1, std::move(joined))) return false;
  }
  if (!passed) return push(i + 1, null_filled(row, step.names));
  return true;
}

bool ClausePipeline::unwind_row(size_t i, Record row) {
  Step& step = steps_[i];
  const UnwindClause& clause = step.clause->unwind();
  EvalContext row_context = EvalContext::layered_over(*step.context);
  row_context.view_record(row);
  auto v = evaluate(runner_.evaluator, clause.expression, row_context);
  if (!v.ok()) {
    fail_at(i, std::move(v.error()));
    return true;
  }
  if (v->is_null()) return true;
  if (!v->is(Value::Kind::List)) {
    fail_at(i, ExecutionError::type_error(std::string("UNWIND requires a list, got ") + type_name(*v)));
    return true;
  }
  const ValueList& list = v->as_list();
  for (size_t k = 0; k < list.size(); ++k)
    if (!push(i + 1, steps_[i].unwound->with(row, list[k]))) return false;
  return true;
}

ExecResult<Record> ClausePipeline::extend_row(size_t i, Record& row) {
  const Step& step = steps_[i];
  const auto& items = step.projection->items.items;
  EvalContext row_context = EvalContext::layered_over(*step.context);
  row_context.view_record(row);
  std::vector<Value> values;
  values.reserve(items.size());
  for (const ProjectionItem& item : items) {
    auto v = evaluate(runner_.evaluator, item.expression, row_context);
    if (!v.ok()) return v.take_error();
    values.push_back(std::move(*v));
  }
  Record out = std::move(row);
  for (size_t k = 0; k < values.size(); ++k) record_insert(out, step.names[k], std::move(values[k]));
  return out;
}

bool ClausePipeline::project_row(size_t i, Record& row) {
  Step& step = steps_[i];
  if (step.end && step.seen >= *step.end) {
    step.done = true;
    return false;
  }
  // `*` over a row without hidden columns, when no WHERE reads the input after:
  // the row itself takes the items, bound one by one as the projection binds
  // them, so a row that clause after clause extends is never copied.
  const RowLayout* layout = row.layout();
  const bool extends = step.projection->items.kind != ProjectionItems::Kind::Explicit &&
                       (i + 1 == steps_.size() || steps_[i + 1].mode != Mode::WithWhere) &&
                       (layout == nullptr || (layout->columns_follow_names() && layout->hidden_names() == 0));
  // The rows SKIP passes over are projected too: their errors count.
  auto projected = extends ? extend_row(i, row)
                           : project_single_row(*step.projection, step.names, runner_.evaluator, *step.context,
                                                row, step.shape);
  if (!projected.ok()) {
    fail_at(i, std::move(projected.error()));
    return true;
  }
  // Under DISTINCT a row equal to an earlier one is no row at all.
  if (step.distinct && !step.distinct->insert(*projected).second) return true;
  const size_t index = step.seen++;
  bool go_on = true;
  if (index >= step.skip) {
    step.input = &row;
    go_on = push(i + 1, std::move(*projected));
    steps_[i].input = nullptr;
  }
  if (!go_on || (steps_[i].end && steps_[i].seen >= *steps_[i].end)) {
    steps_[i].done = true;
    return false;
  }
  return true;
}

bool ClausePipeline::filter_row(size_t i, Record row) {
  const Step& step = steps_[i];
  const Record& input = *steps_[i - 1].input;
  auto keep = keep_with_row(runner_.evaluator, *step.where, *step.context, row_for_where(input, *step.where), row);
  if (!keep.ok()) {
    fail_at(i, std::move(keep.error()));
    return true;
  }
  if (!*keep) return true;
  return push(i + 1, std::move(row));
}

void ClausePipeline::finish_gathered(size_t i) {
  Step& step = steps_[i];
  RecordSet rows = std::move(step.gathered);
  const Clause& clause = *step.clause;
  const ExpressionEvaluator& e = runner_.evaluator;
  ExecResult<RecordSet> out = RecordSet{};
  if (is_updating_clause(clause.kind)) {
    if (runner_.executor == nullptr) {
      fail_at(i, read_only_refusal());
      return;
    }
    const bool rows_read_after = i + 1 < steps_.size() || keep_result_;
    auto status = run_updating_clause(*runner_.executor, clause, *step.context, rows, stats_, rows_read_after);
    if (!status.ok()) {
      fail_at(i, std::move(status.error()));
      return;
    }
    out = std::move(rows);
  } else {
    switch (clause.kind) {
      case Clause::Kind::With: out = execute_with_clause(e, clause.with(), *step.context, std::move(rows)); break;
      case Clause::Kind::Return: out = execute_projection(*step.projection, e, *step.context, std::move(rows)); break;
      case Clause::Kind::Call: out = execute_call(runner_, clause.call(), *step.context, std::move(rows)); break;
      default: out = fail(ExecutionError::internal("unexpected clause"));
    }
  }
  if (!out.ok()) {
    fail_at(i, std::move(out.error()));
    return;
  }
  for (Record& row : *out)
    if (!push(i + 1, std::move(row))) break;
}

ExecResult<QueryResult> ClausePipeline::run() {
  push(0, Record{});
  return finish(0);
}

bool ClausePipeline::pass_from(size_t with, Record row) {
  Step& step = steps_[clause_steps_[with]];
  // The WHERE judges each projected row, whichever way the WITH's step was planned.
  const auto& where = step.clause->with().where_clause;
  if (step.where_after == nullptr && where) step.where_after = &*where;
  return pass_projected(clause_steps_[with], std::move(row));
}

ExecResult<QueryResult> ClausePipeline::finish_from(size_t with) { return finish(clause_steps_[with + 1]); }

bool ClausePipeline::pass_into(size_t clause, Record row) { return push(clause_steps_[clause], std::move(row)); }

ExecResult<QueryResult> ClausePipeline::finish_into(size_t clause) { return finish(clause_steps_[clause]); }

ExecResult<RecordSet> ClausePipeline::finish_stopped(size_t from) {
  finish_steps(clause_steps_[from], stop_at_);
  stop_at_ = static_cast<size_t>(-1);
  if (error_) return fail(std::move(*error_));
  return std::move(stopped_);
}

ExecResult<QueryResult> ClausePipeline::finish(size_t first) {
  finish_steps(first, steps_.size());
  if (error_) return fail(std::move(*error_));

  stats_.derive_counters();
  QueryResult result;
  if (return_ != nullptr && return_->items.kind == ProjectionItems::Kind::Explicit) {
    result.columns = projection_column_names(return_->items.items);
  } else if (keep_result_ && !result_rows_.empty()) {
    result.columns = result_rows_.front().columns();
  }
  result.records = std::move(result_rows_);
  result.stats = std::move(stats_);
  return result;
}

void ClausePipeline::finish_steps(size_t first, size_t last) {
  for (size_t i = first; i < last && i < failed_at_; ++i) {
    if (steps_[i].mode == Mode::Gather && !steps_[i].done) finish_gathered(i);
    if (steps_[i].queues && !steps_[i].done) drain_queue(i);
    if (steps_[i].mode == Mode::Aggregate) {
      auto row = steps_[i].aggregates->finish();
      if (!row.ok()) {
        fail_at(i, std::move(row.error()));
        break;
      }
      pass_projected(i, std::move(*row));
    }
    if (steps_[i].mode == Mode::Group || steps_[i].mode == Mode::Sort) {
      auto rows = steps_[i].mode == Mode::Group ? steps_[i].groups->finish() : steps_[i].sort->finish();
      if (!rows.ok()) {
        fail_at(i, std::move(rows.error()));
        break;
      }
      for (Record& row : *rows)
        if (!pass_projected(i, std::move(row))) break;
    }
  }
}

}  // namespace kyv
