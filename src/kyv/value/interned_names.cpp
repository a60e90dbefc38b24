#include "kyv/value/interned_names.h"

#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "kyv/value/ordered_map.h"

namespace kyv {
namespace {

// Names live in chunks that never move: chunk c holds kFirstChunk << c names, so
// 27 chunks hold every key below 2^32. Readers reach a name through the chunk's
// pointer, published before any key in it.
constexpr uint32_t kFirstChunkBits = 6;
constexpr uint32_t kChunks = 27;

struct ChunkPlace {
  uint32_t chunk;
  uint32_t offset;
};

ChunkPlace place_of(uint32_t key) {
  const uint64_t q = (uint64_t{key} >> kFirstChunkBits) + 1;
  const uint32_t chunk = static_cast<uint32_t>(std::bit_width(q)) - 1;
  const uint64_t base = ((uint64_t{1} << chunk) - 1) << kFirstChunkBits;
  return {chunk, static_cast<uint32_t>(uint64_t{key} - base)};
}

// An open-addressing index from name to key. A slot holds the high half of the
// name's hash and key + 1 (0: empty); a slot once filled never changes. A full
// index is replaced by one twice as large, and the old one is kept for readers
// that may still be probing it.
struct Index {
  explicit Index(size_t capacity) : mask(capacity - 1), slots(new std::atomic<uint64_t>[capacity]) {
    for (size_t i = 0; i < capacity; ++i) slots[i].store(0, std::memory_order_relaxed);
  }
  size_t mask;
  std::unique_ptr<std::atomic<uint64_t>[]> slots;
};

class Table {
 public:
  explicit Table(const char* too_many) : too_many_(too_many) {
    for (auto& c : chunks_) c.store(nullptr, std::memory_order_relaxed);
    indexes_.push_back(std::make_unique<Index>(64));
    index_.store(indexes_.back().get(), std::memory_order_release);
  }

  uint32_t find(std::string_view name) const {
    return find_in(*index_.load(std::memory_order_acquire), name, hash_text(name));
  }

  uint32_t intern(std::string_view name) {
    const uint64_t hash = hash_text(name);
    uint32_t key = find_in(*index_.load(std::memory_order_acquire), name, hash);
    if (key != InternedNames::kNone) return key;
    std::lock_guard<std::mutex> lock(mutex_);
    key = find_in(*index_.load(std::memory_order_relaxed), name, hash);
    if (key != InternedNames::kNone) return key;
    key = count_.load(std::memory_order_relaxed);
    if (key == InternedNames::kNone) {
      std::fputs(too_many_, stderr);
      std::abort();
    }
    store_name(key, name);
    const Index* index = index_.load(std::memory_order_relaxed);
    if ((uint64_t{key} + 1) * 2 > index->mask + 1) index = grow(*index, key);
    put(*index, hash, key);
    count_.store(key + 1, std::memory_order_release);
    return key;
  }

  const std::string& name(uint32_t key) const {
    const ChunkPlace p = place_of(key);
    return chunks_[p.chunk].load(std::memory_order_acquire)[p.offset];
  }

  size_t count() const { return count_.load(std::memory_order_acquire); }

 private:
  uint32_t find_in(const Index& index, std::string_view name, uint64_t hash) const {
    const uint64_t high = hash >> 32;
    for (size_t i = hash & index.mask;; i = (i + 1) & index.mask) {
      const uint64_t slot = index.slots[i].load(std::memory_order_acquire);
      if (slot == 0) return InternedNames::kNone;
      const uint32_t key = static_cast<uint32_t>(slot & 0xFFFFFFFFu) - 1;
      if ((slot >> 32) == high && name == this->name(key)) return key;
    }
  }

  // Under the mutex.
  void store_name(uint32_t key, std::string_view name) {
    const ChunkPlace p = place_of(key);
    std::string* chunk = chunks_[p.chunk].load(std::memory_order_relaxed);
    if (chunk == nullptr) {
      const size_t size = size_t{1} << (kFirstChunkBits + p.chunk);
      chunk = static_cast<std::string*>(::operator new(size * sizeof(std::string)));
      chunks_[p.chunk].store(chunk, std::memory_order_release);
    }
    new (chunk + p.offset) std::string(name);
  }

  // Under the mutex: a twice larger index holding every key below `count`.
  const Index* grow(const Index& old, uint32_t count) {
    auto bigger = std::make_unique<Index>((old.mask + 1) * 2);
    for (uint32_t k = 0; k < count; ++k) put(*bigger, hash_text(name(k)), k);
    indexes_.push_back(std::move(bigger));
    const Index* index = indexes_.back().get();
    index_.store(index, std::memory_order_release);
    return index;
  }

  static void put(const Index& index, uint64_t hash, uint32_t key) {
    size_t i = hash & index.mask;
    while (index.slots[i].load(std::memory_order_relaxed) != 0) i = (i + 1) & index.mask;
    index.slots[i].store(((hash >> 32) << 32) | (uint64_t{key} + 1), std::memory_order_release);
  }

  std::atomic<std::string*> chunks_[kChunks];
  std::atomic<const Index*> index_;
  std::atomic<uint32_t> count_{0};
  std::mutex mutex_;
  std::vector<std::unique_ptr<Index>> indexes_;  // the current one last
  const char* too_many_;
};

}  // namespace

struct InternedNames::Impl : Table {
  using Table::Table;
};

// Never destroyed: maps and sets in other static objects may still name numbers
// at exit.
InternedNames& InternedNames::property_keys() {
  static InternedNames* const t = new InternedNames("kyv: too many property keys\n");
  return *t;
}

InternedNames& InternedNames::labels() {
  static InternedNames* const t = new InternedNames("kyv: too many labels\n");
  return *t;
}

InternedNames::InternedNames(const char* too_many) : impl_(new Impl(too_many)) {}
uint32_t InternedNames::intern(std::string_view name) { return impl_->intern(name); }
uint32_t InternedNames::find(std::string_view name) const { return impl_->find(name); }
const std::string& InternedNames::name(uint32_t number) const { return impl_->name(number); }
size_t InternedNames::count() const { return impl_->count(); }

}  // namespace kyv
