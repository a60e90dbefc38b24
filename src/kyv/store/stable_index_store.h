// StableIndexStore: the store design shared by PropertyGraph, GraphrsBackend and
// RustworkxCoreBackend. Records live in the slots of a StableGraph: a node slot
// holds its id, labels and adjacency lists; a relationship slot its endpoints
// and its tag (its type as a number into a table of type names, which the read
// views point at); its list entries are found by its id. Properties are kept by key in
// columns over the slots (PropertyColumns), one set for nodes and one for
// relationships. Ids map to slots, labels to sets of slots; the relationships of
// a type are found by a walk of the relationship slots; a GraphNode / GraphEdge
// record is made only when one is copied out. Adjacency lists run newest first,
// all nodes and relationships are listed in ascending slot order, and the most
// recently freed slot is reused first. Ids count from 1 and are never reused.
#pragma once

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>

#include "kyv/store/graph_backend.h"
#include "kyv/store/id_slot_map.h"
#include "kyv/store/int_hash.h"
#include "kyv/store/name_table.h"
#include "kyv/store/path_search.h"
#include "kyv/store/property_columns.h"
#include "kyv/store/property_index.h"
#include "kyv/store/property_rows.h"
#include "kyv/store/stable_graph.h"
#include "kyv/store/slot_set.h"
#include "kyv/store/text_index.h"
#include "kyv/store/walk_order.h"

namespace kyv {

class StableIndexStore : public GraphBackend {
 public:
  uint64_t create_node(std::vector<std::string> labels, PropertyMap properties) override;
  uint64_t create_node_with_label_set(LabelSet labels, PropertyMap properties) override;
  ExecResult<uint64_t> create_relationship(uint64_t from, uint64_t to, std::string rel_type,
                                           PropertyMap properties) override;

  std::optional<NodeView> get_node(uint64_t id) const override;
  std::optional<RelationshipView> get_relationship(uint64_t id) const override;
  std::optional<RelationshipEndpoints> relationship_endpoints(uint64_t id) const override;
  // The adjacency lists read the node's lists in place: one id lookup, and no
  // visitor call per entry.
  std::vector<AdjacentRelationship> outgoing_relationships(uint64_t node_id) const override;
  std::vector<AdjacentRelationship> incoming_relationships(uint64_t node_id) const override;
  std::vector<NodeRelationship> node_relationships(uint64_t node_id) const override;
  uint64_t degree(uint64_t node_id) const override;
  void relationship_counts(std::span<const uint64_t> node_ids, PathDirection direction,
                           std::span<const std::string> types, uint64_t* counts) const override;
  uint64_t node_count() const override { return graph_.node_count(); }
  uint64_t edge_count() const override { return graph_.edge_count(); }

  void append_adjacent(uint64_t node_id, bool outgoing, std::span<const std::string> types, bool skip_self_loops,
                       AdjacencyColumns& out) const override;
  bool for_each_outgoing(uint64_t node_id, AdjacencyVisitor visit) const override;
  bool for_each_incoming(uint64_t node_id, AdjacencyVisitor visit) const override;
  bool for_each_node_with_label(std::string_view label, NodeVisitor visit) const override;
  bool for_each_node_block_with_label(std::string_view label, NodeBlockVisitor visit) const override;
  bool for_each_node(NodeVisitor visit) const override;
  bool for_each_relationship(RelationshipVisitor visit) const override;
  // Reads the endpoints' ids from their node slots, fetched some way ahead.
  bool for_each_relationship_with_ends(RelationshipEndsVisitor visit) const override;
  uint64_t count_nodes_with_label(std::string_view label) const override;
  bool every_node_holds_key(PropertyKey key) const override {
    const uint64_t nodes = node_count();
    return nodes > 0 && node_properties_.typed_count(key) == nodes;
  }
  std::optional<uint64_t> node_walk_place(uint64_t id) const override;
  // Candidates come from the index of (label, key), ordered by their place in the
  // label's set, which is the order of for_each_node_with_label.
  LookupWalk for_each_node_with_label_property(std::string_view label, std::string_view key,
                                              const PropertyValue& value, NodeVisitor visit) const override;
  LookupWalk for_each_node_with_property(std::string_view key, const PropertyValue& value,
                                         NodeVisitor visit) const override;
  // As above, the label's set and the index found by number.
  LookupWalk for_each_node_with_label_property_numbered(uint32_t label_number, PropertyKey key_number,
                                                        std::string_view label, std::string_view key,
                                                        const PropertyValue& value, NodeVisitor visit) const override;
  // Told by the index's groups once it holds integers alone.
  std::optional<bool> holds_label_property_integer(uint32_t label_number, PropertyKey key_number,
                                                   std::string_view label, std::string_view key,
                                                   int64_t value) const override;
  // The size of the index group the numbered lookup would visit.
  std::optional<uint64_t> count_label_property_candidates(uint32_t label_number, PropertyKey key_number,
                                                          const PropertyValue& value) const override;
  // The batch takes the index once, reads the groups of values some way ahead
  // of their turn, and the candidates' records and the key's column the same.
  void for_each_node_with_label_property_of_each(std::string_view label, std::string_view key,
                                                 std::span<const PropertyValue> values,
                                                 FunctionRef<bool(size_t, const NodeView&)> visit,
                                                 LookupWalk* walks) const override;

