// NetworKitBackend's readers by column: id -> graph index or slot -> the key's
// column -> value.
#include <algorithm>

#include "kyv/store/column_value.h"
#include "kyv/store/networkit_backend.h"

namespace kyv {

namespace {

// A batch is read in groups of this many entities: the id map's entries of a
// group are fetched, then the column's places of their values.
constexpr size_t kNetworKitColumnGroup = 16;

inline uint64_t networkit_column_id(const uint64_t* ids, const uint16_t* rows, size_t k) {
  return ids[rows != nullptr ? rows[k] : k];
}

// Reads `column` (nullptr: no entity has the key) for a batch in groups:
// `prefetch(id)` fetches an id's entry of its map and `find(id)` gives the index
// or slot the column is kept by (0xFFFFFFFF for none).
template <typename Prefetch, typename Find>
void read_networkit_column(const uint64_t* ids, const uint16_t* rows, size_t n, ColumnValue* out,
                           const PropertyColumns::Column* column, Prefetch prefetch, Find find) {
  constexpr uint32_t kMissing = 0xFFFFFFFFu;
  if (column == nullptr) {
    std::fill(out, out + n, ColumnValue{});
    return;
  }
  uint32_t at[kNetworKitColumnGroup];
  for (size_t base = 0; base < n; base += kNetworKitColumnGroup) {
    const size_t m = std::min(kNetworKitColumnGroup, n - base);
    for (size_t j = 0; j < m; ++j) prefetch(networkit_column_id(ids, rows, base + j));
    for (size_t j = 0; j < m; ++j) {
      at[j] = find(networkit_column_id(ids, rows, base + j));  // kNoEntityId: missing
      if (at[j] != kMissing) column->prefetch(at[j]);
    }
    for (size_t j = 0; j < m; ++j)
      out[base + j] = at[j] == kMissing ? ColumnValue{} : column->read(at[j]);
  }
}

}  // namespace

// The column is looked up when the reader is made and again while it has none:
// a column, once made, stays where it is for the store's life.
class NetworKitBackend::NodeColumnRead final : public PropertyColumnRead {
 public:
  NodeColumnRead(const NetworKitBackend& store, PropertyKey key)
      : store_(store), key_(key), column_(store.node_properties_.column(key)) {}

  void read(const uint64_t* ids, const uint16_t* rows, size_t n, ColumnValue* out) const override {
    if (column_ == nullptr) column_ = store_.node_properties_.column(key_);
    const IdSlotMap& index = store_.id_index_;
    read_networkit_column(
        ids, rows, n, out, column_, [&](uint64_t id) { index.prefetch(id); },
        [&](uint64_t id) { return index.find(id); });
  }

 private:
  const NetworKitBackend& store_;
  PropertyKey key_;
  mutable const PropertyColumns::Column* column_;
};

class NetworKitBackend::RelationshipColumnRead final : public PropertyColumnRead {
 public:
  RelationshipColumnRead(const NetworKitBackend& store, PropertyKey key)
      : store_(store), key_(key), column_(store.relationship_properties_.column(key)) {}

  void read(const uint64_t* ids, const uint16_t* rows, size_t n, ColumnValue* out) const override {
    if (column_ == nullptr) column_ = store_.relationship_properties_.column(key_);
    read_networkit_column(
        ids, rows, n, out, column_,
        [&](uint64_t id) {
          if (id != UINT64_MAX) store_.relationship_index_.prefetch(id + 1);
        },
        [&](uint64_t id) { return store_.relationship_slot(id); });
  }

 private:
  const NetworKitBackend& store_;
  PropertyKey key_;
  mutable const PropertyColumns::Column* column_;
};

// Tests membership in the label index's set by graph index.
class NetworKitBackend::LabelIndexRead final : public LabelColumnRead {
 public:
  LabelIndexRead(const NetworKitBackend& store, const SlotSet* members, uint32_t number)
      : store_(store), members_(members), number_(number) {}

  void test(const uint64_t* ids, const uint16_t* rows, size_t n, uint8_t* out) const override {
    const IdSlotMap& index = store_.id_index_;
    for (size_t k = 0; k < n; ++k) {
      const uint64_t id = networkit_column_id(ids, rows, k);
      const uint32_t i = index.find(id);
      out[k] = i != kNone && members_ != nullptr && members_->contains(i) ? 1 : 0;
    }
  }

 private:
  const NetworKitBackend& store_;
  const SlotSet* members_;  // nullptr: no node ever carried the label
  uint32_t number_;
};

std::unique_ptr<PropertyColumnRead> NetworKitBackend::node_property_column(PropertyKey key) const {
  return std::make_unique<NodeColumnRead>(*this, key);
}

std::unique_ptr<PropertyColumnRead> NetworKitBackend::relationship_property_column(PropertyKey key) const {
  return std::make_unique<RelationshipColumnRead>(*this, key);
}

std::unique_ptr<LabelColumnRead> NetworKitBackend::label_column(uint32_t label_number) const {
  return std::make_unique<LabelIndexRead>(*this, label_index_.find(InternedNames::labels().name(label_number)),
                                          label_number);
}

}  // namespace kyv
