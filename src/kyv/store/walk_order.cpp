/*
 * Keeps copies of boolean, integer and float relationship properties laid out in the order in
 * which adjacency walks meet the relationships. A direction is first numbered, which gives each
 * list a run of consecutive places; a request for a key's values then walks the whole store once
 * and writes each value at its relationship's place. Later requests get the same copy until
 * everything numbered and copied is dropped together. Building, lookup and dropping share one
 * mutex.
 */
#include "kyv/store/walk_order.h"

#include <cstring>

#include "kyv/store/graph_backend.h"
#include "kyv/store/properties_ref.h"
#include "kyv/store/property_columns.h"

namespace kyv {

WalkOrder::~WalkOrder() = default;

void WalkOrder::number(bool outgoing, uint32_t places, FunctionRef<uint32_t(uint32_t)> length) const {
  const size_t d = outgoing ? 0 : 1;
  // The atomic pointer lets callers return without the lock once the direction is numbered; the
  // test is repeated under the mutex because another thread may have finished in between.
  if (numbering_[d].load(std::memory_order_acquire) != nullptr) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (numbered_[d] != nullptr) return;
  auto numbering = std::make_unique<Numbering>();
  // The extra entry closes the last list: lengths 2, 0, 3 give 0, 2, 2, 5, so list p spans
  // first[p] up to first[p + 1] and the last entry is the total.
  numbering->first.resize(size_t{places} + 1);
  uint64_t at = 0;
  for (uint32_t p = 0; p < places; ++p) {
    numbering->first[p] = static_cast<uint32_t>(at);
    at += length(p);
    // The direction then stays unnumbered, and values() returns nullptr for it.
    if (at > kPlaceMask) return;  // too many entries to number
  }
  numbering->first[places] = static_cast<uint32_t>(at);
  numbered_[d] = std::move(numbering);
  // Stored last, with release order, so a reader that sees the pointer also sees the filled array.
  numbering_[d].store(numbered_[d].get(), std::memory_order_release);
}

const WalkOrder::Values* WalkOrder::values(PropertyKey key, bool outgoing) const {
  const size_t d = outgoing ? 0 : 1;
  std::lock_guard<std::mutex> lock(mutex_);
  const Numbering* numbering = numbered_[d].get();
  if (numbering == nullptr || key == kNoPropertyKey) return nullptr;
  for (const Copy& c : copies_)
    if (c.key == key && c.outgoing == outgoing) return c.values.get();
  // Entered before the build, so a key that cannot be copied leaves a null entry and is not tried
  // again until forget_all().
  Copy& copy = copies_.emplace_back(Copy{key, outgoing, nullptr});
  const PropertyColumns::Column* column = columns_.column(key);
  if (column == nullptr) return nullptr;
  Values::Kind kind;
  switch (column->kind()) {
    case PropertyColumns::Column::Kind::Bool: kind = Values::Kind::Bool; break;
    case PropertyColumns::Column::Kind::Integer: kind = Values::Kind::Int; break;
    case PropertyColumns::Column::Kind::Float: kind = Values::Kind::Float; break;
    default: return nullptr;
  }
  const uint32_t total = numbering->first.back();
  auto values = std::make_unique<Values>();
  values->kind = kind;
  values->words.assign(total, 0);
  std::vector<uint64_t> present((size_t{total} + 63) / 64, 0);
  // The store's own walks give each relationship's place and slot; the slots
  // are read a group at a time.
  constexpr size_t kGroup = 256;
  uint32_t slots[kGroup];
  uint32_t places[kGroup];
  ColumnValue read[kGroup];
  size_t held = 0;
  bool whole = true;  // every relationship walked carried a place of this numbering
  // An absent value leaves its word 0 and its bit clear, which tells it apart from a stored 0 or
  // false.
  auto drain = [&] {
    column->read_slots(slots, held, read);
    for (size_t j = 0; j < held; ++j) {
      const ColumnValue& v = read[j];
      uint64_t w = 0;
      switch (v.tag) {
        case ColumnValue::Tag::Bool: w = v.b ? 1 : 0; break;
        case ColumnValue::Tag::Int: w = static_cast<uint64_t>(v.i); break;
        case ColumnValue::Tag::Float: std::memcpy(&w, &v.d, sizeof w); break;
        default: continue;  // absent
      }
      values->words[places[j]] = w;
      present[places[j] >> 6] |= uint64_t{1} << (places[j] & 63);
    }
    held = 0;
  };
  const uint32_t want = outgoing ? 0u : kIncoming;
  auto take = [&](uint64_t, const RelationshipView& rel) {
    const PropertiesRef ref = rel.properties();
    const uint32_t place = ref.walk_place();
    // One relationship without a fitting place ends both walks and discards the copy, since a
    // partial one would pass off missing values as absent.
    if (place == kNoPlace || (place & kIncoming) != want || (place & kPlaceMask) >= total ||
        ref.source_ != &columns_) {
      whole = false;
      return false;
    }
    slots[held] = ref.slot_;
    places[held] = place & kPlaceMask;
    if (++held == kGroup) drain();
    return true;
  };
  store_.for_each_node([&](const NodeView& node) {
    if (outgoing) {
      store_.for_each_outgoing(node.id(), take);
    } else {
      store_.for_each_incoming(node.id(), take);
    }
    return whole;
  });
  if (!whole) return nullptr;
  // Writes the last, partly filled group: of 600 relationships, 88 are still held here.
  drain();
  // Places that hold no value (holes, relationships without the key) are marked
  // absent; the bits are kept only when there are such places.
  bool all = true;
  for (size_t w = 0; w + 1 < present.size() && all; ++w) all = present[w] == ~uint64_t{0};
  if (all && !present.empty()) {
    // The last word may be partly used: a total of 70 leaves 6 bits, so it must equal 63.
    const uint32_t rest = total & 63;
    const uint64_t last = rest == 0 ? ~uint64_t{0} : (uint64_t{1} << rest) - 1;
    all = present.back() == last;
  }
  if (!all) values->present = std::move(present);
  copy.values = std::move(values);
  return copy.values.get();
}

void WalkOrder::forget_all() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Cleared before the numberings they point to are freed. Pointers returned by values() are
  // invalid after this call.
  numbering_[0].store(nullptr, std::memory_order_release);
  numbering_[1].store(nullptr, std::memory_order_release);
  numbered_[0].reset();
  numbered_[1].reset();
  copies_.clear();
}

size_t WalkOrder::memory_bytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t bytes = far_lists_.memory_bytes();
  for (const auto& n : numbered_)
    if (n != nullptr) bytes += n->first.capacity() * sizeof(uint32_t);
  for (const Copy& c : copies_)
    if (c.values != nullptr) bytes += (c.values->words.capacity() + c.values->present.capacity()) * sizeof(uint64_t);
  return bytes;
}

}  // namespace kyv
