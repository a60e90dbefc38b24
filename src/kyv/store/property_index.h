// PropertyIndexes: the lookup indexes of one store. Each serves one (label, key)
// pair that a lookup asked for: it groups the nodes carrying the label by a hash
// of their property `key`, so a lookup by value reads one group instead of the
// whole label. Nodes are named by the store's own positions (slots, graph
// indexes); the store tells the indexes about every change of a node.
//
// The hash follows the query language's equality: equal values hash alike
// (numbers by their double value, -0.0 as 0.0; strings by their bytes; lists
// element by element), so a group holds every match and, rarely, a node whose
// value only shares the hash. Null, maps and temporal values are not indexed.
//
// An index of a key over every node, labelled or not, serves the lookups
// without a label (every_node_candidates).
//
// An index also counts its loose members: those whose value is not an integer
// that a double holds exactly (|v| <= 2^53), or whose hash is the one that two
// numbers share. While it holds none, a group holds exactly the nodes whose
// value is the one integer of its hash, and whether some node holds such an
// integer is told by the groups alone (numbered_holds_integer).
//
// Only pairs that were asked for get an index, at most kMaxIndexes of them; the
// least recently used one makes room for a new one.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kyv/store/graph_records.h"
#include "kyv/store/int_hash.h"
#include "kyv/store/slot_set.h"
#include "kyv/value/property_key.h"

namespace kyv {

// The hash of a number as a lookup hashes it, alone or as a list's element: by
// its double value, tagged as a number.
inline uint64_t number_hash_in_lookup(double d) {
  if (d == 0) d = 0.0;  // -0.0 equals 0.0
  if (d != d) d = std::numeric_limits<double>::quiet_NaN();
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  constexpr uint64_t kNumberTag = 0x6e756d62;
  return mix_int_hash(kNumberTag ^ (bits + 0x9e3779b97f4a7c15ULL + (kNumberTag << 6) + (kNumberTag >> 2)));
}

// The lookup hash of a number (never all ones).
inline uint64_t number_lookup_hash(double d) {
  const uint64_t h = number_hash_in_lookup(d);
  return h == ~uint64_t{0} ? h - 1 : h;
}

// The lookup hash of a stored value of any other kind (lookup_hash below).
std::optional<uint64_t> lookup_hash_of_other(const PropertyValue& value);

// The lookup hash of a stored value (never all ones); absent for values that are
// not indexed. An integer, the common key, is hashed in place.
inline std::optional<uint64_t> lookup_hash(const PropertyValue& value) {
  if (value.is(PropertyValue::Kind::Integer)) return number_lookup_hash(static_cast<double>(value.as_int()));
  return lookup_hash_of_other(value);
}

// The candidates of one lookup as (place in the label's set, position). A lookup
// by a value mostly finds one or two: the first few are held without an allocation.
class LookupHits {
 public:
  using Hit = std::pair<size_t, uint32_t>;
  void emplace_back(size_t place, uint32_t pos) {
    if (size_ < kInline) {
      inline_[size_++] = Hit{place, pos};
      return;
    }
    if (more_.empty()) more_.assign(inline_.begin(), inline_.end());
    more_.emplace_back(place, pos);
    ++size_;
  }
  size_t size() const { return size_; }
  std::span<Hit> hits() { return size_ <= kInline ? std::span<Hit>(inline_.data(), size_) : std::span<Hit>(more_); }
  // Puts the hits in the order of their places.
  void sort() {
    std::span<Hit> h = hits();
    if (h.size() > 1) std::sort(h.begin(), h.end());
  }

 private:
  static constexpr size_t kInline = 4;
  std::array<Hit, kInline> inline_;
  size_t size_ = 0;
  std::vector<Hit> more_;  // every hit, once there are more than kInline
};

class PropertyIndexes {
 public:
  static constexpr size_t kMaxIndexes = 32;
  // The label number of the indexes over every node (no label's number).
  static constexpr uint32_t kEveryNode = ~uint32_t{0};

