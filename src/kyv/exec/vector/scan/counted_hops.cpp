#include "kyv/exec/vector/scan/counted_hops.h"

#include "kyv/exec/vector/scan/variable_hops.h"

namespace kyv::vec {

bool counts_last_hop(const BatchPlan& plan) {
  if (plan.output == BatchPlan::Output::Rows || plan.chain == nullptr || plan.optional || plan.parts) return false;
  const PatternChain& chain = *plan.chain;
  if (chain.chain.empty() || has_variable_hop(chain)) return false;
  // Every item is a key or the row count: nothing is fed a value of a row.
  for (const OutputItem& item : plan.items)
    if (item.kind != OutputItem::Kind::Count && item.kind != OutputItem::Kind::Value &&
        item.kind != OutputItem::Kind::Entity)
      return false;
  const size_t last = chain.chain.size() - 1;
  return !plan.uses[2 * last + 1] && !plan.uses[2 * last + 2];
}

void add_weights(Batch& batch) { batch.weights.reset(new uint32_t[batch.capacity]); }

}  // namespace kyv::vec
