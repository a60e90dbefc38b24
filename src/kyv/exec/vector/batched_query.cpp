#include "kyv/exec/vector/batched_query.h"

#include <memory>
#include <optional>

#include "kyv/exec/rows/clause_pipeline.h"
#include "kyv/exec/rows/clause_steps.h"
#include "kyv/exec/vector/after_writes.h"
#include "kyv/exec/vector/core/column_reads.h"
#include "kyv/exec/vector/join/optional_stage.h"
#include "kyv/exec/vector/join/parts_scan.h"
#include "kyv/exec/vector/output/batch_outputs.h"
#include "kyv/exec/vector/output/few_group_output.h"
#include "kyv/exec/vector/output/one_row_output.h"
#include "kyv/exec/vector/output/cell_rows.h"
#include "kyv/exec/vector/plan/batch_plan.h"
#include "kyv/exec/vector/plan/kept_plans.h"
#include "kyv/exec/vector/scan/chain_scan.h"
#include "kyv/exec/vector/scan/counted_hops.h"
#include "kyv/exec/vector/scan/end_marks.h"
#include "kyv/exec/vector/scan/listed_starts.h"
#include "kyv/exec/vector/scan/reaching_starts.h"
#include "kyv/exec/vector/scan/variable_hops.h"
#include "kyv/exec/vector/shortest_paths.h"
#include "kyv/exec/vector/stage/optional_chains.h"
#include "kyv/exec/vector/stage/unwound_lookups.h"
#include "kyv/exec/vector/stage/value_source.h"
#include "kyv/exec/vector/stage/with_stage.h"
#include "kyv/value/property_map.h"

