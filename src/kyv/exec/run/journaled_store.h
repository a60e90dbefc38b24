// JournaledStore: a GraphBackend that forwards every call to the run's store and
// records each change it makes into an undo journal, so that a failed script can
// be taken back completely (creations, deletions, property and label changes).
// A detach delete goes to the store as its single deletions, each journaled with
// the place the relationship had just before it went.
//
// Each change is a step of work (value/work_interrupt.h): a change may be refused
// with WorkInterrupted before it is made, never half made.
//
// It also keeps the run's pending node and relationship values (the matcher
// hands out values that are read when first used): every change to an existing
// node or relationship reads them all first, so each stays the snapshot of the
// moment it was made. Creations change no existing entity and read nothing.
#pragma once

#include "kyv/exec/run/undo_journal.h"
#include "kyv/store/graph_backend.h"

namespace kyv {

class JournaledStore final : public GraphBackend, public PendingEntities {
 public:
  explicit JournaledStore(GraphBackend& inner) : inner_(inner), journal_(take_spare_journal()) {}
  ~JournaledStore() override {
    forget_pending();
    keep_spare_journal(journal_);
  }

  GraphBackend& inner() { return inner_; }
  const UndoLog& journal() const { return journal_; }
  // Takes back every journaled change, newest first, and empties the journal.
  void roll_back();

  PendingEntities* pending_entities() const override { return const_cast<JournaledStore*>(this); }
  void read_node(NodeValue& node) const override;
  void read_relationship(RelationshipValue& relationship) const override;

  uint64_t create_node(std::vector<std::string> labels, PropertyMap properties) override;
  uint64_t create_node_with_label_set(LabelSet labels, PropertyMap properties) override;
  // One entry for the whole run; one check for Ctrl-C, before the first node.
  void create_nodes(const LabelSet& labels, size_t count, PropertyRows::Reader& rows,
                    FunctionRef<void(uint64_t, size_t)> made) override;
  ExecResult<uint64_t> create_relationship(uint64_t from, uint64_t to, std::string rel_type,
                                           PropertyMap properties) override;

  std::optional<NodeView> get_node(uint64_t id) const override { return inner_.get_node(id); }
  std::optional<RelationshipView> get_relationship(uint64_t id) const override { return inner_.get_relationship(id); }
  std::optional<RelationshipEndpoints> relationship_endpoints(uint64_t id) const override {
    return inner_.relationship_endpoints(id);
  }
  std::vector<AdjacentRelationship> outgoing_relationships(uint64_t node_id) const override {
    return inner_.outgoing_relationships(node_id);
  }
  std::vector<AdjacentRelationship> incoming_relationships(uint64_t node_id) const override {
    return inner_.incoming_relationships(node_id);
  }
  std::vector<NodeRelationship> node_relationships(uint64_t node_id) const override {
    return inner_.node_relationships(node_id);
  }
  uint64_t degree(uint64_t node_id) const override { return inner_.degree(node_id); }
  void relationship_counts(std::span<const uint64_t> node_ids, PathDirection direction,
                           std::span<const std::string> types, uint64_t* counts) const override {
    inner_.relationship_counts(node_ids, direction, types, counts);
  }
  std::optional<uint64_t> node_walk_place(uint64_t id) const override { return inner_.node_walk_place(id); }
  uint64_t node_count() const override { return inner_.node_count(); }
  uint64_t edge_count() const override { return inner_.edge_count(); }

