/*
 * Keeps typed value columns and the slots' shape numbers in step while properties change. To give
 * a slot a new key, the code finds the target shape, makes room in the slot table with
 * prepare_shape, settles the column's kind with accept and only then allocates a chunk of that
 * kind. The noexcept steps store, erase and write_shape follow, so running out of memory cannot
 * leave a half-written slot. Reads and removals follow a shape's keys straight into the columns,
 * so shape and presence bits must agree. Changes share scratch lists in ShapeIndex and so must not
 * overlap.
 */
#include "kyv/store/property_columns.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <new>
#include <utility>

namespace kyv {
namespace {

// Hash of a key sequence; its low 32 bits are kept in the shape index.
uint32_t pcols_hash_keys(const PropertyKey* keys, size_t n) {
  // The length seeds the hash, and each key is mixed in before the next one, so order counts: the
  // same keys in another order are another shape.
  uint64_t h = 0x9E3779B97F4A7C15ULL ^ n;
  for (size_t i = 0; i < n; ++i) {
    h = (h ^ keys[i]) * 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 29;
  }
  h *= 0x94D049BB133111EBULL;
  return static_cast<uint32_t>(h ^ (h >> 32));
}

// Membership of a key among n keys: a scan, as sequences are short.
bool pcols_contains(const PropertyKey* keys, size_t n, PropertyKey key) {
  // Quadratic when called for each key of another sequence, so assign_keys turns to marks once the
  // product of both lengths passes 64.
  return std::find(keys, keys + n, key) != keys + n;
}

// Scratch sizes kept between changes; larger ones are given back.
constexpr size_t kPcolsScratchKeep = 256;

}  // namespace

// Finds a shape by its key sequence: an open-addressed table of shape numbers
// with their hashes, (hash << 32) | shape, 0 when empty (shape 0, the empty
// sequence, is never entered). Also the scratch space of the changes.
struct PropertyColumns::ShapeIndex {
  // The size is 0 or a power of two from 64 up, which lets probes wrap with a mask.
  std::vector<uint64_t> table;
  size_t used = 0;
  // The shape found last by find_or_add_shape: loads give many entities alike.
  uint32_t last = 0;
  // Holds the key sequence that grown_shape or remove is building. It is separate from shapes_, so
  // it stays valid when adding a shape moves that vector.
  std::vector<PropertyKey> keys;
  // Holds the values take has moved out until the map owns them or they are put back.
  std::vector<PropertyValue> values;
  // marks[key] == stamp: the key is among those being assigned.
  std::vector<uint32_t> marks;
  // Raising the stamp forgets the earlier marks without touching the array. 0 is kept for keys
  // never marked.
  uint32_t stamp = 0;

  // Returns 0 for "not found", which works because shape 0 is never entered. The full key
  // sequences are compared after a hash match, as different sequences can share 32 bits. The loop
  // ends because reserve_one keeps at least half of the table empty.
  uint32_t find(const std::vector<Shape>& shapes, const PropertyKey* k, size_t n, uint32_t hash) const {
    if (table.empty()) return 0;
    const size_t mask = table.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const uint64_t e = table[i];
      if (e == 0) return 0;
      if (static_cast<uint32_t>(e >> 32) != hash) continue;
      const uint32_t s = static_cast<uint32_t>(e);
      const std::vector<PropertyKey>& sk = shapes[s].keys;
      if (sk.size() == n && std::equal(k, k + n, sk.data())) return s;
    }
  }
  // Room for one more entry, so that insert cannot fail.
  void reserve_one() {
    // At most half full: 64 places take 32 entries, and the 33rd makes (32 + 1) * 2 = 66 exceed
    // 64, so the table doubles to 128.
    if ((used + 1) * 2 <= table.size()) return;
    // The new table is filled before the swap, so a failed allocation leaves the index as it was.
    // The hashes kept in the entries spare a rehash of the key sequences.
    std::vector<uint64_t> bigger(table.empty() ? 64 : table.size() * 2, 0);
    for (uint64_t e : table)
      if (e != 0) place(bigger, e);
    table.swap(bigger);
  }
  // REQUIRES: reserve_one since the last insert, and a shape not entered yet, as duplicates are
  // not looked for.
  void insert(uint32_t hash, uint32_t shape) {
    place(table, (uint64_t{hash} << 32) | shape);
    ++used;
  }
  static void place(std::vector<uint64_t>& t, uint64_t e) {
    const size_t mask = t.size() - 1;
    // Starts at the low bits of the stored hash, the same place where find starts.
    size_t i = static_cast<uint32_t>(e >> 32) & mask;
    while (t[i] != 0) i = (i + 1) & mask;
    t[i] = e;
  }
};

