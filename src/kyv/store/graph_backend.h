// GraphBackend: the one interface between the query engine and a graph store.
//
// Reads hand out views that stay valid until the next change to the store;
// unknown ids give absent results, empty lists or 0. Every change tests its
// arguments before its first effect, so an operation that reports an error leaves
// the store as it was (ids included).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kyv/store/adjacency_columns.h"
#include "kyv/store/function_ref.h"
#include "kyv/store/graph_records.h"
#include "kyv/store/property_column_read.h"
#include "kyv/store/property_rows.h"
#include "kyv/store/replaced_column.h"
#include "kyv/store/written_column.h"
#include "kyv/value/errors.h"
#include "kyv/value/pending_entity.h"

namespace kyv {

class FarLists;

// Which relationships a shortest-path search may walk. The default walks
// relationships from their start node to their end node, of any type.
enum class PathDirection : uint8_t { Outgoing, Incoming, Both };

struct PathFilter {
  PathDirection direction = PathDirection::Outgoing;
  std::vector<std::string> types;  // empty: any type

  bool allows_type(std::string_view t) const {
    if (types.empty()) return true;
    for (const auto& x : types)
      if (x == t) return true;
    return false;
  }
  bool is_default() const { return direction == PathDirection::Outgoing && types.empty(); }
};

// The same relationships walked the other way (from their end to their start).
inline PathFilter reversed(PathFilter filter) {
  if (filter.direction == PathDirection::Outgoing) {
    filter.direction = PathDirection::Incoming;
  } else if (filter.direction == PathDirection::Incoming) {
    filter.direction = PathDirection::Outgoing;
  }
  return filter;
}

// Visitor callbacks return true to go on, false to stop the walk.
using AdjacencyVisitor = FunctionRef<bool(uint64_t other_node_id, const RelationshipView&)>;
using NodeVisitor = FunctionRef<bool(const NodeView&)>;
using RelationshipVisitor = FunctionRef<bool(const RelationshipView&)>;
// A block of consecutive nodes of a walk: their ids and property handles.
using NodeBlockVisitor = FunctionRef<bool(std::span<const uint64_t>, std::span<const PropertiesRef>)>;

// The nodes of a block walk gathered until the block is full, then handed on.
struct NodeBlock {
  static constexpr size_t kRows = 256;
  uint64_t ids[kRows];
  PropertiesRef properties[kRows];
  size_t size = 0;

  // Adds a node; false when visit, handed the full block, says stop.
  bool add(uint64_t id, PropertiesRef p, NodeBlockVisitor visit) {
    ids[size] = id;
    properties[size] = p;
    return ++size < kRows || hand_on(visit);
  }
  // Hands on the nodes gathered (if any); false when visit says stop.
  bool hand_on(NodeBlockVisitor visit) {
    const size_t n = size;
    size = 0;
    return n == 0 || visit(std::span<const uint64_t>(ids, n), std::span<const PropertiesRef>(properties, n));
  }
};
using RelationshipEndsVisitor = FunctionRef<bool(uint64_t start_node_id, uint64_t end_node_id, const RelationshipView&)>;

// How a lookup by property value ended: the visitor saw every candidate, it
// stopped the walk, or the store does not look values of that kind up (nothing
// was visited; the caller walks the label instead).
enum class LookupWalk : uint8_t { Completed, Stopped, NotIndexable };

// A relationship a batch delete took away: its record, its endpoints and where
// it sat in their lists just before (absent where the store puts a relationship
// back by its id alone): all that restore_relationship needs.
struct DeletedRelationship {
  GraphEdge relationship;
  uint64_t start_node_id = 0;
  uint64_t end_node_id = 0;
  std::optional<RelationshipPlace> place;
};
// A node a batch delete took away; `relationships_before` is how many entries
// of its batch's relationship list went before it (its own relationships are
// the entries after the previous node's).
struct DeletedNode {
  GraphNode node;
  uint64_t relationships_before = 0;
};
// What a batch delete took away, in the order it went.
struct DeletedEntities {
  std::vector<DeletedRelationship> relationships;
  std::vector<DeletedNode> nodes;
};

// A relationship of a node, with its endpoints.
struct AttachedRelationship {
  uint64_t id = 0;
  RelationshipEndpoints ends;
};

// What a change of one property replaced: the value the entity held under the
// key (absent when it lacked the key) and, when it held one, the key's position
// among the entity's properties, which the change keeps.
// A label a node lost, by the node's id and the label's position among its
// labels just before.
struct LabelPlace {
  uint64_t node_id = 0;
  size_t position = 0;
};

struct ReplacedProperty {
  std::optional<PropertyValue> before;
  size_t position = 0;
};

class GraphBackend {
 public:
  virtual ~GraphBackend() = default;
  GraphBackend() = default;
  GraphBackend(const GraphBackend&) = delete;
  GraphBackend& operator=(const GraphBackend&) = delete;

