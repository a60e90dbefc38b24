// PropertyColumns: the properties of one kind of entity (a store's nodes, or its
// relationships), kept by key over the store's slots.
//
// Each property key has a column: its values by slot in chunks of kChunk slots,
// a chunk made when the first slot in its range gets the key and freed when the
// last one loses it, with a presence bit per slot (a stored null is present).
// Values are kept as PropertyValues, so a value's address stays put until its
// slot's key is set, removed or the slot is cleared.
//
// The order of an entity's keys (what RETURN n, keys(n) and the dump show) is
// kept by its shape: the sequence of its keys, numbered in a table shared by
// all entities that have the same sequence. A slot holds its shape's number (0:
// no properties). Setting a new key moves the entity to the shape with the key
// appended, removing one to the shape without it; the moves are remembered, so
// entities made alike share shapes and look them up once.
//
// Thread-safety: const member functions may run on several threads at once; a
// change needs exclusive access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "kyv/value/cache_prefetch.h"
#include "kyv/value/property_key.h"
#include "kyv/value/property_map.h"
#include "kyv/value/property_value.h"

namespace kyv {

class PropertyColumns {
 public:
  static constexpr unsigned kChunkShift = 10;
  static constexpr uint32_t kChunk = uint32_t{1} << kChunkShift;
  static constexpr uint32_t kChunkMask = kChunk - 1;
  static constexpr size_t npos = static_cast<size_t>(-1);

  // The values of one key.
  class Column {
   public:
    // The value in `slot`, or nullptr when the slot lacks the key.
    const PropertyValue* find(uint32_t slot) const {
      const uint32_t c = slot >> kChunkShift;
      if (c >= chunks_.size()) return nullptr;
      const Chunk* chunk = chunks_[c].get();
      if (chunk == nullptr) return nullptr;
      const uint32_t i = slot & kChunkMask;
      if (((chunk->present[i >> 6] >> (i & 63)) & 1) == 0) return nullptr;
      return &chunk->values[i];
    }
    // Asks the cache for what find(slot) reads.
    void prefetch(uint32_t slot) const {
      const uint32_t c = slot >> kChunkShift;
      if (c >= chunks_.size()) return;
      const Chunk* chunk = chunks_[c].get();
      if (chunk == nullptr) return;
      const uint32_t i = slot & kChunkMask;
      prefetch_for_read(&chunk->present[i >> 6]);
      prefetch_for_read(&chunk->values[i]);
    }
    // How many slots hold the key.
    size_t count() const { return count_; }

   private:
    friend class PropertyColumns;
    struct Chunk {
      uint64_t present[kChunk / 64] = {};
      uint32_t count = 0;
      PropertyValue values[kChunk];
    };
    PropertyValue* find_mut(uint32_t slot) { return const_cast<PropertyValue*>(find(slot)); }
    // Makes the chunk of `slot` when there is none.
    void make_chunk(uint32_t slot);
    // Frees the chunk of `slot` when it holds no value (undoes a make_chunk).
    void drop_chunk_if_empty(uint32_t slot) noexcept;
    // Stores `v` in `slot`, replacing its value when it has one.
    // REQUIRES: the slot's chunk exists.
    void store(uint32_t slot, PropertyValue&& v) noexcept;
    // Takes the key from `slot`, freeing the chunk (and the chunk table with the
    // last value) when it empties; a value still there is destroyed.
    // REQUIRES: the slot holds the key.
    void erase(uint32_t slot) noexcept;

    std::vector<std::unique_ptr<Chunk>> chunks_;
    size_t count_ = 0;
  };

  PropertyColumns();
  ~PropertyColumns();
  PropertyColumns(const PropertyColumns&) = delete;
  PropertyColumns& operator=(const PropertyColumns&) = delete;

  // ---- Reading one entity. Slots never given properties read as empty.
  size_t size(uint32_t slot) const { return shape(slot).keys.size(); }
  PropertyKey key_at(uint32_t slot, size_t i) const { return shape(slot).keys[i]; }
  // REQUIRES: i < size(slot).
  const PropertyValue& value_at(uint32_t slot, size_t i) const {
    return *columns_[shape(slot).keys[i]]->find(slot);
  }
  size_t index_of(uint32_t slot, PropertyKey key) const;
  const PropertyValue* find(uint32_t slot, PropertyKey key) const {
    const Column* c = column(key);
    return c == nullptr ? nullptr : c->find(slot);
  }
  // A copy of the slot's properties in their order.
  PropertyMap to_map(uint32_t slot) const;