  // Readers by column (stable_index_columns.cpp): each id goes through the id
  // map to its slot and the slot's record straight to the value, with no view
  // per entity; a batch is read in groups whose index entries, records and
  // property blocks are fetched a stage ahead. Labels are tested in the label
  // index by slot.
  bool reads_nodes_by_column() const override { return true; }
  std::unique_ptr<PropertyColumnRead> node_property_column(PropertyKey key) const override;
  std::unique_ptr<PropertyColumnRead> relationship_property_column(PropertyKey key) const override;
  std::unique_ptr<LabelColumnRead> label_column(uint32_t label_number) const override;
  // Numbers the lists of the node slots; the places of a list follow its walk
  // (newest first).
  void number_walks(PathDirection direction) const override;
  const FarLists* far_lists(bool outgoing, std::span<const std::string> types, uint64_t read) const override {
    return walk_order_.far_lists().lists(*this, outgoing, types, read);
  }

  ExecStatus replace_node_properties(uint64_t id, PropertyMap properties) override;
  ExecStatus replace_relationship_properties(uint64_t id, PropertyMap properties) override;
  ExecStatus set_node_property(uint64_t id, std::string name, PropertyValue value) override;
  ExecStatus set_relationship_property(uint64_t id, std::string name, PropertyValue value) override;
  // The value swapped in place in its column. A batch finds every slot first,
  // then changes them in order, the columns of slots some way ahead fetched.
  ExecResult<ReplacedProperty> exchange_node_property(uint64_t id, PropertyKey key, PropertyValue value) override;
  ExecResult<ReplacedProperty> exchange_relationship_property(uint64_t id, PropertyKey key,
                                                              PropertyValue value) override;
  ExecStatus exchange_node_properties(std::span<const uint64_t> ids, PropertyKey key, std::span<PropertyValue> values,
                                      ReplacedProperty* replaced) override;
  // The batch's slots found first, then the key's column written over them.
  ExecStatus write_node_column(std::span<const uint64_t> ids, PropertyKey key, std::span<PropertyValue> values,
                               ReplacedColumn& replaced) override;
  ExecStatus write_node_values(std::span<const uint64_t> ids, PropertyKey key, const WrittenColumn& values,
                               ReplacedColumn& replaced) override;
  void restore_node_column(std::span<const uint64_t> ids, PropertyKey key, const ReplacedColumn& replaced) override;
  // The same for relationships, by their slots.
  ExecStatus write_relationship_column(std::span<const uint64_t> ids, PropertyKey key, std::span<PropertyValue> values,
                                       ReplacedColumn& replaced) override;
  void restore_relationship_column(std::span<const uint64_t> ids, PropertyKey key,
                                   const ReplacedColumn& replaced) override;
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
  // The batches by slot, the records kept without their places (a restore
  // needs none).
  ExecStatus delete_relationships(std::span<const uint64_t> ids, DeletedEntities* kept) override;
  ExecResult<uint64_t> delete_nodes(std::span<const uint64_t> ids, bool detach, DeletedEntities* kept) override;

  // A restored node takes the most recently freed slot, like a new one: when a
  // run's changes are taken back newest first, that is the slot it left. A
  // restored relationship likewise takes the most recently freed relationship
  // slot, and goes into its endpoints' lists where its id belongs (the lists hold
  // their relationships in id order), which is where it was; `place` is not
  // needed for that and is passed over.
  ExecStatus restore_node(GraphNode node) override;
  std::optional<RelationshipPlace> relationship_place(uint64_t id) const override;
  using GraphBackend::restore_relationship;
  ExecStatus restore_relationship(uint64_t start_node_id, uint64_t end_node_id, GraphEdge relationship,
                                  std::optional<RelationshipPlace> place) override;