  bool empty() const { return indexes_.empty(); }
  size_t size() const { return indexes_.size(); }

  // Brings every index up to date for the node at `pos`: `node` is the view of
  // the node there now, or nullptr when the position holds no node any more.
  void refresh(uint32_t pos, const NodeView* node);

  // The changes a store tells of, each bringing up to date only the indexes it
  // can concern (an index holds a position only while the node there carries
  // the index's label and an indexed value under its key).
  //
  // A node was stored at `pos` (new or restored).
  void node_added(uint32_t pos, const NodeView& node) {
    if (!indexes_.empty()) update_labelled(pos, node, &node);
  }
  // The node at `pos` is about to leave; `node` is its record, still there.
  void node_removing(uint32_t pos, const NodeView& node) {
    if (!indexes_.empty()) update_labelled(pos, node, nullptr);
  }
  // The node at `pos` has a new property map; its labels are the same.
  void properties_replaced(uint32_t pos, const NodeView& node) {
    if (!indexes_.empty()) update_labelled(pos, node, &node);
  }
  // Whether a change of `key` (of the label numbered `label`) may concern an
  // index: when not, the store need not tell of it.
  bool watches_key(PropertyKey key) const { return (key_bits_ & bit(key)) != 0; }
  bool watches_label(uint32_t label) const { return (label_bits_ & bit(label)) != 0; }
  // The node at `pos` has a new value, or none, under `key`.
  void property_changed(uint32_t pos, const NodeView& node, PropertyKey key) {
    if ((key_bits_ & bit(key)) != 0) update_if(pos, &node, [key](const Index& i) { return i.key == key; });
  }
  // The node at `pos` gained or lost the label numbered `label`.
  void label_changed(uint32_t pos, const NodeView& node, uint32_t label) {
    if ((label_bits_ & bit(label)) != 0) update_if(pos, &node, [label](const Index& i) { return i.label == label; });
  }

  // Calls found(pos) for the positions whose property `key` has lookup hash
  // `hash`, among the nodes carrying `label`, in no particular order. The index
  // of the pair is built on first use from `each_member(put)`, which calls
  // put(pos, record) for every node carrying the label (best in ascending
  // positions, which reads the records in memory order).
  template <typename EachMember, typename Found>
  void candidates(std::string_view label, std::string_view key, uint64_t hash, EachMember&& each_member,
                  Found&& found) {
    Index* index = index_for(label, key, each_member);
    index->groups.prefetch(hash);
    if (const Group* g = index->groups.find(hash))
      for (uint32_t i = 0; i < g->size; ++i) found(g->at(i));
  }

  // candidates() for many hashes: found(i, pos) for the positions of
  // hashes[i], i ascending, the groups of the hashes some way ahead fetched
  // meanwhile.
  template <typename EachMember, typename Found>
  void candidates_of_each(std::string_view label, std::string_view key, std::span<const uint64_t> hashes,
                          EachMember&& each_member, Found&& found) {
    constexpr size_t kAhead = 8;
    Index* index = index_for(label, key, each_member);
    for (size_t i = 0; i < std::min(kAhead, hashes.size()); ++i) index->groups.prefetch(hashes[i]);
    for (size_t h = 0; h < hashes.size(); ++h) {
      if (h + kAhead < hashes.size()) index->groups.prefetch(hashes[h + kAhead]);
      if (const Group* g = index->groups.find(hashes[h]))
        for (uint32_t i = 0; i < g->size; ++i) found(h, g->at(i));
    }
  }

  // candidates() among the members of `members`, the set of the nodes carrying
  // `label`: appends each to `found` (a LookupHits or a vector of pairs) as (its
  // place in the set, position), in no particular order. `record_at(pos)` gives a
  // member's record.
  template <typename RecordAt, typename Found>
  void candidates_in(const SlotSet& members, std::string_view label, std::string_view key,
                     uint64_t hash, RecordAt&& record_at, Found& found) {
    candidates(
        label, key, hash,
        [&](auto&& put) {
          members.for_each([&](uint32_t pos) {
            put(pos, record_at(pos));
            return true;
          });
        },
        [&](uint32_t pos) { found.emplace_back(members.position(pos), pos); });
  }

