// PropertyColumns: the properties of one kind of entity (a store's nodes, or its
// relationships), kept by key over the store's slots.
//
// Each property key has a column: its values by slot in chunks of kChunk slots,
// a chunk made when the first slot in its range gets the key and freed when the
// last one loses it, with a presence bit per slot (a stored null is present).
// A key whose values all have one kind among bool, integer and float keeps them
// as such (1 or 8 bytes a slot); any other key keeps PropertyValues. Reads hand
// out PropertyValueHandles: a stored PropertyValue's address, valid until its
// slot's key is set, removed or the slot is cleared, or a copy of a scalar.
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

#include "kyv/store/property_column_read.h"
#include "kyv/store/property_value_handle.h"
#include "kyv/store/replaced_column.h"
#include "kyv/store/written_column.h"
#include "kyv/value/cache_prefetch.h"
#include "kyv/value/property_key.h"
#include "kyv/value/property_map.h"
#include "kyv/value/property_value.h"

namespace kyv {

class WalkOrder;

class PropertyColumns {
 public:
  static constexpr unsigned kChunkShift = 10;
  static constexpr uint32_t kChunk = uint32_t{1} << kChunkShift;
  static constexpr uint32_t kChunkMask = kChunk - 1;
  static constexpr size_t npos = static_cast<size_t>(-1);

  // The values of one key. A column is typed while every value it holds has
  // one kind among bool, integer and float: 1 or 8 bytes a slot. Its first
  // value of another kind (or a string, list, map, temporal value or stored
  // null) makes it general: a PropertyValue a slot. A column that empties
  // takes the kind of its next value. A general column turns typed again when
  // batch writes (write_batch) have put scalars of one kind in it: once the
  // rows they wrote since it was last looked at reach its count, its values are
  // looked at, and when every one has that kind the column takes it. The look
  // costs no more than the writes that led to it.
  class Column {
   public:
    enum class Kind : uint8_t { Empty, Bool, Integer, Float, General };

    Column() = default;
    ~Column();
    Column(const Column&) = delete;
    Column& operator=(const Column&) = delete;

    // Whether `slot` holds the key.
    bool has(uint32_t slot) const { return present_chunk(slot) != nullptr; }
    // The value in `slot` (a null handle when the slot lacks the key).
    PropertyValueHandle find(uint32_t slot) const {
      const ChunkHead* chunk = present_chunk(slot);
      if (chunk == nullptr) return nullptr;
      const uint32_t i = slot & kChunkMask;
      switch (kind_) {
        case Kind::Bool: return PropertyValueHandle::holding(PropertyValue::boolean(bools(chunk)[i] != 0));
        case Kind::Integer: return PropertyValueHandle::holding(PropertyValue::integer(ints(chunk)[i]));
        case Kind::Float: return PropertyValueHandle::holding(PropertyValue::floating(floats(chunk)[i]));
        default: return &generals(chunk)[i];
      }
    }
    // The value in `slot` as a column read gives it (column_value.h).
    ColumnValue read(uint32_t slot) const {
      ColumnValue out;
      const ChunkHead* chunk = present_chunk(slot);
      if (chunk != nullptr) read_present(chunk, slot & kChunkMask, out);
      return out;
    }
    // Asks the cache for what find(slot) reads.
    void prefetch(uint32_t slot) const {
      const uint32_t c = slot >> kChunkShift;
      if (c >= chunks_.size()) return;
      const ChunkHead* chunk = chunks_[c];
      if (chunk == nullptr) return;
      const uint32_t i = slot & kChunkMask;
      prefetch_for_read(&chunk->present[i >> 6]);
      prefetch_for_read(static_cast<const char*>(values(chunk)) + size_t{i} * width(kind_));
    }
    // out[k] = read(slots[k]) for k < n.
    void read_slots(const uint32_t* slots, size_t n, ColumnValue* out) const;
    // How many slots hold the key.
    size_t count() const { return count_; }
    Kind kind() const { return kind_; }

   private:
    friend class PropertyColumns;
    // A chunk: its presence bits and count, then kChunk values of the column's
    // kind (bools as one byte each).
    struct ChunkHead {
      uint64_t present[kChunk / 64];
      uint32_t count;
      uint32_t unused;
    };
    static constexpr size_t kHeadBytes = sizeof(ChunkHead);
    static_assert(kHeadBytes % alignof(PropertyValue) == 0);