// ---- Column

PropertyColumns::Column::~Column() { release(); }

// One allocation holds the head and kChunk values. An integer chunk takes 136 + 1024 * 8 = 8328
// bytes.
PropertyColumns::Column::ChunkHead* PropertyColumns::Column::new_chunk(Kind k) {
  void* mem = ::operator new(kHeadBytes + kChunk * width(k));
  // The braces zero the presence bits and the count. Typed values stay unset, so they may be read
  // only where a presence bit is on.
  ChunkHead* c = new (mem) ChunkHead{};
  // General values are constructed in every place, present or not, so that store can move-assign
  // into any of them.
  if (k == Kind::General) std::uninitialized_value_construct_n(generals(c), kChunk);  // noexcept
  return c;
}

// REQUIRES: `k` is the kind the chunk was made with, since it decides whether there are
// PropertyValues to destroy. All kChunk of them are destroyed, matching new_chunk.
void PropertyColumns::Column::free_chunk(ChunkHead* c, Kind k) noexcept {
  if (k == Kind::General) std::destroy_n(generals(c), kChunk);
  c->~ChunkHead();
  ::operator delete(c);
}

// The chunks go while kind_ still tells what they hold. Back at Empty, the column can take the
// kind of whichever value comes next.
void PropertyColumns::Column::release() noexcept {
  for (ChunkHead* c : chunks_)
    if (c != nullptr) free_chunk(c, kind_);
  // Swapping with a temporary gives the table's memory back, which clear() would not do.
  std::vector<ChunkHead*>().swap(chunks_);
  count_ = 0;
  scalar_writes_ = 0;
  kind_ = Kind::Empty;
}

// Checks the values, then allocates, then converts, so both ways of returning false leave the
// column untouched. A stored null counts as General in kind_for and so prevents the change.
bool PropertyColumns::Column::retype(Kind k) noexcept {
  if (kind_ != Kind::General || count_ == 0) return false;
  for (const ChunkHead* c : chunks_) {
    if (c == nullptr) continue;
    for (uint32_t w = 0; w < kChunk / 64; ++w)
      for (uint64_t bits = c->present[w]; bits != 0; bits &= bits - 1)
        if (kind_for(generals(c)[w * 64 + static_cast<uint32_t>(__builtin_ctzll(bits))]) != k) return false;
  }
  // Every typed chunk made before any general one goes; short of memory the
  // column stays general.
  std::vector<ChunkHead*> typed;
  // The function is noexcept, so a failed allocation has to be caught here and turned into false.
  try {
    typed.assign(chunks_.size(), nullptr);
    for (size_t c = 0; c < chunks_.size(); ++c)
      if (chunks_[c] != nullptr) typed[c] = new_chunk(k);
  } catch (...) {
    for (ChunkHead* c : typed)
      if (c != nullptr) free_chunk(c, k);
    return false;
  }
  // Nothing from here on can fail, so each general chunk can be freed as soon as its values are
  // copied.
  for (size_t c = 0; c < chunks_.size(); ++c) {
    ChunkHead* from = chunks_[c];
    if (from == nullptr) continue;
    ChunkHead* to = typed[c];
    std::copy(std::begin(from->present), std::end(from->present), to->present);
    to->count = from->count;
    const PropertyValue* in = generals(from);
    for (uint32_t w = 0; w < kChunk / 64; ++w) {
      for (uint64_t bits = from->present[w]; bits != 0; bits &= bits - 1) {
        // The lowest set bit gives the place: bit 5 of word 2 is 2 * 64 + 5 = 133. The loop step
        // then clears that bit, so only present slots are visited.
        const uint32_t i = w * 64 + static_cast<uint32_t>(__builtin_ctzll(bits));
        switch (k) {
          case Kind::Bool: static_cast<uint8_t*>(values(to))[i] = in[i].as_bool() ? 1 : 0; break;
          case Kind::Integer: static_cast<int64_t*>(values(to))[i] = in[i].as_int(); break;
          default: static_cast<double*>(values(to))[i] = in[i].as_float(); break;
        }
      }
    }
    free_chunk(from, Kind::General);
  }
  // `typed` now holds pointers to freed chunks. They are raw pointers, so its destructor frees
  // only the table.
  chunks_.swap(typed);
  kind_ = k;
  scalar_writes_ = 0;
  return true;
}