  std::optional<StoredPath> shortest_path(uint64_t start, uint64_t end,
                                          const PathFilter& filter = PathFilter{}) const override;
  std::vector<StoredPath> all_shortest_paths(uint64_t start, uint64_t end,
                                             const PathFilter& filter = PathFilter{}) const override;

  // Room for this many nodes and relationships without regrowing.
  void reserve(size_t nodes, size_t relationships) override;
  // Room for relationships between these endpoints (unknown ids are passed
  // over): each endpoint's list grows once, to exactly the size it will need.
  void reserve_relationships(const std::vector<RelationshipEndpoints>& ends) override;
  // A hint that a relationship between these nodes will be created soon, for
  // loops that create many: call it with `lists` false some sixteen creations
  // ahead, and with `lists` true some eight ahead. No effect on the store.
  void prefetch_relationship(uint64_t from, uint64_t to, bool lists) const;
  void prefetch_relationship_step(uint64_t from, uint64_t to, PrefetchStep step) const override;
  // ---- Loading input whose endpoints were looked up beforehand (node_slot).
  // The number of a relationship type, given it when new; what
  // create_relationship_at takes.
  uint32_t intern_type(std::string_view type) { return type_number(type); }
  // Creates a relationship as create_relationship does, between the nodes in two
  // live slots. Returns its id.
  // REQUIRES: both slots live; `type` from intern_type.
  uint64_t create_relationship_at(uint32_t from_slot, uint32_t to_slot, uint32_t type, PropertyMap properties);
  // Creates relationships as create_relationship_at called for each in order
  // would, relationship i between the slots of items[i]; `properties(i, map)`
  // gives its properties. Those are asked for on the calling thread, in order,
  // while other threads fill the adjacency lists (each endpoint's lists grown
  // once beforehand). When `properties` returns false or throws, every
  // relationship of the call is taken back (take_back_relationships) and the
  // call returns absent or rethrows. Returns the first id; the ids are
  // consecutive.
  // REQUIRES: every slot live; every type from intern_type.
  struct NewRelationship {
    uint32_t from_slot;
    uint32_t to_slot;
    uint32_t type;
  };
  std::optional<uint64_t> create_relationships_at(std::span<const NewRelationship> items,
                                                  FunctionRef<bool(size_t, PropertyMap&)> properties);
  // As above, relationship i taking the i-th row of `properties` (its values
  // moved out), runs of rows alike in consecutive slots a column at a time,
  // with a step of work counted for each row and the interrupt asked for
  // (poll_interrupt) once per run of at most PropertyColumns::kChunk rows. Once
  // every relationship has its properties, and while the lists may still be
  // filled on other threads, `meanwhile(first_id)` runs on the calling thread
  // (for work of the caller's that needs no store). When it returns false or
  // throws, or the call is interrupted or runs out of memory, every
  // relationship of the call is taken back and the call returns absent or
  // rethrows.
  // REQUIRES: as above; properties.size() == items.size().
  std::optional<uint64_t> create_relationships_at(std::span<const NewRelationship> items, PropertyRows& properties,
                                                  FunctionRef<bool(uint64_t first_id)> meanwhile);
  // Creates a node as create_node_with_label_set does, its properties the
  // given row's (values moved out). Returns its id.
  uint64_t create_node_at(LabelSet labels, const PropertyRows::Row& properties);
  // Creates `count` nodes as create_node_at called for each in order would,
  // node i with labels(i) and the next row of `rows`: runs of rows alike that
  // go to new slots at the end are written a column at a time. A step of work
  // is counted for each node, and the interrupt asked for (poll_interrupt)
  // after each run of at most PropertyColumns::kChunk nodes. Returns the
  // first id; the ids are consecutive. On a throw the nodes made so far stay
  // (the ids from the first on that name a node).
  uint64_t create_nodes_at(size_t count, FunctionRef<LabelSet(size_t)> labels, PropertyRows::Reader& rows);
  // Runs of new nodes into slots at the end go in a column at a time, as in
  // create_nodes_at.
  void create_nodes(const LabelSet& labels, size_t count, PropertyRows::Reader& rows,
                    FunctionRef<void(uint64_t, size_t)> made) override;
  // Undoes the creation of the newest relationships, those with ids from
  // `first_id` on, newest first, and sets the counter back to `first_id`: the
  // store is as it was before them (the next relationship gets `first_id` and
  // the slot the first of them got).
  // REQUIRES: since the counter stood at `first_id`, the store changed only by
  // the creation of these relationships, and nobody saw their ids.
  void take_back_relationships(uint64_t first_id);
  // Raises the relationship counter to `next` when it stands lower, so that the
  // ids below `next` are never handed out (ids of relationships taken back that
  // must stay used). Never lowers it.
  void skip_relationship_ids(uint64_t next) { next_relationship_id_ = std::max(next_relationship_id_, next); }
  // Room for relationships still to come: `more[slot]` gives how many more
  // outgoing and incoming ones the node in that slot will get (slots past the
  // end and free slots are passed over); `count` is how many there are in all.
  void reserve_relationships_at(size_t count, const std::vector<std::pair<uint32_t, uint32_t>>& more);
  // The hints of prefetch_relationship_step, for slots (live ones, or kNone).
  void prefetch_relationship_at(uint32_t from_slot, uint32_t to_slot, PrefetchStep step) const;
  uint64_t next_node_id() const { return next_node_id_; }
  uint64_t next_relationship_id() const { return next_relationship_id_; }
  // The slots listed under a label, and the slots of the relationships of a type
  // in ascending order (for consistency checks).
  std::vector<uint32_t> label_slots(std::string_view label) const;
  std::vector<uint32_t> type_slots(std::string_view type) const;
  // The slot holding a node or relationship, or 0xFFFFFFFF.
  uint32_t node_slot(uint64_t id) const;
  uint32_t relationship_slot(uint64_t id) const;
  // The slots of `ids` into `out`; NodeNotFound of the first unknown id.
  ExecStatus node_slots(std::span<const uint64_t> ids, std::vector<uint32_t>& out) const;
  // The same for relationships (RelationshipNotFound).
  ExecStatus relationship_slots(std::span<const uint64_t> ids, std::vector<uint32_t>& out) const;
  // The (label, key) pairs that have a lookup index.
  std::vector<std::pair<std::string, std::string>> indexed_pairs() const;

