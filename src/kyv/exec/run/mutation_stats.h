// MutationStats: what a clause, a query part, a statement or a script changed.
//
// The sets count distinct entries: a created id, a (entity id, property name) pair
// or a label name counts once however often it is recorded. The id and pair sets
// are flat tables, so recording the entities of a large CREATE costs no allocation
// per entity. Their iteration order is unspecified.
//
// Not thread-safe: one statistics record belongs to one clause or run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kyv/store/int_hash.h"
#include "kyv/value/ordered_map.h"

namespace kyv {

// Lets go of the spare states the thread keeps for its next statistics.
void free_stats_spares() noexcept;

// The three kinds of set below hold nothing on the heap until something is
// recorded: the statistics of a read are cheap to make, move and destroy.

// A set of label names. The first few names are kept in place in the set's
// state (a point write of a label records one name without a hash set); more go
// into a hash set. names() moves the names kept in place into the hash set. A set
// is one pointer until a name is recorded, and a small state let go is kept for
// the thread's next set (one per thread), so moving, keeping and dropping the
// statistics of a point write cost no allocation.
class LabelNameSet {
  friend void free_stats_spares() noexcept;

 public:
  using Names = std::unordered_set<std::string>;

  LabelNameSet() = default;
  ~LabelNameSet() {
    if (state_) keep_spare();
  }
  LabelNameSet(const LabelNameSet& other);
  LabelNameSet& operator=(const LabelNameSet& other);
  LabelNameSet(LabelNameSet&&) noexcept = default;
  LabelNameSet& operator=(LabelNameSet&& other) noexcept {
    if (this != &other) {
      if (state_) keep_spare();
      state_ = std::move(other.state_);
    }
    return *this;
  }

  size_t size() const { return state_ ? (state_->names ? state_->names->size() : state_->few_count) : 0; }
  bool empty() const { return size() == 0; }
  // True when new; the name is copied only then.
  bool insert(const std::string& name);
  bool insert(std::string&& name);
  // Every name of `other`.
  void insert_all(const LabelNameSet& other);
  // The names, in no particular order.
  const Names& names() const;
  operator const Names&() const { return names(); }
  Names::const_iterator begin() const { return names().begin(); }
  Names::const_iterator end() const { return names().end(); }

 private:
  // insert() of a name copied or moved.
  template <typename Name>
  bool insert_name(Name&& name);

  static constexpr size_t kFew = 2;
  struct State {
    // The names kept in place, used while names is null.
    std::array<std::string, kFew> few;
    size_t few_count = 0;
    std::unique_ptr<Names> names;
  };
  // An empty state: the thread's spare when it has one.
  static std::unique_ptr<State> new_state();
  // Keeps this set's state, emptied, as the thread's spare when none is kept.
  void keep_spare() noexcept;

  mutable std::unique_ptr<State> state_;
};

// A set of node or relationship ids. Ids recorded as new (a creation's fresh
// ids) are only listed; they go into the hash table when a lookup first needs them.
// A small set let go keeps its room for the thread's next set (one per thread), so
// the statistics of a point creation cost no allocation.
class EntityIdSet {
  friend void free_stats_spares() noexcept;

 public:
  EntityIdSet() = default;
  ~EntityIdSet() {
    if (state_) keep_spare();
  }
  EntityIdSet(const EntityIdSet& other);
  EntityIdSet& operator=(const EntityIdSet& other);
  EntityIdSet(EntityIdSet&&) noexcept = default;
  EntityIdSet& operator=(EntityIdSet&&) noexcept = default;

  size_t size() const { return state_ ? state_->ids.size() + state_->listed.size() + (state_->has_last ? 1 : 0) : 0; }
  bool empty() const { return size() == 0; }
  bool contains(uint64_t id) const;
  // True when new.
  bool insert(uint64_t id);
  // REQUIRES: `id` is not in the set (it was handed out a moment ago).
  void insert_new(uint64_t id) { state().listed.push_back(id); }
  // True when it was present.
  bool erase(uint64_t id);
  // Every member of `other`.
  void insert_all(const EntityIdSet& other);
  // The member of a set of one. REQUIRES: size() == 1.
  uint64_t lone_member() const;

 private:
  // The table reserves the all-ones id as its empty mark; that id is kept aside.
  static constexpr uint64_t kLast = IntHashSet<uint64_t>::kEmpty;
  struct State {
    IntHashSet<uint64_t> ids;
    std::vector<uint64_t> listed;
    bool has_last = false;
  };
  State& state() {
    if (!state_) state_ = new_state();
    return *state_;
  }
  // An empty set's state: the thread's spare when it has one.
  static std::unique_ptr<State> new_state();
  // Keeps this set's state, emptied, as the thread's spare when it is small and
  // none is kept.
  void keep_spare() noexcept;
  // Moves the listed ids into the table.
  void settle() const;

