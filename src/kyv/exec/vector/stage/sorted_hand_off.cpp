/*
 * Holds back the rows of a sorted WITH until all are in, then writes them in order into the next
 * stage's input batches. take computes each selected row into one column per item, with its ORDER
 * BY keys in keys_; finish sorts row positions, not rows, and write_row fetches each row by its
 * position. So a row has the same position in keys_ and in each column that is filled at all. Only
 * finish writes to next_, so a NeedsRows from take leaves the stage's input untouched.
 */
#include "kyv/exec/vector/stage/sorted_hand_off.h"

#include <utility>
#include <vector>

#include "kyv/exec/projection/ordering.h"
#include "kyv/exec/projection/projection_steps.h"
#include "kyv/exec/vector/expression/compiled_value.h"
#include "kyv/exec/vector/output/entity_groups.h"
#include "kyv/exec/vector/output/row_outputs.h"
#include "kyv/exec/vector/stage/with_stage.h"

namespace kyv::vec {

namespace {

class SortedHandOff final : public BatchOutput {
 public:
  SortedHandOff(const BatchPlan& plan, const GraphBackend& store, StageInput& next)
      : plan_(plan), stage_(*plan.stage), store_(store), next_(next), columns_(plan.items.size()) {
    keys_row_.resize(plan.order.size());
  }

  Take take(const Batch& batch, const Selection& selection) override {
    if (batch.weights) return Take::NeedsRows;  // rows that stand for several matches are never passed on
    // The properties the items and keys read, read for the whole selection first.
    ColumnsRead columns(batch, selection);
    for (const OutputItem& item : plan_.items)
      if (item.kind == OutputItem::Kind::Value) columns.add(item.value.get());
    for (const OrderKey& key : plan_.order)
      if (key.item < 0) columns.add(key.value.get());
    for (uint16_t row : selection)
      if (!keep_row(batch, row)) return Take::NeedsRows;
    return Take::More;
  }

  std::optional<RecordSet> finish() override {
    // Positions in output order, with SKIP already taken off: three rows with ascending keys 3, 1,
    // 2 under SKIP 1 give 2, 0, so the third row taken is written first.
    const std::vector<size_t> order = paged_positions(*plan_.projection, keys_, rows_, plan_.bounds);
    for (size_t at : order) {
      Batch* input = next_.input();
      if (input == nullptr) break;
      if (input->full()) {
        // Room is made only when another row is waiting, so the last batch, full or not, is still
        // in next_ when the loop ends. The input is then asked for again, not assumed to be the
        // same batch.
        if (!next_.make_room()) break;
        input = next_.input();
        if (input == nullptr) break;
      }
      write_row(at, *input, input->size);
      ++input->size;
    }
    return RecordSet();
  }

 private:
  // One item's rows: ids (and the stored maps the stage reads) for an entity
  // slot, values for a value slot the stage reads.
  struct ItemColumn {
    std::vector<uint64_t> ids;
    std::vector<PropertiesRef> maps;
    std::vector<Value> values;
  };