// Must come before make_chunk and store, which lay out and write values by kind_. Once General,
// the column takes any value without more work; only retype or emptying makes it typed again.
void PropertyColumns::Column::accept(Kind k) {
  if (kind_ == k || kind_ == Kind::General) return;
  if (count_ == 0) {
    // Chunks made for values not stored yet hold nothing: they go.
    release();
    kind_ = k;
    return;
  }
  // Another kind joins: every chunk turns general, all made before any goes.
  std::vector<ChunkHead*> general(chunks_.size(), nullptr);
  try {
    for (size_t c = 0; c < chunks_.size(); ++c) {
      const ChunkHead* from = chunks_[c];
      if (from == nullptr) continue;
      // Recorded in `general` before it is filled, so the handler below frees this chunk too if a
      // later step throws.
      ChunkHead* to = general[c] = new_chunk(Kind::General);
      std::copy(std::begin(from->present), std::end(from->present), to->present);
      to->count = from->count;
      PropertyValue* out = generals(to);
      for (uint32_t w = 0; w < kChunk / 64; ++w) {
        for (uint64_t bits = from->present[w]; bits != 0; bits &= bits - 1) {
          const uint32_t i = w * 64 + static_cast<uint32_t>(__builtin_ctzll(bits));
          // Values keep their own kind: an integer 5 in a column that gets its first float stays
          // an integer PropertyValue.
          switch (kind_) {
            case Kind::Bool: out[i] = PropertyValue::boolean(bools(from)[i] != 0); break;
            case Kind::Integer: out[i] = PropertyValue::integer(ints(from)[i]); break;
            default: out[i] = PropertyValue::floating(floats(from)[i]); break;
          }
        }
      }
    }
  } catch (...) {
    for (ChunkHead* c : general)
      if (c != nullptr) free_chunk(c, Kind::General);
    throw;
  }
  // The old chunks are freed under their old kind, so kind_ changes only after this loop.
  for (ChunkHead*& c : chunks_) {
    if (c != nullptr) free_chunk(c, kind_);
    c = nullptr;
  }
  chunks_.swap(general);
  kind_ = Kind::General;
  scalar_writes_ = 0;
}

// REQUIRES: accept before this, as the chunk is laid out for the current kind_.
void PropertyColumns::Column::make_chunk(uint32_t slot) {
  const uint32_t c = slot >> kChunkShift;
  if (c >= chunks_.size()) chunks_.resize(size_t{c} + 1, nullptr);
  if (chunks_[c] == nullptr) chunks_[c] = new_chunk(kind_);
}

void PropertyColumns::Column::drop_chunk_if_empty(uint32_t slot) noexcept {
  const uint32_t c = slot >> kChunkShift;
  if (c < chunks_.size() && chunks_[c] != nullptr && chunks_[c]->count == 0) {
    free_chunk(chunks_[c], kind_);
    chunks_[c] = nullptr;
  }
  // A column that never received its value goes back to Empty, so a failed change does not fix its
  // kind.
  if (count_ == 0) release();
}

