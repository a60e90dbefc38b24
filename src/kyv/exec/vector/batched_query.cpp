#include "kyv/exec/vector/batched_query.h"

#include "kyv/exec/vector/batch_outputs.h"
#include "kyv/exec/vector/batch_plan.h"
#include "kyv/exec/vector/chain_scan.h"

namespace kyv::vec {

std::optional<QueryResult> run_batched(const ExpressionEvaluator& evaluator, const std::vector<Clause>& clauses,
                                       const EvalContext& base) {
  auto plan = plan_batched(clauses, evaluator, base);
  if (!plan) return std::nullopt;
  auto output = make_batch_output(*plan, evaluator, base);
  ChainScan scan(*plan->chain, evaluator, base, plan->uses);
  Selection selection;
  bool needs_rows = false;
  const ScanEnd end = scan.run([&](Batch& batch) {
    select_all(batch, selection);
    if (plan->filter && !plan->filter->filter(batch, selection)) {
      needs_rows = true;
      return false;
    }
    const Take taken = output->take(batch, selection);
    needs_rows = taken == Take::NeedsRows;
    return taken == Take::More;
  });
  if (needs_rows || end == ScanEnd::NeedsRows) return std::nullopt;
  auto rows = output->finish();
  if (!rows) return std::nullopt;
  QueryResult result;
  result.columns = plan->names;
  result.records = std::move(*rows);
  result.stats.derive_counters();
  return result;
}

}  // namespace kyv::vec
