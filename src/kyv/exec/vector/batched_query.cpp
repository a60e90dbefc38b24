#include "kyv/exec/vector/batched_query.h"

#include "kyv/exec/clause_pipeline.h"
#include "kyv/exec/vector/batch_outputs.h"
#include "kyv/exec/vector/batch_plan.h"
#include "kyv/exec/vector/chain_scan.h"
#include "kyv/exec/vector/kept_plans.h"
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
    auto fresh = plan_batched(clauses, evaluator, base);
    if (!fresh) return nullptr;
    const bool keepable = fresh->keepable;
    kept.keep(std::make_unique<BatchPlan>(std::move(*fresh)), keepable);
  }
  return kept.get();
}

// Hands every match of the plan's scans through its WHERE into `output`; false
// when the row pipeline must answer.
// The stored maps a batch points to lie scattered over the store. They are
// fetched for all its rows in two tight loops (the records, then the maps'
// blocks) before the filter and the outputs read them row by row, so that their
// cache misses overlap instead of coming one row at a time.
void fetch_properties(const Batch& batch, const std::array<bool, kMaxElements>& uses) {
  for (size_t e = 0; e < kMaxElements; ++e) {
    if (!uses[e]) continue;
    const PropertyMap* const* maps = batch.properties[e].get();
    for (size_t row = 0; row < batch.size; ++row) __builtin_prefetch(maps[row]);
  }
  size_t entries = 0;
  for (size_t e = 0; e < kMaxElements; ++e) {
    if (!uses[e]) continue;
    const PropertyMap* const* maps = batch.properties[e].get();
    for (size_t row = 0; row < batch.size; ++row)
      if (maps[row] != nullptr) entries += maps[row]->size();
  }
  asm volatile("" : : "r"(entries));  // the loads are the point, not their sum
}

// `early`: the output may soon want no more rows (see ChainScan::hand_on_early).
bool feed_output(const BatchPlan& plan, const ExpressionEvaluator& evaluator, const EvalContext& base,
                 BatchOutput& output, bool early) {
  Batch batch;
  batch.reserve(plan.uses);
  Selection selection;
  bool needs_rows = false;
  auto sink = [&](Batch& full) {
    fetch_properties(full, plan.uses);
    select_all(full, selection);
    if (plan.filter && !plan.filter->filter(full, selection)) {
      needs_rows = true;
      return false;
    }
    const Take taken = output.take(full, selection);
    needs_rows = taken == Take::NeedsRows;
    return taken == Take::More;
  };
  // The chain once, or once for each element of the UNWIND's list with the
  // element bound, as the row pipeline matches it.
  auto scan = [&](const EvalContext& context) {
    ChainScan chain(*plan.chain, evaluator, context, plan.uses, batch);
    if (early) chain.hand_on_early();
    return chain.run(sink);
  };
  ScanEnd end = ScanEnd::Completed;
  if (plan.unwind == nullptr) {
    end = scan(base);
  } else {
    auto list = evaluate(evaluator, plan.unwind->expression, base);
    if (!list.ok() || !(list->is_null() || list->is(Value::Kind::List))) return false;
    EvalContext element = EvalContext::layered_over(base);
    for (size_t i = 0; !list->is_null() && i < list->as_list().size() && end == ScanEnd::Completed; ++i) {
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
  const size_t at = !clauses.empty() && clauses[0].kind == Clause::Kind::Unwind ? 2 : 1;
  return at < clauses.size() && clauses[at].kind == Clause::Kind::With;
}

// True when the rows of `plan` leave as they are made and what takes them may
// stop early: a LIMIT, or the rest of a part after its WITH.
bool streams(const BatchPlan& plan) {
  if (plan.output != BatchPlan::Output::Rows || plan.projection->distinct || plan.projection->order_by) return false;
  return plan.with != nullptr || page_end(plan.bounds).has_value();
}

}  // namespace

std::optional<QueryResult> run_batched(const ExpressionEvaluator& evaluator, const std::vector<Clause>& clauses,
                                       const EvalContext& base) {
  if (projects_with(clauses)) return std::nullopt;
  KeptPlan kept(&clauses);
  BatchPlan* plan = plan_of_run(kept, evaluator, clauses, base);
  if (plan == nullptr) return std::nullopt;
  auto output = make_batch_output(*plan, evaluator, base);
  if (!feed_output(*plan, evaluator, base, *output, streams(*plan))) return std::nullopt;
  auto rows = output->finish();
  if (!rows) return std::nullopt;
  QueryResult result;
  result.columns = plan->names;
  result.records = std::move(*rows);
  result.stats.derive_counters();
  return result;
}

std::optional<ExecResult<QueryResult>> run_batched_prefix(const ClauseRunner& runner,
                                                          const std::vector<Clause>& clauses,
                                                          const EvalContext& base) {
  if (!projects_with(clauses)) return std::nullopt;
  KeptPlan kept(&clauses);
  BatchPlan* plan = plan_of_run(kept, runner.evaluator, clauses, base);
  if (plan == nullptr) return std::nullopt;
  const size_t with = plan->next_clause - 1;
  ClausePipeline rest(runner, clauses, base);
  // Rows that need not be gathered enter the rest as they are made.
  auto to_rest = [&](Record row) { return rest.pass_from(with, std::move(row)); };
  const RowSink pass(to_rest);
  auto output = make_batch_output(*plan, runner.evaluator, base, &pass);
  if (!feed_output(*plan, runner.evaluator, base, *output, streams(*plan))) return std::nullopt;
  auto rows = output->finish();
  if (!rows) return std::nullopt;
  for (Record& row : *rows)
    if (!rest.pass_from(with, std::move(row))) break;
  return rest.finish_from(with);
}

}  // namespace kyv::vec