  // ---- Creating. Results are the new ids.
  virtual uint64_t create_node(std::vector<std::string> labels, PropertyMap properties) = 0;
  virtual uint64_t create_node_with_label_set(LabelSet labels, PropertyMap properties) = 0;
  // NodeNotFound(from) when `from` is unknown, else NodeNotFound(to); a failure
  // consumes no id.
  virtual ExecResult<uint64_t> create_relationship(uint64_t from, uint64_t to, std::string rel_type,
                                                   PropertyMap properties) = 0;

  // Creates `count` nodes as create_node_with_label_set called for each in
  // order would, each with `labels` and as its properties the next row of
  // `rows` (values moved out). After each run of nodes made, made(first id,
  // how many) tells of them, also for those made before a throw (out of
  // memory); the ids are consecutive. Counts no step of work (the caller
  // does). Written here node by node; a store overrides it where it writes a
  // run of rows at once.
  virtual void create_nodes(const LabelSet& labels, size_t count, PropertyRows::Reader& rows,
                            FunctionRef<void(uint64_t, size_t)> made);

  // ---- Reading.
  virtual std::optional<NodeView> get_node(uint64_t id) const = 0;
  virtual std::optional<RelationshipView> get_relationship(uint64_t id) const = 0;
  virtual std::optional<RelationshipEndpoints> relationship_endpoints(uint64_t id) const = 0;
  // The lists hold what the walks below visit, in the same order. Each is
  // written here over its walk; a store overrides one only where it has a
  // faster way to the same list.
  // (end node id, relationship) for each relationship starting at the node.
  virtual std::vector<AdjacentRelationship> outgoing_relationships(uint64_t node_id) const;
  // (start node id, relationship) for each relationship ending at the node.
  virtual std::vector<AdjacentRelationship> incoming_relationships(uint64_t node_id) const;
  // The outgoing list, then the incoming list; a self-loop shows in both.
  virtual std::vector<NodeRelationship> node_relationships(uint64_t node_id) const;
  virtual std::vector<NodeView> nodes_by_label(std::string_view label) const;
  virtual std::vector<NodeView> all_nodes() const;
  virtual std::vector<RelationshipView> all_relationships() const;
  // Outgoing plus incoming relationships; a self-loop counts twice.
  virtual uint64_t degree(uint64_t node_id) const = 0;
  // Counting a node's relationships: into counts[i] the number of
  // relationships a walk of one hop from node node_ids[i] in `direction` meets
  // whose type is one of `types` (any type when `types` is empty). Outgoing
  // counts the outgoing list, Incoming the incoming list, Both the two lists
  // with each self-loop counted once, as a pattern's undirected hop meets it;
  // parallel relationships count one each. An unknown id (kNoEntityId included)
  // counts 0. The count is what the walks above would visit, read from the
  // lists alone: no far node's record and no property is read, and a list
  // whose entries share one type answers from its head (Both also looks for
  // self-loops in the shorter of the two lists). Written here over the walks;
  // every store overrides it.
  // REQUIRES: `counts` has room for node_ids.size() values.
  virtual void relationship_counts(std::span<const uint64_t> node_ids, PathDirection direction,
                                   std::span<const std::string> types, uint64_t* counts) const;
  // relationship_counts for one node.
  uint64_t relationship_count(uint64_t node_id, PathDirection direction, std::span<const std::string> types) const {
    uint64_t count = 0;
    relationship_counts(std::span<const uint64_t>(&node_id, 1), direction, types, &count);
    return count;
  }
  virtual uint64_t node_count() const = 0;
  virtual uint64_t edge_count() const = 0;

