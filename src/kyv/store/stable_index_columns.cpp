// StableIndexStore's readers by column: id -> slot -> the key's column.
#include <algorithm>

#include "kyv/store/column_value.h"
#include "kyv/store/stable_index_store.h"

namespace kyv {

namespace {

// A batch is read in groups of this many entities: the id map's entries of a
// group are fetched, then its records, then their property blocks, so that the
// misses of one group overlap instead of following one another.
constexpr size_t kStableColumnGroup = 16;

inline uint64_t stable_column_id(const uint64_t* ids, const uint16_t* rows, size_t k) {
  return ids[rows != nullptr ? rows[k] : k];
}

}  // namespace

// Reads one key's column by slot: the id map's entries of a group are fetched,
// then the column's entries, so that the misses of one group overlap. Nodes
// and relationships alike (`index` maps their ids to slots).
class StableColumnRead : public PropertyColumnRead {
 public:
  StableColumnRead(const IdSlotMap& index, const PropertyColumns::Column* column) : index_(index), column_(column) {}

  void read(const uint64_t* ids, const uint16_t* rows, size_t n, ColumnValue* out) const override {
    if (column_ == nullptr || column_->count() == 0) {
      std::fill(out, out + n, ColumnValue{});
      return;
    }
    constexpr uint32_t kNoSlot = IdSlotMap::kNone;
    uint32_t slots[kStableColumnGroup];
    for (size_t base = 0; base < n; base += kStableColumnGroup) {
      const size_t m = std::min(kStableColumnGroup, n - base);
      for (size_t j = 0; j < m; ++j) index_.prefetch(stable_column_id(ids, rows, base + j));
      for (size_t j = 0; j < m; ++j) {
        slots[j] = index_.find(stable_column_id(ids, rows, base + j));  // kNoEntityId: kNone
        if (slots[j] != kNoSlot) column_->prefetch(slots[j]);
      }
      for (size_t j = 0; j < m; ++j)
        out[base + j] = slots[j] == kNoSlot ? ColumnValue{} : column_->read(slots[j]);
    }
  }

 private:
  const IdSlotMap& index_;
  const PropertyColumns::Column* column_;  // nullptr: no entity ever had the key
};

// Tests membership in the label index's set, by slot: the node's record is not read.
class StableIndexStore::LabelSlotRead final : public LabelColumnRead {
 public:
  LabelSlotRead(const StableIndexStore& store, const SlotSet* members) : store_(store), members_(members) {}

  void test(const uint64_t* ids, const uint16_t* rows, size_t n, uint8_t* out) const override {
    if (members_ == nullptr || members_->empty()) {
      std::fill(out, out + n, uint8_t{0});
      return;
    }
    const IdSlotMap& index = store_.node_index_;
    for (size_t base = 0; base < n; base += kStableColumnGroup) {
      const size_t m = std::min(kStableColumnGroup, n - base);
      for (size_t j = 0; j < m; ++j) index.prefetch(stable_column_id(ids, rows, base + j));
      for (size_t j = 0; j < m; ++j) {
        const uint32_t slot = index.find(stable_column_id(ids, rows, base + j));
        out[base + j] = slot != kNone && members_->contains(slot) ? 1 : 0;
      }
    }
  }

 private:
  const StableIndexStore& store_;
  const SlotSet* members_;  // nullptr: no node ever carried the label
};

std::unique_ptr<PropertyColumnRead> StableIndexStore::node_property_column(PropertyKey key) const {
  return std::make_unique<StableColumnRead>(node_index_, node_properties_.column(key));
}

std::unique_ptr<PropertyColumnRead> StableIndexStore::relationship_property_column(PropertyKey key) const {
  return std::make_unique<StableColumnRead>(relationship_index_, relationship_properties_.column(key));
}

std::unique_ptr<LabelColumnRead> StableIndexStore::label_column(uint32_t label_number) const {
  const SlotSet* members =
      label_number < label_sets_.size() && label_sets_[label_number] != nullptr
          ? label_sets_[label_number]
          : label_index_.find(InternedNames::labels().name(label_number));
  return std::make_unique<LabelSlotRead>(*this, members);
}

}  // namespace kyv