// Slot 2100 lies in chunk 2 (2100 >> 10) at place 52 (2100 - 2048), which is bit 52 of presence
// word 0.
void PropertyColumns::Column::store(uint32_t slot, PropertyValue&& v) noexcept {
  ChunkHead& chunk = *chunks_[slot >> kChunkShift];
  const uint32_t i = slot & kChunkMask;
  switch (kind_) {
    case Kind::Bool: static_cast<uint8_t*>(values(&chunk))[i] = v.as_bool() ? 1 : 0; break;
    case Kind::Integer: static_cast<int64_t*>(values(&chunk))[i] = v.as_int(); break;
    case Kind::Float: static_cast<double*>(values(&chunk))[i] = v.as_float(); break;
    default: generals(&chunk)[i] = std::move(v); break;
  }
  uint64_t& word = chunk.present[i >> 6];
  const uint64_t bit = uint64_t{1} << (i & 63);
  // Counts rise only when the slot is new to the key. A replacement leaves both counts as they
  // are.
  if ((word & bit) == 0) {
    word |= bit;
    ++chunk.count;
    ++count_;
  }
}

// The presence bit and the counts stay, so the caller must follow with store, erase or put_back.
PropertyValue PropertyColumns::Column::move_out(uint32_t slot) noexcept {
  ChunkHead* chunk = chunks_[slot >> kChunkShift];
  const uint32_t i = slot & kChunkMask;
  switch (kind_) {
    case Kind::Bool: return PropertyValue::boolean(bools(chunk)[i] != 0);
    case Kind::Integer: return PropertyValue::integer(ints(chunk)[i]);
    case Kind::Float: return PropertyValue::floating(floats(chunk)[i]);
    default: return std::move(generals(chunk)[i]);
  }
}

// A typed column needs nothing here, since move_out only copied its scalar.
void PropertyColumns::Column::put_back(uint32_t slot, PropertyValue&& v) noexcept {
  if (kind_ == Kind::General) generals(chunks_[slot >> kChunkShift])[slot & kChunkMask] = std::move(v);
}

void PropertyColumns::Column::erase(uint32_t slot) noexcept {
  const uint32_t c = slot >> kChunkShift;
  ChunkHead& chunk = *chunks_[c];
  const uint32_t i = slot & kChunkMask;
  chunk.present[i >> 6] &= ~(uint64_t{1} << (i & 63));
  --count_;
  // When the chunk goes, free_chunk destroys its general values, so the single value is reset only
  // when the chunk stays.
  if (--chunk.count == 0) {
    free_chunk(chunks_[c], kind_);
    chunks_[c] = nullptr;
    if (count_ == 0) release();
  } else if (kind_ == Kind::General) {
    // Drops what the value owns now; otherwise it would live on unseen behind a cleared presence
    // bit.
    generals(&chunk)[i] = PropertyValue();
  }
}

namespace {

// out[k] for each slot with a value (the others: absent), by a read of the
// chunk's values `get(chunk, i)` that fills a ColumnValue.
template <typename Chunks, typename Get>
void pcols_read_slots(const Chunks& chunks, const uint32_t* slots, size_t n, ColumnValue* out, Get get) {
  const size_t count = chunks.size();
  for (size_t k = 0; k < n; ++k) {
    const uint32_t slot = slots[k];
    const uint32_t c = slot >> PropertyColumns::kChunkShift;
    // Reset first, so a reused output array shows no old value for slots without the key.
    out[k] = ColumnValue{};
    if (c >= count) continue;
    const auto* chunk = chunks[c];
    if (chunk == nullptr) continue;
    const uint32_t i = slot & PropertyColumns::kChunkMask;
    if (((chunk->present[i >> 6] >> (i & 63)) & 1) == 0) continue;
    get(chunk, i, out[k]);
  }
}

}  // namespace

// The kind is settled once for the whole batch and each case passes its own reader, so the loop
// does not branch on kind for each slot.
void PropertyColumns::Column::read_slots(const uint32_t* slots, size_t n, ColumnValue* out) const {
  switch (kind_) {
    case Kind::Bool:
      pcols_read_slots(chunks_, slots, n, out, [](const ChunkHead* c, uint32_t i, ColumnValue& o) {
        o.tag = ColumnValue::Tag::Bool;
        o.b = bools(c)[i] != 0;
      });
      break;
    case Kind::Integer:
      pcols_read_slots(chunks_, slots, n, out, [](const ChunkHead* c, uint32_t i, ColumnValue& o) {
        o.tag = ColumnValue::Tag::Int;
        o.i = ints(c)[i];
      });
      break;
    case Kind::Float:
      pcols_read_slots(chunks_, slots, n, out, [](const ChunkHead* c, uint32_t i, ColumnValue& o) {
        o.tag = ColumnValue::Tag::Float;
        o.d = floats(c)[i];
      });
      break;
    default:
      pcols_read_slots(chunks_, slots, n, out,
                       [](const ChunkHead* c, uint32_t i, ColumnValue& o) { read_general(generals(c)[i], o); });
      break;
  }
}

