// Flat open-addressing hash tables for unsigned integer keys (linear probing,
// backward-shift deletion, no tombstones). The key's all-ones value is reserved
// as the empty mark and is never stored. Iteration follows the table layout, which
// is fixed by the contents and their history.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "kyv/value/cache_prefetch.h"

namespace kyv {

inline uint64_t mix_int_hash(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  return x;
}

// The steps of linear probing with backward-shift deletion, shared by the tables
// below. A table is a vector of power-of-two size whose entries are `empty` or
// occupied; `home` is the hash an entry's probe starts from.
namespace probe {

inline constexpr size_t npos = static_cast<size_t>(-1);

// Whether `entries` entries overfill `capacity` (more than seven eighths).
inline bool overfull(size_t entries, size_t capacity) { return entries * 8 > capacity * 7; }

// The least capacity (16 at the least) that holds `n` entries.
inline size_t capacity_for(size_t n) {
  size_t cap = 16;
  while (cap * 7 < n * 8) cap <<= 1;
  return cap;
}

// The entry `matches` accepts on the probe from `home`, or npos when the probe
// reaches a free entry first.
template <typename T, typename Matches>
size_t find(const std::vector<T>& table, T empty, uint64_t home, Matches&& matches) {
  if (table.empty()) return npos;
  const size_t mask = table.size() - 1;
  for (size_t i = home & mask;; i = (i + 1) & mask) {
    if (table[i] == empty) return npos;
    if (matches(table[i])) return i;
  }
}

// The entry holding `key` on the probe from `home`, else the free entry where
// it would go. The table must have a free entry.
template <typename T>
size_t find_or_free(const std::vector<T>& table, T empty, T key, uint64_t home) {
  const size_t mask = table.size() - 1;
  size_t i = home & mask;
  while (table[i] != key && table[i] != empty) i = (i + 1) & mask;
  return i;
}

// The first free entry on the probe from `home`. The table must have one.
template <typename T>
size_t free_entry(const std::vector<T>& table, T empty, uint64_t home) {
  const size_t mask = table.size() - 1;
  size_t i = home & mask;
  while (table[i] != empty) i = (i + 1) & mask;
  return i;
}

// Frees entry `hole`: each later entry of its run whose home does not lie
// cyclically in (hole, j] moves back into the hole (moved(from, to) tells the
// caller, who may keep data beside the table). Returns the entry left free.
template <typename T, typename HomeOf, typename Moved>
size_t close_gap(std::vector<T>& table, T empty, size_t hole, HomeOf&& home_of, Moved&& moved) {
  const size_t mask = table.size() - 1;
  for (size_t j = (hole + 1) & mask; table[j] != empty; j = (j + 1) & mask) {
    const size_t at = home_of(table[j]) & mask;
    const bool stays = hole <= j ? (hole < at && at <= j) : (hole < at || at <= j);
    if (!stays) {
      table[hole] = table[j];
      moved(j, hole);
      hole = j;
    }
  }
  table[hole] = empty;
  return hole;
}

// Moves every occupied entry of `table` into a fresh table of `capacity`
// entries, in table order (moved(from, to) as above, `from` in the old table).
template <typename T, typename HomeOf, typename Moved>
void rehash(std::vector<T>& table, T empty, size_t capacity, HomeOf&& home_of, Moved&& moved) {
  std::vector<T> old(capacity, empty);
  old.swap(table);
  for (size_t i = 0; i < old.size(); ++i) {
    if (old[i] == empty) continue;
    const size_t j = free_entry(table, empty, home_of(old[i]));
    table[j] = old[i];
    moved(i, j);
  }
}

inline constexpr auto kNothingMoved = [](size_t, size_t) {};

}  // namespace probe

// `Salt` changes where keys sit: a map filled in the order of another table over
// the same keys (a walk of a set, say) needs a salt of its own, or the keys
// arrive in the order of their homes and pile up in runs.
template <typename K, typename V, uint64_t Salt = 0>
class IntHashMap {
  static_assert(std::is_unsigned_v<K>);

