/*
 * Takes a query's changes back by turning each journal entry into the opposite store call. One
 * visitor serves the whole run, because a deleted entity may come back under a new id, and the
 * older entries replayed after it still name the old one. Restoring therefore records old id to
 * new id, and the other handlers translate through those maps before they touch the store. Results
 * of refused calls are dropped, so one failed entry does not stop the rest.
 */
#include "kyv/exec/undo_journal.h"

#include <unordered_map>

#include "kyv/store/graph_backend.h"

namespace kyv {

namespace {

// Replays the journal newest first. Deleted nodes come back with their labels and
// properties and deleted relationships between the restored endpoints.
class Replay {
 public:
  explicit Replay(GraphBackend& store) : store_(store) {}

  void operator()(const undo::NodeCreated& c) { (void)store_.detach_delete_node(node_id(c.id)); }
  void operator()(const undo::RelationshipCreated& c) { (void)store_.delete_relationship(rel_id(c.id)); }
  void operator()(const undo::NodeDeleted& d) {
    const uint64_t id = store_.create_node_with_label_set(d.node.labels, d.node.properties);
    // If node 7 comes back as 12, an older entry naming 7 must act on 12.
    if (id != d.node.id) node_ids_[d.node.id] = id;
  }
  void operator()(const undo::RelationshipDeleted& d) {
    auto id = store_.create_relationship(node_id(d.start_node_id), node_id(d.end_node_id), d.relationship.rel_type,
                                         d.relationship.properties);
    if (id.ok() && *id != d.relationship.id) rel_ids_[d.relationship.id] = *id;
  }
  void operator()(const undo::NodePropertiesChanged& c) {
    // Replacing the whole map also drops keys added since the change; a node that is not found is
    // skipped.
    if (GraphNode* node = store_.node_mut(node_id(c.id))) node->properties = c.before;
  }
  void operator()(const undo::RelationshipPropertiesChanged& c) {
    if (GraphEdge* rel = store_.relationship_mut(rel_id(c.id))) rel->properties = c.before;
  }
  void operator()(const undo::LabelAdded& a) { (void)store_.remove_label(node_id(a.node_id), a.label); }
  void operator()(const undo::LabelRemoved& r) { (void)store_.add_label(node_id(r.node_id), r.label); }

 private:
  uint64_t node_id(uint64_t id) const {
    auto it = node_ids_.find(id);
    return it == node_ids_.end() ? id : it->second;
  }
  uint64_t rel_id(uint64_t id) const {
    auto it = rel_ids_.find(id);
    return it == rel_ids_.end() ? id : it->second;
  }

  GraphBackend& store_;
  std::unordered_map<uint64_t, uint64_t> node_ids_;
  std::unordered_map<uint64_t, uint64_t> rel_ids_;
};

}  // namespace

void rollback(const UndoLog& log, GraphBackend& store) {
  Replay replay(store);
  for (auto it = log.rbegin(); it != log.rend(); ++it) std::visit(replay, it->change);
}

}  // namespace kyv
