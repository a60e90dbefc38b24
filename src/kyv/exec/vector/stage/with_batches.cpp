#include "kyv/exec/vector/stage/with_batches.h"

#include <array>
#include <vector>

#include "kyv/exec/projection/projection_steps.h"
#include "kyv/exec/vector/output/entity_groups.h"
#include "kyv/exec/vector/output/row_outputs.h"
#include "kyv/exec/vector/stage/with_stage.h"
#include "kyv/value/cache_prefetch.h"
#include "kyv/value/property_map.h"

namespace kyv::vec {

namespace {

class BatchHandOff final : public BatchOutput {
 public:
  BatchHandOff(const BatchPlan& plan, const GraphBackend& store, StageInput& next)
      : plan_(plan),
        stage_(*plan.stage),
        store_(store),
        next_(next),
        first_(row_paging(plan.bounds).first),
        end_(row_paging(plan.bounds).end) {
    // The input slots whose stored maps the stage reads first: those its WHERE
    // reads, and without a MATCH those its projection reads.
    std::array<bool, kMaxElements> read{};
    if (stage_.where) {
      stage_.where->for_each_value([&](CompiledValue& value) {
        if (value.kind == CompiledValue::Kind::Property && value.element >= 0 &&
            value.element < static_cast<int>(kMaxElements))
          read[static_cast<size_t>(value.element)] = true;
      });
    }
    if (stage_.plan.chain == nullptr)
      for (size_t e = 0; e < kMaxElements; ++e) read[e] = read[e] || stage_.plan.read_maps[e];
    for (size_t i = 0; i < plan.items.size(); ++i) {
      const int slot = stage_.slots[i];
      if (!is_value_slot(slot) && stage_.entity_slots[static_cast<size_t>(slot)] && read[static_cast<size_t>(slot)])
        fetched_.push_back(static_cast<size_t>(plan.items[i].element));
    }
  }

  Take take(const Batch& batch, const Selection& selection) override {
    if (batch.weights) return Take::NeedsRows;  // rows that stand for several matches are never passed on
    fetch_maps(batch, selection);
    for (uint16_t row : selection) {
      if (end_ && seen_ >= *end_) return Take::Enough;
      Batch* input = next_.input();
      if (input == nullptr) return Take::Enough;
      // A row SKIP passes over, or one that waits for the stage to run the full
      // batch before it, is computed first: its error counts whatever follows.
      if (seen_ < first_ || input->full()) {
        if (!computes(batch, row)) return Take::NeedsRows;
        if (seen_++ < first_) continue;
        if (!next_.make_room()) return Take::Enough;
      } else {
        ++seen_;
      }
      if (!write_row(batch, row, *input, input->size)) return Take::NeedsRows;
      ++input->size;
    }
    return end_ && seen_ >= *end_ ? Take::Enough : Take::More;
  }

  std::optional<RecordSet> finish() override { return RecordSet(); }

 private:
  // The stored maps the stage reads lie scattered over the store: they are
  // fetched for all the rows in two tight loops (the maps, then their blocks) so
  // that their cache misses overlap before the stage reads them row by row.
  // Properties kept in columns have no map (map() is null) and are left alone.
  void fetch_maps(const Batch& batch, const Selection& selection) const {
    for (size_t e : fetched_) {
      const PropertiesRef* refs = batch.properties[e].get();
      for (uint16_t row : selection) prefetch_for_read(refs[row].map());
    }
    size_t entries = 0;
    for (size_t e : fetched_) {
      const PropertiesRef* refs = batch.properties[e].get();
      for (uint16_t row : selection)
        if (const PropertyMap* map = refs[row].map()) entries += map->size();
    }
    asm volatile("" : : "r"(entries));  // the loads are the point, not their sum
  }

  // True when every item of the WITH computes on `row`.
  bool computes(const Batch& batch, size_t row) const {
    for (size_t i = 0; i < plan_.items.size(); ++i) {
      const OutputItem& item = plan_.items[i];
      if (item.kind == OutputItem::Kind::Entity) {
        const auto e = static_cast<size_t>(stage_.slots[i]);
        if (batch.ids[static_cast<size_t>(item.element)][row] == kNoEntity && !stage_.null_slots[e]) return false;
      } else if (!item_value(store_, batch, item, row)) {
        return false;
      }
    }
    return true;
  }

  // Writes the WITH's items on `row` of `batch` into row `at` of `input`; false
  // when one fails to compute.
  bool write_row(const Batch& batch, size_t row, Batch& input, size_t at) const {
    for (size_t i = 0; i < plan_.items.size(); ++i) {
      const OutputItem& item = plan_.items[i];
      const int slot = stage_.slots[i];
      if (is_value_slot(slot)) {
        // A value nothing reads, which a plain read of a slot or a constant
        // cannot fail to give, is not computed at all.
        if (!stage_.value_slots[static_cast<size_t>(slot - kValueSlot)] && item.kind == OutputItem::Kind::Value &&
            item.value && (item.value->kind == CompiledValue::Kind::Slot || item.value->kind == CompiledValue::Kind::Constant))
          continue;
        const auto s = static_cast<size_t>(slot - kValueSlot);
        if (item.kind == OutputItem::Kind::Value && stage_.value_slots[s]) {
          // Computed in the stage's own slot (a count, say, written there as
          // an integer): no Value made and moved a row.
          Value& into = input.values[s][at];
          const auto v = item.value->read(batch, row, into);
          if (!v) return false;
          if (v->computed != &into) into = value_of(*v);
          continue;
        }
        auto v = item_value(store_, batch, item, row);
        if (!v) return false;
        if (stage_.value_slots[s]) input.values[s][at] = std::move(*v);
        continue;
      }
      const auto e = static_cast<size_t>(slot);
      const auto from = static_cast<size_t>(item.element);
      const uint64_t id = batch.ids[from][row];
      if (id == kNoEntity && !stage_.null_slots[e]) return false;
      if (!stage_.entity_slots[e]) continue;
      if (!stage_.map_slots[e]) {
        // Its id alone is read: the MATCH that starts from it finds it (or not).
        input.properties[e][at] = no_properties();
      } else if (batch.maps_left[from]) {
        // An element whose record its scan may not have read.
        const std::optional<PropertiesRef> stored = stored_properties(store_, item.relationship, id);
        if (!stored) return false;
        input.properties[e][at] = *stored;
      } else {
        input.properties[e][at] = batch.properties[from][row];
      }
      input.ids[e][at] = id;
    }
    return true;
  }

  const BatchPlan& plan_;
  const WithStage& stage_;
  const GraphBackend& store_;
  StageInput& next_;
  // SKIP and LIMIT as rows pass (LIMIT 0 still computes every row, keeping none).
  size_t first_;
  std::optional<size_t> end_;
  size_t seen_ = 0;
  std::vector<size_t> fetched_;  // the elements of the plan's batch whose maps are fetched
};

}  // namespace

bool hands_on_batches(const BatchPlan& plan) {
  if (plan.stage == nullptr || plan.output != BatchPlan::Output::Rows) return false;
  if (plan.projection->order_by || plan.projection->distinct) return false;
  for (const OutputItem& item : plan.items) {
    const bool entity = item.kind == OutputItem::Kind::Entity;
    if (!entity && item.kind != OutputItem::Kind::Value && item.kind != OutputItem::Kind::Path) return false;
    if (entity && item.element < 0) return false;
  }
  return true;
}

std::unique_ptr<BatchOutput> make_batch_hand_off(const BatchPlan& plan, const GraphBackend& store, StageInput& next) {
  return std::make_unique<BatchHandOff>(plan, store, next);
}

}  // namespace kyv::vec