    static size_t width(Kind k) {
      switch (k) {
        case Kind::Bool: return 1;
        case Kind::Integer:
        case Kind::Float: return 8;
        default: return sizeof(PropertyValue);
      }
    }
    static Kind kind_for(const PropertyValue& v) {
      switch (v.kind()) {
        case PropertyValue::Kind::Bool: return Kind::Bool;
        case PropertyValue::Kind::Integer: return Kind::Integer;
        case PropertyValue::Kind::Float: return Kind::Float;
        default: return Kind::General;
      }
    }
    static const void* values(const ChunkHead* c) { return reinterpret_cast<const char*>(c) + kHeadBytes; }
    static void* values(ChunkHead* c) { return reinterpret_cast<char*>(c) + kHeadBytes; }
    static const uint8_t* bools(const ChunkHead* c) { return static_cast<const uint8_t*>(values(c)); }
    static const int64_t* ints(const ChunkHead* c) { return static_cast<const int64_t*>(values(c)); }
    static const double* floats(const ChunkHead* c) { return static_cast<const double*>(values(c)); }
    static const PropertyValue* generals(const ChunkHead* c) { return static_cast<const PropertyValue*>(values(c)); }
    static PropertyValue* generals(ChunkHead* c) { return static_cast<PropertyValue*>(values(c)); }

    // The chunk of `slot` when the slot holds the key, else nullptr.
    const ChunkHead* present_chunk(uint32_t slot) const {
      const uint32_t c = slot >> kChunkShift;
      if (c >= chunks_.size()) return nullptr;
      const ChunkHead* chunk = chunks_[c];
      if (chunk == nullptr) return nullptr;
      const uint32_t i = slot & kChunkMask;
      return ((chunk->present[i >> 6] >> (i & 63)) & 1) != 0 ? chunk : nullptr;
    }
    void read_present(const ChunkHead* chunk, uint32_t i, ColumnValue& out) const {
      switch (kind_) {
        case Kind::Bool: out.tag = ColumnValue::Tag::Bool, out.b = bools(chunk)[i] != 0; break;
        case Kind::Integer: out.tag = ColumnValue::Tag::Int, out.i = ints(chunk)[i]; break;
        case Kind::Float: out.tag = ColumnValue::Tag::Float, out.d = floats(chunk)[i]; break;
        default: read_general(generals(chunk)[i], out); break;
      }
    }
    // A general column's value as a column read gives it (a stored null: absent).
    static void read_general(const PropertyValue& v, ColumnValue& out) {
      switch (v.kind()) {
        case PropertyValue::Kind::Null: break;
        case PropertyValue::Kind::Bool: out.tag = ColumnValue::Tag::Bool, out.b = v.as_bool(); break;
        case PropertyValue::Kind::Integer: out.tag = ColumnValue::Tag::Int, out.i = v.as_int(); break;
        case PropertyValue::Kind::Float: out.tag = ColumnValue::Tag::Float, out.d = v.as_float(); break;
        default: out.tag = ColumnValue::Tag::Stored, out.stored = &v; break;
      }
    }

    // A new chunk of kind `k` (values made empty), and its release.
    static ChunkHead* new_chunk(Kind k);
    static void free_chunk(ChunkHead* c, Kind k) noexcept;

    // Makes the column able to hold a value of kind `k` (`k` itself, or general
    // when it holds another kind). May throw (nothing changed then).
    void accept(Kind k);
    // Makes the chunk of `slot` when there is none. May throw.
    void make_chunk(uint32_t slot);
    // Frees the chunk of `slot` when it holds no value (undoes a make_chunk).
    void drop_chunk_if_empty(uint32_t slot) noexcept;
    // Stores `v` in `slot`, replacing its value when it has one.
    // REQUIRES: the slot's chunk exists; accept(kind of v) since then.
    void store(uint32_t slot, PropertyValue&& v) noexcept;
    // The value in `slot`, moved out of a general column (leaving a null there).
    // REQUIRES: the slot holds the key.
    PropertyValue move_out(uint32_t slot) noexcept;
    // Undoes move_out(slot) with the value it handed out.
    void put_back(uint32_t slot, PropertyValue&& v) noexcept;
    // Takes the key from `slot`, freeing the chunk (and the chunk table with the
    // last value) when it empties; a value still there is destroyed.
    // REQUIRES: the slot holds the key.
    void erase(uint32_t slot) noexcept;
    // Frees every chunk; the column is empty after.
    void release() noexcept;
    // Makes a general column of kind `k` (bool, integer or float) when every
    // value it holds has that kind; false (nothing changed) when one has
    // another, or short of memory.
    bool retype(Kind k) noexcept;
    // Makes the chunks of slots [first, first + count) that are missing. May
    // throw; drop_empty_chunks(first, count) then frees those holding nothing.
    void make_chunks(uint32_t first, uint32_t count);
    void drop_empty_chunks(uint32_t first, uint32_t count) noexcept;
    // Stores from[i * stride] (moved from) in slot first + i, for i < count.
    // REQUIRES: the slots lack the key; their chunks exist; accept(kind) for
    // the kind of every value since then.
    void store_run(uint32_t first, uint32_t count, PropertyValue* from, size_t stride) noexcept;