  bool for_each_outgoing(uint64_t node_id, AdjacencyVisitor visit) const override {
    return inner_.for_each_outgoing(node_id, visit);
  }
  bool for_each_incoming(uint64_t node_id, AdjacencyVisitor visit) const override {
    return inner_.for_each_incoming(node_id, visit);
  }
  bool for_each_node_with_label(std::string_view label, NodeVisitor visit) const override {
    return inner_.for_each_node_with_label(label, visit);
  }
  bool for_each_node_block_with_label(std::string_view label, NodeBlockVisitor visit) const override {
    return inner_.for_each_node_block_with_label(label, visit);
  }
  bool for_each_node(NodeVisitor visit) const override { return inner_.for_each_node(visit); }
  bool for_each_relationship(RelationshipVisitor visit) const override { return inner_.for_each_relationship(visit); }
  uint64_t count_nodes_with_label(std::string_view label) const override {
    return inner_.count_nodes_with_label(label);
  }
  bool every_node_holds_key(PropertyKey key) const override { return inner_.every_node_holds_key(key); }
  void prefetch_relationship_step(uint64_t from, uint64_t to, PrefetchStep step) const override {
    inner_.prefetch_relationship_step(from, to, step);
  }
  bool reads_nodes_by_column() const override { return inner_.reads_nodes_by_column(); }
  std::unique_ptr<PropertyColumnRead> node_property_column(PropertyKey key) const override {
    return inner_.node_property_column(key);
  }
  std::unique_ptr<PropertyColumnRead> relationship_property_column(PropertyKey key) const override {
    return inner_.relationship_property_column(key);
  }
  std::unique_ptr<LabelColumnRead> label_column(uint32_t label_number) const override {
    return inner_.label_column(label_number);
  }
  void number_walks(PathDirection direction) const override { inner_.number_walks(direction); }
  const FarLists* far_lists(bool outgoing, std::span<const std::string> types, uint64_t read) const override {
    return inner_.far_lists(outgoing, types, read);
  }
  void append_adjacent(uint64_t node_id, bool outgoing, std::span<const std::string> types, bool skip_self_loops,
                       AdjacencyColumns& out) const override {
    inner_.append_adjacent(node_id, outgoing, types, skip_self_loops, out);
  }
  LookupWalk for_each_node_with_label_property(std::string_view label, std::string_view key,
                                              const PropertyValue& value, NodeVisitor visit) const override {
    return inner_.for_each_node_with_label_property(label, key, value, visit);
  }
  LookupWalk for_each_node_with_property(std::string_view key, const PropertyValue& value,
                                         NodeVisitor visit) const override {
    return inner_.for_each_node_with_property(key, value, visit);
  }
  LookupWalk for_each_node_with_label_property_numbered(uint32_t label_number, PropertyKey key_number,
                                                        std::string_view label, std::string_view key,
                                                        const PropertyValue& value, NodeVisitor visit) const override {
    return inner_.for_each_node_with_label_property_numbered(label_number, key_number, label, key, value, visit);
  }
  std::optional<bool> holds_label_property_integer(uint32_t label_number, PropertyKey key_number,
                                                   std::string_view label, std::string_view key,
                                                   int64_t value) const override {
    return inner_.holds_label_property_integer(label_number, key_number, label, key, value);
  }
  std::optional<uint64_t> count_label_property_candidates(uint32_t label_number, PropertyKey key_number,
                                                          const PropertyValue& value) const override {
    return inner_.count_label_property_candidates(label_number, key_number, value);
  }
  void for_each_node_with_label_property_of_each(std::string_view label, std::string_view key,
                                                 std::span<const PropertyValue> values,
                                                 FunctionRef<bool(size_t, const NodeView&)> visit,
                                                 LookupWalk* walks) const override {
    inner_.for_each_node_with_label_property_of_each(label, key, values, visit, walks);
  }

  ExecStatus replace_node_properties(uint64_t id, PropertyMap properties) override;
  ExecStatus replace_relationship_properties(uint64_t id, PropertyMap properties) override;
  ExecStatus set_node_property(uint64_t id, std::string name, PropertyValue value) override;
  ExecStatus set_relationship_property(uint64_t id, std::string name, PropertyValue value) override;
  // Journaled from what the store hands back, without reading the property
  // first; a batch is one entry and one check for Ctrl-C for all its changes (a
  // batch of one node is a single set, which joins a run of sets of its key).
  ExecResult<ReplacedProperty> exchange_node_property(uint64_t id, PropertyKey key, PropertyValue value) override;
  ExecStatus exchange_node_properties(std::span<const uint64_t> ids, PropertyKey key, std::span<PropertyValue> values,
                                      ReplacedProperty* replaced) override;
  ExecResult<ReplacedProperty> exchange_relationship_property(uint64_t id, PropertyKey key,
                                                              PropertyValue value) override;
  // A batch written by column: one entry keeping the replaced values as a
  // block (the caller's `replaced` gets only the count of rows written), one
  // check for Ctrl-C before the first change. exchange_node_properties of more
  // than one node with no `replaced` to fill is written so.
  ExecStatus write_node_column(std::span<const uint64_t> ids, PropertyKey key, std::span<PropertyValue> values,
                               ReplacedColumn& replaced) override;
  // Journaled as write_node_column.
  ExecStatus write_node_values(std::span<const uint64_t> ids, PropertyKey key, const WrittenColumn& values,
                               ReplacedColumn& replaced) override;
  void restore_node_column(std::span<const uint64_t> ids, PropertyKey key, const ReplacedColumn& replaced) override {
    inner_.restore_node_column(ids, key, replaced);
  }
  // The same for relationships.
  ExecStatus write_relationship_column(std::span<const uint64_t> ids, PropertyKey key, std::span<PropertyValue> values,
                                       ReplacedColumn& replaced) override;
  void restore_relationship_column(std::span<const uint64_t> ids, PropertyKey key,
                                   const ReplacedColumn& replaced) override {
    inner_.restore_relationship_column(ids, key, replaced);
  }
  // One entry for the nodes that gain (lose) the label, one check for Ctrl-C.
  ExecStatus add_label_to_nodes(std::span<const uint64_t> ids, const std::string& label,
                                std::vector<uint64_t>& added) override;
  ExecStatus remove_label_from_nodes(std::span<const uint64_t> ids, const std::string& label,
                                     std::vector<LabelPlace>& removed) override;
  ExecResult<std::optional<PropertyValue>> remove_node_property(uint64_t id, std::string_view name) override;
  ExecResult<std::optional<PropertyValue>> remove_relationship_property(uint64_t id,
                                                                        std::string_view name) override;
  ExecStatus add_label(uint64_t id, std::string label) override;
  ExecStatus add_label_numbered(uint64_t id, uint32_t number, const std::string& label) override;
  ExecResult<bool> remove_label(uint64_t id, std::string_view label) override;

