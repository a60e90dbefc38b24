// StableIndexStore's readers by column: id -> slot -> record -> value.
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

class StableIndexStore::NodeColumnRead final : public PropertyColumnRead {
 public:
  NodeColumnRead(const StableIndexStore& store, PropertyKey key) : store_(store), key_(key) {}

  void read(const uint64_t* ids, const uint16_t* rows, size_t n, ColumnValue* out) const override {
    if (key_ == kNoPropertyKey) {
      std::fill(out, out + n, ColumnValue{});
      return;
    }
    const Graph& graph = store_.graph_;
    const IdSlotMap& index = store_.node_index_;
    uint32_t slots[kStableColumnGroup];
    for (size_t base = 0; base < n; base += kStableColumnGroup) {
      const size_t m = std::min(kStableColumnGroup, n - base);
      for (size_t j = 0; j < m; ++j) index.prefetch(stable_column_id(ids, rows, base + j));
      for (size_t j = 0; j < m; ++j) {
        slots[j] = index.find(stable_column_id(ids, rows, base + j));  // kNoEntityId: kNone
        if (slots[j] != kNone) __builtin_prefetch(&graph.node(slots[j]).weight.properties);
      }
      for (size_t j = 0; j < m; ++j)
        if (slots[j] != kNone) graph.node(slots[j]).weight.properties.prefetch_entries();
      for (size_t j = 0; j < m; ++j)
        out[base + j] = slots[j] == kNone
                            ? ColumnValue{}
                            : column_value_of(find_by_hint(graph.node(slots[j]).weight.properties, key_, hint_));
    }
  }

 private:
  const StableIndexStore& store_;
  PropertyKey key_;
  mutable size_t hint_ = 0;
};

class StableIndexStore::RelationshipColumnRead final : public PropertyColumnRead {
 public:
  RelationshipColumnRead(const StableIndexStore& store, PropertyKey key) : store_(store), key_(key) {}

  void read(const uint64_t* ids, const uint16_t* rows, size_t n, ColumnValue* out) const override {
    if (key_ == kNoPropertyKey) {
      std::fill(out, out + n, ColumnValue{});
      return;
    }
    const Graph& graph = store_.graph_;
    const IdSlotMap& index = store_.relationship_index_;
    uint32_t slots[kStableColumnGroup];
    for (size_t base = 0; base < n; base += kStableColumnGroup) {
      const size_t m = std::min(kStableColumnGroup, n - base);
      for (size_t j = 0; j < m; ++j) index.prefetch(stable_column_id(ids, rows, base + j));
      for (size_t j = 0; j < m; ++j) {
        slots[j] = index.find(stable_column_id(ids, rows, base + j));
        if (slots[j] != kNone) __builtin_prefetch(&graph.edge(slots[j]));
      }
      for (size_t j = 0; j < m; ++j)
        if (slots[j] != kNone) store_.properties_at(slots[j]).prefetch_entries();
      for (size_t j = 0; j < m; ++j) {
        const uint32_t e = slots[j];
        out[base + j] =
            e == kNone ? ColumnValue{}
                       : column_value_of(find_by_hint(store_.properties_at(e), key_, hint_));
      }
    }
  }

 private:
  const StableIndexStore& store_;
  PropertyKey key_;
  mutable size_t hint_ = 0;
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
  return std::make_unique<NodeColumnRead>(*this, key);
}

std::unique_ptr<PropertyColumnRead> StableIndexStore::relationship_property_column(PropertyKey key) const {
  return std::make_unique<RelationshipColumnRead>(*this, key);
}

std::unique_ptr<LabelColumnRead> StableIndexStore::label_column(uint32_t label_number) const {
  const SlotSet* members =
      label_number < label_sets_.size() && label_sets_[label_number] != nullptr
          ? label_sets_[label_number]
          : label_index_.find(InternedNames::labels().name(label_number));
  return std::make_unique<LabelSlotRead>(*this, members);
}

}  // namespace kyv