// ---- Shapes and tables

PropertyColumns::PropertyColumns() : shape_index_(std::make_unique<ShapeIndex>()) { shapes_.emplace_back(); }

// Defined here because ShapeIndex is an incomplete type in the header, and unique_ptr needs the
// full type to delete it.
PropertyColumns::~PropertyColumns() = default;

// Tries the last shape found before hashing, so a load of entities with the same keys costs one
// comparison each.
uint32_t PropertyColumns::find_or_add_shape(const PropertyKey* keys, size_t n) {
  ShapeIndex& ix = *shape_index_;
  const std::vector<PropertyKey>& last = shapes_[ix.last].keys;
  if (last.size() == n && std::equal(keys, keys + n, last.data())) return ix.last;
  const uint32_t hash = pcols_hash_keys(keys, n);
  uint32_t s = ix.find(shapes_, keys, n, hash);
  if (s == 0) {
    Shape fresh;
    fresh.keys.assign(keys, keys + n);
    // Room in the index is made before the shape is added. If either step throws, no shape exists
    // without an entry; insert itself cannot fail.
    ix.reserve_one();
    shapes_.push_back(std::move(fresh));
    s = static_cast<uint32_t>(shapes_.size() - 1);
    ix.insert(hash, s);
  }
  ix.last = s;
  return s;
}

// Up to 8 edges are scanned and longer lists are searched by halves, which relies on grown_shape
// keeping them sorted by key. 0 means no edge, as a grown shape has at least one key.
uint32_t PropertyColumns::grown_shape_found(uint32_t from, PropertyKey key) const noexcept {
  using Edge = std::pair<PropertyKey, uint32_t>;
  const std::vector<Edge>& grown = shapes_[from].grown;
  if (grown.size() <= 8) {
    for (const Edge& e : grown)
      if (e.first == key) return e.second;
    return 0;
  }
  const auto by_key = [](const Edge& e, PropertyKey k) { return e.first < k; };
  auto it = std::lower_bound(grown.begin(), grown.end(), key, by_key);
  return it != grown.end() && it->first == key ? it->second : 0;
}

uint32_t PropertyColumns::grown_shape(uint32_t from, PropertyKey key) {
  using Edge = std::pair<PropertyKey, uint32_t>;
  const auto by_key = [](const Edge& e, PropertyKey k) { return e.first < k; };
  if (const uint32_t found = grown_shape_found(from, key); found != 0) return found;
  std::vector<PropertyKey>& seq = shape_index_->keys;
  // Copied out first, because find_or_add_shape may reallocate shapes_ while it still reads the
  // sequence.
  seq.assign(shapes_[from].keys.begin(), shapes_[from].keys.end());
  seq.push_back(key);
  const uint32_t to = find_or_add_shape(seq.data(), seq.size());
  if (seq.capacity() > kPcolsScratchKeep) std::vector<PropertyKey>().swap(seq);
  std::vector<Edge>& grown = shapes_[from].grown;  // shapes_ may have moved
  // If this insert throws, the shape is still in the index, so a later call finds it and only adds
  // the edge again.
  grown.insert(std::lower_bound(grown.begin(), grown.end(), key, by_key), Edge{key, to});
  return to;
}

// With slots 0 to 4 compact in shape 3, giving slot 5 shape 3 stays compact. Giving slot 7 a shape
// leaves a gap, so an array is made with five 3s and zeros after them. Shape numbers read the same
// before and after.
void PropertyColumns::prepare_shape(uint32_t slot, uint32_t to) {
  const uint32_t c = slot >> kShapeShift;
  if (c >= slot_shapes_.size()) slot_shapes_.resize(size_t{c} + 1);
  ShapeChunk& chunk = slot_shapes_[c];
  if (chunk.slots || compact_write(chunk, slot & kShapeMask, to)) return;
  auto slots = std::make_unique<uint32_t[]>(size_t{kShapeMask} + 1);  // zeroed
  std::fill(slots.get(), slots.get() + chunk.filled, chunk.uniform);
  chunk.slots = std::move(slots);
}