  // Non-allocating walks in the same orders as the lists above. Each returns
  // false when the visitor stopped it.
  virtual bool for_each_outgoing(uint64_t node_id, AdjacencyVisitor visit) const = 0;
  virtual bool for_each_incoming(uint64_t node_id, AdjacencyVisitor visit) const = 0;
  virtual bool for_each_node_with_label(std::string_view label, NodeVisitor visit) const = 0;
  // The walk of for_each_node_with_label a block of consecutive nodes at a
  // time (at most NodeBlock::kRows), until visit returns false. Written here
  // over that walk; a store fills the blocks in a loop of its own.
  virtual bool for_each_node_block_with_label(std::string_view label, NodeBlockVisitor visit) const;
  virtual bool for_each_node(NodeVisitor visit) const = 0;
  virtual bool for_each_relationship(RelationshipVisitor visit) const = 0;
  // Reading a list a block at a time: appends to `out` the entries of node
  // `node_id`'s outgoing list (incoming when not `outgoing`) whose type is one
  // of `types` (any type when empty), leaving out those whose far node is the
  // node itself when `skip_self_loops`, in the order of for_each_outgoing
  // (for_each_incoming) and with the same handles (walk places included). An
  // unknown id appends nothing. Written here over the walk; a store overrides
  // it where it fills the columns in a loop of its own.
  virtual void append_adjacent(uint64_t node_id, bool outgoing, std::span<const std::string> types,
                               bool skip_self_loops, AdjacencyColumns& out) const;
  // The walk of for_each_relationship, each relationship with its endpoints'
  // ids. Written here over that walk and relationship_endpoints; a store
  // overrides it where it reaches the endpoints more directly.
  virtual bool for_each_relationship_with_ends(RelationshipEndsVisitor visit) const;

  // How many nodes carry `label` (the length of its for_each_node_with_label walk).
  virtual uint64_t count_nodes_with_label(std::string_view label) const {
    uint64_t n = 0;
    for_each_node_with_label(label, [&](const NodeView&) {
      ++n;
      return true;
    });
    return n;
  }

  // True when the store knows that every node holds a value other than null for
  // `key` (a count it keeps); false when one may not, or when it keeps no such
  // count (the default).
  virtual bool every_node_holds_key(PropertyKey key) const {
    (void)key;
    return false;
  }

  // The place of node `id` in the node walks: for_each_node and every
  // for_each_node_with_label walk list their nodes by ascending place, so the
  // places of some nodes tell the order those walks meet them in. Absent for an
  // unknown node, and for every node of a store that keeps no such places (the
  // default); callers then walk the list itself.
  virtual std::optional<uint64_t> node_walk_place(uint64_t id) const {
    (void)id;
    return std::nullopt;
  }

  // The list that the node and relationship values read from this store join
  // while their contents are still to be read (value/pending_entity.h), or
  // nullptr for a store whose readers make every value whole at once. A store
  // that offers one reads the list before each change to an existing node or
  // relationship.
  virtual PendingEntities* pending_entities() const { return nullptr; }

  // ---- Reads of a batch by column (store/property_column_read.h). A reader of
  // one property key over nodes (relationships), or a test of one label over
  // nodes, for the batched executor; valid until the next change to the store.
  // The defaults read each entity's own map and label set; a store that keeps a
  // key or a label by column overrides them.
  // True when node_property_column reads nodes without a view of each (the
  // store's own reader), so that a batch of reads by column beats one by map.
  virtual bool reads_nodes_by_column() const { return false; }
  virtual std::unique_ptr<PropertyColumnRead> node_property_column(PropertyKey key) const {
    return map_node_property_read(*this, key);
  }
  virtual std::unique_ptr<PropertyColumnRead> relationship_property_column(PropertyKey key) const {
    return map_relationship_property_read(*this, key);
  }
  virtual std::unique_ptr<LabelColumnRead> label_column(uint32_t label_number) const {
    return map_label_read(*this, label_number);
  }

  // ---- Relationship properties in walk order (store/walk_order.h). A scan that
  // walks the lists of every node (or of many) and reads properties of the
  // relationships it meets asks for the lists of `direction` (both for Both) to
  // be numbered before it walks. Until the store's next change, the
  // relationships those walks hand on then carry their place in the numbering,
  // and read_carried_walk_order reads a key for them from a copy of its values
  // in that order, made on the key's first read. A hint: what every walk and
  // read gives stays the same; the default does nothing.
  // Thread-safety: as the other reads (several at once over an unchanging store).
  virtual void number_walks(PathDirection direction) const { (void)direction; }

