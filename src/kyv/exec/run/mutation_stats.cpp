/*
 * Records what was changed in three kinds of set, and combines such records. Each set's contents
 * sit behind one pointer that is null until something is recorded. A dropped set may park its
 * emptied state in a thread-local slot, where the next set of that kind on the thread picks it up.
 * The id and pair sets put off hashing: new entries wait in lists, and settle() moves them into
 * the table before a lookup, insert or union relies on it. Merging unites the sets, after which
 * derive_counters() turns their sizes into counters.
 */
#include "kyv/exec/run/mutation_stats.h"

#include "kyv/exec/run/thread_spares.h"

#include <algorithm>
#include <utility>

namespace kyv {

// ---------------------------------------------------------------- label names

LabelNameSet::LabelNameSet(const LabelNameSet& other) {
  if (!other.state_) return;
  state_ = new_state();
  state_->few = other.state_->few;
  state_->few_count = other.state_->few_count;
  if (other.state_->names) state_->names = std::make_unique<Names>(*other.state_->names);
}

LabelNameSet& LabelNameSet::operator=(const LabelNameSet& other) {
  // The copy is built in a temporary first, so a copy that throws leaves this set as it was.
  if (this != &other) *this = LabelNameSet(other);
  return *this;
}

// `name` kept when new: copied from a view, moved from a temporary.
template <typename Name>
bool LabelNameSet::insert_name(Name&& name) {
  if (!state_) state_ = new_state();
  State& s = *state_;
  // While names is null, the array is scanned. With kFew = 2, a third distinct name finds the
  // array full, names() moves both strings to the hash set, and the insert below adds the third.
  // Later calls go straight to the hash set.
  if (!s.names) {
    for (size_t i = 0; i < s.few_count; ++i)
      if (s.few[i] == name) return false;
    if (s.few_count < kFew) {
      s.few[s.few_count++] = std::forward<Name>(name);  // a spare state's string keeps its room
      return true;
    }
    names();  // moves the few into the hash set
  }
  return s.names->insert(std::forward<Name>(name)).second;
}

bool LabelNameSet::insert(const std::string& name) { return insert_name(name); }
bool LabelNameSet::insert(std::string&& name) { return insert_name(std::move(name)); }

// Reads the in-place names directly, because calling names() on `other` would switch it to its
// hash set form.
void LabelNameSet::insert_all(const LabelNameSet& other) {
  if (!other.state_) return;
  if (other.state_->names) {
    for (const std::string& name : *other.state_->names) insert(name);
  } else {
    for (size_t i = 0; i < other.state_->few_count; ++i) insert(other.state_->few[i]);
  }
}

// Converts at most once per state, so begin() and end() iterate the same set. An empty set yields
// the shared static one, and a reference to that does not show names inserted later.
const LabelNameSet::Names& LabelNameSet::names() const {
  static const Names none;
  if (empty()) return none;
  State& s = *state_;
  if (!s.names) {
    auto names = std::make_unique<Names>();
    for (size_t i = 0; i < s.few_count; ++i) names->insert(std::move(s.few[i]));
    s.names = std::move(names);
    s.few_count = 0;
  }
  return *s.names;
}

// ---------------------------------------------------------------- ids

EntityIdSet::EntityIdSet(const EntityIdSet& other)
    : state_(other.state_ ? std::make_unique<State>(*other.state_) : nullptr) {}

EntityIdSet& EntityIdSet::operator=(const EntityIdSet& other) {
  if (this != &other) *this = EntityIdSet(other);
  return *this;
}

namespace {

// The largest id list kept in a thread's spare id set state.
constexpr size_t kSpareIds = 64;

// The thread's spare states (an EntityIdSet::State, a PropertyKeySet::State),
// owned. Plain pointers are reached without a call; the thread's first spare
// sets up their release at the thread's end.
constinit thread_local void* spare_id_state [[gnu::tls_model("initial-exec")]] = nullptr;
constinit thread_local void* spare_key_table [[gnu::tls_model("initial-exec")]] = nullptr;
constinit thread_local void* spare_label_state [[gnu::tls_model("initial-exec")]] = nullptr;
constinit thread_local bool stats_spares_released [[gnu::tls_model("initial-exec")]] = false;

// The flag makes the registration happen once per thread, whichever kind of set parks a state
// first.
void release_stats_spares_at_thread_end() noexcept {
  if (stats_spares_released) return;
  release_at_thread_end(&free_stats_spares);
  stats_spares_released = true;
}

}  // namespace

// Swapping the slot for null passes ownership on, so two live sets never share a state.
// keep_spare() has already emptied it.
std::unique_ptr<LabelNameSet::State> LabelNameSet::new_state() {
  if (spare_label_state != nullptr)
    return std::unique_ptr<State>(static_cast<State*>(std::exchange(spare_label_state, nullptr)));
  return std::make_unique<State>();
}

// REQUIRES: state_ is not null. On the early return state_ still owns its state, which is then
// freed as usual.
void LabelNameSet::keep_spare() noexcept {
  if (spare_label_state != nullptr) return;
  State& s = *state_;
  // Names in place keep their room (labels are short, held in the strings themselves).
  for (size_t i = 0; i < s.few_count; ++i) s.few[i].clear();
  s.few_count = 0;
  // A null names puts the next user back in the in-place mode.
  s.names.reset();
  release_stats_spares_at_thread_end();
  spare_label_state = state_.release();
}

std::unique_ptr<EntityIdSet::State> EntityIdSet::new_state() {
  if (spare_id_state != nullptr)
    return std::unique_ptr<State>(static_cast<State*>(std::exchange(spare_id_state, nullptr)));
  return std::make_unique<State>();
}

void EntityIdSet::keep_spare() noexcept {
  // Capacity is tested, not size, since it is the room that would stay held while the state is
  // parked.
  if (spare_id_state != nullptr || state_->listed.capacity() > kSpareIds) return;
  State& s = *state_;
  if (!s.ids.empty() || s.ids.memory_bytes() != 0) s.ids = IntHashSet<uint64_t>();
  s.listed.clear();
  s.has_last = false;
  release_stats_spares_at_thread_end();
  spare_id_state = state_.release();
}

// Const because lookups need it, yet it changes the state behind the pointer. size() stays the
// same, provided each listed id was really new: listed {5, 6} counts 2 before, and the table
// counts 2 after.
void EntityIdSet::settle() const {
  if (!state_) return;
  State& s = *state_;
  for (uint64_t id : s.listed) {
    if (id == kLast) {
      s.has_last = true;
    } else {
      s.ids.insert(id);
    }
  }
  s.listed.clear();
}

bool EntityIdSet::contains(uint64_t id) const {
  if (!state_) return false;
  settle();
  return id == kLast ? state_->has_last : state_->ids.contains(id);
}

// Looks in each place an id can be without settling, so a single listed id is read without
// building a table.
uint64_t EntityIdSet::lone_member() const {
  if (state_->has_last) return kLast;
  if (!state_->listed.empty()) return state_->listed.front();
  uint64_t member = 0;
  state_->ids.for_each([&](uint64_t id) {
    member = id;
    return false;
  });
  return member;
}

bool EntityIdSet::insert(uint64_t id) {
  State& s = state();
  // An id still in the list would otherwise look new and be counted twice.
  settle();
  if (id != kLast) return s.ids.insert(id);
  const bool fresh = !s.has_last;
  s.has_last = true;
  return fresh;
}

bool EntityIdSet::erase(uint64_t id) {
  if (!state_) return false;
  State& s = *state_;
  settle();
  if (id != kLast) return s.ids.erase(id);
  const bool had = s.has_last;
  s.has_last = false;
  return had;
}

void EntityIdSet::insert_all(const EntityIdSet& other) {
  if (other.empty()) return;
  // The loop below walks only the table, so ids that `other` has merely listed must be moved there
  // first.
  other.settle();
  State& s = state();
  // With 7 listed here and {7, 8} in `other`, skipping this would leave 7 in both list and table,
  // and size() would say 3 instead of 2.
  settle();
  other.state_->ids.for_each([&s](uint64_t id) {
    s.ids.insert(id);
    return true;
  });
  s.has_last = s.has_last || other.state_->has_last;
}

// ---------------------------------------------------------------- property pairs

PropertyKeySet::PropertyKeySet(const PropertyKeySet& other)
    : state_(other.state_ ? std::make_unique<State>(*other.state_) : nullptr) {}

PropertyKeySet& PropertyKeySet::operator=(const PropertyKeySet& other) {
  if (this != &other) *this = PropertyKeySet(other);
  return *this;
}

namespace {

// The largest table kept as a thread's spare.
constexpr size_t kSpareNames = 8;
constexpr size_t kSpareSlots = 64;

}  // namespace

// The slots are untyped, so each cast must name the type its keep_spare() stored. Emptied slots
// make a repeated call harmless.
void free_stats_spares() noexcept {
  delete static_cast<EntityIdSet::State*>(std::exchange(spare_id_state, nullptr));
  delete static_cast<PropertyKeySet::State*>(std::exchange(spare_key_table, nullptr));
  delete static_cast<LabelNameSet::State*>(std::exchange(spare_label_state, nullptr));
}

std::unique_ptr<PropertyKeySet::State> PropertyKeySet::new_state() {
  if (spare_key_table != nullptr)
    return std::unique_ptr<State>(static_cast<State*>(std::exchange(spare_key_table, nullptr)));
  return std::make_unique<State>();
}

void PropertyKeySet::keep_spare() noexcept {
  // Tables double from 16 slots, so one of 64 is still kept and one of 128 is freed.
  if (spare_key_table != nullptr || state_->names.size() > kSpareNames || state_->slots.size() > kSpareSlots ||
      state_->listed.capacity() > kSpareSlots || state_->runs.capacity() > kSpareSlots)
    return;
  State& s = *state_;
  s.names.clear();
  // Free slots replace the old pairs but the table keeps its length, so the next set can start
  // without growing.
  std::fill(s.slots.begin(), s.slots.end(), Slot{});
  s.listed.clear();
  s.runs.clear();
  s.size = 0;
  release_stats_spares_at_thread_end();
  spare_key_table = state_.release();
}

uint32_t PropertyKeySet::key_number(std::string_view key) {
  OrderedMap<bool>& names = state().names;
  size_t i = names.index_of(key);
  if (i != OrderedMap<bool>::npos) return static_cast<uint32_t>(i);
  names.push_back_unique(std::string(key), true);
  return static_cast<uint32_t>(names.size() - 1);
}

uint64_t PropertyKeySet::home(uint64_t id, uint32_t key) {
  // Multiplying the key keeps neighbours apart: with a plain sum, (id 5, key 2) and (id 6, key 1)
  // would both give 7. Overflow just wraps.
  return mix_int_hash(id + static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ULL);
}

// Doubles the table (16 slots at first) and places every pair again.
void PropertyKeySet::grow(State& s) {
  // Sizes stay powers of two, which the mask relies on. After the swap `old` holds the previous
  // slots.
  std::vector<Slot> old(s.slots.empty() ? 16 : s.slots.size() * 2);
  old.swap(s.slots);
  const size_t mask = s.slots.size() - 1;
  for (const Slot& slot : old) {
    if (slot.key == 0) continue;
    size_t i = home(slot.id, slot.key) & mask;
    while (s.slots[i].key != 0) i = (i + 1) & mask;
    s.slots[i] = slot;
  }
}

// Linear probing that ends only at the pair itself or a free slot, so callers must make room
// first. With 16 slots, a probe at 15 continues at 0. The size is left to the caller.
bool PropertyKeySet::place(State& s, uint64_t id, uint32_t key) {
  const size_t mask = s.slots.size() - 1;
  for (size_t i = home(id, key) & mask;; i = (i + 1) & mask) {
    Slot& slot = s.slots[i];
    if (slot.key == 0) {
      slot = Slot{id, key};
      return true;
    }
    if (slot.key == key && slot.id == id) return false;
  }
}

// size already counts listed pairs and runs, so the table is grown for all of them up front and
// size is not touched here. A run with first_id 100 and count 3 places ids 100, 101 and 102.
void PropertyKeySet::settle(State& s) {
  if (s.listed.empty() && s.runs.empty()) return;
  while (probe::overfull(s.size, s.slots.size())) grow(s);
  for (const Slot& slot : s.listed) place(s, slot.id, slot.key);
  for (const Run& run : s.runs)
    for (uint64_t i = 0; i < run.count; ++i) place(s, run.first_id + i, run.key);
  s.listed.clear();
  s.runs.clear();
}

bool PropertyKeySet::insert(uint64_t id, uint32_t key_number) {
  State& s = state();
  settle(s);
  if (probe::overfull(s.size + 1, s.slots.size())) grow(s);
  // Stored keys are one above the key number, leaving 0 to mark a free slot.
  if (!place(s, id, key_number + 1)) return false;
  ++s.size;
  return true;
}

void PropertyKeySet::reserve(size_t more) {
  State& s = state();
  settle(s);
  while (probe::overfull(s.size + more, s.slots.size())) grow(s);
}

void PropertyKeySet::insert_all(const PropertyKeySet& other) {
  if (other.empty()) return;
  const State& from = *other.state_;
  // The other set's key numbers, renumbered into this set's.
  std::vector<uint32_t> renumbered;
  // If `other` numbered age 0 and name 1, while this set has only name as 0, the result is {1, 0}.
  // A slot with key 2 then reads renumbered[1] and is inserted under number 0.
  renumbered.reserve(from.names.size());
  for (const auto& entry : from.names) renumbered.push_back(key_number(entry.first));
  for (const Slot& slot : from.slots)
    if (slot.key != 0) insert(slot.id, renumbered[slot.key - 1]);
  for (const Slot& slot : from.listed) insert(slot.id, renumbered[slot.key - 1]);
  for (const Run& run : from.runs)
    for (uint64_t i = 0; i < run.count; ++i) insert(run.first_id + i, renumbered[run.key - 1]);
}

// Overwrites the counters, so it can be run again; run it after the last merge, since
// merge_stats() does not update them.
void MutationStats::derive_counters() {
  properties_set = set_node_properties.size() + set_relationship_properties.size();
  labels_added = added_labels.size();
  labels_removed = removed_labels.size();
}

namespace {

// The derived counters are left out because sums would count overlaps twice: two records setting
// the same property of node 5 unite to one pair.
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
  // After the move `from` is already empty; after insert_all() this drops its contents.
  from = Set{};
}

}  // namespace

void merge_stats(MutationStats& into, const MutationStats& from) {
  add_act_counters(into, from);
  into.added_labels.insert_all(from.added_labels);
  into.removed_labels.insert_all(from.removed_labels);
  into.created_nodes.insert_all(from.created_nodes);
  into.created_relationships.insert_all(from.created_relationships);
  into.set_node_properties.insert_all(from.set_node_properties);
  into.set_relationship_properties.insert_all(from.set_relationship_properties);
}

// Only the sets of `from` are emptied; its numeric counters keep their values.
void merge_stats(MutationStats& into, MutationStats&& from) {
  add_act_counters(into, from);
  unite(into.added_labels, std::move(from.added_labels));
  unite(into.removed_labels, std::move(from.removed_labels));
  unite(into.created_nodes, std::move(from.created_nodes));
  unite(into.created_relationships, std::move(from.created_relationships));
  unite(into.set_node_properties, std::move(from.set_node_properties));
  unite(into.set_relationship_properties, std::move(from.set_relationship_properties));
}

// Sums the derived counters too, so a pair set in two records counts twice here. Calling
// derive_counters() on `into` afterwards would replace those sums with its set sizes.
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