void PropertyColumns::write_shape(uint32_t slot, uint32_t to) noexcept {
  ShapeChunk& chunk = slot_shapes_[slot >> kShapeShift];
  const uint32_t i = slot & kShapeMask;
  if (chunk.slots) {
    chunk.slots[i] = to;
    return;
  }
  // compact_write(chunk, i, to) holds (prepare_shape).
  if (to == 0) {
    // Only the last filled slot can be cleared compactly. A slot past the filled ones has shape 0
    // already and needs no write.
    if (i + 1 == chunk.filled) --chunk.filled;
  } else if (i == chunk.filled) {
    // Sets the shape for a chunk with nothing filled; otherwise `uniform` equals `to` already.
    chunk.uniform = to;
    ++chunk.filled;
  }
}

// Columns live on the heap, so references to them stay valid when columns_ grows.
PropertyColumns::Column& PropertyColumns::column_for(PropertyKey key) {
  if (key >= columns_.size()) columns_.resize(size_t{key} + 1);
  std::unique_ptr<Column>& c = columns_[key];
  if (c == nullptr) c = std::make_unique<Column>();
  return *c;
}

// ---- Reading

size_t PropertyColumns::index_of(uint32_t slot, PropertyKey key) const {
  // The column answers for a missing key with one bit test, so the key sequence is scanned only
  // when the slot holds the key.
  const Column* c = column(key);
  if (c == nullptr || !c->has(slot)) return npos;
  const std::vector<PropertyKey>& keys = shape(slot).keys;
  for (size_t i = 0; i < keys.size(); ++i)
    if (keys[i] == key) return i;
  return npos;
}

PropertyMap PropertyColumns::to_map(uint32_t slot) const {
  const std::vector<PropertyKey>& keys = shape(slot).keys;
  PropertyMap out;
  if (keys.empty()) return out;
  std::vector<PropertyValue> values;
  values.reserve(keys.size());
  for (PropertyKey k : keys) {
    // The column must exist and hold the slot, since the key is in the slot's shape.
    const PropertyValueHandle v = columns_[k]->find(slot);
    values.push_back(*v);
  }
  out.assign_unique(keys.data(), values.data(), keys.size());
  return out;
}

// ---- Changing

bool PropertyColumns::set(uint32_t slot, PropertyKey key, PropertyValue value) {
  Column* column = key < columns_.size() ? columns_[key].get() : nullptr;
  const Column::Kind kind = Column::kind_for(value);
  if (column != nullptr && column->has(slot)) {
    // accept counts the value about to be replaced: a string set over the column's only integer
    // still makes the column general. The shape stays, and so does the key's position.
    column->accept(kind);
    column->store(slot, std::move(value));
    return false;
  }
  // Everything that may fail comes first: the shape, the slot table, the
  // column's kind, the chunk.
  const uint32_t to = grown_shape(shape_number(slot), key);
  // Only makes room. The shape number is written after the value is stored, so a throw in between
  // leaves the slot's shape unchanged.
  prepare_shape(slot, to);
  if (column == nullptr) column = &column_for(key);
  column->accept(kind);
  try {
    column->make_chunk(slot);
  } catch (...) {
    column->drop_chunk_if_empty(slot);
    throw;
  }
  column->store(slot, std::move(value));
  write_shape(slot, to);
  return true;
}

std::optional<PropertyValue> PropertyColumns::exchange(uint32_t slot, PropertyKey key, PropertyValue value,
                                                      size_t& position) {
  Column* column = key < columns_.size() ? columns_[key].get() : nullptr;
  if (column == nullptr || !column->has(slot)) {
    position = 0;
    set(slot, key, std::move(value));
    return std::nullopt;
  }
  const std::vector<PropertyKey>& keys = shape(slot).keys;
  position = static_cast<size_t>(std::find(keys.begin(), keys.end(), key) - keys.begin());
  column->accept(Column::kind_for(value));  // may throw: nothing changed yet
  // Must follow accept, which may rebuild the chunks. The presence bit stays on, so the store
  // below replaces without counting the slot twice.
  std::optional<PropertyValue> before(std::in_place, column->move_out(slot));
  column->store(slot, std::move(value));
  return before;
}