  // Walks for readers that work in slot terms (the algorithm graph): live node
  // slots in ascending order with their records, and the live relationship slots
  // in [begin, end) in ascending order with the slots of their start and end
  // nodes. The bounds are one past the highest slot ever used. Walks of disjoint
  // relationship ranges may run on several threads at once.
  uint32_t node_slot_bound() const;
  uint32_t relationship_slot_bound() const;
  void for_each_node_slot(FunctionRef<void(uint32_t slot, const NodeView&)> visit) const;
  void for_each_relationship_slot(
      uint32_t begin, uint32_t end,
      FunctionRef<void(uint32_t start_slot, uint32_t end_slot, const PropertiesRef& properties)> visit) const;

 protected:
  StableIndexStore() { relationship_properties_.attach_walk_order(&walk_order_); }

 private:
  // A node slot's record: its id and labels (its properties are kept by key in
  // node_properties_). A relationship slot keeps nothing beside its endpoints
  // and tag (its properties are in relationship_properties_).
  struct StoredNode {
    uint64_t id = 0;
    LabelSet labels;
  };
  struct StoredRelationship {};
  using Graph = StableGraph<StoredNode, StoredRelationship>;
  static constexpr uint32_t kNone = Graph::kEnd;
  // The tag of a relationship is its type's number in `types_`; the list
  // entries' tags carry bits of the graph's own above kTypeMask.
  static constexpr uint32_t kTypeMask = (Graph::kMaxTag >> 1);

  // The properties of the live relationship in slot `e`.
  PropertiesRef properties_at(uint32_t e) const { return PropertiesRef(relationship_properties_, e); }
  // The read view of the live node in slot `n`.
  NodeView node_view(uint32_t n) const {
    const StoredNode& node = graph_.node(n).weight;
    return NodeView(node.labels, PropertiesRef(node_properties_, n), node.id);
  }
  // Puts the label numbered `number` on the live node in slot `n`.
  void add_label_at(uint32_t n, uint32_t number);
  // Visits the nodes of a lookup's hits in the order of their places; `key`,
  // unless kNoPropertyKey, is the looked-up key, whose values are fetched with
  // the records.
  LookupWalk visit_hits(LookupHits& found, PropertyKey key, NodeVisitor visit) const;
  // A copy of the record of the live node in slot `n`.
  GraphNode node_record(uint32_t n) const {
    const StoredNode& node = graph_.node(n).weight;
    return GraphNode{node.id, node.labels, node_properties_.to_map(n)};
  }
  const std::string& type_name(uint32_t tag) const { return types_.name(tag & kTypeMask); }
  RelationshipView relationship_view(uint32_t e) const;
  // A copy of the record of the live relationship in slot `e`.
  GraphEdge relationship_record(uint32_t e) const;
  // The number of a type (a type is numbered when first met).
  uint32_t type_number(std::string_view type);

