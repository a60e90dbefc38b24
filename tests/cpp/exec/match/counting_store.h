// CountingStore: a store that forwards every call to another and counts the
// relationships handed out by adjacency reads and the nodes handed out by node
// walks. Past a budget it hands out no more relationships, so a search that
// tries to walk everything ends quickly (with too few results) instead of
// running for ever, and the count shows it.
#pragma once

#include <cstdint>
#include <memory>

#include "kyv/store/graph_backend.h"

namespace kyv::matcher_test {

// Wraps another store, owns it, and measures how much of it a search reads. Calls go on to the
// inner store; on the way, adjacency reads pass through take(), which raises one shared counter
// and compares it with the budget, while node walks, value lookups and path searches raise
// counters of their own and have no limit. The list reads are cut by limited(), the visitor reads
// relationship by relationship. Counts add up over calls, so a test that measures several searches
// calls reset() between them.
class CountingStore final : public GraphBackend {
 public:
  // The budget covers all adjacency reads together, not each node: with a budget of 5 and two
  // nodes of three relationships, the first read gives three and the second two. inner must not be
  // null, since the calls below dereference it unchecked.
  CountingStore(std::unique_ptr<GraphBackend> inner, uint64_t budget) : inner_(std::move(inner)), budget_(budget) {}

  // Refused relationships count too, so a value above the budget means that something was held
  // back.
  uint64_t adjacency_reads() const { return reads_; }
  // Nodes handed out by the node walks and lists (label, all nodes, lookups by
  // property value), and how many lookups by value were asked.
  uint64_t node_visits() const { return node_visits_; }
  // A lookup turned away because lookups are off is not counted.
  uint64_t lookups() const { return lookups_; }
  // The store's own path searches asked (shortest_path, all_shortest_paths).
  uint64_t path_searches() const { return path_searches_; }
  // Makes the whole budget available again, as it is compared with reads_; the budget itself and
  // the lookup switch stay as they are.
  void reset() { reads_ = node_visits_ = lookups_ = path_searches_ = 0; }
  // Without lookups the store answers every lookup by value with NotIndexable,
  // so callers walk the label.
  void set_lookups(bool on) { lookups_on_ = on; }

  // Writes touch no counter, so a store can be filled through the wrapper without using up the
  // budget.
  uint64_t create_node(std::vector<std::string> labels, PropertyMap properties) override {
    return inner_->create_node(std::move(labels), std::move(properties));
  }
  uint64_t create_node_with_label_set(LabelSet labels, PropertyMap properties) override {
    return inner_->create_node_with_label_set(std::move(labels), std::move(properties));
  }
  ExecResult<uint64_t> create_relationship(uint64_t from, uint64_t to, std::string rel_type,
                                           PropertyMap properties) override {
    return inner_->create_relationship(from, to, std::move(rel_type), std::move(properties));
  }

  // Reads by id are neither counted nor limited.
  std::optional<NodeView> get_node(uint64_t id) const override { return inner_->get_node(id); }
  std::optional<RelationshipView> get_relationship(uint64_t id) const override { return inner_->get_relationship(id); }
  std::optional<RelationshipEndpoints> relationship_endpoints(uint64_t id) const override {
    return inner_->relationship_endpoints(id);
  }
  // The inner store builds its full list first; the budget limits what the caller gets, not the
  // work done inside.
  std::vector<AdjacentRelationship> outgoing_relationships(uint64_t node_id) const override {
    return limited(inner_->outgoing_relationships(node_id));
  }
  std::vector<AdjacentRelationship> incoming_relationships(uint64_t node_id) const override {
    return limited(inner_->incoming_relationships(node_id));
  }
  std::vector<NodeRelationship> node_relationships(uint64_t node_id) const override {
    return limited(inner_->node_relationships(node_id));
  }
  // The true degree even when the budget is spent, so it can be larger than the list the adjacency
  // reads return.
  uint64_t degree(uint64_t node_id) const override { return inner_->degree(node_id); }
  std::optional<uint64_t> node_walk_place(uint64_t id) const override { return inner_->node_walk_place(id); }
  uint64_t node_count() const override { return inner_->node_count(); }
  uint64_t edge_count() const override { return inner_->edge_count(); }

  // take() must run before visit, so that a relationship over the budget never reaches the caller;
  // the inner walk gets true for it. Each one offered is counted, refused or not.
  bool for_each_outgoing(uint64_t node_id, AdjacencyVisitor visit) const override {
    return inner_->for_each_outgoing(node_id, [&](uint64_t other, const RelationshipView& rel) {
      return !take() || visit(other, rel);
    });
  }
  bool for_each_incoming(uint64_t node_id, AdjacencyVisitor visit) const override {
    return inner_->for_each_incoming(node_id, [&](uint64_t other, const RelationshipView& rel) {
      return !take() || visit(other, rel);
    });
  }
  // Counted before the visitor runs, so the node at which it ends the walk is included: a visitor
  // called three times leaves a count of 3.
  bool for_each_node_with_label(std::string_view label, NodeVisitor visit) const override {
    return inner_->for_each_node_with_label(label, [&](const NodeView& node) {
      ++node_visits_;
      return visit(node);
    });
  }
  bool for_each_node(NodeVisitor visit) const override {
    return inner_->for_each_node([&](const NodeView& node) {
      ++node_visits_;
      return visit(node);
    });
  }
  // The visitor is passed on unwrapped, so a walk over all relationships raises no counter and
  // ignores the budget.
  bool for_each_relationship(RelationshipVisitor visit) const override { return inner_->for_each_relationship(visit); }
  // The node and relationship lists are the interface's own, made by these walks,
  // so the nodes they hand out are counted above.
  uint64_t count_nodes_with_label(std::string_view label) const override {
    return inner_->count_nodes_with_label(label);
  }
  // The switch is tested first, so with lookups off neither counter moves. With them on, the
  // lookup is counted whatever the inner store answers, and the nodes it hands out add to the same
  // count as the walks.
  LookupWalk for_each_node_with_label_property(std::string_view label, std::string_view key,
                                              const PropertyValue& value, NodeVisitor visit) const override {
    if (!lookups_on_) return LookupWalk::NotIndexable;
    ++lookups_;
    return inner_->for_each_node_with_label_property(label, key, value, [&](const NodeView& node) {
      ++node_visits_;
      return visit(node);
    });
  }