  // ---- Where the lists lead (store/far_lists.h). A search that reads only the
  // far node ids of many lists of one direction and set of types (any when
  // empty) asks for their copy before it starts (`read` 0), and notes the
  // `read` entries it read without one once done: the copy, made for a search
  // about to start once such reads since the store's last change add up to
  // its size and kept until the next change, or null (the default: a store
  // that keeps none). Each list of the copy holds what append_adjacent (no
  // self-loop left out) appends, in its order.
  // Thread-safety: as the other reads.
  virtual const FarLists* far_lists(bool outgoing, std::span<const std::string> types, uint64_t read) const {
    (void)outgoing, (void)types, (void)read;
    return nullptr;
  }

  // ---- Lookup by property value. Visits nodes carrying `label`, in the order of
  // for_each_node_with_label(label), among them every node whose property `key`
  // equals `value` under the query language's equality (an integer equals the
  // float of the same value, strings byte for byte, lists element by element).
  // It may visit other nodes of the label too, so the caller tests each one.
  // Values that are null, maps or temporal values give NotIndexable. A store
  // that keeps no such index gives NotIndexable for every value (the default);
  // one that does builds the index of a (label, key) pair when first asked and
  // keeps it exact through every change after that.
  virtual LookupWalk for_each_node_with_label_property(std::string_view label, std::string_view key,
                                                      const PropertyValue& value, NodeVisitor visit) const {
    (void)label, (void)key, (void)value, (void)visit;
    return LookupWalk::NotIndexable;
  }

  // The lookup above over every node, labelled or not: visits nodes in the
  // order of for_each_node, among them every node whose property `key` equals
  // `value`, NotIndexable as there (the default for every value).
  virtual LookupWalk for_each_node_with_property(std::string_view key, const PropertyValue& value,
                                                 NodeVisitor visit) const {
    (void)key, (void)value, (void)visit;
    return LookupWalk::NotIndexable;
  }

  // The lookup above with the label and the key also given by number (the label
  // table's number, the property key's), as a caller that keeps them resolved
  // across runs has them: a store that files its lookups by number skips the
  // names. Visits what the lookup by name visits. Written here as that lookup.
  // REQUIRES: `label_number` and `key_number` are the numbers of `label` and `key`.
  virtual LookupWalk for_each_node_with_label_property_numbered(uint32_t label_number, PropertyKey key_number,
                                                                std::string_view label, std::string_view key,
                                                                const PropertyValue& value,
                                                                NodeVisitor visit) const {
    (void)label_number, (void)key_number;
    return for_each_node_with_label_property(label, key, value, visit);
  }

  // Whether some node carrying `label` holds the integer `value` under `key`,
  // told by the lookup index alone, no node read: nullopt when the store cannot
  // tell so (the default), as for a value that a double does not hold exactly
  // or an index that holds values of other kinds too. Thread-safety: as the
  // other reads. REQUIRES: as for the numbered lookup.
  virtual std::optional<bool> holds_label_property_integer(uint32_t label_number, PropertyKey key_number,
                                                           std::string_view label, std::string_view key,
                                                           int64_t value) const {
    (void)label_number, (void)key_number, (void)label, (void)key, (void)value;
    return std::nullopt;
  }

  // At most how many nodes the numbered lookup above visits for `value`, read
  // without visiting them; nullopt when the store cannot tell so (the default).
  // REQUIRES: as for the numbered lookup.
  virtual std::optional<uint64_t> count_label_property_candidates(uint32_t label_number, PropertyKey key_number,
                                                                  const PropertyValue& value) const {
    (void)label_number, (void)key_number, (void)value;
    return std::nullopt;
  }

  // The lookup above for many values of one (label, key): for each i in
  // ascending order, the walk of values[i], visit(i, node) for each node it
  // visits, in its order, and walks[i] how it ended (a false from visit stops
  // the walk of that value only). Written here as those walks one after the
  // other; a store that keeps the index looks the batch up at once.
  // REQUIRES: `walks` has room for values.size() results.
  virtual void for_each_node_with_label_property_of_each(std::string_view label, std::string_view key,
                                                         std::span<const PropertyValue> values,
                                                         FunctionRef<bool(size_t, const NodeView&)> visit,
                                                         LookupWalk* walks) const;