  // Stores a node record (its id new or restored) with its index entries.
  void place_node(GraphNode node);
  // The same, with its properties given by assign_properties(slot).
  template <typename AssignProperties>
  void place_node_with(uint64_t id, LabelSet labels, AssignProperties&& assign_properties);
  // The body of create_nodes_at and create_nodes: after_run(first id, count,
  // single) after each run of nodes made (single: one node into a freed slot),
  // and for the nodes of a run made before a throw.
  template <typename AfterRun>
  void create_nodes_with(size_t count, FunctionRef<LabelSet(size_t)> labels, PropertyRows::Reader& rows,
                         AfterRun&& after_run);
  // The body of create_relationships_at: write_properties(slots) gives the
  // i-th relationship (in slots[i]) its properties, for each in order; false
  // takes the call back.
  // Then meanwhile(first_id) runs while the lists may still be filled; false
  // takes the call back too.
  template <typename WriteProperties, typename Meanwhile>
  std::optional<uint64_t> create_relationships_with(std::span<const NewRelationship> items,
                                                    WriteProperties&& write_properties, Meanwhile&& meanwhile);
  // The label index's set of a label, by the label's number.
  SlotSet& label_members(uint32_t number);
  // Drops a live relationship from the indexes and the container; hands back its record.
  GraphEdge remove_relationship_slot(uint32_t e);
  // remove_relationship_slot, its record with its endpoints' ids appended to
  // `kept` when given.
  void remove_relationship_kept(uint32_t e, uint64_t start_id, uint64_t end_id, DeletedEntities* kept);
  // Drops a live node without relationships from the indexes and the container;
  // hands back its record.
  GraphNode remove_node_slot(uint32_t n);
  StoredPath make_path(const PathSteps& steps) const;
  // f(far node id, relationship) for each entry of the node's outgoing or
  // incoming list, newest first; false when f stopped the walk.
  template <bool Outgoing, typename F>
  bool walk_list(uint32_t n, F&& f) const;
  template <bool Outgoing>
  std::vector<AdjacentRelationship> adjacent_list(uint64_t node_id) const;
  // A path filter's types as numbers into `types_`, made once per search (a type
  // never met is left out: no relationship has it).
  struct TypeTest {
    bool any = true;  // no type named: every relationship passes
    std::vector<uint32_t> numbers;
    bool allows(uint32_t type) const {
      if (any) return true;
      for (uint32_t t : numbers)
        if (t == type) return true;
      return false;
    }
  };
  TypeTest type_test(const PathFilter& filter) const;
  // step(relationship slot, far node slot) for each list entry of node slot `n` in
  // `direction` whose type passes `test`.
  template <typename Step>
  void expand(uint32_t n, PathDirection direction, const TypeTest& test, Step&& step) const;

  // The readers handed out by node_property_column, relationship_property_column
  // and label_column.
  class LabelSlotRead;

  // Marks of the path searches, kept between searches (see StampedMarks); a
  // search that finds them in use by another keeps its own in hash maps.
  mutable SharedScratch scratch_;

  Graph graph_;
  // The properties of the nodes and relationships by slot.
  PropertyColumns node_properties_;
  PropertyColumns relationship_properties_;
  // Relationship properties in walk order; forgotten at every change.
  WalkOrder walk_order_{*this, relationship_properties_};
  IdSlotMap node_index_;
  IdSlotMap relationship_index_;
  TextIndex<SlotSet> label_index_;
  // The sets of label_index_ by label number, as found so far (entries of a
  // TextIndex stay where they are).
  std::vector<SlotSet*> label_sets_;
  // The relationship types, numbered; the adjacency entries carry the numbers.
  NameTable types_;
  // Built and settled by the (const) lookups, under the mutex; changed directly by
  // the changing operations, which never run beside a read.
  mutable PropertyIndexes lookups_;
  mutable std::mutex lookups_mutex_;
  uint64_t next_node_id_ = 1;
  uint64_t next_relationship_id_ = 1;
};

}  // namespace kyv
