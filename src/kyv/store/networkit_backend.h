// NetworKitBackend: the store behind the Python class NetworKitGraph.
//
// The topology lives in an AdjacencyGraph (one graph node per store node, one edge
// per relationship, the edge id equal to the relationship id); node records (id
// and labels) are kept per graph index, relationship records per relationship
// slot, and the properties of each kind by key in PropertyColumns over the same
// indexes and slots; the label index holds graph indexes, so a label lookup goes
// straight to the records. Adjacency lists run
// oldest first, changed by deletions (the last entry moves into the gap).
// Relationship ids count from 0, node ids from 1.
#pragma once

#include <mutex>
#include <unordered_map>

#include "kyv/store/adjacency_graph.h"
#include "kyv/store/graph_backend.h"
#include "kyv/store/id_slot_map.h"
#include "kyv/store/int_hash.h"
#include "kyv/store/name_table.h"
#include "kyv/store/path_search.h"
#include "kyv/store/property_columns.h"
#include "kyv/store/walk_order.h"
#include "kyv/store/property_index.h"
#include "kyv/store/slot_chunks.h"
#include "kyv/store/slot_set.h"
#include "kyv/store/text_index.h"

namespace kyv {

class NetworKitBackend final : public GraphBackend {
 public:
  NetworKitBackend();

  uint64_t create_node(std::vector<std::string> labels, PropertyMap properties) override;
  uint64_t create_node_with_label_set(LabelSet labels, PropertyMap properties) override;
  ExecResult<uint64_t> create_relationship(uint64_t from, uint64_t to, std::string rel_type,
                                           PropertyMap properties) override;

  std::optional<NodeView> get_node(uint64_t id) const override;
  std::optional<RelationshipView> get_relationship(uint64_t id) const override;
  std::optional<RelationshipEndpoints> relationship_endpoints(uint64_t id) const override;
  uint64_t degree(uint64_t node_id) const override;
  // A list is counted by its length when every relationship of the store has a
  // wanted type (any type wanted, or the store has met only the one type
  // asked for); else each entry's type is read from its relationship record.
  void relationship_counts(std::span<const uint64_t> node_ids, PathDirection direction,
                           std::span<const std::string> types, uint64_t* counts) const override;
  uint64_t node_count() const override { return graph_.node_count(); }
  uint64_t edge_count() const override {
    return graph_.config().directed ? graph_.edge_count() : graph_.edge_count() / 2;
  }

  void append_adjacent(uint64_t node_id, bool outgoing, std::span<const std::string> types, bool skip_self_loops,
                       AdjacencyColumns& out) const override;
  bool for_each_outgoing(uint64_t node_id, AdjacencyVisitor visit) const override;
  bool for_each_incoming(uint64_t node_id, AdjacencyVisitor visit) const override;
  bool for_each_node_with_label(std::string_view label, NodeVisitor visit) const override;
  bool for_each_node_block_with_label(std::string_view label, NodeBlockVisitor visit) const override;
  bool for_each_node(NodeVisitor visit) const override;
  bool for_each_relationship(RelationshipVisitor visit) const override;
  bool for_each_relationship_with_ends(RelationshipEndsVisitor visit) const override;
  uint64_t count_nodes_with_label(std::string_view label) const override;
  bool every_node_holds_key(PropertyKey key) const override {
    const uint64_t nodes = node_count();
    return nodes > 0 && node_properties_.typed_count(key) == nodes;
  }
  std::optional<uint64_t> node_walk_place(uint64_t id) const override;
  // Candidates come from the index of (label, key), ordered by their place in
  // the label's set, the order of for_each_node_with_label.
  std::optional<bool> holds_label_property_integer(uint32_t label_number, PropertyKey key_number,
                                                   std::string_view label, std::string_view key,
                                                   int64_t value) const override;
  LookupWalk for_each_node_with_label_property(std::string_view label, std::string_view key,
                                              const PropertyValue& value, NodeVisitor visit) const override;
  LookupWalk for_each_node_with_property(std::string_view key, const PropertyValue& value,
                                         NodeVisitor visit) const override;

  // Readers by column (networkit_columns.cpp): id -> graph index or slot ->
  // the key's column -> value, with no view per entity. Labels are tested in the label
  // index.
  bool reads_nodes_by_column() const override { return true; }
  std::unique_ptr<PropertyColumnRead> node_property_column(PropertyKey key) const override;
  std::unique_ptr<PropertyColumnRead> relationship_property_column(PropertyKey key) const override;
  std::unique_ptr<LabelColumnRead> label_column(uint32_t label_number) const override;
  // Numbers the lists of the graph indexes; the places of a list follow its order.
  void number_walks(PathDirection direction) const override;

