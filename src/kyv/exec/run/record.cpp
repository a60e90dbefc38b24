/*
 * Implements rows as a shared layout, which gives names their slots, plus a block of values that
 * each row owns. A row's size is read from its layout, so growing a row in place obtains the new
 * layout first, enlarges the block while the old layout still counts the present values, and
 * installs the new layout last. Blocks are made by new_values and let go through
 * ValueBlockRelease, which share per-thread lists of small blocks. The distinct functions compare
 * rows by value keys and compact the set in place.
 */
#include "kyv/exec/run/record.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <new>
#include <unordered_map>

#include "kyv/exec/projection/value_key.h"
#include "kyv/exec/run/thread_spares.h"
#include "kyv/value/value_debug.h"

namespace kyv {

namespace {

const std::vector<std::string>& no_columns() {
  static const std::vector<std::string> none;
  return none;
}

// A block is its capacity in a header, then that many values. Blocks of up to
// kKeptCapacity values let go are kept, kKeptBlocks of each size, on a list per
// size threaded through the blocks themselves.
constexpr size_t kBlockHeader = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
// The values start kBlockHeader bytes into the block, so the header must hold the capacity and
// keep the values aligned.
static_assert(alignof(Value) <= kBlockHeader && sizeof(size_t) <= kBlockHeader);
constexpr size_t kKeptCapacity = 8;
constexpr uint32_t kKeptBlocks = 32;

// Indexed by exact capacity, 1 to kKeptCapacity; entry 0 stays unused because a row without values
// has no block.
struct KeptBlocks {
  void* first[kKeptCapacity + 1];
  uint32_t count[kKeptCapacity + 1];
};
constinit thread_local KeptBlocks kept_blocks [[gnu::tls_model("initial-exec")]] = {};
// True once release_kept_blocks is registered for this thread, which happens when its first block
// is kept, not when the blocks are freed.
constinit thread_local bool kept_blocks_released [[gnu::tls_model("initial-exec")]] = false;

size_t& block_capacity(void* block) { return *static_cast<size_t*>(block); }
// The link lies where the first value would, so it may be used only while the block holds no live
// values.
void*& next_kept(void* block) { return *reinterpret_cast<void**>(static_cast<char*>(block) + kBlockHeader); }

// Frees the blocks the thread keeps, when it ends.
void release_kept_blocks() noexcept {
  for (size_t c = 1; c <= kKeptCapacity; ++c) {
    while (void* block = kept_blocks.first[c]) {
      kept_blocks.first[c] = next_kept(block);
      ::operator delete(block);
    }
    kept_blocks.count[c] = 0;
  }
}

// A block for a row of `n` values, all null.
ValueBlock new_values(size_t n) {
  const size_t capacity = Record::capacity_for(n);
  if (capacity == 0) return nullptr;
  void* block;
  if (capacity <= kKeptCapacity && kept_blocks.first[capacity] != nullptr) {
    block = kept_blocks.first[capacity];
    // The link must be read before the values are constructed over it.
    kept_blocks.first[capacity] = next_kept(block);
    --kept_blocks.count[capacity];
  } else {
    block = ::operator new(kBlockHeader + capacity * sizeof(Value));
  }
  block_capacity(block) = capacity;
  Value* values = reinterpret_cast<Value*>(static_cast<char*>(block) + kBlockHeader);
  // The whole capacity is constructed, not just n values, because the release destroys as many
  // values as the header states.
  std::uninitialized_default_construct_n(values, capacity);
  return ValueBlock(values);
}

ValueBlock copy_values(const Value* from, size_t n) {
  ValueBlock out = new_values(n);
  for (size_t i = 0; i < n; ++i) out[i] = from[i];
  return out;
}

}  // namespace

// The deleter receives only the values pointer, so it steps back to the header for the capacity.
// Destroying the values comes first: the link of a kept block overwrites their storage.
void ValueBlockRelease::operator()(Value* values) const noexcept {
  void* block = reinterpret_cast<char*>(values) - kBlockHeader;
  const size_t capacity = block_capacity(block);
  std::destroy_n(values, capacity);
  if (capacity > kKeptCapacity || kept_blocks.count[capacity] >= kKeptBlocks) {
    ::operator delete(block);
    return;
  }
  if (!kept_blocks_released) {
    release_at_thread_end(release_kept_blocks);
    kept_blocks_released = true;
  }
  next_kept(block) = kept_blocks.first[capacity];
  kept_blocks.first[capacity] = block;
  ++kept_blocks.count[capacity];
}

size_t Record::capacity_for(size_t n) {
  if (n <= kExactValues) return n;
  // The smallest of 48, 64, 96, 128, 192, ... that holds n: every power of two
  // and three quarters of it.
  const size_t power = std::bit_ceil(n);
  // For n = 40 the power is 64 and three quarters of it, 48, is enough; for n = 50 it is not, so
  // the result is 64.
  return n <= power / 4 * 3 ? power / 4 * 3 : power;
}

// layout_ is declared before values_, so size() already reads the new layout here.
Record::Record(LayoutRef layout) : layout_(std::move(layout)), values_(new_values(size())) {}

Record::Record(const Record& other) : layout_(other.layout_), values_(copy_values(other.values_.get(), other.size())) {}

Record& Record::operator=(const Record& other) {
  if (this != &other) {
    // The copy is made before anything is replaced, so a failed allocation leaves the row as it
    // was.
    values_ = copy_values(other.values_.get(), other.size());
    layout_ = other.layout_;
  }
  return *this;
}

// Leaves the layout alone, so size() still counts the old values afterwards. Going from 40 to 48
// values keeps the block of 48; going to 49 moves them into one of 64.
void Record::reserve_values(size_t n) {
  const size_t present = size();
  if (capacity_for(n) <= capacity_for(present)) return;  // the same block size
  ValueBlock values = new_values(n);
  for (size_t i = 0; i < present; ++i) values[i] = std::move(values_[i]);
  values_ = std::move(values);
}

const std::vector<std::string>& Record::columns() const { return layout_ ? layout_->columns() : no_columns(); }

void record_insert(Record& record, std::string_view name, Value value) {
  const size_t n = record.size();
  if (const size_t slot = record.slot_of(name); slot != RowLayout::npos) {
    record.values_[slot] = std::move(value);
    return;
  }
  LayoutRef layout = layout_appending(record.layout(), name);
  record.reserve_values(n + 1);
  // Slot n is beyond the old size but within the block just reserved; the layout that makes it
  // visible follows.
  record.values_[n] = std::move(value);
  record.layout_ = std::move(layout);
}

// For names a, b, a the slots are 0, 1, 0 and the layout holds a, b. No names give a null layout.
RowShape row_shape_of(const std::vector<std::string>& names) {
  RowShape shape;
  std::vector<std::string> distinct;
  std::unordered_map<std::string_view, size_t> index;  // for many names only
  const bool indexed = names.size() > RowLayout::kScannedNames;
  for (const std::string& name : names) {
    size_t slot = distinct.size();
    if (indexed) {
      // emplace leaves an existing entry alone, so a repeated name yields its first slot. The keys
      // view the caller's strings, which stay put while distinct reallocates.
      slot = index.emplace(name, distinct.size()).first->second;
    } else {
      for (size_t i = 0; i < distinct.size(); ++i)
        if (distinct[i] == name) slot = i;
    }
    if (slot == distinct.size()) distinct.push_back(name);
    shape.slots.push_back(slot);
  }
  shape.layout = layout_of(distinct);
  return shape;
}

Record RecordInserter::with(const Record& row, Value value) {
  const RowLayout* from = row.layout();
  const uint64_t from_id = from != nullptr ? from->id() : 0;
  // Layouts are compared by id rather than address, since the remembered input layout is not kept
  // alive and its address could be reused.
  if (!to_ || from_id != from_id_) {
    const size_t present = row.slot_of(name_);
    to_ = present != RowLayout::npos ? row.layout_ref() : layout_appending(from, name_);
    // With name b, a row of a, b gives slot 1 and keeps its layout; a row of a, c gives slot 2,
    // one past its values.
    slot_ = present != RowLayout::npos ? present : row.size();
    from_id_ = from_id;
  }
  Record out;
  out.layout_ = to_;
  out.values_ = new_values(to_->size());
  for (size_t i = 0; i < row.size(); ++i) out.values_[i] = row.values_[i];
  out.values_[slot_] = std::move(value);
  return out;
}

const Value* record_get(const Record& record, std::string_view name) {
  const size_t slot = record.slot_of(name);
  return slot == RowLayout::npos ? nullptr : &record.value(slot);
}

// The pointer refers into the row's own block, so it is invalid once an insert, extend or erase
// replaces that block.
Value* record_get(Record& record, std::string_view name) {
  const size_t slot = record.slot_of(name);
  return slot == RowLayout::npos ? nullptr : &record.value(slot);
}

void record_erase(Record& record, size_t slot) {
  const size_t n = record.size();
  ValueBlock values = new_values(n - 1);
  for (size_t i = 0, j = 0; i < n; ++i)
    if (i != slot) values[j++] = std::move(record.values_[i]);
  LayoutRef layout = layout_without(*record.layout(), slot);
  // A row left with neither names nor columns returns to the null layout; one with a column list
  // of its own keeps its layout even without values.
  record.layout_ = layout && (layout->size() > 0 || !layout->columns().empty()) ? std::move(layout) : LayoutRef();
  record.values_ = std::move(values);
}

void record_set_columns(Record& record, std::vector<std::string> columns) {
  // The new layout repeats the value names in order, so the values keep their slots.
  record.layout_ = layout_with_columns(record.layout(), std::move(columns));
}

void record_extend(Record& record, Record other) {
  // Extending an empty row gives the other row's entries in their value order.
  if (is_unit_row(record)) {
    if (other.layout() == nullptr || other.layout()->columns_follow_names()) {
      record = std::move(other);
      return;
    }
    // A column list of its own is not taken over from the other row: the new layout is built from
    // its value names alone, whose order keeps each slot the same.
    Record taken(layout_of(other.layout()->names()));
    for (size_t i = 0; i < other.size(); ++i) taken.value(i) = std::move(other.value(i));
    record = std::move(taken);
    return;
  }
  // The names `other` adds go at the end, in its order; the others take its values
  // in place. One block of values is made for the whole row.
  // The slots and added names of a narrow row (every row, as a rule) stay on the
  // stack; a row of more columns uses the heap.
  const size_t n = record.size();
  constexpr size_t kInline = 16;
  size_t inline_slots[kInline];
  std::vector<size_t> wide_slots;
  if (other.size() > kInline) wide_slots.resize(other.size());
  size_t* slots = other.size() > kInline ? wide_slots.data() : inline_slots;
  size_t added = 0;
  size_t first_added = 0;  // the position in `other` of the first name it adds
  for (size_t i = 0; i < other.size(); ++i) {
    slots[i] = record.slot_of(other.name(i));
    if (slots[i] != RowLayout::npos) continue;
    if (added == 0) first_added = i;
    // Extending a, b with b, c, d gives slots 1, 2, 3, with added = 2 and first_added = 1.
    slots[i] = n + added++;
  }
  LayoutRef layout = record.layout_ref();
  if (added == 1) {
    layout = layout_appending(layout.get(), other.name(first_added));
  } else if (added > 1) {
    std::vector<std::string> added_names;
    added_names.reserve(added);
    for (size_t i = 0; i < other.size(); ++i)
      if (slots[i] >= n) added_names.push_back(other.name(i));
    std::vector<std::string> names = record.layout()->names();
    names.insert(names.end(), added_names.begin(), added_names.end());
    layout = layout_of(names);
    // layout_of knows only the value names, so a column list of the row's own is carried over here
    // with the added names at its end. The single-name path gets this from layout_appending.
    if (!record.layout()->columns_follow_names()) {
      std::vector<std::string> columns = record.columns();
      columns.insert(columns.end(), added_names.begin(), added_names.end());
      layout = layout_with_columns(layout.get(), std::move(columns));
    }
  }
  // The layout differs only if names were added; otherwise the values are overwritten in the
  // present block.
  if (layout.get() != record.layout()) {
    record.reserve_values(layout->size());
    record.layout_ = std::move(layout);
  }
  for (size_t i = 0; i < other.size(); ++i) record.values_[slots[i]] = std::move(other.value(i));
}

RecordSet unit_record_set() { return RecordSet(1); }

std::string format_record_debug(const Record& record) {
  std::string out = "Record { columns: [";
  const std::vector<std::string>& columns = record.columns();
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) out += ", ";
    append_quoted(out, columns[i]);
  }
  out += "], values: {";
  bool first = true;
  // Values are written under their value names, apart from the columns, because the two lists may
  // differ.
  for (const auto& [name, value] : record) {
    if (!first) out += ", ";
    first = false;
    append_quoted(out, name);
    out += ": ";
    append_value_debug(out, value);
  }
  out += "} }";
  return out;
}