  // candidates_in() with the label and key by number.
  template <typename RecordAt, typename Found>
  void numbered_candidates_in(const SlotSet& members, uint32_t label_number, PropertyKey key_number,
                              uint64_t hash, RecordAt&& record_at, Found& found) {
    auto each_member = [&](auto&& put) {
      members.for_each([&](uint32_t pos) {
        put(pos, record_at(pos));
        return true;
      });
    };
    Index* index = numbered_index_for(label_number, key_number, each_member);
    // The group's key and its value lie in two arrays: both asked for at once.
    index->groups.prefetch(hash);
    if (const Group* g = index->groups.find(hash))
      for (uint32_t i = 0; i < g->size; ++i) found.emplace_back(members.position(g->at(i)), g->at(i));
  }

  // How many candidates numbered_candidates_in() would find.
  template <typename RecordAt>
  uint64_t numbered_candidate_count(const SlotSet& members, uint32_t label_number, PropertyKey key_number,
                                    uint64_t hash, RecordAt&& record_at) {
    auto each_member = [&](auto&& put) {
      members.for_each([&](uint32_t pos) {
        put(pos, record_at(pos));
        return true;
      });
    };
    const Group* g = numbered_index_for(label_number, key_number, each_member)->groups.find(hash);
    return g != nullptr ? g->size : 0;
  }

  // Whether some member of `members` (the set of the nodes carrying the label
  // numbered `label_number`) holds the integer `value` under `key_number`, told
  // by the index alone (no record or column read): nullopt when the index holds
  // a loose member or `value` is not an integer a double holds exactly. The
  // index is built as for numbered_candidates_in.
  template <typename RecordAt>
  std::optional<bool> numbered_holds_integer(const SlotSet& members, uint32_t label_number, PropertyKey key_number,
                                             int64_t value, RecordAt&& record_at) {
    if (!exact_integer(value)) return std::nullopt;
    const uint64_t hash = number_lookup_hash(static_cast<double>(value));
    if (hash == kSharedHash) return std::nullopt;
    auto each_member = [&](auto&& put) {
      members.for_each([&](uint32_t pos) {
        put(pos, record_at(pos));
        return true;
      });
    };
    const Index* index = numbered_index_for(label_number, key_number, each_member);
    if (index->loose != 0) return std::nullopt;
    return index->groups.contains(hash);
  }

  // candidates() among every node: the index of `key` over every node built on
  // first use from `each_node(put)`, which calls put(pos, record) for every node.
  template <typename EachNode, typename Found>
  void every_node_candidates(std::string_view key, uint64_t hash, EachNode&& each_node, Found&& found) {
    Index* index = numbered_index_for(kEveryNode, intern_property_key(key), each_node);
    index->groups.prefetch(hash);
    if (const Group* g = index->groups.find(hash))
      for (uint32_t i = 0; i < g->size; ++i) found(g->at(i));
  }

  // The pairs that have an index (for tests and memory checks; the label of an
  // index over every node is empty).
  std::vector<std::pair<std::string, std::string>> indexed_pairs() const;

 private:
  // The positions under one lookup hash; most values are held by one node, kept
  // without an allocation of its own.
  struct Group {
    uint32_t one = 0;
    uint32_t size = 0;
    std::vector<uint32_t> more;  // members 1 .. size - 1

