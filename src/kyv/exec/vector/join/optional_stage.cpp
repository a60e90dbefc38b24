/*
 * Settles, start by start, which rows of an optional chain survive its WHERE, and adds a null row
 * for a start left with none. For each start the order is begin_start, the scan with take as its
 * sink, then end_start. Rows of several starts may share the batch, so judged_up_to_ marks where
 * the unjudged ones begin.
 */
#include "kyv/exec/vector/join/optional_stage.h"

#include <memory>

#include "kyv/exec/projection/aggregate_state.h"

namespace kyv::vec {

bool OptionalRows::judge() {
  const size_t end = batch_.size;
  if (judged_up_to_ >= end) return true;
  judging_.clear();
  for (size_t row = judged_up_to_; row < end; ++row) judging_.push_back(static_cast<uint16_t>(row));
  judged_up_to_ = end;
  if (!null_row_ && filter_ != nullptr && !filter_->filter(batch_, judging_)) {
    needs_rows_ = true;
    return false;
  }
  // Stays true when take empties the batch, so a start whose kept rows already left gets no null
  // row.
  kept_ = kept_ || !judging_.empty();
  kept_rows_.insert(kept_rows_.end(), judging_.begin(), judging_.end());
  return true;
}

bool OptionalRows::take(Batch& full) {
  if (!judge()) return false;
  const Take taken = kept_rows_.empty() ? Take::More : output_.take(full, kept_rows_);
  // The scan empties the batch once this returns.
  kept_rows_.clear();
  judged_up_to_ = 0;
  needs_rows_ = needs_rows_ || taken == Take::NeedsRows;
  return taken == Take::More;
}

ScanEnd OptionalRows::end_start(ChainScan& scan, uint64_t start_id, PropertiesRef start_properties) {
  return end_start([&](ChainScan::BatchSink sink) { return scan.emit_unmatched(start_id, start_properties, sink); });
}

ScanEnd OptionalRows::end_start(FunctionRef<ScanEnd(ChainScan::BatchSink)> emit_null) {
  if (!judge()) return ScanEnd::NeedsRows;
  if (kept_) return ScanEnd::Completed;
  null_row_ = true;
  auto sink = [&](Batch& full) { return take(full); };
  ScanEnd end = emit_null(sink);
  // The null row may still sit in the batch; judged later, with null_row_ off, it would meet the
  // filter.
  if (end == ScanEnd::Completed) judge();
  null_row_ = false;
  return needs_rows_ ? ScanEnd::NeedsRows : end;
}

bool may_be_null(const BatchPlan& plan, int element) {
  if (element >= 0 && static_cast<size_t>(element) < kMaxElements && plan.nullable[static_cast<size_t>(element)])
    return true;
  // A pattern of parts marks its own elements in plan.nullable.
  if (!plan.optional || element < 0 || plan.chain == nullptr) return false;
  // Elements alternate node and relationship: two hops give 0 to 4, and 0, the start, counts only
  // without an earlier MATCH.
  const auto last = static_cast<int>(2 * plan.chain->chain.size());
  return element <= last && (element > 0 || plan.first_match == nullptr);
}

std::optional<OutputItem> count_present(int element, bool distinct) {
  auto start = new_aggregate("count", distinct, {});
  if (!start.ok()) return std::nullopt;
  OutputItem item;
  item.kind = OutputItem::Kind::Aggregate;
  item.value = std::make_unique<CompiledValue>();
  item.value->kind = CompiledValue::Kind::Id;
  item.value->element = element;
  item.element = element;
  item.start = std::move(*start);
  return item;
}

}  // namespace kyv::vec
