#include "kyv/exec/run/journaled_store.h"

#include <algorithm>
#include <new>

#include "kyv/exec/run/entity_values.h"
#include "kyv/exec/run/thread_spares.h"
#include "kyv/store/record_values.h"
#include "kyv/value/work_interrupt.h"

namespace kyv {

// Room for `entries` more entries, made before the change it records: appending the
// entry afterwards cannot fail for want of memory, so no change goes unrecorded.
// Every change counts as a step of work: a long run of writes (a closing SET over
// every node, a DETACH DELETE of a node with many relationships) stops on Ctrl-C
// like a long read, before a change, and the query entry takes back the changes
// made so far.
namespace {

constexpr size_t kSpareJournalCapacity = 64;
// The thread's spare journal, owned; a plain pointer is reached without a call. It
// is made with the thread's first spare, which also sets up its release.
constinit thread_local UndoLog* spare_journal [[gnu::tls_model("initial-exec")]] = nullptr;

void release_spare_journal() noexcept {
  delete spare_journal;
  spare_journal = nullptr;
}

}  // namespace

UndoLog JournaledStore::take_spare_journal() {
  if (spare_journal == nullptr) return UndoLog();
  return std::move(*spare_journal);
}

void JournaledStore::keep_spare_journal(UndoLog& journal) noexcept {
  if (journal.capacity() == 0 || journal.capacity() > kSpareJournalCapacity) return;
  if (spare_journal == nullptr) {
    spare_journal = new (std::nothrow) UndoLog();
    if (spare_journal == nullptr) return;
    release_at_thread_end(release_spare_journal);
  }
  if (spare_journal->capacity() >= journal.capacity()) return;
  journal.clear();
  spare_journal->swap(journal);
}

void JournaledStore::make_room(size_t entries) {
  poll_interrupt();
  const size_t needed = journal_.size() + entries;
  if (needed > journal_.capacity()) journal_.reserve(std::max({needed, journal_.capacity() * 2, size_t{16}}));
}

// A node created right after the nodes of the newest entry, under the next id,
// joins that entry: a run of creations costs one entry.
void JournaledStore::note_node_created(uint64_t id, uint64_t count) {
  if (!journal_.empty()) {
    if (auto* last = std::get_if<undo::NodeCreated>(&journal_.back().change); last && last->id + last->count == id) {
      last->count += count;
      return;
    }
  }
  journal_.push_back(UndoRecord{undo::NodeCreated{id, count}});
}

void JournaledStore::create_nodes(const LabelSet& labels, size_t count, PropertyRows::Reader& rows,
                                  FunctionRef<void(uint64_t, size_t)> made) {
  if (count == 0) return;
  if (interrupt_requested(static_cast<uint32_t>(count))) throw WorkInterrupted{};
  // The room made holds the first run's entry; every later run's ids follow
  // the one before and join it.
  make_room();
  inner_.create_nodes(labels, count, rows, [&](uint64_t first_id, size_t n) {
    note_node_created(first_id, n);
    made(first_id, n);
  });
}

// The same for relationships.
void JournaledStore::note_relationship_created(uint64_t id) {
  if (!journal_.empty()) {
    if (auto* last = std::get_if<undo::RelationshipCreated>(&journal_.back().change);
        last && last->id + last->count == id) {
      ++last->count;
      return;
    }
  }
  journal_.push_back(UndoRecord{undo::RelationshipCreated{id}});
}

uint64_t JournaledStore::create_node(std::vector<std::string> labels, PropertyMap properties) {
  make_room();
  const uint64_t id = inner_.create_node(std::move(labels), std::move(properties));
  note_node_created(id);
  return id;
}

uint64_t JournaledStore::create_node_with_label_set(LabelSet labels, PropertyMap properties) {
  make_room();
  const uint64_t id = inner_.create_node_with_label_set(std::move(labels), std::move(properties));
  note_node_created(id);
  return id;
}

ExecResult<uint64_t> JournaledStore::create_relationship(uint64_t from, uint64_t to, std::string rel_type,
                                                         PropertyMap properties) {
  make_room();
  auto id = inner_.create_relationship(from, to, std::move(rel_type), std::move(properties));
  if (id.ok()) note_relationship_created(*id);
  return id;
}

void JournaledStore::read_node(NodeValue& node) const {
  if (auto view = inner_.get_node(node.id)) fill_node_value(node, *view);
}

void JournaledStore::read_relationship(RelationshipValue& relationship) const {
  if (auto view = inner_.get_relationship(relationship.id)) fill_relationship_value(relationship, *view);
}

void JournaledStore::note_node_properties(uint64_t id) {
  read_all_pending();
  make_room();
  if (auto node = inner_.get_node(id)) {
    journal_.push_back(UndoRecord{undo::NodePropertiesChanged{id, node->properties().to_map()}});
  }
}

void JournaledStore::note_relationship_properties(uint64_t id) {
  read_all_pending();
  make_room();
  if (auto rel = inner_.get_relationship(id)) {
    journal_.push_back(UndoRecord{undo::RelationshipPropertiesChanged{id, rel->properties().to_map()}});
  }
}

namespace {

// What a change to the property `name` of `properties` journals: the property
// alone, its key, value and place (no value when absent). False when nothing is
// to be journaled: removing an absent property changes nothing.
template <typename Entry>
bool property_entry(uint64_t id, PropertiesRef properties, std::string_view name, bool removing, Entry& entry) {
  const size_t at = properties.index_of(name);
  if (at == PropertiesRef::npos) {
    if (removing) return false;
    entry = Entry{id, intern_property_key(name), std::nullopt, 0};
  } else {
    const PropertyValueHandle value = properties.value_at(at);
    entry = Entry{id, properties.key_at(at), *value, at};
  }
  return true;
}

}  // namespace

void JournaledStore::note_node_property(uint64_t id, std::string_view name, bool removing) {
  read_all_pending();
  make_room();
  undo::NodePropertyChanged entry;
  if (auto node = inner_.get_node(id); node && property_entry(id, node->properties(), name, removing, entry))
    journal_.push_back(UndoRecord{std::move(entry)});
}

void JournaledStore::note_relationship_property(uint64_t id, std::string_view name, bool removing) {
  read_all_pending();
  make_room();
  undo::RelationshipPropertyChanged entry;
  if (auto rel = inner_.get_relationship(id); rel && property_entry(id, rel->properties(), name, removing, entry))
    journal_.push_back(UndoRecord{std::move(entry)});
}

// The order in which every store's detach delete removes them.
std::vector<JournaledStore::Attached> JournaledStore::relationships_of(uint64_t node_id) const {
  std::vector<Attached> out;
  out.reserve(inner_.degree(node_id));
  inner_.relationships_in_detach_order(node_id, out);
  return out;
}

ExecStatus JournaledStore::replace_node_properties(uint64_t id, PropertyMap properties) {
  note_node_properties(id);
  return inner_.replace_node_properties(id, std::move(properties));
}

ExecStatus JournaledStore::replace_relationship_properties(uint64_t id, PropertyMap properties) {
  note_relationship_properties(id);
  return inner_.replace_relationship_properties(id, std::move(properties));
}

ExecStatus JournaledStore::set_node_property(uint64_t id, std::string name, PropertyValue value) {
  auto replaced = exchange_node_property(id, intern_property_key(name), std::move(value));
  if (!replaced.ok()) return replaced.take_error();
  return Unit{};
}

// Sets of one key made one after the other share an entry: the newest entry,
// when a set of that key made it, turns into (or stays) a run of them, with
// room for one more made before the change.
undo::NodePropertiesExchanged* JournaledStore::node_property_run(PropertyKey key) {
  if (journal_.empty() || set_entry_ != journal_.size() - 1) return nullptr;
  auto& last = journal_.back().change;
  if (auto* run = std::get_if<undo::NodePropertiesExchanged>(&last); run != nullptr && run->key == key) {
    if (run->ids.size() == run->ids.capacity()) run->ids.reserve(run->ids.size() * 2);
    if (run->before.size() == run->before.capacity()) run->before.reserve(run->before.size() * 2);
    return run;
  }
  auto* one = std::get_if<undo::NodePropertyChanged>(&last);
  if (one == nullptr || one->key != key) return nullptr;
  undo::NodePropertiesExchanged run;
  run.key = key;
  run.ids.reserve(16);
  run.before.reserve(16);
  run.ids.push_back(one->id);
  run.before.push_back(ReplacedProperty{std::move(one->before), one->position});
  last = std::move(run);
  return &std::get<undo::NodePropertiesExchanged>(last);
}

ExecResult<ReplacedProperty> JournaledStore::exchange_node_property(uint64_t id, PropertyKey key, PropertyValue value) {
  read_all_pending();
  make_room();
  undo::NodePropertiesExchanged* run = node_property_run(key);
  auto replaced = inner_.exchange_node_property(id, key, std::move(value));
  if (!replaced.ok()) return replaced;
  if (run != nullptr) {
    run->ids.push_back(id);
    run->before.push_back(*replaced);
  } else {
    journal_.push_back(UndoRecord{undo::NodePropertyChanged{id, key, replaced->before, replaced->position}});
    set_entry_ = journal_.size() - 1;
  }
  return replaced;
}

ExecStatus JournaledStore::exchange_node_properties(std::span<const uint64_t> ids, PropertyKey key,
                                                    std::span<PropertyValue> values, ReplacedProperty* replaced) {
  if (ids.empty()) return Unit{};
  if (ids.size() > 1 && replaced == nullptr) {
    ReplacedColumn unused;
    return write_node_column(ids, key, values, unused);
  }
  read_all_pending();
  // Each change is a step of work; the batch is stopped before its first one.
  if (interrupt_requested(static_cast<uint32_t>(ids.size()))) throw WorkInterrupted{};
  if (ids.size() == 1) {
    // One node (a point write): the store's single exchange, journaled as a set
    // of one key, which joins a run of them, without the batch's lists.
    auto one = exchange_node_property(ids[0], key, std::move(values[0]));
    if (!one.ok()) return one.take_error();
    if (replaced != nullptr) *replaced = std::move(*one);
    return Unit{};
  }
  make_room();
  undo::NodePropertiesExchanged entry;
  entry.key = key;
  entry.ids.assign(ids.begin(), ids.end());
  // A place still holding kNotExchanged was not reached: should the store stop
  // partway (memory running out), the nodes it did change are journaled all
  // the same, so that the statement's undo puts them back.
  constexpr size_t kNotExchanged = static_cast<size_t>(-1);
  entry.before.resize(ids.size(), ReplacedProperty{std::nullopt, kNotExchanged});
  auto keep_exchanged = [&] {
    size_t done = 0;
    while (done < entry.before.size() && entry.before[done].position != kNotExchanged) ++done;
    if (done == 0) return;
    entry.ids.resize(done);
    entry.before.resize(done);
    journal_.push_back(UndoRecord{std::move(entry)});
    set_entry_ = journal_.size() - 1;
  };
  ExecStatus status = Unit{};
  try {
    status = inner_.exchange_node_properties(ids, key, values, entry.before.data());
  } catch (...) {
    keep_exchanged();
    throw;
  }
  if (!status.ok()) {
    keep_exchanged();
    return status;
  }
  if (replaced != nullptr) std::copy(entry.before.begin(), entry.before.end(), replaced);
  journal_.push_back(UndoRecord{std::move(entry)});
  set_entry_ = journal_.size() - 1;
  return Unit{};
}

template <typename Entry, typename Change, typename Kept>
ExecStatus JournaledStore::journal_batch(size_t rows, Entry entry, Change change, Kept kept) {
  read_all_pending();
  // Each change is a step of work; the batch is stopped before its first one.
  if (interrupt_requested(static_cast<uint32_t>(rows))) throw WorkInterrupted{};
  make_room();
  // What the store changed before a failure partway (memory running out) is
  // journaled all the same, so that the statement's undo takes it back.
  auto keep = [&] {
    if (kept(entry)) journal_.push_back(UndoRecord{std::move(entry)});
  };
  ExecStatus status = Unit{};
  try {
    status = change(entry);
  } catch (...) {
    keep();
    throw;
  }
  keep();
  return status;
}

// A column write: one entry keeping the replaced block, its ids cut to the
// rows written.
template <typename Write>
ExecStatus JournaledStore::journal_node_column(std::span<const uint64_t> ids, PropertyKey key,
                                               ReplacedColumn& replaced, Write write) {
  replaced.reset(0, ReplacedColumn::Kind::None);
  if (ids.empty()) return Unit{};
  undo::NodeColumnWritten entry;
  entry.key = key;
  entry.ids.assign(ids.begin(), ids.end());
  entry.before = std::make_unique<ReplacedColumn>();
  return journal_batch(
      ids.size(), std::move(entry), [&](undo::NodeColumnWritten& e) { return write(*e.before); },
      [&](undo::NodeColumnWritten& e) {
        replaced.rows = e.before->rows;
        e.ids.resize(e.before->rows);
        return e.before->rows != 0;
      });
}

ExecStatus JournaledStore::write_node_column(std::span<const uint64_t> ids, PropertyKey key,
                                             std::span<PropertyValue> values, ReplacedColumn& replaced) {
  return journal_node_column(ids, key, replaced,
                             [&](ReplacedColumn& before) { return inner_.write_node_column(ids, key, values, before); });
}

ExecStatus JournaledStore::write_node_values(std::span<const uint64_t> ids, PropertyKey key,
                                             const WrittenColumn& values, ReplacedColumn& replaced) {
  return journal_node_column(ids, key, replaced,
                             [&](ReplacedColumn& before) { return inner_.write_node_values(ids, key, values, before); });
}

ExecStatus JournaledStore::write_relationship_column(std::span<const uint64_t> ids, PropertyKey key,
                                                     std::span<PropertyValue> values, ReplacedColumn& replaced) {
  replaced.reset(0, ReplacedColumn::Kind::None);
  if (ids.empty()) return Unit{};
  undo::RelationshipColumnWritten entry;
  entry.key = key;
  entry.ids.assign(ids.begin(), ids.end());
  entry.before = std::make_unique<ReplacedColumn>();
  return journal_batch(
      ids.size(), std::move(entry),
      [&](undo::RelationshipColumnWritten& e) { return inner_.write_relationship_column(ids, key, values, *e.before); },
      [&](undo::RelationshipColumnWritten& e) {
        replaced.rows = e.before->rows;
        e.ids.resize(e.before->rows);
        return e.before->rows != 0;
      });
}

// The label batches: the entry lists the nodes changed, which the caller gets too.
ExecStatus JournaledStore::add_label_to_nodes(std::span<const uint64_t> ids, const std::string& label,
                                              std::vector<uint64_t>& added) {
  if (ids.empty()) return Unit{};
  const size_t entries = journal_.size();
  auto status = journal_batch(
      ids.size(), undo::LabelAddedToNodes{label, {}},
      [&](undo::LabelAddedToNodes& e) { return inner_.add_label_to_nodes(ids, label, e.ids); },
      [](const undo::LabelAddedToNodes& e) { return !e.ids.empty(); });
  if (journal_.size() > entries) {
    const auto& changed = std::get<undo::LabelAddedToNodes>(journal_.back().change).ids;
    added.insert(added.end(), changed.begin(), changed.end());
  }
  return status;
}

ExecStatus JournaledStore::remove_label_from_nodes(std::span<const uint64_t> ids, const std::string& label,
                                                   std::vector<LabelPlace>& removed) {
  if (ids.empty()) return Unit{};
  const size_t entries = journal_.size();
  auto status = journal_batch(
      ids.size(), undo::LabelRemovedFromNodes{label, {}},
      [&](undo::LabelRemovedFromNodes& e) { return inner_.remove_label_from_nodes(ids, label, e.nodes); },
      [](const undo::LabelRemovedFromNodes& e) { return !e.nodes.empty(); });
  if (journal_.size() > entries) {
    const auto& changed = std::get<undo::LabelRemovedFromNodes>(journal_.back().change).nodes;
    removed.insert(removed.end(), changed.begin(), changed.end());
  }
  return status;
}

ExecStatus JournaledStore::set_relationship_property(uint64_t id, std::string name, PropertyValue value) {
  auto replaced = exchange_relationship_property(id, intern_property_key(name), std::move(value));
  if (!replaced.ok()) return replaced.take_error();
  return Unit{};
}

// Journaled from what the store hands back, as a node's property is.
ExecResult<ReplacedProperty> JournaledStore::exchange_relationship_property(uint64_t id, PropertyKey key,
                                                                           PropertyValue value) {
  read_all_pending();
  make_room();
  auto replaced = inner_.exchange_relationship_property(id, key, std::move(value));
  if (!replaced.ok()) return replaced;
  journal_.push_back(UndoRecord{undo::RelationshipPropertyChanged{id, key, replaced->before, replaced->position}});
  return replaced;
}

ExecResult<std::optional<PropertyValue>> JournaledStore::remove_node_property(uint64_t id, std::string_view name) {
  note_node_property(id, name, true);
  return inner_.remove_node_property(id, name);
}

ExecResult<std::optional<PropertyValue>> JournaledStore::remove_relationship_property(uint64_t id,
                                                                                      std::string_view name) {
  note_relationship_property(id, name, true);
  return inner_.remove_relationship_property(id, name);
}

ExecStatus JournaledStore::add_label(uint64_t id, std::string label) {
  // A node that carries the label already is left as it is: nothing to read
  // first, to journal or to ask the store (still a step of work, as a change is).
  auto node = inner_.get_node(id);
  if (node && node->labels().contains(label)) {
    poll_interrupt();
    return Unit{};
  }
  read_all_pending();
  make_room();
  std::string copy = label;
  auto status = inner_.add_label(id, std::move(label));
  if (status.ok() && node) journal_.push_back(UndoRecord{undo::LabelAdded{id, std::move(copy)}});
  return status;
}

ExecStatus JournaledStore::add_label_numbered(uint64_t id, uint32_t number, const std::string& label) {
  // As add_label, the label found on the node by its number.
  auto node = inner_.get_node(id);
  if (node && node->labels().contains_number(number)) {
    poll_interrupt();
    return Unit{};
  }
  read_all_pending();
  make_room();
  auto status = inner_.add_label_numbered(id, number, label);
  if (status.ok() && node) journal_.push_back(UndoRecord{undo::LabelAdded{id, label}});
  return status;
}

ExecResult<bool> JournaledStore::remove_label(uint64_t id, std::string_view label) {
  read_all_pending();
  make_room();
  size_t position = 0;
  if (auto node = inner_.get_node(id)) {
    for (const auto& l : node->labels()) {
      if (l == label) break;
      ++position;
    }
  }
  std::string name(label);
  auto removed = inner_.remove_label(id, label);
  if (removed.ok() && *removed) journal_.push_back(UndoRecord{undo::LabelRemoved{id, std::move(name), position}});
  return removed;
}

ExecResult<GraphNode> JournaledStore::delete_node(uint64_t id) {
  read_all_pending();
  make_room();
  auto node = inner_.delete_node(id);
  if (!node.ok()) return node;
  // The record goes into the journal first; the caller gets a copy of it.
  journal_.push_back(UndoRecord{undo::NodeDeleted{std::move(*node)}});
  return std::get<undo::NodeDeleted>(journal_.back().change).node;
}

ExecResult<GraphNode> JournaledStore::detach_delete_node(uint64_t id) {
  if (!inner_.get_node(id)) return inner_.detach_delete_node(id);  // the store's own refusal
  read_all_pending();
  const std::vector<Attached> relationships = relationships_of(id);
  make_room(relationships.size() + 1);
  for (const Attached& rel : relationships) (void)remove_relationship(rel.id, rel.ends);
  return delete_node(id);
}

ExecResult<GraphEdge> JournaledStore::delete_relationship(uint64_t id) {
  auto removed = remove_relationship(id);
  if (!removed.ok()) return removed.take_error();
  if (!*removed) return inner_.delete_relationship(id);  // the store's own refusal
  // The record stays in the journal; the caller gets a copy of it.
  return std::get<undo::RelationshipDeleted>(journal_.back().change).relationship;
}

// The batch deletes: the entry keeps the records (the caller gets a copy when
// it asks for them).
ExecStatus JournaledStore::delete_relationships(std::span<const uint64_t> ids, DeletedEntities* kept) {
  if (ids.empty()) return Unit{};
  const size_t entries = journal_.size();
  auto status = journal_batch(
      ids.size(), undo::EntitiesDeleted{},
      [&](undo::EntitiesDeleted& e) { return inner_.delete_relationships(ids, &e.deleted); },
      [](const undo::EntitiesDeleted& e) { return !e.deleted.relationships.empty(); });
  if (kept != nullptr && journal_.size() > entries) {
    const auto& gone = std::get<undo::EntitiesDeleted>(journal_.back().change).deleted.relationships;
    kept->relationships.insert(kept->relationships.end(), gone.begin(), gone.end());
  }
  return status;
}

ExecResult<uint64_t> JournaledStore::delete_nodes(std::span<const uint64_t> ids, bool detach, DeletedEntities* kept) {
  if (ids.empty()) return uint64_t{0};
  const size_t entries = journal_.size();
  uint64_t removed = 0;
  auto status = journal_batch(
      ids.size(), undo::EntitiesDeleted{},
      [&](undo::EntitiesDeleted& e) -> ExecStatus {
        auto count = inner_.delete_nodes(ids, detach, &e.deleted);
        if (!count.ok()) return count.take_error();
        removed = *count;
        return Unit{};
      },
      [](const undo::EntitiesDeleted& e) { return !e.deleted.nodes.empty() || !e.deleted.relationships.empty(); });
  if (kept != nullptr && journal_.size() > entries) {
    // The copy's node entries count the caller's relationships before them.
    const DeletedEntities& gone = std::get<undo::EntitiesDeleted>(journal_.back().change).deleted;
    const size_t before = kept->relationships.size();
    kept->relationships.insert(kept->relationships.end(), gone.relationships.begin(), gone.relationships.end());
    for (const DeletedNode& node : gone.nodes)
      kept->nodes.push_back(DeletedNode{node.node, before + node.relationships_before});
  }
  if (!status.ok()) return status.take_error();
  return removed;
}

ExecResult<bool> JournaledStore::remove_relationship(uint64_t id, std::optional<RelationshipEndpoints> ends) {
  read_all_pending();
  make_room();
  if (!ends) ends = inner_.relationship_endpoints(id);
  if (!ends) return false;
  auto place = inner_.relationship_place(id);
  auto rel = inner_.delete_relationship(id);
  if (!rel.ok()) return rel.take_error();
  journal_.push_back(
      UndoRecord{undo::RelationshipDeleted{std::move(*rel), ends->start_node_id, ends->end_node_id, place}});
  return true;
}

ExecStatus JournaledStore::restore_node(GraphNode node) {
  make_room();
  const uint64_t id = node.id;
  auto status = inner_.restore_node(std::move(node));
  if (status.ok()) note_node_created(id);
  return status;
}

ExecStatus JournaledStore::restore_relationship(uint64_t start_node_id, uint64_t end_node_id, GraphEdge relationship,
                                                std::optional<RelationshipPlace> place) {
  make_room();
  const uint64_t id = relationship.id;
  auto status = inner_.restore_relationship(start_node_id, end_node_id, std::move(relationship), place);
  if (status.ok()) note_relationship_created(id);
  return status;
}

void JournaledStore::roll_back() {
  // The rows of the run are gone by now; a value somehow left pending keeps its ids.
  forget_pending();
  rollback(journal_, inner_);
  journal_.clear();
  set_entry_ = SIZE_MAX;
}

}  // namespace kyv