  // Computes row `row` of `batch` into the columns and its keys; false when an
  // item or key fails.
  bool keep_row(const Batch& batch, size_t row) {
    for (size_t i = 0; i < plan_.items.size(); ++i) {
      const OutputItem& item = plan_.items[i];
      const int slot = stage_.slots[i];
      ItemColumn& column = columns_[i];
      if (is_value_slot(slot)) {
        auto v = item_value(store_, batch, item, row);
        if (!v) return false;
        // The test gives the same answer for every row, so a column holds a value for each kept
        // row or none at all, which keeps positions in line. A sort key is kept even when the
        // stage does not read it.
        if (stage_.value_slots[static_cast<size_t>(slot - kValueSlot)] || keyed(i)) column.values.push_back(std::move(*v));
        continue;
      }
      const auto e = static_cast<size_t>(slot);
      const auto from = static_cast<size_t>(item.element);
      const uint64_t id = batch.ids[from][row];
      // A null in a slot the stage does not plan as nullable cannot be handed on.
      if (id == kNoEntity && !stage_.null_slots[e]) return false;
      column.ids.push_back(id);
      if (!stage_.entity_slots[e] || !stage_.map_slots[e]) continue;
      if (id == kNoEntity) {
        column.maps.push_back(no_properties());
      } else if (batch.maps_left[from]) {
        // An element whose record its scan may not have read.
        const std::optional<PropertiesRef> stored = stored_properties(store_, item.relationship, id);
        if (!stored) return false;
        column.maps.push_back(*stored);
      } else {
        column.maps.push_back(batch.properties[from][row]);
      }
    }
    for (size_t k = 0; k < plan_.order.size(); ++k) {
      const OrderKey& key = plan_.order[k];
      if (key.item >= 0) {
        const auto i = static_cast<size_t>(key.item);
        const ItemColumn& column = columns_[i];
        if (is_value_slot(stage_.slots[i])) {
          // The item loop has just pushed this row's value, since keyed(i) holds for this item, so
          // the last entry is the right one.
          keys_row_[k] = column.values.back();
        } else {
          // A node or relationship orders by its id; a missing one as null.
          const uint64_t id = column.ids.back();
          keys_row_[k] = id == kNoEntity ? Value::null() : Value::integer(static_cast<int64_t>(id));
        }
        continue;
      }
      Value computed;
      auto v = key.value->read(batch, row, computed);
      if (!v) return false;
      // A value computed into the local may be moved out; one that lives elsewhere must be left
      // intact.
      keys_row_[k] = v->computed == &computed ? std::move(computed) : value_of(*v);
    }
    keys_.push_row(keys_row_);
    // The next row sets its keys by index, so the buffer needs its full length again, whatever
    // push_row left in it.
    keys_row_.resize(plan_.order.size());
    ++rows_;
    return true;
  }

  // Whether an ORDER BY key is item `i`.
  bool keyed(size_t i) const {
    for (const OrderKey& key : plan_.order)
      if (key.item == static_cast<int>(i)) return true;
    return false;
  }

  // Writes kept row `at` into row `to` of `input`.
  void write_row(size_t at, Batch& input, size_t to) {
    for (size_t i = 0; i < plan_.items.size(); ++i) {
      const int slot = stage_.slots[i];
      ItemColumn& column = columns_[i];
      if (is_value_slot(slot)) {
        const auto s = static_cast<size_t>(slot - kValueSlot);
        // The move empties the kept value, so a position can be written only once. A column kept
        // just as a sort key is passed over.
        if (stage_.value_slots[s]) input.values[s][to] = std::move(column.values[at]);
        continue;
      }
      const auto e = static_cast<size_t>(slot);
      if (!stage_.entity_slots[e]) continue;
      input.properties[e][to] = stage_.map_slots[e] ? column.maps[at] : no_properties();
      input.ids[e][to] = column.ids[at];
    }
  }

  const BatchPlan& plan_;
  const WithStage& stage_;
  const GraphBackend& store_;
  StageInput& next_;
  std::vector<ItemColumn> columns_;
  SortKeys keys_;
  std::vector<Value> keys_row_;
  size_t rows_ = 0;
};

}  // namespace

bool hands_on_sorted(const BatchPlan& plan) {
  if (plan.stage == nullptr || plan.output != BatchPlan::Output::Rows) return false;
  if (!plan.projection->order_by || plan.projection->distinct || plan.bounds.limit) return false;
  if (plan.order.size() != plan.projection->order_by->size()) return false;
  for (const OutputItem& item : plan.items) {
    const bool entity = item.kind == OutputItem::Kind::Entity;
    if (!entity && item.kind != OutputItem::Kind::Value) return false;
    // keep_row indexes the batch's ids by element, so a negative one has to be refused here.
    if (entity && item.element < 0) return false;
  }
  return true;
}

std::unique_ptr<BatchOutput> make_sorted_hand_off(const BatchPlan& plan, const GraphBackend& store, StageInput& next) {
  return std::make_unique<SortedHandOff>(plan, store, next);
}

}  // namespace kyv::vec