 public:
  static constexpr K kEmpty = std::numeric_limits<K>::max();

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() {
    keys_.clear();
    values_.clear();
    size_ = 0;
  }
  void reserve(size_t n) {
    if (probe::overfull(n, keys_.size())) rehash(probe::capacity_for(n));
  }

  V* find(K key) {
    size_t i = locate(key);
    return i == probe::npos ? nullptr : &values_[i];
  }
  const V* find(K key) const {
    size_t i = locate(key);
    return i == probe::npos ? nullptr : &values_[i];
  }
  bool contains(K key) const { return locate(key) != probe::npos; }
  // Asks the cache for the entries a find(key) reads first.
  void prefetch(K key) const {
    if (keys_.empty()) return;
    const size_t i = home(key) & (keys_.size() - 1);
    prefetch_for_read(&keys_[i]);
    prefetch_for_read(&values_[i]);
  }

  // The value under `key`, default-made when new; `inserted` tells which.
  V& get_or_insert(K key, bool* inserted = nullptr) {
    if (probe::overfull(size_ + 1, keys_.size())) rehash(keys_.empty() ? 16 : keys_.size() * 2);
    size_t i = probe::find_or_free(keys_, kEmpty, key, home(key));
    const bool fresh = keys_[i] == kEmpty;
    if (fresh) {
      keys_[i] = key;
      values_[i] = V{};
      ++size_;
    }
    if (inserted) *inserted = fresh;
    return values_[i];
  }
  // True when new.
  bool insert(K key, V value) {
    bool inserted;
    get_or_insert(key, &inserted) = std::move(value);
    return inserted;
  }

  bool erase(K key) {
    size_t i = locate(key);
    if (i == probe::npos) return false;
    size_t freed = probe::close_gap(keys_, kEmpty, i, home, [&](size_t from, size_t to) {
      values_[to] = std::move(values_[from]);
    });
    values_[freed] = V{};
    --size_;
    return true;
  }

  // Calls f(key, value) for every entry in table order; f returns false to stop.
  template <typename F>
  bool for_each(F&& f) const {
    for (size_t i = 0; i < keys_.size(); ++i)
      if (keys_[i] != kEmpty && !f(keys_[i], values_[i])) return false;
    return true;
  }

  size_t memory_bytes() const { return keys_.capacity() * sizeof(K) + values_.capacity() * sizeof(V); }

 private:
  // A closure rather than a function, so that the probing steps inline it.
  static constexpr auto home = [](K key) { return mix_int_hash(static_cast<uint64_t>(key) ^ Salt); };

  size_t locate(K key) const {
    return probe::find(keys_, kEmpty, home(key), [key](K k) { return k == key; });
  }

  void rehash(size_t cap) {
    std::vector<V> old_values(cap);
    old_values.swap(values_);
    probe::rehash(keys_, kEmpty, cap, home, [&](size_t from, size_t to) { values_[to] = std::move(old_values[from]); });
  }

  std::vector<K> keys_;
  std::vector<V> values_;
  size_t size_ = 0;
};

// A set of unsigned integers over the same table layout (keys only).
template <typename K>
class IntHashSet {
  static_assert(std::is_unsigned_v<K>);

