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
// Only pairs that were asked for get an index, at most kMaxIndexes of them; the
// least recently used one makes room for a new one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kyv/store/graph_records.h"
#include "kyv/store/int_hash.h"
#include "kyv/store/slot_set.h"

namespace kyv {

// The lookup hash of a stored value (never all ones); absent for values that are
// not indexed.
std::optional<uint64_t> lookup_hash(const PropertyValue& value);

class PropertyIndexes {
 public:
  static constexpr size_t kMaxIndexes = 32;

  bool empty() const { return indexes_.empty(); }
  size_t size() const { return indexes_.size(); }

  // Brings every index up to date for the node at `pos`: `node` is the record
  // there now, or nullptr when the position holds no node any more.
  void refresh(uint32_t pos, const GraphNode* node);

  // Notes that the node at `pos` may have changed without the indexes being told;
  // settle() brings it up to date.
  void mark_dirty(uint32_t pos) {
    if (!indexes_.empty()) dirty_.push_back(pos);
  }
  // Refreshes every position marked dirty; `record_at(pos)` gives the record
  // there now or nullptr.
  template <typename RecordAt>
  void settle(RecordAt&& record_at) {
    if (dirty_.empty()) return;
    std::vector<uint32_t> todo;
    todo.swap(dirty_);
    for (uint32_t pos : todo) refresh(pos, record_at(pos));
  }

  // Calls found(pos) for the positions whose property `key` has lookup hash
  // `hash`, among the nodes carrying `label`, in no particular order. The index
  // of the pair is built on first use from `each_member(put)`, which calls
  // put(pos, record) for every node carrying the label (best in ascending
  // positions, which reads the records in memory order).
  template <typename EachMember, typename Found>
  void candidates(std::string_view label, std::string_view key, uint64_t hash, EachMember&& each_member,
                  Found&& found) {
    Index* index = find(label, key);
    if (index == nullptr) {
      index = &add(label, key);
      each_member([&](uint32_t pos, const GraphNode& record) { index->update(pos, &record); });
    }
    index->last_use = ++clock_;
    if (const Group* g = index->groups.find(hash))
      for (uint32_t i = 0; i < g->size; ++i) found(g->at(i));
  }

  // candidates() among the members of `members`, the set of the nodes carrying
  // `label`: appends each to `found` as (its place in the set, position), in no
  // particular order. `record_at(pos)` gives a member's record.
  template <typename RecordAt>
  void candidates_in(const SlotSet& members, std::string_view label, std::string_view key,
                     uint64_t hash, RecordAt&& record_at, std::vector<std::pair<size_t, uint32_t>>& found) {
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

  // The pairs that have an index (for tests and memory checks).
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
  };
  struct Index {
    std::string label;
    std::string key;
    uint64_t last_use = 0;
    IntHashMap<uint64_t, Group> groups;  // lookup hash -> positions
    // position -> its place in the groups; filled in the order of the label's
    // set at times, hence salted
    IntHashMap<uint32_t, Place, 0x9e3779b97f4a7c15ULL> where;

    void update(uint32_t pos, const GraphNode* node);

   private:
    // Takes `pos` out of its group; the group's last member moves into the gap.
    void leave_group(const Place& place);
  };

  Index* find(std::string_view label, std::string_view key);
  Index& add(std::string_view label, std::string_view key);

  std::vector<std::unique_ptr<Index>> indexes_;
  std::vector<uint32_t> dirty_;
  uint64_t clock_ = 0;
};

}  // namespace kyv