std::optional<PropertyValue> PropertyColumns::remove(uint32_t slot, PropertyKey key) {
  Column* column = key < columns_.size() ? columns_[key].get() : nullptr;
  if (column == nullptr || !column->has(slot)) return std::nullopt;
  const uint32_t from = shape_number(slot);
  uint32_t to = 0;
  // Without its only key the slot takes shape 0 directly, as find_or_add_shape requires at least
  // one key.
  if (shapes_[from].keys.size() > 1) {
    std::vector<PropertyKey>& seq = shape_index_->keys;
    seq.clear();
    for (PropertyKey k : shapes_[from].keys)
      if (k != key) seq.push_back(k);
    to = find_or_add_shape(seq.data(), seq.size());
    if (seq.capacity() > kPcolsScratchKeep) std::vector<PropertyKey>().swap(seq);
  }
  // Last step that may throw; the value leaves its column only after it.
  prepare_shape(slot, to);
  std::optional<PropertyValue> out(std::in_place, column->move_out(slot));
  column->erase(slot);
  write_shape(slot, to);
  return out;
}

// No shape is added here, so the key list stays in place while the columns are emptied.
void PropertyColumns::clear_slot(uint32_t slot) {
  const uint32_t from = shape_number(slot);
  if (from == 0) return;
  prepare_shape(slot, 0);
  for (PropertyKey k : shapes_[from].keys) columns_[k]->erase(slot);
  write_shape(slot, 0);
}

template <typename ValueAt>
void PropertyColumns::assign_keys(uint32_t slot, const PropertyKey* keys, size_t n, ValueAt value_at) {
  if (n == 0) {
    clear_slot(slot);
    return;
  }
  // Everything that may fail comes first: the shape, the slot table, the
  // columns and chunks of the keys, the marks. On failure the chunks made here
  // that hold nothing go again, and the slot is as it was.
  const uint32_t to = find_or_add_shape(keys, n);
  const uint32_t from = shape_number(slot);
  prepare_shape(slot, to);
  ShapeIndex& ix = *shape_index_;
  // 8 old keys against 8 new ones make 64 and are scanned; 9 against 8 make 72 and use marks. With
  // the same shape before and after there is nothing to erase.
  const bool use_marks = from != 0 && from != to && shapes_[from].keys.size() * n > 64;
  size_t made = 0;
  try {
    for (; made < n; ++made) {
      Column& c = column_for(keys[made]);
      c.accept(Column::kind_for(value_at(made)));
      c.make_chunk(slot);
    }
    if (use_marks) {
      const PropertyKey top = *std::max_element(keys, keys + n);
      if (top >= ix.marks.size()) ix.marks.resize(size_t{top} + 1, 0);
    }
  } catch (...) {
    // Includes column `made`, which may have failed halfway. When the marks failed to grow, `made`
    // equals n and the second bound stops the loop.
    for (size_t i = 0; i <= made && i < n; ++i)
      if (keys[i] < columns_.size() && columns_[keys[i]] != nullptr) columns_[keys[i]]->drop_chunk_if_empty(slot);
    throw;
  }
  if (from != 0 && from != to) {
    const std::vector<PropertyKey>& old = shapes_[from].keys;
    if (use_marks) {
      // When the stamp wraps to 0, old marks could match again, so they are wiped and counting
      // restarts at 1.
      if (++ix.stamp == 0) {
        std::fill(ix.marks.begin(), ix.marks.end(), 0);
        ix.stamp = 1;
      }
      for (size_t i = 0; i < n; ++i) ix.marks[keys[i]] = ix.stamp;
      for (PropertyKey k : old)
        if (k >= ix.marks.size() || ix.marks[k] != ix.stamp) columns_[k]->erase(slot);
    } else {
      // Only keys that do not return are erased. The others are overwritten by the store below,
      // which keeps their chunks in use.
      for (PropertyKey k : old)
        if (!pcols_contains(keys, n, k)) columns_[k]->erase(slot);
    }
  }
  for (size_t i = 0; i < n; ++i) columns_[keys[i]]->store(slot, std::move(value_at(i)));
  write_shape(slot, to);
}