    std::vector<ChunkHead*> chunks_;
    size_t count_ = 0;
    // General: the rows of one scalar kind that batch writes put in since the
    // column was last looked at for retype.
    size_t scalar_writes_ = 0;
    Kind kind_ = Kind::Empty;
  };

  PropertyColumns();
  ~PropertyColumns();
  PropertyColumns(const PropertyColumns&) = delete;
  PropertyColumns& operator=(const PropertyColumns&) = delete;

  // ---- Reading one entity. Slots never given properties read as empty.
  size_t size(uint32_t slot) const { return shape(slot).keys.size(); }
  PropertyKey key_at(uint32_t slot, size_t i) const { return shape(slot).keys[i]; }
  // REQUIRES: i < size(slot).
  PropertyValueHandle value_at(uint32_t slot, size_t i) const { return columns_[shape(slot).keys[i]]->find(slot); }
  size_t index_of(uint32_t slot, PropertyKey key) const;
  PropertyValueHandle find(uint32_t slot, PropertyKey key) const {
    const Column* c = column(key);
    return c == nullptr ? nullptr : c->find(slot);
  }
  // A copy of the slot's properties in their order.
  PropertyMap to_map(uint32_t slot) const;
  // Asks the cache for what a change of `key` in `slot` reads first: the
  // slot's shape number and the key's value there.
  void prefetch_change(uint32_t slot, PropertyKey key) const {
    const uint32_t c = slot >> kShapeShift;
    if (c < slot_shapes_.size() && slot_shapes_[c].slots) prefetch_for_read(&slot_shapes_[c].slots[slot & kShapeMask]);
    if (const Column* column_of_key = column(key)) column_of_key->prefetch(slot);
  }

  // The column of `key`, or nullptr when no slot ever had it.
  // How many slots hold a value of `key` that cannot be null: all that hold the
  // key while its column is typed (a null makes a column general), else 0.
  size_t typed_count(PropertyKey key) const {
    const Column* c = column(key);
    return c == nullptr || c->kind() == Column::Kind::General || c->kind() == Column::Kind::Empty ? 0 : c->count();
  }
  const Column* column(PropertyKey key) const {
    return key < columns_.size() ? columns_[key].get() : nullptr;
  }

  // ---- Changing one entity.
  // Inserts or replaces; a replaced key keeps its position, a new one goes last.
  // True when the key is new to the slot.
  bool set(uint32_t slot, PropertyKey key, PropertyValue value);
  // set(), handing back the value the slot held under `key` (absent when the
  // key is new to it) and, when it held one, the key's position among its keys
  // (which the set keeps). On a throw (out of memory) nothing is changed.
  std::optional<PropertyValue> exchange(uint32_t slot, PropertyKey key, PropertyValue value, size_t& position);
  // set(slots[i], key, <row i's value>) for each i < n in order, the values as
  // the caller holds them (written_column.h; PropertyValues moved from), a
  // column at a time: the column's kind settled once for every value, the
  // shapes and chunks of the slots lacking the key made first, then each row's
  // old value copied into `replaced` and its new one written (a typed column of
  // the values' kind filled from their scalars, a constant copied into every
  // row). On a throw (out of memory) nothing is changed. REQUIRES: n > 0.
  void write_batch(const uint32_t* slots, size_t n, PropertyKey key, const WrittenColumn& values,
                   ReplacedColumn& replaced);
  // Takes back write_batch over the same slots and key, newest row first: a held
  // value goes back in place, a key not held is removed. Best effort: a row
  // that cannot be put back for want of memory is passed over.
  void restore_batch(const uint32_t* slots, size_t n, PropertyKey key, const ReplacedColumn& replaced) noexcept;
  // Removes a key, keeping the order of the others; absent when it was not there.
  std::optional<PropertyValue> remove(uint32_t slot, PropertyKey key);
  // Replaces the slot's properties by `map`'s, in its order.
  void assign(uint32_t slot, PropertyMap map);
  // Replaces the slot's properties by n distinct keys and their values (moved out).
  void assign(uint32_t slot, const PropertyKey* keys, PropertyValue* values, size_t n);
  // Gives each of `count` slots from `first` on the same n distinct keys, slot
  // first + i the values values[i * n .. i * n + n) (moved out), a column at a
  // time: as assign for each slot would, when every one of them holds nothing.
  // False, with nothing changed, when one of them holds a property. On a throw
  // (out of memory) nothing is changed either.
  bool assign_run(uint32_t first, uint32_t count, const PropertyKey* keys, PropertyValue* values, size_t n);
  // Empties the slots [first, first + count), newest first, destroying their
  // values: undoes assign_run.
  void clear_run(uint32_t first, uint32_t count);
  // Empties the slot and hands back what it held, in order.
  PropertyMap take(uint32_t slot);