  ExecStatus replace_node_properties(uint64_t id, PropertyMap properties) override;
  ExecStatus replace_relationship_properties(uint64_t id, PropertyMap properties) override;
  ExecStatus set_node_property(uint64_t id, std::string name, PropertyValue value) override;
  ExecStatus set_relationship_property(uint64_t id, std::string name, PropertyValue value) override;
  ExecResult<std::optional<PropertyValue>> remove_node_property(uint64_t id, std::string_view name) override;
  ExecResult<std::optional<PropertyValue>> remove_relationship_property(uint64_t id,
                                                                        std::string_view name) override;
  // The batch's indexes found first, then the key's column written over them.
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
  ExecStatus add_label(uint64_t id, std::string label) override;
  ExecResult<bool> remove_label(uint64_t id, std::string_view label) override;

  ExecResult<GraphNode> delete_node(uint64_t id) override;
  ExecResult<GraphNode> detach_delete_node(uint64_t id) override;
  ExecResult<GraphEdge> delete_relationship(uint64_t id) override;
  // The batches by slot, each relationship's place read just before it goes.
  ExecStatus delete_relationships(std::span<const uint64_t> ids, DeletedEntities* kept) override;
  ExecResult<uint64_t> delete_nodes(std::span<const uint64_t> ids, bool detach, DeletedEntities* kept) override;

  // A restored node takes the most recently freed graph index, like a new one,
  // and a restored relationship the most recently freed relationship slot: when
  // a run's changes are taken back newest first, those are the ones they left.
  // A restored relationship is appended to its endpoints' lists; given the place
  // noted before its deletion (its indexes in the two lists), it then trades
  // places with the entry there, which takes back the deletion exactly when the
  // lists are as the deletion left them.
  ExecStatus restore_node(GraphNode node) override;
  std::optional<RelationshipPlace> relationship_place(uint64_t id) const override;
  using GraphBackend::restore_relationship;
  ExecStatus restore_relationship(uint64_t start_node_id, uint64_t end_node_id, GraphEdge relationship,
                                  std::optional<RelationshipPlace> place) override;

  // With the default filter, the breadth-first search of the graph algorithms;
  // parallel relationships are taken oldest first.
  std::optional<StoredPath> shortest_path(uint64_t start, uint64_t end,
                                          const PathFilter& filter = PathFilter{}) const override;
  std::vector<StoredPath> all_shortest_paths(uint64_t start, uint64_t end,
                                             const PathFilter& filter = PathFilter{}) const override;

  // The topology, for the graph algorithms, and the id / index translations.
  const AdjacencyGraph& graph() const { return graph_; }
  std::optional<uint64_t> id_to_index(uint64_t node_id) const;
  std::optional<uint64_t> index_to_id(uint64_t index) const;
  struct NodeIdPair {
    uint64_t first;
    uint64_t second;
  };
  std::optional<NodeIdPair> node_ids_of_indexes(uint64_t a, uint64_t b) const;

  uint64_t next_node_id() const { return next_node_id_; }
  uint64_t next_relationship_id() const { return next_relationship_id_; }
  // The ids listed under a label or type (for consistency checks).
  std::vector<uint64_t> label_members(std::string_view label) const;
  std::vector<uint64_t> type_members(std::string_view type) const;
  // The (label, key) pairs that have a lookup index.
  std::vector<std::pair<std::string, std::string>> indexed_pairs() const;
  void reserve(size_t nodes, size_t relationships) override;
  void prefetch_relationship_step(uint64_t from, uint64_t to, PrefetchStep step) const override;
  void reserve_relationships(const std::vector<RelationshipEndpoints>& ends) override;

 private:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  // A graph index's node: its id and labels (its properties are in
  // node_properties_ under the same index).
  struct NodeRecord {
    uint64_t id = 0;
    LabelSet labels;
  };
  // A relationship slot (20 bytes): the record's id, its type as a number into
  // `types_` (which read views point at), and its endpoints' graph indexes,
  // whose node records give the endpoints' ids (a node outlives its
  // relationships); its properties are in relationship_properties_ under the
  // same slot. A free slot has no start index.
  struct RelationshipRecord {
    uint32_t id_low = 0;
    uint32_t id_high = 0;
    uint32_t start_index = kNone;
    uint32_t end_index = kNone;
    uint32_t type = 0;
    uint64_t id() const { return uint64_t{id_high} << 32 | id_low; }
    bool live() const { return start_index != kNone; }
  };
  static_assert(sizeof(RelationshipRecord) == 20);