  // Shares its counter with the lookup by label, so lookups() does not tell the two apart.
  LookupWalk for_each_node_with_property(std::string_view key, const PropertyValue& value,
                                         NodeVisitor visit) const override {
    if (!lookups_on_) return LookupWalk::NotIndexable;
    ++lookups_;
    return inner_->for_each_node_with_property(key, value, [&](const NodeView& node) {
      ++node_visits_;
      return visit(node);
    });
  }

  ExecStatus replace_node_properties(uint64_t id, PropertyMap properties) override {
    return inner_->replace_node_properties(id, std::move(properties));
  }
  ExecStatus replace_relationship_properties(uint64_t id, PropertyMap properties) override {
    return inner_->replace_relationship_properties(id, std::move(properties));
  }
  ExecStatus set_node_property(uint64_t id, std::string name, PropertyValue value) override {
    return inner_->set_node_property(id, std::move(name), std::move(value));
  }
  ExecStatus set_relationship_property(uint64_t id, std::string name, PropertyValue value) override {
    return inner_->set_relationship_property(id, std::move(name), std::move(value));
  }
  ExecResult<std::optional<PropertyValue>> remove_node_property(uint64_t id, std::string_view name) override {
    return inner_->remove_node_property(id, name);
  }
  ExecResult<std::optional<PropertyValue>> remove_relationship_property(uint64_t id, std::string_view name) override {
    return inner_->remove_relationship_property(id, name);
  }
  ExecStatus add_label(uint64_t id, std::string label) override { return inner_->add_label(id, std::move(label)); }
  ExecResult<bool> remove_label(uint64_t id, std::string_view label) override { return inner_->remove_label(id, label); }

  ExecResult<GraphNode> delete_node(uint64_t id) override { return inner_->delete_node(id); }
  ExecResult<GraphNode> detach_delete_node(uint64_t id) override { return inner_->detach_delete_node(id); }
  ExecResult<GraphEdge> delete_relationship(uint64_t id) override { return inner_->delete_relationship(id); }

  ExecStatus restore_node(GraphNode node) override { return inner_->restore_node(std::move(node)); }
  std::optional<RelationshipPlace> relationship_place(uint64_t id) const override {
    return inner_->relationship_place(id);
  }
  using GraphBackend::restore_relationship;
  // The using declaration is needed because an override hides the other overloads of its name
  // inherited from the base.
  ExecStatus restore_relationship(uint64_t start_node_id, uint64_t end_node_id, GraphEdge relationship,
                                  std::optional<RelationshipPlace> place) override {
    return inner_->restore_relationship(start_node_id, end_node_id, std::move(relationship), place);
  }

  // The search runs inside the inner store, so the relationships it reads there reach neither
  // adjacency_reads() nor the budget; what is counted is that it was asked.
  std::optional<StoredPath> shortest_path(uint64_t start, uint64_t end, const PathFilter& filter) const override {
    ++path_searches_;
    return inner_->shortest_path(start, end, filter);
  }
  std::vector<StoredPath> all_shortest_paths(uint64_t start, uint64_t end, const PathFilter& filter) const override {
    ++path_searches_;
    return inner_->all_shortest_paths(start, end, filter);
  }

 private:
  // One relationship handed out; false once the budget is spent.
  bool take() const { return ++reads_ <= budget_; }

  // Keeps the front of the list in its order. With a budget of 5 and three already read, a list of
  // four keeps two: take() counts 4 and 5, then refuses at 6. The size is tested before take(), so
  // an empty list costs nothing, and one refusal ends the loop, so a cut list adds just one count
  // beyond what it kept.
  template <typename T>
  std::vector<T> limited(std::vector<T> list) const {
    size_t kept = 0;
    while (kept < list.size() && take()) ++kept;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(kept), list.end());
    return list;
  }

  std::unique_ptr<GraphBackend> inner_;
  uint64_t budget_;
  // Mutable because the reads that raise these counters are const. They are plain integers, so one
  // CountingStore must not be read from several threads at once.
  mutable uint64_t reads_ = 0;
  mutable uint64_t path_searches_ = 0;
  mutable uint64_t node_visits_ = 0;
  mutable uint64_t lookups_ = 0;
  bool lookups_on_ = true;
};

}  // namespace kyv::matcher_test