void PropertyColumns::assign(uint32_t slot, const PropertyKey* keys, PropertyValue* values, size_t n) {
  assign_keys(slot, keys, n, [values](size_t i) -> PropertyValue& { return values[i]; });
}

void PropertyColumns::assign(uint32_t slot, PropertyMap map) {
  const size_t n = map.size();
  // The keys go to a scratch list of their own: assign_keys uses the index's.
  PropertyKey inline_keys[16];
  std::unique_ptr<PropertyKey[]> heap_keys;
  PropertyKey* keys = inline_keys;
  // Up to 16 keys need no allocation. The heap array starts unset, and the loop below fills all n
  // places.
  if (n > 16) {
    heap_keys = std::make_unique_for_overwrite<PropertyKey[]>(n);
    keys = heap_keys.get();
  }
  for (size_t i = 0; i < n; ++i) keys[i] = map.key_at(i);
  assign_keys(slot, keys, n, [&map](size_t i) -> PropertyValue& { return map.value_at(i); });
}

PropertyMap PropertyColumns::take(uint32_t slot) {
  PropertyMap out;
  const uint32_t from = shape_number(slot);
  if (from == 0) return out;
  // Done before any value moves, so a throw here leaves the slot whole.
  prepare_shape(slot, 0);
  const std::vector<PropertyKey>& keys = shapes_[from].keys;
  const size_t n = keys.size();
  std::vector<PropertyValue>& values = shape_index_->values;
  values.resize(n);
  // The columns still count the slot as present, which put_back and erase both depend on.
  for (size_t i = 0; i < n; ++i) values[i] = columns_[keys[i]]->move_out(slot);
  try {
    out.assign_unique(keys.data(), values.data(), n);
  } catch (...) {
    // General values go back to their places; typed columns never lost theirs.
    for (size_t i = 0; i < n; ++i) columns_[keys[i]]->put_back(slot, std::move(values[i]));
    values.clear();
    throw;
  }
  values.clear();
  if (values.capacity() > kPcolsScratchKeep) std::vector<PropertyValue>().swap(values);
  // The keys leave the columns only once the map is complete, as nothing after that can throw.
  for (PropertyKey k : keys) columns_[k]->erase(slot);
  write_shape(slot, 0);
  return out;
}

// ---- Sizes

size_t PropertyColumns::memory_bytes() const {
  // Adds up capacities rather than sizes, so room reserved but unused counts too. Memory that a
  // PropertyValue owns outside its own bytes is not included.
  size_t bytes = sizeof(*this) + columns_.capacity() * sizeof(columns_[0]);
  for (const auto& column : columns_) {
    if (column == nullptr) continue;
    bytes += sizeof(Column) + column->chunks_.capacity() * sizeof(column->chunks_[0]);
    for (const Column::ChunkHead* chunk : column->chunks_)
      if (chunk != nullptr) bytes += Column::kHeadBytes + kChunk * Column::width(column->kind_);
  }
  bytes += shapes_.capacity() * sizeof(Shape);
  for (const Shape& s : shapes_)
    bytes += s.keys.capacity() * sizeof(PropertyKey) + s.grown.capacity() * sizeof(s.grown[0]);
  bytes += slot_shapes_.capacity() * sizeof(slot_shapes_[0]);
  for (const ShapeChunk& chunk : slot_shapes_)
    if (chunk.slots) bytes += sizeof(uint32_t) * (size_t{kShapeMask} + 1);
  const ShapeIndex& ix = *shape_index_;
  bytes += sizeof(ShapeIndex) + ix.table.capacity() * sizeof(uint64_t) + ix.keys.capacity() * sizeof(PropertyKey) +
           ix.values.capacity() * sizeof(PropertyValue) + ix.marks.capacity() * sizeof(uint32_t);
  return bytes;
}

}  // namespace kyv