  // ---- Changing. Labels change through add_label / remove_label only.
  // Replaces all properties of a node (relationship) by `properties`, in its
  // order: NodeNotFound (RelationshipNotFound) for an unknown id.
  virtual ExecStatus replace_node_properties(uint64_t id, PropertyMap properties) = 0;
  virtual ExecStatus replace_relationship_properties(uint64_t id, PropertyMap properties) = 0;
  virtual ExecStatus set_node_property(uint64_t id, std::string name, PropertyValue value) = 0;
  virtual ExecStatus set_relationship_property(uint64_t id, std::string name, PropertyValue value) = 0;
  // set_node_property by key, handing back what the change replaced, so that a
  // caller keeping the old value (the undo journal) need not read it first.
  // Written here over get_node and set_node_property; a store overrides it
  // where it swaps the value in place.
  virtual ExecResult<ReplacedProperty> exchange_node_property(uint64_t id, PropertyKey key, PropertyValue value);
  // The same for a relationship (RelationshipNotFound for an unknown id).
  virtual ExecResult<ReplacedProperty> exchange_relationship_property(uint64_t id, PropertyKey key,
                                                                      PropertyValue value);
  // exchange_node_property for each ids[i] in order, with values[i] (moved
  // from), replaced[i] receiving what it replaced: the same changes as those
  // calls one by one. NodeNotFound of the first unknown id, before any change.
  // REQUIRES: values.size() == ids.size(); `replaced` has room for as many, or
  // is nullptr when the caller has no use for them.
  virtual ExecStatus exchange_node_properties(std::span<const uint64_t> ids, PropertyKey key,
                                              std::span<PropertyValue> values, ReplacedProperty* replaced);
  // The changes of exchange_node_properties, keeping what they replaced as a
  // block (replaced_column.h) for the undo journal: replaced.rows tells how many
  // rows were written, also when the write throws (out of memory) partway.
  // NodeNotFound of the first unknown id, before any change. The default makes
  // them one by one; a store keeping its properties by column writes the column.
  virtual ExecStatus write_node_column(std::span<const uint64_t> ids, PropertyKey key,
                                       std::span<PropertyValue> values, ReplacedColumn& replaced);
  // write_node_column with the values as the caller holds them (a constant, a
  // typed column: written_column.h), the same changes; `values` has a row for
  // each id (or is constant). The default makes each row's PropertyValue; a
  // store keeping its properties by column fills the column from them.
  virtual ExecStatus write_node_values(std::span<const uint64_t> ids, PropertyKey key, const WrittenColumn& values,
                                       ReplacedColumn& replaced);
  // Takes back write_node_column(ids, key, ...), newest row first, on the store
  // as that write left it (later changes taken back). Best effort, as rollback.
  virtual void restore_node_column(std::span<const uint64_t> ids, PropertyKey key, const ReplacedColumn& replaced);
  // The two above for relationships: exchange_relationship_property for each
  // ids[i] in order, what was replaced kept as a block; RelationshipNotFound of
  // the first unknown id, before any change.
  virtual ExecStatus write_relationship_column(std::span<const uint64_t> ids, PropertyKey key,
                                               std::span<PropertyValue> values, ReplacedColumn& replaced);
  virtual void restore_relationship_column(std::span<const uint64_t> ids, PropertyKey key,
                                           const ReplacedColumn& replaced);
  // add_label(ids[i], label) for each i in order; `added` gets the ids of the
  // nodes that did not carry the label, in that order, also when the change
  // throws (out of memory) partway. NodeNotFound of the first unknown id,
  // before any change.
  virtual ExecStatus add_label_to_nodes(std::span<const uint64_t> ids, const std::string& label,
                                        std::vector<uint64_t>& added);
  // remove_label(ids[i], label) for each i in order; `removed` gets the nodes
  // that carried it, with its position among their labels, in that order.
  // NodeNotFound of the first unknown id, before any change.
  virtual ExecStatus remove_label_from_nodes(std::span<const uint64_t> ids, const std::string& label,
                                             std::vector<LabelPlace>& removed);
  virtual ExecResult<std::optional<PropertyValue>> remove_node_property(uint64_t id, std::string_view name) = 0;
  virtual ExecResult<std::optional<PropertyValue>> remove_relationship_property(uint64_t id,
                                                                                std::string_view name) = 0;
  virtual ExecStatus add_label(uint64_t id, std::string label) = 0;
  // add_label with the label also given by its number in the label table
  // (InternedNames::labels()), as a caller that found it once for many nodes has
  // it: a store that files labels by number skips the table. Written here as
  // add_label. REQUIRES: `number` is the label table's number of `label`.
  virtual ExecStatus add_label_numbered(uint64_t id, uint32_t number, const std::string& label) {
    (void)number;
    return add_label(id, label);
  }
  // True when the node carried the label and no longer does.
  virtual ExecResult<bool> remove_label(uint64_t id, std::string_view label) = 0;