  // The column of `key`, or nullptr when no slot ever had it.
  const Column* column(PropertyKey key) const {
    return key < columns_.size() ? columns_[key].get() : nullptr;
  }

  // ---- Changing one entity.
  // Inserts or replaces; a replaced key keeps its position, a new one goes last.
  // True when the key is new to the slot.
  bool set(uint32_t slot, PropertyKey key, PropertyValue value);
  // Removes a key, keeping the order of the others; absent when it was not there.
  std::optional<PropertyValue> remove(uint32_t slot, PropertyKey key);
  // Replaces the slot's properties by `map`'s, in its order.
  void assign(uint32_t slot, PropertyMap map);
  // Replaces the slot's properties by n distinct keys and their values (moved out).
  void assign(uint32_t slot, const PropertyKey* keys, PropertyValue* values, size_t n);
  // Empties the slot and hands back what it held, in order.
  PropertyMap take(uint32_t slot);

  // ---- Sizes: bytes held by columns, shapes and the slot table (for tests and
  // benchmarks).
  size_t memory_bytes() const;
  size_t shape_count() const { return shapes_.size(); }

 private:
  struct Shape {
    std::vector<PropertyKey> keys;
    // Shapes one key longer, by the key appended: (key, shape number).
    std::vector<std::pair<PropertyKey, uint32_t>> grown;
  };
  const Shape& shape(uint32_t slot) const { return shapes_[shape_number(slot)]; }
  uint32_t shape_number(uint32_t slot) const {
    const uint32_t c = slot >> kShapeShift;
    if (c >= slot_shapes_.size()) return 0;
    const ShapeChunk& chunk = slot_shapes_[c];
    const uint32_t i = slot & kShapeMask;
    if (chunk.slots) return chunk.slots[i];
    return i < chunk.filled ? chunk.uniform : 0;
  }

  // The shape of `n` keys in this order, made when new. REQUIRES: n > 0.
  uint32_t find_or_add_shape(const PropertyKey* keys, size_t n);
  // The shape of `from`'s keys with `key` appended, remembered in from.grown.
  uint32_t grown_shape(uint32_t from, PropertyKey key);
  // Makes room to give `slot` the shape `to` (write_shape), without changing
  // any slot's shape: a chunk held compactly gets its array when the write
  // would not keep it compact. May throw (nothing changed then).
  void prepare_shape(uint32_t slot, uint32_t to);
  // Gives `slot` the shape `to`. REQUIRES: prepare_shape(slot, to) since the
  // last change to the slot table.
  void write_shape(uint32_t slot, uint32_t to) noexcept;
  // The column of `key`, made when missing.
  Column& column_for(PropertyKey key);
  // Replaces the slot's properties by n distinct keys and the values value_at(i)
  // hands out (as PropertyValue&, moved from).
  template <typename ValueAt>
  void assign_keys(uint32_t slot, const PropertyKey* keys, size_t n, ValueAt value_at);
  // Empties the slot, destroying its values.
  void clear_slot(uint32_t slot);

  static constexpr unsigned kShapeShift = 12;
  static constexpr uint32_t kShapeMask = (uint32_t{1} << kShapeShift) - 1;

  std::vector<std::unique_ptr<Column>> columns_;  // by key
  std::vector<Shape> shapes_;                     // shapes_[0]: no keys
  // The shape numbers of a chunk of kShapeMask + 1 slots: an array, or (while
  // `slots` is null) compactly: the first `filled` slots have shape `uniform`
  // and the others none, as slots filled in order by entities made alike leave
  // them (a bulk load's relationships cost no shape number each).
  struct ShapeChunk {
    std::unique_ptr<uint32_t[]> slots;
    uint32_t uniform = 0;
    uint32_t filled = 0;
  };
  // Whether giving slot i of a compact chunk the shape `to` keeps it compact.
  static bool compact_write(const ShapeChunk& chunk, uint32_t i, uint32_t to) {
    const uint32_t now = i < chunk.filled ? chunk.uniform : 0;
    if (now == to) return true;
    if (to != 0 && i == chunk.filled && (chunk.filled == 0 || chunk.uniform == to)) return true;
    return to == 0 && chunk.filled != 0 && i == chunk.filled - 1;
  }
  std::vector<ShapeChunk> slot_shapes_;  // by slot, in chunks made on need
  // Implementation state (shape lookup by key sequence) lives in the .cpp.
  struct ShapeIndex;
  std::unique_ptr<ShapeIndex> shape_index_;
};

}  // namespace kyv
