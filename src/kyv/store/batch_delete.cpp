// GraphBackend's batch deletes, as the single deletions one after the other,
// and the undo of a batch. A store overrides the deletes where it has a quicker
// way; what goes, in which order and what is kept stay these.
#include <algorithm>

#include "kyv/store/graph_backend.h"

namespace kyv {

// Only a self-loop can come twice (once in each list), so only self-loops are
// looked up among those seen. The lists give each relationship's endpoints too.
void GraphBackend::relationships_in_detach_order(uint64_t node_id, std::vector<AttachedRelationship>& out) const {
  out.clear();
  std::vector<uint64_t> loops;
  auto add = [&](uint64_t rel, uint64_t start, uint64_t end) {
    if (start == end) {
      if (std::find(loops.begin(), loops.end(), rel) != loops.end()) return true;
      loops.push_back(rel);
    }
    out.push_back(AttachedRelationship{rel, RelationshipEndpoints{start, end}});
    return true;
  };
  for_each_outgoing(node_id, [&](uint64_t other, const RelationshipView& r) { return add(r.id(), node_id, other); });
  for_each_incoming(node_id, [&](uint64_t other, const RelationshipView& r) { return add(r.id(), other, node_id); });
}

ExecStatus GraphBackend::delete_relationships(std::span<const uint64_t> ids, DeletedEntities* kept) {
  for (uint64_t id : ids)
    if (!relationship_endpoints(id)) return fail(ExecutionError::relationship_not_found(id));
  if (kept != nullptr) kept->relationships.reserve(kept->relationships.size() + ids.size());
  for (uint64_t id : ids) {
    const auto ends = relationship_endpoints(id);
    if (!ends) continue;  // named twice
    const auto place = kept != nullptr ? relationship_place(id) : std::nullopt;
    auto gone = delete_relationship(id);
    if (!gone.ok()) return gone.take_error();
    if (kept != nullptr)
      kept->relationships.push_back(
          DeletedRelationship{std::move(*gone), ends->start_node_id, ends->end_node_id, place});
  }
  return Unit{};
}

ExecResult<uint64_t> GraphBackend::delete_nodes(std::span<const uint64_t> ids, bool detach, DeletedEntities* kept) {
  uint64_t bound = 0;
  for (uint64_t id : ids) {
    if (!get_node(id)) return fail(ExecutionError::node_not_found(id));
    const uint64_t relationships = degree(id);
    if (!detach && relationships != 0) {
      // The store refuses in its own words and changes nothing.
      auto refused = delete_node(id);
      if (!refused.ok()) return refused.take_error();
      return fail(ExecutionError::internal("node " + std::to_string(id) + " was deleted while refused"));
    }
    bound += relationships;
  }
  if (kept != nullptr) {
    kept->nodes.reserve(kept->nodes.size() + ids.size());
    kept->relationships.reserve(kept->relationships.size() + bound);
  }
  uint64_t removed = 0;
  std::vector<AttachedRelationship> attached;
  for (uint64_t id : ids) {
    if (!get_node(id)) continue;  // named twice
    if (detach) {
      relationships_in_detach_order(id, attached);
      for (const AttachedRelationship& rel : attached) {
        const auto place = kept != nullptr ? relationship_place(rel.id) : std::nullopt;
        auto gone = delete_relationship(rel.id);
        if (!gone.ok()) return gone.take_error();
        ++removed;
        if (kept != nullptr)
          kept->relationships.push_back(
              DeletedRelationship{std::move(*gone), rel.ends.start_node_id, rel.ends.end_node_id, place});
      }
    }
    auto gone = delete_node(id);
    if (!gone.ok()) return gone.take_error();
    if (kept != nullptr) kept->nodes.push_back(DeletedNode{std::move(*gone), kept->relationships.size()});
  }
  return removed;
}

// Newest first: the relationships that went after a node come back before it,
// its own (those after the previous node's) right after it.
void GraphBackend::rollback_deletions(const DeletedEntities& deleted) {
  size_t end = deleted.relationships.size();
  auto put_back = [&](size_t from) {
    for (size_t i = end; i > from; --i) {
      const DeletedRelationship& r = deleted.relationships[i - 1];
      (void)restore_relationship(r.start_node_id, r.end_node_id, r.relationship, r.place);
    }
    end = from;
  };
  for (size_t i = deleted.nodes.size(); i > 0; --i) {
    const DeletedNode& node = deleted.nodes[i - 1];
    put_back(std::min<size_t>(node.relationships_before, end));
    (void)restore_node(node.node);
  }
  put_back(0);
}

}  // namespace kyv