  // The readers handed out by node_property_column, relationship_property_column
  // and label_column.
  class NodeColumnRead;
  class RelationshipColumnRead;
  class LabelIndexRead;

  uint32_t node_index(uint64_t id) const { return id_index_.find(id); }
  // The graph indexes of `ids` into `out`; NodeNotFound of the first unknown id.
  ExecStatus node_indexes(std::span<const uint64_t> ids, std::vector<uint32_t>& out) const;
  // The slots of `ids`; RelationshipNotFound of the first unknown one.
  ExecStatus relationship_slots(std::span<const uint64_t> ids, std::vector<uint32_t>& out) const;
  // Relationship ids count from 0, so the map is keyed by id + 1.
  uint32_t relationship_slot(uint64_t id) const {
    return id == UINT64_MAX ? IdSlotMap::kNone : relationship_index_.find(id + 1);
  }
  // Stores a node record (its id new or restored) with its properties and index
  // entries.
  void place_node(GraphNode node);
  // The marks of an adjacency entry (AdjacencyEdge::marks): the far node's id
  // is its graph index + 1; the relationship's slot is its id. Each holds for
  // the entry's whole life: a node keeps its index while it has relationships,
  // a relationship its slot.
  static constexpr uint8_t kFarIdIsIndex = 1, kSlotIsId = 2;
  // The slot the next place_relationship takes.
  uint32_t next_relationship_slot() const;
  // The marks of the two entries of relationship `id` from graph index
  // `from_index` to `to_index`, which takes next_relationship_slot().
  AdjacencyMarks entry_marks(uint32_t from_index, uint32_t to_index, uint64_t id) const;
  // Stores a relationship record already linked into the graph.
  void place_relationship(GraphEdge edge, uint32_t from_index, uint32_t to_index);
  GraphEdge remove_relationship_at(uint32_t slot);
  // remove_relationship_at, its record with its endpoints and place appended
  // to `kept` when given.
  void remove_relationship_kept(uint32_t slot, DeletedEntities* kept);
  NodeView view_of_index(uint32_t index) const;
  RelationshipView view_of_slot(uint32_t slot) const;
  // Visits (far node id, relationship) for each entry of an adjacency list.
  // `first`: the list's first place when its direction is numbered (walk_order_), else WalkOrder::kNoPlace.
  bool visit_list(std::span<const AdjacencyEdge> list, uint32_t first, AdjacencyVisitor visit) const;
  std::optional<StoredPath> make_path(const std::vector<uint32_t>& indexes, const std::vector<uint64_t>& rel_ids) const;
  // A path filter's types as numbers into `types_`, made once per search.
  struct TypeTest {
    bool any = true;             // no type named: every relationship passes
    std::vector<uint32_t> numbers;
  };
  TypeTest type_test(const PathFilter& filter) const;
  // The tag of a relationship of type `rel_type` in the graph's entries: its
  // type's number + 1 (interned here), or 0 past the tags' range.
  uint16_t type_tag(const std::string& rel_type);
  template <typename Step>
  void expand(uint32_t index, const PathFilter& filter, const TypeTest& test, Step&& step) const;


  AdjacencyGraph graph_;
  std::vector<NodeRecord> nodes_;  // by graph index; free indexes hold empty records
  PropertyColumns node_properties_;  // by graph index; free indexes hold none
  IdSlotMap id_index_;            // node id -> graph index
  SlotChunks<RelationshipRecord> relationships_;  // by slot
  std::vector<uint32_t> free_relationship_slots_;
  IdSlotMap relationship_index_;  // relationship id + 1 -> slot
  PropertyColumns relationship_properties_;  // by slot; free slots hold none
  // Relationship properties in walk order; forgotten at every change.
  WalkOrder walk_order_{*this, relationship_properties_};
  TextIndex<SlotSet> label_index_;  // label -> graph indexes of its nodes
  NameTable types_;
  // Marks of the path searches, kept between searches (see StampedMarks).
  mutable SharedScratch scratch_;
  // Built by the (const) lookups, under the mutex; changed directly by the
  // changing operations, which never run beside a read.
  mutable PropertyIndexes lookups_;
  mutable std::mutex lookups_mutex_;
  uint64_t next_node_id_ = 1;
  uint64_t next_relationship_id_ = 0;
};

}  // namespace kyv
