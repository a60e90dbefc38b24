#include "kyv/exec/run/undo_journal.h"

#include "kyv/store/graph_backend.h"

namespace kyv {

namespace {

// Puts one property of `map` back as it was: `before` at `position`, or absent.
// The others keep their order.
void restore_property(PropertyMap& map, PropertyKey key, const std::optional<PropertyValue>& before, size_t position) {
  const size_t at = map.index_of(key);
  if (before && at == position) {
    map.value_at(at) = *before;
    return;
  }
  if (!before && at == PropertyMap::npos) return;
  std::vector<PropertyKey> keys;
  std::vector<PropertyValue> values;
  keys.reserve(map.size() + 1);
  values.reserve(map.size() + 1);
  for (size_t i = 0; i < map.size(); ++i) {
    if (i == at) continue;
    if (before && keys.size() == position) {
      keys.push_back(key);
      values.push_back(*before);
    }
    keys.push_back(map.key_at(i));
    values.push_back(map.value_at(i));
  }
  if (before && keys.size() <= position) {
    keys.push_back(key);
    values.push_back(*before);
  }
  map.assign_unique(keys.data(), values.data(), keys.size());
}

// Replays the journal newest first. Each entry meets the store as the change it
// takes back left it, so a deleted node or relationship comes back into the slot
// it freed and to its old place in its endpoints' lists.
class Replay {
 public:
  explicit Replay(GraphBackend& store) : store_(store) {}

  void operator()(const undo::NodeCreated& c) {
    for (uint64_t i = c.count; i > 0; --i) (void)store_.detach_delete_node(c.id + (i - 1));
  }
  void operator()(const undo::RelationshipCreated& c) {
    for (uint64_t i = c.count; i > 0; --i) (void)store_.delete_relationship(c.id + (i - 1));
  }
  void operator()(const undo::NodeDeleted& d) { (void)store_.restore_node(d.node); }
  void operator()(const undo::RelationshipDeleted& d) {
    (void)store_.restore_relationship(d.start_node_id, d.end_node_id, d.relationship, d.place);
  }
  void operator()(const undo::NodePropertiesChanged& c) { (void)store_.replace_node_properties(c.id, c.before); }
  void operator()(const undo::RelationshipPropertiesChanged& c) {
    (void)store_.replace_relationship_properties(c.id, c.before);
  }
  void operator()(const undo::NodePropertyChanged& c) { restore_node_property(c.id, c.key, c.before, c.position); }
  void operator()(const undo::NodePropertiesExchanged& c) {
    for (size_t i = c.ids.size(); i > 0; --i)
      restore_node_property(c.ids[i - 1], c.key, c.before[i - 1].before, c.before[i - 1].position);
  }
  void operator()(const undo::RelationshipPropertyChanged& c) {
    auto rel = store_.get_relationship(c.id);
    if (!rel) return;
    PropertyMap map = rel->properties().to_map();
    restore_property(map, c.key, c.before, c.position);
    (void)store_.replace_relationship_properties(c.id, std::move(map));
  }
  void operator()(const undo::NodeColumnWritten& c) { store_.restore_node_column(c.ids, c.key, *c.before); }
  void operator()(const undo::EntitiesDeleted& d) { store_.rollback_deletions(d.deleted); }
  void operator()(const undo::RelationshipColumnWritten& c) {
    store_.restore_relationship_column(c.ids, c.key, *c.before);
  }
  void operator()(const undo::LabelAdded& a) { (void)store_.remove_label(a.node_id, a.label); }
  void operator()(const undo::LabelAddedToNodes& a) {
    for (size_t i = a.ids.size(); i > 0; --i) (void)store_.remove_label(a.ids[i - 1], a.label);
  }
  void operator()(const undo::LabelRemoved& r) { restore_label(r.node_id, r.label, r.position); }
  void operator()(const undo::LabelRemovedFromNodes& r) {
    for (size_t i = r.nodes.size(); i > 0; --i) {
      const LabelPlace& place = r.nodes[i - 1];
      restore_label(place.node_id, r.label, place.position);
    }
  }

 private:
  // The label goes back to its position: the labels after it come off and are
  // put back behind it.
  void restore_label(uint64_t id, const std::string& label, size_t position) {
    auto node = store_.get_node(id);
    if (!node) return;
    std::vector<std::string> after;
    size_t i = 0;
    for (const auto& l : node->labels())
      if (i++ >= position) after.push_back(l);
    for (const auto& l : after) (void)store_.remove_label(id, l);
    (void)store_.add_label(id, label);
    for (auto& l : after) (void)store_.add_label(id, std::move(l));
  }
  // Puts one property of a node back: in place where the key still sits at
  // its old position (or was absent and is to be removed), else by
  // rebuilding the node's map.
  void restore_node_property(uint64_t id, PropertyKey key, const std::optional<PropertyValue>& before,
                             size_t position) {
    auto node = store_.get_node(id);
    if (!node) return;
    const size_t at = node->properties().index_of(key);
    if (before && at == position) {
      (void)store_.exchange_node_property(id, key, *before);
      return;
    }
    if (!before) {
      if (at != PropertiesRef::npos) (void)store_.remove_node_property(id, property_key_name(key));
      return;
    }
    PropertyMap map = node->properties().to_map();
    restore_property(map, key, before, position);
    (void)store_.replace_node_properties(id, std::move(map));
  }

  GraphBackend& store_;
};

}  // namespace

void rollback(const UndoLog& log, GraphBackend& store) {
  Replay replay(store);
  for (auto it = log.rbegin(); it != log.rend(); ++it) std::visit(replay, it->change);
}

}  // namespace kyv
