/*
 * Collects touched entities and (entity, property key) pairs in sets and folds them, with plain
 * counters, into a running total. Both set classes hold a backlog, listed_, beside their lookup
 * structure, and settle moves it in before a lookup or insert. Merging unites the sets and sums
 * only the act counters, so derive_counters has to run afterwards to bring the property and label
 * counts in line.
 */
#include "kyv/exec/mutation_stats.h"

#include <utility>

namespace kyv {

// Moves the backlog without changing which ids the set holds, so it can be const and run from
// contains. kLast never goes into ids_; has_last_ stands for it, and every method here keeps that
// split.
void EntityIdSet::settle() const {
  for (uint64_t id : listed_) {
    if (id == kLast) {
      has_last_ = true;
    } else {
      ids_.insert(id);
    }
  }
  listed_.clear();
}

bool EntityIdSet::contains(uint64_t id) const {
  settle();
  return id == kLast ? has_last_ : ids_.contains(id);
}

bool EntityIdSet::insert(uint64_t id) {
  settle();
  if (id != kLast) return ids_.insert(id);
  const bool fresh = !has_last_;
  has_last_ = true;
  return fresh;
}

bool EntityIdSet::erase(uint64_t id) {
  settle();
  if (id != kLast) return ids_.erase(id);
  const bool had = has_last_;
  has_last_ = false;
  return had;
}

void EntityIdSet::insert_all(const EntityIdSet& other) {
  if (other.empty()) return;
  // The loop below reads only the other set's ids_ and flag, so ids still in its backlog would be
  // lost without this.
  other.settle();
  settle();
  other.ids_.for_each([this](uint64_t id) {
    ids_.insert(id);
    return true;
  });
  has_last_ = has_last_ || other.has_last_;
}

uint32_t PropertyKeySet::key_number(std::string_view key) {
  size_t i = names_.index_of(key);
  if (i != OrderedMap<bool>::npos) return static_cast<uint32_t>(i);
  names_.push_back_unique(std::string(key), true);
  return static_cast<uint32_t>(names_.size() - 1);
}

uint64_t PropertyKeySet::home(uint64_t id, uint32_t key) {
  return mix_int_hash(id + static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ULL);
}

// Doubles the table (16 slots at first) and places every pair again.
void PropertyKeySet::grow() {
  std::vector<Slot> old(slots_.empty() ? 16 : slots_.size() * 2);
  old.swap(slots_);
  const size_t mask = slots_.size() - 1;
  for (const Slot& s : old) {
    if (s.key == 0) continue;
    size_t i = home(s.id, s.key) & mask;
    while (slots_[i].key != 0) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

// Probes linearly from the pair's home slot. `key` is the stored form, one above the key number,
// because 0 marks a free slot. At least one slot must be free, or the search for an absent pair
// never ends. Counting the new pair in size_ is left to the caller.
bool PropertyKeySet::place(uint64_t id, uint32_t key) {
  const size_t mask = slots_.size() - 1;
  for (size_t i = home(id, key) & mask;; i = (i + 1) & mask) {
    Slot& s = slots_[i];
    if (s.key == 0) {
      s = Slot{id, key};
      return true;
    }
    if (s.key == key && s.id == id) return false;
  }
}

void PropertyKeySet::settle() {
  if (listed_.empty()) return;
  while (probe::overfull(size_, slots_.size())) grow();
  // size_ is not raised here and the result of place is dropped, so listed pairs have to be
  // distinct and already counted.
  for (const Slot& s : listed_) place(s.id, s.key);
  listed_.clear();
}

bool PropertyKeySet::insert(uint64_t id, uint32_t key_number) {
  settle();
  if (probe::overfull(size_ + 1, slots_.size())) grow();
  if (!place(id, key_number + 1)) return false;
  ++size_;
  return true;
}

void PropertyKeySet::insert_all(const PropertyKeySet& other) {
  if (other.empty()) return;
  // The other set's key numbers, renumbered into this set's.
  std::vector<uint32_t> renumbered;
  // Key numbers are positions in names_ and mean nothing in another set. If the other set numbers
  // age 0 and name 1 while this one has only name at 0, renumbered becomes {1, 0}; a slot there
  // with key 2 (name) is then inserted here as number 0.
  renumbered.reserve(other.names_.size());
  for (const auto& entry : other.names_) renumbered.push_back(key_number(entry.first));
  for (const Slot& s : other.slots_)
    if (s.key != 0) insert(s.id, renumbered[s.key - 1]);
  for (const Slot& s : other.listed_) insert(s.id, renumbered[s.key - 1]);
}

// Assigns rather than adds, so it can be repeated after further merges. Two clauses that set the
// same property of node 7 leave one pair in the united set, which gives properties_set 1, not 2.
void MutationStats::derive_counters() {
  properties_set = set_node_properties.size() + set_relationship_properties.size();
  labels_added = added_labels.size();
  labels_removed = removed_labels.size();
}

namespace {

void add_act_counters(MutationStats& into, const MutationStats& from) {
  into.nodes_created += from.nodes_created;
  into.nodes_deleted += from.nodes_deleted;
  into.relationships_created += from.relationships_created;
  into.relationships_deleted += from.relationships_deleted;
  into.properties_removed += from.properties_removed;
}

// Unites `from` into `into`, taking `from` over whole when `into` is empty; `from`
// is left empty. An empty `from` (most clauses touch one or two of the sets) adds
// nothing and is left as it is.
template <typename Set>
void unite(Set& into, Set&& from) {
  if (from.empty()) return;
  if (into.empty()) {
    into = std::move(from);
  } else {
    into.insert_all(from);
  }
  from = Set{};
}

void unite(std::unordered_set<std::string>& into, std::unordered_set<std::string>&& from) {
  if (from.empty()) return;
  if (into.empty()) {
    into = std::move(from);
  } else {
    into.insert(from.begin(), from.end());
  }
  from.clear();
}

}  // namespace

void merge_stats(MutationStats& into, const MutationStats& from) {
  add_act_counters(into, from);
  if (!from.added_labels.empty()) into.added_labels.insert(from.added_labels.begin(), from.added_labels.end());
  if (!from.removed_labels.empty()) into.removed_labels.insert(from.removed_labels.begin(), from.removed_labels.end());
  into.created_nodes.insert_all(from.created_nodes);
  into.created_relationships.insert_all(from.created_relationships);
  into.set_node_properties.insert_all(from.set_node_properties);
  into.set_relationship_properties.insert_all(from.set_relationship_properties);
}

void merge_stats(MutationStats& into, MutationStats&& from) {
  add_act_counters(into, from);
  unite(into.added_labels, std::move(from.added_labels));
  unite(into.removed_labels, std::move(from.removed_labels));
  unite(into.created_nodes, std::move(from.created_nodes));
  unite(into.created_relationships, std::move(from.created_relationships));
  unite(into.set_node_properties, std::move(from.set_node_properties));
  unite(into.set_relationship_properties, std::move(from.set_relationship_properties));
}

// Sums the derived counts as they stand: a label counted in both arguments counts twice here,
// unlike after merge_stats and derive_counters.
void add_counters(MutationStats& into, const MutationStats& from) {
  into.nodes_created += from.nodes_created;
  into.nodes_deleted += from.nodes_deleted;
  into.relationships_created += from.relationships_created;
  into.relationships_deleted += from.relationships_deleted;
  into.properties_set += from.properties_set;
  into.properties_removed += from.properties_removed;
  into.labels_added += from.labels_added;
  into.labels_removed += from.labels_removed;
}

}  // namespace kyv