size_t RecordKeyHash::operator()(const Record& r) const {
  size_t h = r.layout() ? r.layout()->names_hash() : 0;
  // Multiplying before each XOR makes the hash depend on the order of the values.
  for (size_t i = 0; i < r.size(); ++i) h = h * 1099511628211ULL ^ hash_value_key(r.value(i));
  return h;
}

bool RecordKeyEqual::operator()(const Record& a, const Record& b) const {
  // A shared layout proves names and columns equal; distinct layouts may still hold the same ones,
  // so they are compared in full.
  if (a.layout() != b.layout()) {
    if (a.size() != b.size() || a.columns() != b.columns()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (a.name(i) != b.name(i)) return false;
  }
  for (size_t i = 0; i < a.size(); ++i)
    if (!same_value_key(a.value(i), b.value(i))) return false;
  return true;
}

RecordSet distinct_records(RecordSet records) {
  // The kept rows are found by their places in `records`, in a table addressed
  // by their hashes: no row is copied into a set.
  const size_t n = records.size();
  if (n < 2) return records;
  // At least twice as many entries as rows, so probing always meets an empty one; a power of two
  // lets a mask wrap the index. Five rows give 16 entries.
  const size_t capacity = std::bit_ceil(2 * n);
  struct Entry {
    size_t hash = 0;
    size_t place = SIZE_MAX;  // SIZE_MAX: empty
  };
  std::vector<Entry> table(capacity);
  const RecordKeyHash hash_of;
  const RecordKeyEqual equal;
  size_t kept = 0;
  for (size_t i = 0; i < n; ++i) {
    const size_t h = hash_of(records[i]);
    size_t at = h & (capacity - 1);
    bool repeated = false;
    for (; table[at].place != SIZE_MAX; at = (at + 1) & (capacity - 1)) {
      // The full hashes are compared first, so rows that merely share a table position skip the
      // costlier comparison.
      if (table[at].hash == h && equal(records[table[at].place], records[i])) {
        repeated = true;
        break;
      }
    }
    if (repeated) continue;
    // The entry records the row's place after compaction, which the next line moves it to.
    table[at] = Entry{h, kept};
    if (kept != i) records[kept] = std::move(records[i]);
    ++kept;
  }
  records.resize(kept);
  return records;
}

void retain_distinct_records(RecordSet& records, RecordKeySet& seen) {
  size_t kept = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    // The set stores its own copy, so the row can still be moved down within records afterwards.
    if (!seen.insert(records[i]).second) continue;
    if (kept != i) records[kept] = std::move(records[i]);
    ++kept;
  }
  records.resize(kept);
}

}  // namespace kyv