  ExecResult<GraphNode> delete_node(uint64_t id) override;
  ExecResult<GraphNode> detach_delete_node(uint64_t id) override;
  ExecResult<GraphEdge> delete_relationship(uint64_t id) override;
  // One entry keeping what the batch took away, one check for Ctrl-C before
  // its first change.
  ExecStatus delete_relationships(std::span<const uint64_t> ids, DeletedEntities* kept) override;
  ExecResult<uint64_t> delete_nodes(std::span<const uint64_t> ids, bool detach, DeletedEntities* kept) override;

  // A restore is journaled as a creation.
  ExecStatus restore_node(GraphNode node) override;
  std::optional<RelationshipPlace> relationship_place(uint64_t id) const override {
    return inner_.relationship_place(id);
  }
  using GraphBackend::restore_relationship;
  ExecStatus restore_relationship(uint64_t start_node_id, uint64_t end_node_id, GraphEdge relationship,
                                  std::optional<RelationshipPlace> place) override;

  std::optional<StoredPath> shortest_path(uint64_t start, uint64_t end,
                                          const PathFilter& filter = PathFilter{}) const override {
    return inner_.shortest_path(start, end, filter);
  }
  std::vector<StoredPath> all_shortest_paths(uint64_t start, uint64_t end,
                                             const PathFilter& filter = PathFilter{}) const override {
    return inner_.all_shortest_paths(start, end, filter);
  }

 private:
  void make_room(size_t entries = 1);
  void note_node_created(uint64_t id, uint64_t count = 1);
  void note_relationship_created(uint64_t id);
  void note_node_properties(uint64_t id);
  void note_relationship_properties(uint64_t id);
  // Journals the property `name` as it is before it is set or removed.
  void note_node_property(uint64_t id, std::string_view name, bool removing);
  void note_relationship_property(uint64_t id, std::string_view name, bool removing);
  // The newest entry as a run of sets of `key` with room for one more, or
  // nullptr when a set of that key did not make it.
  undo::NodePropertiesExchanged* node_property_run(PropertyKey key);
  // A change of many nodes journaled as one entry: one check for Ctrl-C for its
  // `rows` changes and room for the entry first, then change(entry); the entry
  // is journaled when kept(entry) says the store changed something, also when
  // change throws partway.
  template <typename Entry, typename Change, typename Kept>
  ExecStatus journal_batch(size_t rows, Entry entry, Change change, Kept kept);
  // A write of one key over the nodes `ids`, write(before) filling the block
  // of what it replaced, journaled by journal_batch as one NodeColumnWritten.
  template <typename Write>
  ExecStatus journal_node_column(std::span<const uint64_t> ids, PropertyKey key, ReplacedColumn& replaced,
                                 Write write);
  // Removes and journals one relationship, with its endpoints when known; false
  // (nothing changed) when the store does not hold it.
  ExecResult<bool> remove_relationship(uint64_t id, std::optional<RelationshipEndpoints> ends = std::nullopt);
  using Attached = AttachedRelationship;
  // The node's relationships, once each, in the order the store's own detach
  // delete takes them.
  std::vector<Attached> relationships_of(uint64_t node_id) const;

  // A small emptied journal kept for the thread's next run, so that a run of a
  // few changes allocates no journal of its own.
  static UndoLog take_spare_journal();
  static void keep_spare_journal(UndoLog& journal) noexcept;

  GraphBackend& inner_;
  UndoLog journal_;
  // The place in journal_ of the newest entry made by a set of node
  // properties (SIZE_MAX: none), which later sets of its key may join.
  size_t set_entry_ = SIZE_MAX;
};

}  // namespace kyv