  std::unique_ptr<State> state_;
};

// A set of (entity id, property name) pairs. Names are numbered as they are first
// met, so a pair is two integers in a flat table; pairs recorded as new are only
// listed until a lookup needs them in the table. A small table let go is kept for
// the thread's next set (one per thread), so the statistics of a point write cost
// no allocation.
class PropertyKeySet {
  friend void free_stats_spares() noexcept;
 public:
  PropertyKeySet() = default;
  ~PropertyKeySet() {
    if (state_) keep_spare();
  }
  PropertyKeySet(const PropertyKeySet& other);
  PropertyKeySet& operator=(const PropertyKeySet& other);
  PropertyKeySet(PropertyKeySet&&) noexcept = default;
  PropertyKeySet& operator=(PropertyKeySet&&) noexcept = default;

  size_t size() const { return state_ ? state_->size : 0; }
  bool empty() const { return size() == 0; }
  // The number of `key` among this set's names (numbering it when new); stays
  // valid for the life of the set.
  uint32_t key_number(std::string_view key);
  // True when new. REQUIRES: `key_number` came from this set's key_number.
  bool insert(uint64_t id, uint32_t key_number);
  bool insert(uint64_t id, std::string_view key) { return insert(id, this->key_number(key)); }
  // REQUIRES: the set holds no pair of `id` (it was handed out a moment ago) and
  // `key_number` is new for it.
  void insert_new(uint64_t id, uint32_t key_number) {
    State& s = state();
    s.listed.push_back(Slot{id, key_number + 1});
    ++s.size;
  }
  // insert_new for the ids first_id .. first_id + count - 1, kept as one run
  // until a lookup needs its pairs in the table.
  // REQUIRES: as insert_new, for each of those ids.
  void insert_new_run(uint64_t first_id, uint64_t count, uint32_t key_number) {
    if (count == 0) return;
    State& s = state();
    s.runs.push_back(Run{first_id, count, key_number + 1});
    s.size += count;
  }
  // Every pair of `other`.
  void insert_all(const PropertyKeySet& other);
  // Room for `more` pairs beyond those held, so that inserting them does not
  // regrow the table on the way.
  void reserve(size_t more);

 private:
  struct Slot {
    uint64_t id = 0;
    uint32_t key = 0;  // key number + 1; 0 marks a free slot
  };
  struct Run {
    uint64_t first_id = 0;
    uint64_t count = 0;
    uint32_t key = 0;  // key number + 1
  };
  struct State {
    // The names in the order they were numbered: a name's number is its position.
    OrderedMap<bool> names;
    std::vector<Slot> slots;
    std::vector<Slot> listed;
    std::vector<Run> runs;
    size_t size = 0;  // pairs in the table, the list and the runs
  };
  State& state() {
    if (!state_) state_ = new_state();
    return *state_;
  }
  // An empty table: the thread's spare when it has one.
  static std::unique_ptr<State> new_state();
  // Keeps this set's table as the thread's spare when it is small and none is kept.
  void keep_spare() noexcept;
  static uint64_t home(uint64_t id, uint32_t key);
  // Places a pair that is not in the table yet; returns false when it is there.
  static bool place(State& s, uint64_t id, uint32_t key);
  static void grow(State& s);
  // Moves the listed pairs into the table.
  static void settle(State& s);

  std::unique_ptr<State> state_;
};

struct MutationStats {
  LabelNameSet added_labels;
  LabelNameSet removed_labels;
  EntityIdSet created_nodes;
  EntityIdSet created_relationships;
  PropertyKeySet set_node_properties;
  PropertyKeySet set_relationship_properties;

  // Counted by the updating clauses as they act.
  uint64_t nodes_created = 0;
  uint64_t nodes_deleted = 0;
  uint64_t relationships_created = 0;
  uint64_t relationships_deleted = 0;
  // Derived from the sets by derive_counters (each pair and label counts once).
  uint64_t properties_set = 0;
  // Summed like the four counters above; no clause of the system moves it.
  uint64_t properties_removed = 0;
  uint64_t labels_added = 0;
  uint64_t labels_removed = 0;

  // properties_set, labels_added and labels_removed from the sets.
  void derive_counters();
};

// Adds the four act counters (and properties_removed) of `from` into `into` and
// unites the six sets; the derived counters of `into` are left as they are.
void merge_stats(MutationStats& into, const MutationStats& from);
// The same, taking over the sets of `from` where `into` has none of its own;
// `from`'s sets are left empty.
void merge_stats(MutationStats& into, MutationStats&& from);

// Adds every counter of `from` into `into`; the sets are not touched (the script
// total of the query entry).
void add_counters(MutationStats& into, const MutationStats& from);

}  // namespace kyv