  // The walk-order copies of these columns' keys (store/walk_order.h), when the
  // store that holds them as relationship properties keeps such copies.
  const WalkOrder* walk_order() const { return walk_order_; }
  // REQUIRES: `order` outlives these columns or is detached (nullptr) first.
  void attach_walk_order(const WalkOrder* order) { walk_order_ = order; }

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
  // The shape grown_shape(from, key) gives, when it is remembered in
  // from.grown; else 0.
  uint32_t grown_shape_found(uint32_t from, PropertyKey key) const noexcept;
  // write_batch's preparation: the column of `key` accepting values of kind
  // `want`, the shapes and chunks of the slots lacking the key made, `replaced`
  // given room for the rows. May throw (nothing changed then).
  Column& prepare_batch(const uint32_t* slots, size_t n, PropertyKey key, Column::Kind want,
                        ReplacedColumn& replaced);
  // Whether slots[0, n) rise by one from slots[0] and each holds a value in
  // `column`: write_batch then needs no preparation and writes them a chunk's
  // run at a time.
  static bool held_run(const Column& column, const uint32_t* slots, size_t n) noexcept;
  // write_batch's rows in order, over a column of kind K, row r's value get(r).
  // REQUIRES: prepare_batch over the same rows, or (`held`) held_run of them and
  // `replaced` given room for their values.
  template <Column::Kind K, typename Get>
  void write_rows(Column& column, const uint32_t* slots, size_t n, PropertyKey key, Get get,
                  ReplacedColumn& replaced, bool held) noexcept;
  // write_rows over a general column of the slots [first, first + n), each of
  // which holds the key, every row's value a copy of `value`: the old values
  // moved into `replaced` and the copies made a chunk's stretch at a time.
  // REQUIRES: `replaced` given room for n general values.
  void write_held_constant(Column& column, uint32_t first, size_t n, const PropertyValue& value,
                           ReplacedColumn& replaced) noexcept;
  // The same with row r's value values[r] (moved from).
  void write_held_values(Column& column, uint32_t first, size_t n, PropertyValue* values,
                         ReplacedColumn& replaced) noexcept;
  // The walk both share: `replaced` marks every row held, then
  // exchange(at, len, r, old) for each chunk's stretch of `len` slots from row r.
  template <typename Exchange>
  void write_held(Column& column, uint32_t first, size_t n, ReplacedColumn& replaced, Exchange exchange) noexcept;
  // Makes room to give `slot` the shape `to` (write_shape), without changing
  // any slot's shape: a chunk held compactly gets its array when the write
  // would not keep it compact. May throw (nothing changed then).
  void prepare_shape(uint32_t slot, uint32_t to);
  // Gives `slot` the shape `to`. REQUIRES: prepare_shape(slot, to) since the
  // last change to the slot table.
  void write_shape(uint32_t slot, uint32_t to) noexcept;
  // Whether every slot of [first, first + count) has no properties.
  bool run_is_empty(uint32_t first, uint32_t count) const;
  // prepare_shape and write_shape for the slots [first, first + count), which
  // hold no properties: a chunk held compactly stays so when the run starts
  // where its filled slots end and its shape is `to` (or it has none).
  void prepare_shape_run(uint32_t first, uint32_t count, uint32_t to);
  void write_shape_run(uint32_t first, uint32_t count, uint32_t to) noexcept;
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
  const WalkOrder* walk_order_ = nullptr;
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