    uint32_t at(uint32_t i) const { return i == 0 ? one : more[i - 1]; }
    void set(uint32_t i, uint32_t pos) { (i == 0 ? one : more[i - 1]) = pos; }
    void push(uint32_t pos) {
      if (size == 0) one = pos; else more.push_back(pos);
      ++size;
    }
    void pop() {
      if (size > 1) more.pop_back();
      --size;
    }
  };
  struct Place {
    uint64_t hash = 0;
    uint32_t at = 0;  // index within the hash's group
    bool loose = false;  // counted in Index::loose
  };
  struct Index {
    uint32_t label = 0;  // number in the label table
    PropertyKey key = 0;
    uint64_t last_use = 0;
    IntHashMap<uint64_t, Group> groups;  // lookup hash -> positions
    // position -> its place in the groups; filled in the order of the label's
    // set at times, hence salted
    IntHashMap<uint32_t, Place, 0x9e3779b97f4a7c15ULL> where;
    // How many members are loose (see the top of this file).
    uint64_t loose = 0;

    void update(uint32_t pos, const NodeView* node);

   private:
    // Takes `pos` out of its group; the group's last member moves into the gap.
    void leave_group(const Place& place);
  };

  // The index of (label, key), built from each_member when missing, marked used.
  template <typename EachMember>
  Index* index_for(std::string_view label, std::string_view key, EachMember& each_member) {
    Index* index = last_found_ != nullptr && last_label_ == label && last_key_ == key ? last_found_ : nullptr;
    if (index == nullptr) {
      const uint32_t label_number = InternedNames::labels().intern(label);
      const PropertyKey key_number = intern_property_key(key);
      index = find(label_number, key_number);
      if (index == nullptr) {
        index = &add(label_number, key_number);
        each_member([&](uint32_t pos, const NodeView& record) { index->update(pos, &record); });
      }
      last_found_ = index;
      last_label_.assign(label);
      last_key_.assign(key);
    }
    index->last_use = ++clock_;
    return index;
  }

  // index_for() by number. The index found by names last is taken when it is the
  // pair's; otherwise the list is searched, leaving the names' memory as it is.
  template <typename EachMember>
  Index* numbered_index_for(uint32_t label_number, PropertyKey key_number, EachMember& each_member) {
    Index* index = last_found_ != nullptr && last_found_->label == label_number && last_found_->key == key_number
                       ? last_found_
                       : find(label_number, key_number);
    if (index == nullptr) {
      index = &add(label_number, key_number);
      each_member([&](uint32_t pos, const NodeView& record) { index->update(pos, &record); });
    }
    index->last_use = ++clock_;
    return index;
  }

  // The hash two numbers may share: the one whose own hash is all ones takes it
  // (number_lookup_hash).
  static constexpr uint64_t kSharedHash = ~uint64_t{0} - 1;
  // Whether a double holds `v` exactly: distinct such integers hash apart.
  static bool exact_integer(int64_t v) {
    constexpr int64_t kExact = int64_t{1} << 53;
    return v >= -kExact && v <= kExact;
  }

  // One bit of a 64-bit filter per label or key number: a change whose bit is
  // clear concerns no index.
  static uint64_t bit(uint32_t number) { return uint64_t{1} << (number & 63); }
  void update_labelled(uint32_t pos, const NodeView& labelled, const NodeView* node);
  template <typename Concerns>
  void update_if(uint32_t pos, const NodeView* node, Concerns&& concerns) {
    for (auto& index : indexes_)
      if (concerns(*index)) index->update(pos, node);
  }
  Index* find(uint32_t label, PropertyKey key);
  Index& add(uint32_t label, PropertyKey key);
  void recompute_bits();

  std::vector<std::unique_ptr<Index>> indexes_;
  uint64_t label_bits_ = 0;
  uint64_t key_bits_ = 0;
  bool every_node_ = false;  // an index over every node is among them
  uint64_t clock_ = 0;
  // The index candidates() found last and the names it was asked by: a run of
  // lookups of one pair skips the name tables. Cleared when an index leaves.
  Index* last_found_ = nullptr;
  std::string last_label_;
  std::string last_key_;
};

}  // namespace kyv
