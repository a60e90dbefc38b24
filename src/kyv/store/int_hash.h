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

namespace kyv {

inline uint64_t mix_int_hash(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  return x;
}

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
    if (n * 8 > keys_.size() * 7) rehash(capacity_for(n));
  }

  V* find(K key) {
    size_t i = locate(key);
    return i == npos ? nullptr : &values_[i];
  }
  const V* find(K key) const {
    size_t i = locate(key);
    return i == npos ? nullptr : &values_[i];
  }
  bool contains(K key) const { return locate(key) != npos; }

  // The value under `key`, default-made when new; `inserted` tells which.
  V& get_or_insert(K key, bool* inserted = nullptr) {
    if ((size_ + 1) * 8 > keys_.size() * 7) rehash(keys_.empty() ? 16 : keys_.size() * 2);
    size_t mask = keys_.size() - 1;
    for (size_t i = home(key) & mask;; i = (i + 1) & mask) {
      if (keys_[i] == key) {
        if (inserted) *inserted = false;
        return values_[i];
      }
      if (keys_[i] == kEmpty) {
        keys_[i] = key;
        values_[i] = V{};
        ++size_;
        if (inserted) *inserted = true;
        return values_[i];
      }
    }
  }
  // True when new.
  bool insert(K key, V value) {
    bool inserted;
    get_or_insert(key, &inserted) = std::move(value);
    return inserted;
  }

  bool erase(K key) {
    size_t i = locate(key);
    if (i == npos) return false;
    erase_at(i);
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
  static constexpr size_t npos = static_cast<size_t>(-1);

  static uint64_t home(K key) { return mix_int_hash(static_cast<uint64_t>(key) ^ Salt); }

  static size_t capacity_for(size_t n) {
    size_t cap = 16;
    while (cap * 7 < n * 8) cap <<= 1;
    return cap;
  }

  size_t locate(K key) const {
    if (keys_.empty()) return npos;
    size_t mask = keys_.size() - 1;
    for (size_t i = home(key) & mask;; i = (i + 1) & mask) {
      if (keys_[i] == key) return i;
      if (keys_[i] == kEmpty) return npos;
    }
  }

  void erase_at(size_t hole) {
    size_t mask = keys_.size() - 1;
    for (size_t j = (hole + 1) & mask; keys_[j] != kEmpty; j = (j + 1) & mask) {
      size_t at = home(keys_[j]) & mask;
      // Move j into the hole when its home does not lie cyclically in (hole, j].
      bool stays = hole <= j ? (hole < at && at <= j) : (hole < at || at <= j);
      if (!stays) {
        keys_[hole] = keys_[j];
        values_[hole] = std::move(values_[j]);
        hole = j;
      }
    }
    keys_[hole] = kEmpty;
    values_[hole] = V{};
    --size_;
  }

  void rehash(size_t cap) {
    std::vector<K> old_keys(cap, kEmpty);
    std::vector<V> old_values(cap);
    old_keys.swap(keys_);
    old_values.swap(values_);
    size_t mask = cap - 1;
    for (size_t i = 0; i < old_keys.size(); ++i) {
      if (old_keys[i] == kEmpty) continue;
      size_t j = home(old_keys[i]) & mask;
      while (keys_[j] != kEmpty) j = (j + 1) & mask;
      keys_[j] = old_keys[i];
      values_[j] = std::move(old_values[i]);
    }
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
  static constexpr K kEmpty = std::numeric_limits<K>::max();

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool contains(K key) const {
    if (keys_.empty()) return false;
    size_t mask = keys_.size() - 1;
    for (size_t i = mix_int_hash(key) & mask;; i = (i + 1) & mask) {
      if (keys_[i] == key) return true;
      if (keys_[i] == kEmpty) return false;
    }
  }
  bool insert(K key) {
    if ((size_ + 1) * 8 > keys_.size() * 7) rehash(keys_.empty() ? 8 : keys_.size() * 2);
    size_t mask = keys_.size() - 1;
    for (size_t i = mix_int_hash(key) & mask;; i = (i + 1) & mask) {
      if (keys_[i] == key) return false;
      if (keys_[i] == kEmpty) {
        keys_[i] = key;
        ++size_;
        return true;
      }
    }
  }
  bool erase(K key) {
    if (keys_.empty()) return false;
    size_t mask = keys_.size() - 1;
    size_t hole = mix_int_hash(key) & mask;
    for (;; hole = (hole + 1) & mask) {
      if (keys_[hole] == key) break;
      if (keys_[hole] == kEmpty) return false;
    }
    for (size_t j = (hole + 1) & mask; keys_[j] != kEmpty; j = (j + 1) & mask) {
      size_t home = mix_int_hash(keys_[j]) & mask;
      bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
      if (!stays) {
        keys_[hole] = keys_[j];
        hole = j;
      }
    }
    keys_[hole] = kEmpty;
    --size_;
    return true;
  }
  template <typename F>
  bool for_each(F&& f) const {
    for (K k : keys_)
      if (k != kEmpty && !f(k)) return false;
    return true;
  }
  // Where `key` sits in the table, which is its place in the order of for_each;
  // npos when absent.
  static constexpr size_t npos = static_cast<size_t>(-1);
  size_t position(K key) const {
    if (keys_.empty()) return npos;
    size_t mask = keys_.size() - 1;
    for (size_t i = mix_int_hash(key) & mask;; i = (i + 1) & mask) {
      if (keys_[i] == key) return i;
      if (keys_[i] == kEmpty) return npos;
    }
  }
  size_t memory_bytes() const { return keys_.capacity() * sizeof(K); }

 private:
  void rehash(size_t cap) {
    std::vector<K> old(cap, kEmpty);
    old.swap(keys_);
    size_t mask = cap - 1;
    for (K k : old) {
      if (k == kEmpty) continue;
      size_t j = mix_int_hash(k) & mask;
      while (keys_[j] != kEmpty) j = (j + 1) & mask;
      keys_[j] = k;
    }
  }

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
    if (n * 8 > table_.size() * 7) rehash(capacity_for(n), id_of);
  }

  template <typename IdOf>
  uint32_t find(uint64_t id, IdOf&& id_of) const {
    if (table_.empty()) return kNone;
    size_t mask = table_.size() - 1;
    for (size_t i = mix_int_hash(id) & mask;; i = (i + 1) & mask) {
      uint32_t s = table_[i];
      if (s == kNone) return kNone;
      if (id_of(s) == id) return s;
    }
  }
  // Makes room for one more entry without reading slots through `id_of`: when
  // the table must grow, it is rebuilt from `each_live(put)`, which calls
  // put(id, slot) for every entry the index holds (walking the records in slot
  // order is far cheaper than visiting them in the table's scattered order).
  template <typename EachLive>
  void make_room(EachLive&& each_live) {
    if ((size_ + 1) * 8 <= table_.size() * 7) return;
    std::vector<uint32_t> fresh(table_.empty() ? 16 : table_.size() * 2, kNone);
    table_.swap(fresh);
    size_t mask = table_.size() - 1;
    each_live([&](uint64_t id, uint32_t slot) {
      size_t i = mix_int_hash(id) & mask;
      while (table_[i] != kNone) i = (i + 1) & mask;
      table_[i] = slot;
    });
  }
  // The caller guarantees that `id` is not present.
  template <typename IdOf>
  void insert(uint64_t id, uint32_t slot, IdOf&& id_of) {
    if ((size_ + 1) * 8 > table_.size() * 7) rehash(table_.empty() ? 16 : table_.size() * 2, id_of);
    size_t mask = table_.size() - 1;
    size_t i = mix_int_hash(id) & mask;
    while (table_[i] != kNone) i = (i + 1) & mask;
    table_[i] = slot;
    ++size_;
  }
  template <typename IdOf>
  bool erase(uint64_t id, IdOf&& id_of) {
    if (table_.empty()) return false;
    size_t mask = table_.size() - 1;
    size_t hole = mix_int_hash(id) & mask;
    for (;; hole = (hole + 1) & mask) {
      if (table_[hole] == kNone) return false;
      if (id_of(table_[hole]) == id) break;
    }
    for (size_t j = (hole + 1) & mask; table_[j] != kNone; j = (j + 1) & mask) {
      size_t home = mix_int_hash(id_of(table_[j])) & mask;
      bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
      if (!stays) {
        table_[hole] = table_[j];
        hole = j;
      }
    }
    table_[hole] = kNone;
    --size_;
    return true;
  }
  size_t memory_bytes() const { return table_.capacity() * sizeof(uint32_t); }

 private:
  static size_t capacity_for(size_t n) {
    size_t cap = 16;
    while (cap * 7 < n * 8) cap <<= 1;
    return cap;
  }
  template <typename IdOf>
  void rehash(size_t cap, IdOf&& id_of) {
    std::vector<uint32_t> old(cap, kNone);
    old.swap(table_);
    size_t mask = cap - 1;
    for (uint32_t s : old) {
      if (s == kNone) continue;
      size_t j = mix_int_hash(id_of(s)) & mask;
      while (table_[j] != kNone) j = (j + 1) & mask;
      table_[j] = s;
    }
  }

  std::vector<uint32_t> table_;
  size_t size_ = 0;
};

}  // namespace kyv
