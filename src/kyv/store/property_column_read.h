// PropertyColumnRead: how the batched executor reads one property key, or tests
// one label, for a batch of nodes or relationships given by id, without a view
// of each entity.
//
// A store hands out a reader per (entity kind, key) once per run; the reader is
// valid until the next change to the store, like every view. Stores that keep a
// property by key (a column over their slots) read it straight from there; the
// default reads each entity's own map (store/property_column_read.cpp).
//
// Thread-safety: a reader is not thread-safe (it may remember where it found the
// key last); several readers may read one unchanging store at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "kyv/value/property_key.h"

namespace kyv {

class GraphBackend;
class PropertyValue;
class WalkOrder;

// One value as a column read gives it. Booleans, integers and floats come by
// value; every other kind (strings included) as the store's own value, valid as
// long as the reader. Absent: the entity lacks the key (a stored null is
// absent too), its id is unknown, or it is kNoEntityId.
struct ColumnValue {
  enum class Tag : uint8_t { Absent, Bool, Int, Float, Stored };
  Tag tag = Tag::Absent;
  union {
    bool b;
    int64_t i;
    double d;
    const PropertyValue* stored;
  };
  ColumnValue() : i(0) {}
};

// The id a batch holds for an element that is null in its row; reads give Absent.
inline constexpr uint64_t kNoEntityId = ~uint64_t{0};

class PropertyColumnRead {
 public:
  virtual ~PropertyColumnRead() = default;
  PropertyColumnRead() = default;
  PropertyColumnRead(const PropertyColumnRead&) = delete;
  PropertyColumnRead& operator=(const PropertyColumnRead&) = delete;

  // For k < n: out[k] = the key's value on the entity whose id is ids[rows[k]]
  // (ids[k] when `rows` is null).
  // REQUIRES: out has room for n values.
  virtual void read(const uint64_t* ids, const uint16_t* rows, size_t n, ColumnValue* out) const = 0;

  // The value on one entity.
  ColumnValue read_one(uint64_t id) const {
    ColumnValue v;
    read(&id, nullptr, 1, &v);
    return v;
  }
};

// Tests one label on a batch of nodes by id.
class LabelColumnRead {
 public:
  virtual ~LabelColumnRead() = default;
  LabelColumnRead() = default;
  LabelColumnRead(const LabelColumnRead&) = delete;
  LabelColumnRead& operator=(const LabelColumnRead&) = delete;

  // For k < n: out[k] = 1 when the node whose id is ids[rows[k]] (ids[k] when
  // `rows` is null) carries the label, else 0 (unknown ids and kNoEntityId: 0).
  virtual void test(const uint64_t* ids, const uint16_t* rows, size_t n, uint8_t* out) const = 0;
};

class PropertiesRef;

// Reads `key` from carried property handles: for k < n, out[k] = the key's value
// in refs[rows[k]] (refs[k] when `rows` is null), as a column read gives it. The
// executor's batches carry the handles of the entities a walk reached (the
// relationships, in adjacency order); this is how it reads them, a selection at
// a time, and where a store's layout may read them faster than one find a row.
// REQUIRES: out has room for n values; key != kNoPropertyKey.
void read_carried_properties(const PropertiesRef* refs, const uint16_t* rows, size_t n, PropertyKey key,
                             ColumnValue* out);

// Reads `key` as read_carried_properties does, from the key's values in walk
// order (store/walk_order.h) when every handle of the selection carries a place
// of a numbered walk over one store's columns and the key has such values; else
// returns false, having written nothing the caller may keep.
// REQUIRES: out has room for n values.
bool read_carried_walk_order(const PropertiesRef* refs, const uint16_t* rows, size_t n, PropertyKey key,
                             ColumnValue* out);
// read_carried_walk_order over handles of both directions.
bool read_mixed_walk_order(const WalkOrder& order, const PropertiesRef* refs, const uint16_t* rows, size_t n,
                           PropertyKey key, ColumnValue* out);

// The readers over each entity's own map, through get_node / get_relationship:
// what GraphBackend's defaults hand out.
std::unique_ptr<PropertyColumnRead> map_node_property_read(const GraphBackend& store, PropertyKey key);
std::unique_ptr<PropertyColumnRead> map_relationship_property_read(const GraphBackend& store, PropertyKey key);
// `label_number`: the label's number in the interned label table.
std::unique_ptr<LabelColumnRead> map_label_read(const GraphBackend& store, uint32_t label_number);

}  // namespace kyv