namespace kyv::vec {

namespace {

// The part's kept plan when it still serves this run, else a new one; nullptr
// when the batched path does not answer the part.
BatchPlan* plan_of_run(KeptPlan& kept, const ExpressionEvaluator& evaluator, const std::vector<Clause>& clauses,
                       const EvalContext& base) {
  // A part run within a row (an EXISTS subquery) sees the row's names: never
  // batched, and turned away before any plan is looked for.
  if (base.parent() != nullptr || !base.binds_nothing()) return nullptr;
  if (kept.get() == nullptr || !rebind_plan(*kept.get(), evaluator, base)) {
    auto fresh = staged_optionals(clauses) ? plan_staged_optionals(clauses, evaluator, base)
                                           : plan_batched(clauses, evaluator, base);
    if (!fresh) return nullptr;
    const bool keepable = fresh->keepable;
    kept.keep(std::make_unique<BatchPlan>(std::move(*fresh)), keepable);
  }
  if (looked_up_later_is_selective(*kept.get(), evaluator, base)) return nullptr;
  return kept.get();
}

// Marks the elements of one chain's batch whose properties the run reads by
// column, and those whose maps the scan may then leave unwritten.
void read_by_column(const BatchPlan& plan, Batch& batch, ColumnReads& reads) {
  if (plan.chain == nullptr || plan.first_match || plan.parts || plan.stage) return;
  // A start looked up by a property value or pinned by the WHERE leads to few rows,
  // for which making the readers costs more than reading the maps the walk hands on;
  // but not past a variable-length hop, whose ends may be the whole graph.
  if ((plan.anchor || plan.chain->start.properties) && !has_variable_hop(*plan.chain)) return;
  bool any = false;
  for (size_t e = 0; e <= 2 * plan.chain->chain.size() && e < kMaxElements; ++e) {
    if (!plan.uses[e] || !reads.by_column(e % 2 == 1) || (e == 0 && !reads.starts_by_column())) continue;
    batch.by_column[e] = any = true;
    batch.maps_left[e] = plan.column_only[e];
  }
  if (any) batch.reads = &reads;
}

// Hands every match of the plan's scans through its WHERE into `output`; false
// when the row pipeline must answer.
// `early`: the output may soon want no more rows (see ChainScan::hand_on_early).
// `reads`: the run's readers by column, which outlive the output's rows.
bool feed_output(const BatchPlan& plan, const ExpressionEvaluator& evaluator, const EvalContext& base,
                 BatchOutput& output, bool early, ColumnReads& reads) {
  if (plan.value_source) return feed_value_source(plan, evaluator, base, output);
  Batch batch;
  if (plan.unwind_slot < 0 && plan.hop_lists == std::array<bool, kMaxElements>{}) {
    batch.reserve(plan.uses);
  } else {
    std::array<bool, kMaxElements> value_slots = plan.hop_lists;
    if (plan.unwind_slot >= 0) value_slots[static_cast<size_t>(plan.unwind_slot)] = true;
    batch.reserve(plan.uses, value_slots);
  }
  read_by_column(plan, batch, reads);
  const bool counted = counts_last_hop(plan);
  if (counted) add_weights(batch);
  // The selection's room comes from the plan and goes back to it.
  PlanSelection kept_selection(plan);
  Selection& selection = kept_selection.rows;
  bool needs_rows = false;
  // An optional chain's rows are judged start by start (vector/join/optional_stage).
  std::optional<OptionalRows> optional;
  if (plan.optional) optional.emplace(plan.filter.get(), batch, output, needs_rows);
  // The starts of all an UNWIND's elements scanned at once (BatchPlan::unwound_ids).
  const ListedStarts* unwound_starts = nullptr;
  // The starts of the scans are those the WHERE pins by id, on which it holds
  // (WhereAnchor::whole_where): it judges none of their rows.
  bool where_pinned = false;
  bool first_pinned = false;
  FreshColumns fresh;
  auto sink = [&](Batch& full) {
    if (optional) return optional->take(full);
    if (unwound_starts != nullptr && plan.unwind_slot >= 0) write_unwound_ids(full, plan.unwind_slot);
    select_all(full, selection);
    const bool filtered = plan.filter && !where_pinned;
    if (filtered && !plan.filter->filter(full, selection, &fresh)) {
      needs_rows = true;
      return false;
    }
    // The columns the WHERE read serve the output over the rows it kept.
    if (filtered) full.fresh = &fresh;
    const Take taken = output.take(full, selection);
    full.fresh = nullptr;
    needs_rows = taken == Take::NeedsRows;
    return taken == Take::More;
  };
  // After a first MATCH, each of its matches that its WHERE keeps is followed by
  // the second chain's matches from its node, the passed elements carried.
  const FirstMatch* stage = plan.first_match.get();
  // The second chain's scan and the first chain's batch, made only for a first
  // MATCH (an empty optional of a scan would still be cleared whole on every run).
  std::unique_ptr<ChainScan> second;
  std::unique_ptr<Batch> first_batch;
  Selection first_selection;
  auto first_sink = [&](Batch& full) {
    select_all(full, first_selection);
    if (stage->filter && !first_pinned && !stage->filter->filter(full, first_selection)) {
      needs_rows = true;
      return false;
    }
    const uint64_t* starts = full.ids[static_cast<size_t>(stage->from)].get();
    for (uint16_t row : first_selection) {
      for (const auto& [from, to] : stage->carried) {
        const auto e = static_cast<size_t>(from);
        second->carry(static_cast<size_t>(to), full.ids[e][row], full.properties[e][row]);
      }
      if (optional) optional->begin_start();
      ScanEnd end = second->run_from(starts[row], sink);
      if (optional && end == ScanEnd::Completed) {
        const auto from = static_cast<size_t>(stage->from);
        end = optional->end_start(*second, starts[row], full.properties[from][row]);
      }
      needs_rows = needs_rows || end == ScanEnd::NeedsRows;
      if (end != ScanEnd::Completed) return false;
    }
    return true;
  };
  // The chain once, or once for each element of the UNWIND's list with the
  // element bound, as the row pipeline matches it.
  const Value* unwound = nullptr;
  // The marks of the first-end walks, kept with the plan for its later runs.
  auto marks = [&]() -> EndMarks& {
    if (!plan.end_marks) plan.end_marks = std::make_shared<EndMarks>();
    return *plan.end_marks;
  };
  // The rooms of the chains' hops, kept with the plan for its later runs.
  auto room = [](std::shared_ptr<ScanRoom>& kept) {
    if (!kept) kept = std::make_shared<ScanRoom>();
    return kept.get();
  };
  auto scan = [&](const EvalContext& context) {
    if (stage != nullptr) {
      ChainScan chain(*stage->chain, evaluator, context, stage->uses, *first_batch, room(plan.first_scan_room));
      if (early) chain.hand_on_early();
      std::optional<ListedStarts> listed;
      if (stage->anchor) {
        if (auto key = anchor_lookup_key(*stage->anchor, evaluator, context)) chain.anchor_start(*key);
        if (auto keys = anchor_lookup_keys(*stage->anchor, evaluator, context))
          listed = listed_starts(evaluator.store, stage->chain->start, *keys);
        if (auto ids = anchor_ids(*stage->anchor, evaluator, context)) listed = listed_ids(evaluator.store, *ids);
        if (listed) chain.anchor_listed(*listed);
      }
      first_pinned = listed && stage->anchor->whole_where && !stage->anchor->through_first_hop;
      ScanEnd end = chain.run(first_sink);
      if (end == ScanEnd::Completed && first_batch->size > 0 && !first_sink(*first_batch))
        end = needs_rows ? ScanEnd::NeedsRows : ScanEnd::Stopped;
      first_batch->size = 0;
      return end;
    }
    if (plan.parts) {
      PartsScan parts(*plan.parts, evaluator, context, plan.uses, batch);
      if (early) parts.hand_on_early();
      if (plan.anchor) {
        if (auto key = anchor_lookup_key(*plan.anchor, evaluator, context)) parts.anchor_start(*key);
      }
      for (const auto& [k, anchor] : plan.part_anchors)
        if (auto key = anchor_lookup_key(anchor, evaluator, context)) parts.anchor_start(*key, k);
      for (const auto& [k, pin] : plan.part_row_pins)
        if (anchor_parameters_hold(pin.assumed, context))
          parts.pin_by_row(k, pin);
      if (plan.part_filters) parts.filter_parts(*plan.part_filters);
      return parts.run(sink);
    }
    ChainScan chain(*plan.chain, evaluator, context, plan.uses, batch, room(plan.scan_room));
    chain.share_start_numbers(plan.start_numbers);
    if (early) chain.hand_on_early();
    if (counted) chain.count_last_hop();
    if (plan.chain_path) chain.write_paths();
    if (plan.unwind_slot >= 0 && unwound != nullptr) chain.carry_value(static_cast<size_t>(plan.unwind_slot), *unwound);
    for (size_t k = 0; k < kMaxHops; ++k)
      if (plan.hop_lists[2 * k + 1]) chain.list_relationships(k);
    if (plan.first_ends >= 0) chain.first_ends_only(static_cast<size_t>(plan.first_ends), plan.first_ends_any_order, marks());
    std::optional<ListedStarts> listed;
    if (unwound_starts != nullptr) {
      chain.anchor_listed(*unwound_starts);
      where_pinned = plan.anchor->whole_where;
    } else if (plan.anchor) {
      if (auto key = anchor_lookup_key(*plan.anchor, evaluator, context)) chain.anchor_start(*key);
      if (auto keys = anchor_lookup_keys(*plan.anchor, evaluator, context))
        listed = listed_starts(evaluator.store, plan.chain->start, *keys);
      if (auto ids = anchor_ids(*plan.anchor, evaluator, context)) {
        listed = listed_ids(evaluator.store, *ids);
        // Scanned once (no UNWIND), the batch holds only this scan's rows.
        where_pinned = plan.unwind == nullptr && plan.anchor->whole_where && !plan.anchor->through_first_hop;
      }
      if (listed) chain.anchor_listed(*listed);
    } else if (plan.far_anchor) {
      if (auto ids = anchor_ids(*plan.far_anchor, evaluator, context))
        listed = starts_reaching(evaluator.store, *plan.chain, plan.far_position, std::move(*ids));
      if (listed) chain.anchor_listed(*listed);
    }
    if (plan.start_filter && !where_pinned && start_filter_applies(*plan.start_filter, context))
      chain.filter_starts(*plan.start_filter);
    std::optional<ReachingStarts> starts;
    if (!plan.anchor && !plan.chain->start.properties) starts = reaching_starts(*plan.chain, evaluator, context);
    if (starts) chain.restrict_starts(*starts);
    if (optional) optional->begin_start();
    ScanEnd end = chain.run(sink);
    if (optional && end == ScanEnd::Completed) end = optional->end_start(chain, kNoEntity, no_properties());
    return end;
  };
  if (stage != nullptr) {
    first_batch = std::make_unique<Batch>();
    first_batch->reserve(stage->uses);
    // The second chain sees the names the WITH passed on only: never the
    // UNWIND's variable.
    second = std::make_unique<ChainScan>(*plan.chain, evaluator, base, plan.uses, batch, room(plan.scan_room));
    if (plan.chain_path) second->write_paths();
    if (counted) second->count_last_hop();
    for (size_t k = 0; k < kMaxHops; ++k)
      if (plan.hop_lists[2 * k + 1]) second->list_relationships(k);
    if (plan.first_ends >= 0) second->first_ends_only(static_cast<size_t>(plan.first_ends), plan.first_ends_any_order, marks());
    if (early) second->hand_on_early();
  }
  ScanEnd end = ScanEnd::Completed;
  if (plan.unwind == nullptr) {
    end = scan(base);
  } else {
    auto list = evaluate(evaluator, plan.unwind->expression, base);
    if (!list.ok() || !(list->is_null() || list->is(Value::Kind::List))) return false;
    std::optional<ListedStarts> all_starts;
    if (plan.unwound_ids && !list->is_null()) all_starts = unwound_id_starts(*list);
    if (all_starts) {
      unwound_starts = &*all_starts;
      end = scan(base);
    }
    // A lone node looked up by the element: the elements' lookups a block at a time.
    const bool looked_up = !all_starts && !list->is_null() && unwound_lookups_apply(plan);
    if (looked_up) end = unwound_lookups(plan, evaluator, base, list->as_list(), batch, sink, early);
    EvalContext element = EvalContext::layered_over(base);
    for (size_t i = 0;
         !all_starts && !looked_up && !list->is_null() && i < list->as_list().size() && end == ScanEnd::Completed;
         ++i) {
      unwound = &list->as_list()[i];
      element.set(plan.unwind->variable, list->as_list()[i]);
      end = scan(element);
    }
  }
  if (end == ScanEnd::Completed && batch.size > 0) sink(batch);
  return !needs_rows && end != ScanEnd::NeedsRows;
}

// True when the clause after the part's MATCH (and its UNWIND) is a WITH: a
// prefix part, which run_batched leaves to run_batched_prefix without planning.
bool projects_with(const std::vector<Clause>& clauses) {
  if (auto with = value_source_projects_with(clauses)) return *with;
  // An OPTIONAL MATCH planned as a stage has a WITH put before it.
  if (staged_optionals(clauses)) return true;
  size_t at = !clauses.empty() && clauses[0].kind == Clause::Kind::Unwind ? 2 : 1;
  // A MATCH and the [OPTIONAL] MATCH after it are projected together.
  if (at < clauses.size() && (clauses[at].kind == Clause::Kind::OptionalMatch || clauses[at].kind == Clause::Kind::Match))
    ++at;
  return at < clauses.size() && clauses[at].kind == Clause::Kind::With;
}

// True when the part has a MATCH clause or begins with a value source
// (value_source.h), as every part the batched path answers does: any other (RETURN
// $x, UNWIND ... CREATE) is turned away before its plan is leased or looked for.
bool matches(const std::vector<Clause>& clauses) {
  for (const Clause& clause : clauses)
    if (clause.kind == Clause::Kind::Match || clause.kind == Clause::Kind::OptionalMatch) return true;
  return value_source_projects_with(clauses).has_value();
}

// projects_with(clauses), remembered with the part's kept plans.
bool kept_projects_with(KeptPlan& kept, const std::vector<Clause>& clauses) {
  return kept.projects_with([&] { return projects_with(clauses); });
}

// True when the rows of `plan` leave as they are made and what takes them may
// stop early: a LIMIT, or the rest of a part after its WITH.
bool streams(const BatchPlan& plan) {
  if (plan.output != BatchPlan::Output::Rows || plan.projection->order_by) return false;
  return plan.with != nullptr || row_paging(plan.bounds).end.has_value();
}

}  // namespace

namespace {

// The output of a run: one given or made for it, or the plan's kept output of
// few groups (held for the run by `few`) or of its one row (by `one`).
struct RunOutput {
  std::unique_ptr<BatchOutput> made;
  std::optional<FewGroupRun> few;
  std::optional<OneRowRun> one;
};

// Hands every match of the plan's scans into the run's output and gives it;
// nullptr when the row pipeline must answer. Without one given, the output is
// the kept output of the one row (one_row_output.h) or of few groups while it
// serves (few_group_output.h), else a
// new one (make_batch_output's, `pass` given to it); a run that outgrows the
// former is read again into the latter.
BatchOutput* feed_run_output(RunOutput& run, const BatchPlan& plan, const ExpressionEvaluator& evaluator,
                             const EvalContext& base, const RowSink* pass, bool early, ColumnReads& reads) {
  if (!run.made && plan.output == BatchPlan::Output::Counts) {
    BatchOutput* one = run.one.emplace(plan, evaluator, base).output();
    if (one != nullptr) return feed_output(plan, evaluator, base, *one, early, reads) ? one : nullptr;
  }
  if (!run.made) {
    BatchOutput* few = run.few.emplace(plan, evaluator, base).output();
    if (few != nullptr && feed_output(plan, evaluator, base, *few, early, reads)) return few;
    if (few != nullptr && !run.few->outgrown()) return nullptr;
    run.made = make_batch_output(plan, evaluator, base, pass);
  }
  return feed_output(plan, evaluator, base, *run.made, early, reads) ? run.made.get() : nullptr;
}

// Fills `result` with the result of a part that `plan` answers whole (its
// projection a RETURN), made in place; with `cells`, its plain rows made as
// cells (output/cell_rows.h). False when the row pipeline must answer.
bool answer_whole_into(QueryResult& result, const BatchPlan& plan, const ExpressionEvaluator& evaluator,
                       const EvalContext& base, bool cells = false) {
  if (cells && cell_rows_apply(plan)) {
    auto output = make_cell_row_output(plan, evaluator.store);
    ColumnReads reads(evaluator.store);
    if (!feed_output(plan, evaluator, base, *output, streams(plan), reads)) return false;
    result.columns = plan.result_names();
    result.cells = output->take_cells();
    result.stats.derive_counters();
    return true;
  }
  RunOutput run;
  ColumnReads reads(evaluator.store);
  BatchOutput* output = feed_run_output(run, plan, evaluator, base, nullptr, streams(plan), reads);
  if (output == nullptr) return false;
  auto rows = output->finish();
  if (!rows) return false;
  result.columns = plan.result_names();
  result.records = std::move(*rows);
  result.stats.derive_counters();
  return true;
}

// answer_whole_into's result.
std::optional<QueryResult> answer_whole(const BatchPlan& plan, const ExpressionEvaluator& evaluator,
                                        const EvalContext& base, bool cells = false) {
  std::optional<QueryResult> result(std::in_place);
  if (!answer_whole_into(*result, plan, evaluator, base, cells)) result.reset();
  return result;
}

// answer_whole_into's result as the part's: made in place, not moved on the way.
std::optional<ExecResult<QueryResult>> answered_whole(const BatchPlan& plan, const ExpressionEvaluator& evaluator,
                                                      const EvalContext& base, bool cells = false) {
  std::optional<ExecResult<QueryResult>> done(std::in_place, std::in_place);
  if (!answer_whole_into(**done, plan, evaluator, base, cells)) done.reset();
  return done;
}

}  // namespace

std::optional<QueryResult> run_plan(const BatchPlan& plan, const ExpressionEvaluator& evaluator,
                                    const EvalContext& base) {
  return answer_whole(plan, evaluator, base);
}

bool pass_plan_rows(const BatchPlan& plan, const ExpressionEvaluator& evaluator, const EvalContext& base,
                    FunctionRef<bool(Record)> pass) {
  bool more = true;
  auto passing = [&](Record row) { return more = pass(std::move(row)); };
  const RowSink sink(passing);
  RunOutput run;
  ColumnReads reads(evaluator.store);
  BatchOutput* output = feed_run_output(run, plan, evaluator, base, &sink, true, reads);
  if (output == nullptr) return false;
  // An output that keeps its rows (not one of plain rows) gives them at the end.
  auto rows = output->finish();
  if (!rows) return false;
  for (auto row = rows->begin(); more && row != rows->end(); ++row) more = pass(std::move(*row));
  return true;
}

bool feed_plan(const BatchPlan& plan, const ExpressionEvaluator& evaluator, const EvalContext& base,
               BatchOutput& output) {
  ColumnReads reads(evaluator.store);
  return feed_output(plan, evaluator, base, output, false, reads);
}

std::optional<QueryResult> run_batched(const ExpressionEvaluator& evaluator, const std::vector<Clause>& clauses,
                                       const EvalContext& base) {
  if (!matches(clauses)) return std::nullopt;
  // A part that writes is never answered whole (its reading clauses may be, by
  // run_batched_update): turned away before a plan is looked for on every run.
  for (const Clause& clause : clauses)
    if (is_updating_clause(clause.kind)) return std::nullopt;
  KeptPlan kept(&clauses);
  if (kept_projects_with(kept, clauses)) return std::nullopt;
  BatchPlan* plan = plan_of_run(kept, evaluator, clauses, base);
  if (plan == nullptr) return std::nullopt;
  return answer_whole(*plan, evaluator, base, cell_rows_wanted(&clauses));
}

namespace {

// run_batched_prefix past its first tests, the part's plan leased by `kept`.
std::optional<ExecResult<QueryResult>> answer_prefix(KeptPlan& kept, const ClauseRunner& runner,
                                                     const std::vector<Clause>& clauses, const EvalContext& base) {
  BatchPlan* plan = plan_of_run(kept, runner.evaluator, clauses, base);
  if (plan == nullptr) return std::nullopt;
  // Two MATCH clauses joined by a WITH that passes variables on, then a RETURN:
  // answered whole.
  if (plan->with == nullptr) return answered_whole(*plan, runner.evaluator, base, cell_rows_wanted(&clauses));
  const size_t with = plan->next_clause - 1;
  // The row pipeline of the clauses after the WITH, made only when rows go to it:
  // stages that answer the rest of the part whole need none.
  std::optional<ClausePipeline> rest;
  if (!plan->stage || stages_pass_rows_on(*plan))
    rest.emplace(runner, plan->own_clauses ? *plan->own_clauses : clauses, base);
  // The clauses after the WITH run batched where they can (with_stage.h).
  std::optional<StageChain> stages;
  if (plan->stage)
    stages.emplace(*plan, runner.evaluator, base, rest ? &*rest : nullptr, nullptr, cell_rows_wanted(&clauses));
  // The clauses after writes in the rest may be answered batched again
  // (after_writes.h); the stages hand their rows to the rest at clauses of
  // their own, so not after them.
  // Their first clause, 0 for none (a write is never a part's first clause).
  size_t reads_after_writes = 0;
  if (!stages && !plan->own_clauses) reads_after_writes = after_writes_at(runner, clauses, base).value_or(0);
  if (reads_after_writes <= with + 1) reads_after_writes = 0;
  if (reads_after_writes != 0) rest->stop_before(reads_after_writes);
  // Rows that need not be gathered enter the rest as they are made.
  auto to_rest = [&](Record row) {
    return stages ? stages->push(std::move(row)) : rest->pass_from(with, std::move(row));
  };
  const RowSink pass(to_rest);
  RunOutput run;
  if (stages) run.made = stages->batch_output(*plan, runner.evaluator.store);
  ColumnReads reads(runner.evaluator.store);
  BatchOutput* output = feed_run_output(run, *plan, runner.evaluator, base, &pass, streams(*plan), reads);
  if (output == nullptr) return std::nullopt;
  auto rows = output->finish();
  if (!rows) return std::nullopt;
  for (Record& row : *rows)
    if (!to_rest(std::move(row))) break;
  if (stages) return stages->finish();
  if (reads_after_writes != 0) return finish_after_writes(runner, clauses, base, *rest, with + 1, reads_after_writes);
  return rest->finish_from(with);
}

}  // namespace

std::optional<ExecResult<QueryResult>> run_batched_prefix(const ClauseRunner& runner,
                                                          const std::vector<Clause>& clauses,
                                                          const EvalContext& base) {
  if (auto shortest = run_batched_shortest_paths(runner, clauses, base)) return shortest;
  // A part without a MATCH is decided at once; one with a MATCH leases its plans first.
  const bool has_match = matches(clauses);
  if (!has_match && !projects_with(clauses)) return std::nullopt;
  KeptPlan kept(&clauses);
  if (has_match && !kept_projects_with(kept, clauses)) return std::nullopt;
  return answer_prefix(kept, runner, clauses, base);
}

std::optional<ExecResult<QueryResult>> run_batched_reads(const ClauseRunner& runner,
                                                         const std::vector<Clause>& clauses,
                                                         const EvalContext& base) {
  // A part without a MATCH holds no shortest path and is not answered whole.
  if (!matches(clauses)) {
    if (!projects_with(clauses)) return std::nullopt;
    KeptPlan kept(&clauses);
    return answer_prefix(kept, runner, clauses, base);
  }
  std::optional<KeptPlan> kept(std::in_place, &clauses);
  const bool prefix = kept_projects_with(*kept, clauses);
  if (!prefix) {
    if (BatchPlan* plan = plan_of_run(*kept, runner.evaluator, clauses, base))
      if (auto whole = answered_whole(*plan, runner.evaluator, base, cell_rows_wanted(&clauses))) return whole;
  }
  // The shortest-path search leases plans of its own: the part's is let go meanwhile.
  if (kept->shortest_paths([&] { return shortest_paths_form(clauses); })) {
    kept.reset();
    if (auto shortest = run_batched_shortest_paths(runner, clauses, base)) return shortest;
    if (!prefix) return std::nullopt;
    kept.emplace(&clauses);
  }
  if (!prefix) return std::nullopt;
  return answer_prefix(*kept, runner, clauses, base);
}

}  // namespace kyv::vec