  // ---- Deleting. A node that still has relationships is refused by delete_node.
  virtual ExecResult<GraphNode> delete_node(uint64_t id) = 0;
  virtual ExecResult<GraphNode> detach_delete_node(uint64_t id) = 0;
  virtual ExecResult<GraphEdge> delete_relationship(uint64_t id) = 0;
  // Batches, for the statements that delete many. The ids are distinct; every
  // one is checked before the first change (the first unknown id's NotFound).
  // When `kept` is given, what went is appended to it in the order it went,
  // each record as it goes (room made first), also when the change throws
  // (out of memory) partway; rollback_deletions puts it back.
  //
  // delete_relationship(ids[i]) for each i in order.
  virtual ExecStatus delete_relationships(std::span<const uint64_t> ids, DeletedEntities* kept);
  // The nodes in order, with `detach` each after its relationships (outgoing,
  // then incoming, each in list order, a self-loop once: the order of
  // detach_delete_node), one going with the first of its nodes; without,
  // delete_node's refusal of the first node that has relationships, before any
  // change. Returns the number of relationships deleted.
  virtual ExecResult<uint64_t> delete_nodes(std::span<const uint64_t> ids, bool detach, DeletedEntities* kept);

  // ---- Restoring: taking a deletion back. The id counters do not move: an id
  // comes back only when it was handed out before and is dead now, the one
  // exception to ids never being reused.
  // A store that wraps another passes these on, or rollback cannot take deletions back.
  //
  // Re-creates a deleted node under its former id, with its labels and
  // properties. ConstraintViolation when the id is live or was never handed out.
  virtual ExecStatus restore_node(GraphNode node) = 0;
  // Where a live relationship sits now; absent for an unknown id.
  virtual std::optional<RelationshipPlace> relationship_place(uint64_t id) const = 0;
  // Re-creates a deleted relationship under its former id between two live
  // nodes: NodeNotFound(start) when the start is unknown, else NodeNotFound(end);
  // ConstraintViolation when the id is live or was never handed out. Each store
  // documents where in its endpoints' lists the relationship comes back; given
  // the place noted before the deletion, and the lists as the deletion left them,
  // that is where it was.
  virtual ExecStatus restore_relationship(uint64_t start_node_id, uint64_t end_node_id,
                                          GraphEdge relationship, std::optional<RelationshipPlace> place) = 0;
  ExecStatus restore_relationship(uint64_t start_node_id, uint64_t end_node_id, GraphEdge relationship) {
    return restore_relationship(start_node_id, end_node_id, std::move(relationship), std::nullopt);
  }
  // Takes a batch delete back, newest first (best effort, as rollback).
  void rollback_deletions(const DeletedEntities& deleted);
  // The node's relationships, once each, in the order detach_delete_node takes
  // them: outgoing, then incoming, each in list order, a self-loop once.
  void relationships_in_detach_order(uint64_t node_id, std::vector<AttachedRelationship>& out) const;

  // ---- Loading many records at once. Hints only: what the store holds and
  // every result stay as without them; a store that has no use for one keeps the
  // default, which does nothing.
  //
  // Room for this many nodes and relationships in all without regrowing.
  virtual void reserve(size_t nodes, size_t relationships) { (void)nodes, (void)relationships; }
  // Room for relationships between these endpoints (unknown ids are passed over),
  // each endpoint's lists grown once to the size they will need.
  virtual void reserve_relationships(const std::vector<RelationshipEndpoints>& ends) { (void)ends; }
  // A relationship between these nodes will be created soon (or the nodes'
  // records read soon): for loops that create (or read) many, called at each
  // step some creations ahead (kPrefetchAhead[step]), each step fetching what the
  // next one reads.
  enum class PrefetchStep : uint8_t { Ids, Nodes, Lists };
  static constexpr size_t kPrefetchAhead[3] = {32, 16, 8};
  virtual void prefetch_relationship_step(uint64_t from, uint64_t to, PrefetchStep step) const {
    (void)from, (void)to, (void)step;
  }

  // ---- Paths: breadth-first, length counted in relationships. Absent / empty
  // when an id is unknown or the end cannot be reached.
  virtual std::optional<StoredPath> shortest_path(uint64_t start, uint64_t end,
                                                  const PathFilter& filter = PathFilter{}) const = 0;
  virtual std::vector<StoredPath> all_shortest_paths(uint64_t start, uint64_t end,
                                                     const PathFilter& filter = PathFilter{}) const = 0;
};

}  // namespace kyv