 public:
  using key_type = K;
  static constexpr K kEmpty = std::numeric_limits<K>::max();

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool contains(K key) const { return position(key) != npos; }
  bool insert(K key) {
    if (probe::overfull(size_ + 1, keys_.size()))
      probe::rehash(keys_, kEmpty, keys_.empty() ? 8 : keys_.size() * 2, home, probe::kNothingMoved);
    size_t i = probe::find_or_free(keys_, kEmpty, key, home(key));
    if (keys_[i] == key) return false;
    keys_[i] = key;
    ++size_;
    return true;
  }
  bool erase(K key) {
    size_t i = position(key);
    if (i == npos) return false;
    probe::close_gap(keys_, kEmpty, i, home, probe::kNothingMoved);
    --size_;
    return true;
  }
  template <typename F>
  bool for_each(F&& f) const {
    for (K k : keys_)
      if (k != kEmpty && !f(k)) return false;
    return true;
  }
  // The members in the order of for_each.
  std::vector<K> members() const {
    std::vector<K> out;
    out.reserve(size_);
    for (K k : keys_)
      if (k != kEmpty) out.push_back(k);
    return out;
  }
  // Where `key` sits in the table, which is its place in the order of for_each;
  // npos when absent.
  static constexpr size_t npos = probe::npos;
  size_t position(K key) const {
    return probe::find(keys_, kEmpty, home(key), [key](K k) { return k == key; });
  }
  size_t memory_bytes() const { return keys_.capacity() * sizeof(K); }

 private:
  static constexpr auto home = [](K key) { return mix_int_hash(key); };

  std::vector<K> keys_;
  size_t size_ = 0;
};

// An index from 64-bit ids to 32-bit slots whose table holds only the slots: the
// id of a slot is read back through the caller's `id_of(slot)`, so an entry costs
// four bytes. Slot value 0xFFFFFFFF marks an empty entry.
class SlotIdIndex {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  size_t size() const { return size_; }
  void reserve(size_t n, auto&& id_of) {
    if (probe::overfull(n, table_.size())) rehash(probe::capacity_for(n), id_of);
  }

  template <typename IdOf>
  uint32_t find(uint64_t id, IdOf&& id_of) const {
    size_t i = probe::find(table_, kNone, mix_int_hash(id), [&](uint32_t s) { return id_of(s) == id; });
    return i == probe::npos ? kNone : table_[i];
  }
  // Makes room for one more entry without reading slots through `id_of`: when
  // the table must grow, it is rebuilt from `each_live(put)`, which calls
  // put(id, slot) for every entry the index holds (walking the records in slot
  // order is far cheaper than visiting them in the table's scattered order).
  template <typename EachLive>
  void make_room(EachLive&& each_live) {
    if (!probe::overfull(size_ + 1, table_.size())) return;
    std::vector<uint32_t> fresh(table_.empty() ? 16 : table_.size() * 2, kNone);
    table_.swap(fresh);
    each_live([&](uint64_t id, uint32_t slot) { table_[probe::free_entry(table_, kNone, mix_int_hash(id))] = slot; });
  }
  // The caller guarantees that `id` is not present.
  template <typename IdOf>
  void insert(uint64_t id, uint32_t slot, IdOf&& id_of) {
    if (probe::overfull(size_ + 1, table_.size())) rehash(table_.empty() ? 16 : table_.size() * 2, id_of);
    table_[probe::free_entry(table_, kNone, mix_int_hash(id))] = slot;
    ++size_;
  }
  template <typename IdOf>
  bool erase(uint64_t id, IdOf&& id_of) {
    size_t i = probe::find(table_, kNone, mix_int_hash(id), [&](uint32_t s) { return id_of(s) == id; });
    if (i == probe::npos) return false;
    probe::close_gap(table_, kNone, i, home_of(id_of), probe::kNothingMoved);
    --size_;
    return true;
  }
  size_t memory_bytes() const { return table_.capacity() * sizeof(uint32_t); }

 private:
  template <typename IdOf>
  static auto home_of(IdOf& id_of) {
    return [&id_of](uint32_t s) { return mix_int_hash(id_of(s)); };
  }
  template <typename IdOf>
  void rehash(size_t cap, IdOf&& id_of) {
    probe::rehash(table_, kNone, cap, home_of(id_of), probe::kNothingMoved);
  }

  std::vector<uint32_t> table_;
  size_t size_ = 0;
};

}  // namespace kyv
