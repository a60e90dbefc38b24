/*
 * Keeps a property graph in parts that must agree: graph_ holds the out- and in-lists, records and
 * property columns are addressed by node index or relationship slot, and indexes lead there from
 * ids, labels and property values. A call by id first finds the index or slot, where kNone means
 * absent. Creating a relationship adds the graph edge before its record, and deleting a node needs
 * its relationships gone first. Changes to the graph's shape or to relationship properties make
 * walk_order_ forget its numbering. Reads take lookups_mutex_ around lookups_ but changes do not,
 * so a change needs exclusive access.
 */
#include "kyv/store/networkit_backend.h"


#include "kyv/store/label_blocks.h"
#include "kyv/store/record_changes.h"
#include "kyv/store/record_values.h"
#include "kyv/store/wanted_types.h"

namespace kyv {

// Edge ids tie a list entry to its relationship record, so the graph must carry them; direction
// gives each node separate out- and in-lists.
NetworKitBackend::NetworKitBackend()
    : graph_(AdjacencyGraphConfig{.weighted = false, .directed = true, .edge_ids = true}) {
  relationship_properties_.attach_walk_order(&walk_order_);
}

void NetworKitBackend::reserve(size_t nodes, size_t relationships) {
  walk_order_.forget();
  graph_.reserve_nodes(nodes);
  nodes_.reserve(nodes);
  // The id indexes are sized by ids given so far plus the new ones, as deleted ids are not handed
  // out again by creation. Node ids count from 1, hence the - 1: with next_node_id_ at 11 and 5
  // nodes, room is asked for 15.
  id_index_.reserve(next_node_id_ - 1 + nodes);
  relationships_.reserve(relationships);
  relationship_index_.reserve(next_relationship_id_ + relationships);
}

void NetworKitBackend::reserve_relationships(const std::vector<RelationshipEndpoints>& ends) {
  walk_order_.forget();
  reserve(static_cast<size_t>(graph_.node_bound()), static_cast<size_t>(edge_count()) + ends.size());
  // Counts first what each node's two lists will gain, so that each list is grown once. For the
  // pairs 1 to 2 and 1 to 3, node 1 gets (2, 0) and nodes 2 and 3 get (0, 1).
  std::vector<std::pair<uint32_t, uint32_t>> more(graph_.node_bound());  // (outgoing, incoming) by index
  for (const auto& e : ends) {
    const uint32_t a = node_index(e.start_node_id), b = node_index(e.end_node_id);
    // A pair with an unknown end has no list to grow. It is still part of the total reserved
    // above, which only makes that reservation larger.
    if (a == kNone || b == kNone) continue;
    ++more[a].first;
    ++more[b].second;
  }
  for (uint32_t i = 0; i < more.size(); ++i) {
    // Nodes that gain nothing keep their lists untouched.
    if (more[i].first == 0 && more[i].second == 0) continue;
    graph_.reserve_edges_of(i, graph_.out_neighbors(i).size() + more[i].first,
                            graph_.in_neighbors(i).size() + more[i].second);
  }
}

// The steps build on one another: Ids asks for the id index entries, the later steps read those
// entries to get the node indexes, and the last step asks for the records and list headers. Run
// out of order, a step waits on the very memory an earlier one would have fetched.
void NetworKitBackend::prefetch_relationship_step(uint64_t from, uint64_t to, PrefetchStep step) const {
  if (step == PrefetchStep::Ids) {
    id_index_.prefetch(from);
    id_index_.prefetch(to);
    return;
  }
  const uint32_t a = node_index(from), b = node_index(to);
  if (a == kNone || b == kNone) return;
  if (step == PrefetchStep::Lists) {
    graph_.prefetch_list_ends(a, b);
    return;
  }
  // The records and list headers, which a node test and a walk onwards read.
  prefetch_for_read(&nodes_[a]);
  prefetch_for_read(&nodes_[b]);
  graph_.prefetch_lists(a);
  if (b != a) graph_.prefetch_lists(b);
}

// ---------------------------------------------------------------- lookups and views

std::optional<uint64_t> NetworKitBackend::id_to_index(uint64_t node_id) const {
  uint32_t i = node_index(node_id);
  if (i == kNone) return std::nullopt;
  return i;
}

std::optional<uint64_t> NetworKitBackend::index_to_id(uint64_t index) const {
  // The test must come before the record is read: delete_node resets the record of a freed index,
  // so its id field no longer names a node.
  if (!graph_.is_live(index)) return std::nullopt;
  return nodes_[index].id;
}

std::optional<NetworKitBackend::NodeIdPair> NetworKitBackend::node_ids_of_indexes(uint64_t a, uint64_t b) const {
  auto x = index_to_id(a), y = index_to_id(b);
  if (!x || !y) return std::nullopt;
  return NodeIdPair{*x, *y};
}

NodeView NetworKitBackend::view_of_index(uint32_t index) const {
  // No test is made here. Callers pass an index that node_index found or that is_live accepted.
  const NodeRecord& n = nodes_[index];
  return NodeView(n.labels, PropertiesRef(node_properties_, index), n.id);
}

RelationshipView NetworKitBackend::view_of_slot(uint32_t slot) const {
  // REQUIRES: a slot in use, as relationship_slot or live() gives it. The record holds the type as
  // a number, turned back into text here.
  const RelationshipRecord& r = relationships_[slot];
  return RelationshipView(types_.name(r.type), PropertiesRef(relationship_properties_, slot), r.id());
}

std::optional<NodeView> NetworKitBackend::get_node(uint64_t id) const {
  uint32_t i = node_index(id);
  if (i == kNone) return std::nullopt;
  return view_of_index(i);
}

std::optional<RelationshipView> NetworKitBackend::get_relationship(uint64_t id) const {
  uint32_t s = relationship_slot(id);
  if (s == kNone) return std::nullopt;
  return view_of_slot(s);
}

std::optional<RelationshipEndpoints> NetworKitBackend::relationship_endpoints(uint64_t id) const {
  uint32_t s = relationship_slot(id);
  if (s == kNone) return std::nullopt;
  const RelationshipRecord& r = relationships_[s];
  // Records keep graph indexes rather than ids. Both indexes are still in use here, because
  // delete_node refuses a node whose lists are not empty.
  return RelationshipEndpoints{nodes_[r.start_index].id, nodes_[r.end_index].id};
}

// ---------------------------------------------------------------- creating

void NetworKitBackend::place_node(GraphNode node) {
  walk_order_.forget();
  const uint64_t id = node.id;
  uint32_t index = graph_.add_node();
  // The graph chooses the index. One below nodes_.size() falls on an existing record, which is
  // overwritten; only a higher one makes the vector grow.
  if (index >= nodes_.size()) nodes_.resize(static_cast<size_t>(index) + 1);
  nodes_[index] = NodeRecord{id, std::move(node.labels)};
  node_properties_.assign(index, std::move(node.properties));
  id_index_.insert(id, index);
  // The labels are read from the record because node.labels has been moved from by now.
  for (const auto& l : nodes_[index].labels) label_index_.entry(l).insert(index);
  // Comes last, since the view handed over reads the record, labels and properties written above.
  lookups_.node_added(index, view_of_index(index));
}

uint64_t NetworKitBackend::create_node(std::vector<std::string> labels, PropertyMap properties) {
  // The LabelSet built here drops repeated labels. The qualified call stays in this class even if
  // a derived class overrides the method.
  return NetworKitBackend::create_node_with_label_set(LabelSet(std::move(labels)), std::move(properties));
}

uint64_t NetworKitBackend::create_node_with_label_set(LabelSet labels, PropertyMap properties) {
  // The counter only rises here, so the id of a deleted node stays free for restore_node to put
  // back.
  uint64_t id = next_node_id_++;
  place_node(GraphNode{id, std::move(labels), std::move(properties)});
  return id;
}

uint32_t NetworKitBackend::next_relationship_slot() const {
  // Must name the slot that place_relationship will take: the one freed last, else the next at the
  // end. entry_marks relies on this forecast before the record exists.
  return free_relationship_slots_.empty() ? relationships_.size() : free_relationship_slots_.back();
}

AdjacencyMarks NetworKitBackend::entry_marks(uint32_t from_index, uint32_t to_index, uint64_t id) const {
  // Marks record where the id alone gives the answer. If relationship 7 goes to slot 7 and its far
  // node 5 sits at index 4, both marks are set and a walk needs no lookup. They stay true because
  // neither slot nor index changes while the relationship exists.
  const uint8_t slot = next_relationship_slot() == id ? kSlotIsId : 0;
  auto far = [&](uint32_t index) { return nodes_[index].id == uint64_t{index} + 1 ? kFarIdIsIndex : 0; };
  // The out-entry has the end node at its far side and the in-entry the start node, so the two can
  // differ in kFarIdIsIndex while the slot mark is shared.
  return AdjacencyMarks{static_cast<uint8_t>(slot | far(to_index)), static_cast<uint8_t>(slot | far(from_index))};
}

void NetworKitBackend::place_relationship(GraphEdge edge, uint32_t from_index, uint32_t to_index) {
  walk_order_.forget();
  uint32_t slot;
  if (!free_relationship_slots_.empty()) {
    // Must be the same choice as next_relationship_slot makes, or the marks already written into
    // the graph would point at the wrong slot.
    slot = free_relationship_slots_.back();
    free_relationship_slots_.pop_back();
  } else {
    slot = relationships_.emplace_back();
  }
  const uint64_t id = edge.id;
  RelationshipRecord& r = relationships_[slot];
  // The id is kept in two 32-bit halves: 4294967298 is stored as low 2 and high 1.
  r.id_low = static_cast<uint32_t>(id);
  r.id_high = static_cast<uint32_t>(id >> 32);
  relationship_properties_.assign(slot, std::move(edge.properties));
  r.start_index = from_index;
  r.end_index = to_index;
  r.type = types_.intern(edge.rel_type);
  // The key is the id plus one, so relationship 0 lies under key 1. remove_relationship_at erases
  // by the same key, and the two must change together.
  relationship_index_.insert(id + 1, slot);
}

ExecResult<uint64_t> NetworKitBackend::create_relationship(uint64_t from, uint64_t to, std::string rel_type,
                                                           PropertyMap properties) {
  walk_order_.forget();
  auto ends = endpoint_places(from, to, [this](uint64_t id) { return node_index(id); });
  // The ends are checked before an id is drawn, so a refused call uses up no id and the store's
  // counter stays level with the graph's.
  if (!ends.ok()) return ends.take_error();
  const auto [a, b] = *ends;
  uint64_t id = next_relationship_id_++;
  // Takes edge id `id`: both counters advance together.
  graph_.add_edge(a, b, std::nullopt, type_tag(rel_type), entry_marks(a, b, id));
  // Takes the slot that entry_marks has just assumed, so nothing may take or free a relationship
  // slot between the two calls.
  place_relationship(GraphEdge{id, std::move(rel_type), std::move(properties)}, a, b);
  return id;
}

// ---------------------------------------------------------------- reading

bool NetworKitBackend::visit_list(std::span<const AdjacencyEdge> list, uint32_t first, AdjacencyVisitor visit) const {
  // The entry gives the type (its tag), the relationship's slot and the far
  // node's id (its marks), so that a walk reads neither the relationship's
  // record nor the far node's while they follow their ids.
  for (uint32_t k = 0; k < list.size(); ++k) {
    const AdjacencyEdge& e = list[k];
    // k still counts a skipped entry, because number_walks numbers by the full length of each
    // list.
    if (!e.has_id()) continue;
    const uint64_t id = e.raw_id();
    const uint8_t marks = e.marks();
    const uint32_t s = (marks & kSlotIsId) ? static_cast<uint32_t>(id) : relationship_slot(id);
    if (s == kNone) continue;
    // The tag is the type number plus one, so tag 3 means type 2. Tag 0 means the number did not
    // fit, and the record is read instead.
    const uint32_t type = e.tag() != 0 ? e.tag() - 1u : relationships_[s].type;
    // With the mark set the id is the index plus one, so entry node 4 gives id 5 without reading
    // nodes_.
    const uint64_t far = (marks & kFarIdIsIndex) ? uint64_t{e.node()} + 1 : nodes_[e.node()].id;
    // A numbered list: each relationship carries its place (the list's first
    // place plus the entry's position in the list).
    const PropertiesRef properties = first != WalkOrder::kNoPlace
                                         ? PropertiesRef(relationship_properties_, s, first + k)
                                         : PropertiesRef(relationship_properties_, s);
    // False tells the caller that the visitor stopped the walk; a list read to its end gives true.
    if (!visit(far, RelationshipView(types_.name(type), properties, id))) return false;
  }
  return true;
}

bool NetworKitBackend::for_each_outgoing(uint64_t node_id, AdjacencyVisitor visit) const {
  uint32_t i = node_index(node_id);
  // An unknown node counts as a finished walk over nothing, so the result is true and not an
  // error.
  return i == kNone || visit_list(graph_.out_neighbors(i), walk_order_.first(true, i), visit);
}

bool NetworKitBackend::for_each_incoming(uint64_t node_id, AdjacencyVisitor visit) const {
  uint32_t i = node_index(node_id);
  return i == kNone || visit_list(graph_.in_neighbors(i), walk_order_.first(false, i), visit);
}

void NetworKitBackend::append_adjacent(uint64_t node_id, bool outgoing, std::span<const std::string> types,
                                       bool skip_self_loops, AdjacencyColumns& out) const {
  const uint32_t i = node_index(node_id);
  if (i == kNone) return;
  const std::span<const AdjacencyEdge> list = outgoing ? graph_.out_neighbors(i) : graph_.in_neighbors(i);
  out.reserve_more(list.size());
  // Rows are written by place, starting after those already in out. Only entries that pass the
  // tests advance at, so the rows have no gaps: 5 entries with 2 filtered out fill 3 rows.
  size_t at = out.size();
  const WantedTypes test(types, types_);
  const uint32_t first = walk_order_.first(outgoing, i);
  // As visit_list hands the entries on, written in a loop of their own.
  for (uint32_t k = 0; k < list.size(); ++k) {
    const AdjacencyEdge& e = list[k];
    if (!e.has_id()) continue;
    const uint64_t id = e.raw_id();
    const uint8_t marks = e.marks();
    const uint32_t s = (marks & kSlotIsId) ? static_cast<uint32_t>(id) : relationship_slot(id);
    if (s == kNone) continue;
    // The record is read for its type only when types are filtered and the entry has no tag.
    if (!test.any() && !test.allows(e.tag() != 0 ? e.tag() - 1u : relationships_[s].type)) continue;
    const uint64_t far = (marks & kFarIdIsIndex) ? uint64_t{e.node()} + 1 : nodes_[e.node()].id;
    if (skip_self_loops && far == node_id) continue;
    out.put(at++, far, id,
            first != WalkOrder::kNoPlace ? PropertiesRef(relationship_properties_, s, first + k)
                                         : PropertiesRef(relationship_properties_, s));
  }
  // The row count is set once, after the loop; reserve_more made room for the whole list, and the
  // count may end up lower.
  out.set_size(at);
}

void NetworKitBackend::number_walks(PathDirection direction) const {
  const uint32_t bound = static_cast<uint32_t>(nodes_.size());
  auto number = [&](bool outgoing) {
    // Gives walk_order_ the length of the list at each index, the lengths that visit_list and
    // append_adjacent later step through with first + k. Changes to relationships call forget(),
    // so callers number again after them.
    walk_order_.number(outgoing, bound, [&](uint32_t i) -> uint32_t {
      // A freed index still lies below the bound and must answer with length 0.
      if (!graph_.is_live(i)) return 0;
      return static_cast<uint32_t>(outgoing ? graph_.out_neighbors(i).size() : graph_.in_neighbors(i).size());
    });
  };
  if (direction != PathDirection::Incoming) number(true);
  if (direction != PathDirection::Outgoing) number(false);
}

bool NetworKitBackend::for_each_node_with_label(std::string_view label, NodeVisitor visit) const {
  return label_index_.for_each_member(label, [&](uint32_t i) { return visit(view_of_index(i)); });
}

bool NetworKitBackend::for_each_node_block_with_label(std::string_view label, NodeBlockVisitor visit) const {
  // Because id_index_ is passed along, the callback that reads nodes_ is needed only in words
  // where some node's id is not its index plus one.
  return hand_on_label_blocks(label_index_.find(label), id_index_, node_properties_,
                              [&](uint32_t i) { return nodes_[i].id; }, visit);
}

uint64_t NetworKitBackend::count_nodes_with_label(std::string_view label) const { return label_index_.count(label); }

std::optional<uint64_t> NetworKitBackend::node_walk_place(uint64_t id) const {
  // Both walks go through the graph indexes in ascending order.
  uint32_t i = node_index(id);
  if (i == kNone) return std::nullopt;
  return i;
}

std::optional<bool> NetworKitBackend::holds_label_property_integer(uint32_t label_number, PropertyKey key_number,
                                                                  std::string_view label, std::string_view key,
                                                                  int64_t value) const {
  (void)key;
  // The set is found by the label's text and the lookup by its number, so both arguments must name
  // the same label. Without members the answer is false and no lock is taken.
  const auto* set = label_index_.find(label);
  if (set == nullptr || set->empty()) return false;
  std::lock_guard<std::mutex> lock(lookups_mutex_);
  return lookups_.numbered_holds_integer(*set, label_number, key_number, value,
                                         [&](uint32_t i) { return view_of_index(i); });
}

LookupWalk NetworKitBackend::for_each_node_with_label_property(std::string_view label, std::string_view key,
                                                              const PropertyValue& value, NodeVisitor visit) const {
  std::optional<uint64_t> hash = lookup_hash(value);
  // Some values have no lookup hash. NotIndexable then tells the caller that nothing was searched,
  // unlike Completed with no visits.
  if (!hash) return LookupWalk::NotIndexable;
  const auto* set = label_index_.find(label);
  if (set == nullptr || set->empty()) return LookupWalk::Completed;
  std::vector<std::pair<size_t, uint32_t>> found;  // (place in the label's set, graph index)
  {
    // The lock covers only the gathering. The visitor runs after its release, so it can make
    // another lookup on this store without waiting on a mutex its own thread holds.
    std::lock_guard<std::mutex> lock(lookups_mutex_);
    lookups_.candidates_in(*set, label, key, *hash, [&](uint32_t i) { return view_of_index(i); }, found);
  }
  // Pairs sort by their place in the label's set first, which makes the visiting order independent
  // of the order in which lookups_ found the nodes.
  std::sort(found.begin(), found.end());
  // The value was used only for its hash, so a visitor that needs an exact match compares the
  // property itself.
  for (const auto& [place, i] : found)
    if (!visit(view_of_index(i))) return LookupWalk::Stopped;
  return LookupWalk::Completed;
}

LookupWalk NetworKitBackend::for_each_node_with_property(std::string_view key, const PropertyValue& value,
                                                        NodeVisitor visit) const {
  std::optional<uint64_t> hash = lookup_hash(value);
  if (!hash) return LookupWalk::NotIndexable;
  std::vector<uint32_t> found;  // graph indexes: the walk goes by ascending index
  {
    std::lock_guard<std::mutex> lock(lookups_mutex_);
    // Offers lookups_ a pass over the nodes in use, with a view of each, to be run when it needs
    // them; freed indexes are left out.
    auto each_node = [&](auto&& put) {
      for (uint64_t i = 0; i < graph_.node_bound(); ++i)
        if (graph_.is_live(i)) put(static_cast<uint32_t>(i), view_of_index(static_cast<uint32_t>(i)));
    };
    lookups_.every_node_candidates(key, *hash, each_node, [&](uint32_t i) { found.push_back(i); });
  }
  std::sort(found.begin(), found.end());
  for (uint32_t i : found)
    if (!visit(view_of_index(i))) return LookupWalk::Stopped;
  return LookupWalk::Completed;
}

std::vector<std::pair<std::string, std::string>> NetworKitBackend::indexed_pairs() const {
  std::lock_guard<std::mutex> lock(lookups_mutex_);
  return lookups_.indexed_pairs();
}

bool NetworKitBackend::for_each_node(NodeVisitor visit) const {
  for (uint64_t i = 0; i < graph_.node_bound(); ++i)
    if (graph_.is_live(i) && !visit(view_of_index(static_cast<uint32_t>(i)))) return false;
  return true;
}

bool NetworKitBackend::for_each_relationship(RelationshipVisitor visit) const {
  // Goes by slot, which need not be the order of ids. After relationships 0, 1, 2 are created in
  // order, 1 is deleted and 3 is created, 3 sits in slot 1 and the walk gives 0, 3, 2.
  for (uint32_t s = 0; s < relationships_.size(); ++s)
    if (relationships_[s].live() && !visit(view_of_slot(s))) return false;
  return true;
}

bool NetworKitBackend::for_each_relationship_with_ends(RelationshipEndsVisitor visit) const {
  for (uint32_t s = 0; s < relationships_.size(); ++s) {
    const RelationshipRecord& r = relationships_[s];
    if (r.live() && !visit(nodes_[r.start_index].id, nodes_[r.end_index].id, view_of_slot(s))) return false;
  }
  return true;
}

uint64_t NetworKitBackend::degree(uint64_t node_id) const {
  uint32_t i = node_index(node_id);
  if (i == kNone) return 0;
  // A self-loop lies in both lists and adds two here, whereas relationship_counts in both
  // directions counts it once.
  return graph_.out_neighbors(i).size() + graph_.in_neighbors(i).size();
}

void NetworKitBackend::relationship_counts(std::span<const uint64_t> node_ids, PathDirection direction,
                                           std::span<const std::string> types, uint64_t* counts) const {
  const WantedTypes test(types, types_);
  // Every relationship has the one type met so far: the lists' lengths count.
  const bool every = test.any() || (types_.size() == 1 && test.allows(0));
  // An entry's tag gives its type; past the tags' range the record does.
  auto wanted = [&](const AdjacencyEdge& e) {
    // With every set the entries are not tested one by one, and list_count takes the list's
    // length.
    if (every) return true;
    if (e.tag() != 0) return test.allows(e.tag() - 1u);
    const uint32_t s = relationship_slot(e.raw_id());
    return s != kNone && test.allows(relationships_[s].type);
  };
  auto list_count = [&](std::span<const AdjacencyEdge> list) -> uint64_t {
    if (every) return list.size();
    uint64_t n = 0;
    for (const AdjacencyEdge& e : list) n += wanted(e);
    return n;
  };
  for (size_t i = 0; i < node_ids.size(); ++i) {
    const uint32_t index = node_index(node_ids[i]);
    if (index == kNone) {
      // An unknown node gets a count of 0 and does not end the batch.
      counts[i] = 0;
      continue;
    }
    const auto out = graph_.out_neighbors(index), in = graph_.in_neighbors(index);
    uint64_t count = 0;
    if (direction != PathDirection::Incoming) count += list_count(out);
    if (direction != PathDirection::Outgoing) count += list_count(in);
    // For one self-loop and one other outgoing relationship the lists have 2 and 1 entries: 3 in
    // sum, less 1 for the loop, gives 2. Scanning the shorter list is enough, and wanted keeps
    // loops of filtered types, which were not counted, from being taken off.
    if (direction == PathDirection::Both && !out.empty() && !in.empty()) {
      // Each self-loop sits in both lists and is met once.
      for (const AdjacencyEdge& e : out.size() <= in.size() ? out : in) count -= e.node() == index && wanted(e);
    }
    counts[i] = count;
  }
}

std::vector<uint64_t> NetworKitBackend::label_members(std::string_view label) const {
  std::vector<uint64_t> out;
  for (uint32_t i : label_index_.members(label)) out.push_back(nodes_[i].id);
  return out;
}

std::vector<uint64_t> NetworKitBackend::type_members(std::string_view type) const {
  std::vector<uint64_t> out;
  // Uses find and not intern, so that asking for an unknown type adds no name to the table.
  const auto number = types_.find(type);
  if (!number) return out;
  // There is no member list by type, so this reads each relationship record and its cost grows
  // with the number of slots.
  for (uint32_t s = 0; s < relationships_.size(); ++s)
    if (relationships_[s].live() && relationships_[s].type == *number) out.push_back(relationships_[s].id());
  return out;
}

// ---------------------------------------------------------------- changing

ExecStatus NetworKitBackend::replace_node_properties(uint64_t id, PropertyMap properties) {
  uint32_t i = node_index(id);
  if (i == kNone) return fail(ExecutionError::node_not_found(id));
  node_properties_.assign(i, std::move(properties));
  // lookups_ is told after the write, so that the view shows the new properties. walk_order_ is
  // left alone, as its places are used for relationship properties only.
  lookups_.properties_replaced(i, view_of_index(i));
  return Unit{};
}

ExecStatus NetworKitBackend::replace_relationship_properties(uint64_t id, PropertyMap properties) {
  // The relationship columns are attached to walk_order_, so a change of properties drops the
  // numbering too. Here that happens even if the id turns out to be unknown.
  walk_order_.forget();
  uint32_t s = relationship_slot(id);
  if (s == kNone) return fail(ExecutionError::relationship_not_found(id));
  relationship_properties_.assign(s, std::move(properties));
  return Unit{};
}

ExecStatus NetworKitBackend::set_node_property(uint64_t id, std::string name, PropertyValue value) {
  uint32_t i = node_index(id);
  if (i == kNone) return fail(ExecutionError::node_not_found(id));
  // The name becomes a key only once the node is found, so a failed call adds nothing to the key
  // table.
  const PropertyKey key = intern_property_key(name);
  node_properties_.set(i, key, std::move(value));
  lookups_.property_changed(i, view_of_index(i), key);
  return Unit{};
}

ExecStatus NetworKitBackend::set_relationship_property(uint64_t id, std::string name, PropertyValue value) {
  walk_order_.forget();
  uint32_t s = relationship_slot(id);
  if (s == kNone) return fail(ExecutionError::relationship_not_found(id));
  relationship_properties_.set(s, intern_property_key(name), std::move(value));
  return Unit{};
}

ExecResult<std::optional<PropertyValue>> NetworKitBackend::remove_node_property(uint64_t id,
                                                                                std::string_view name) {
  uint32_t i = node_index(id);
  if (i == kNone) return fail(ExecutionError::node_not_found(id));
  // Looks the name up without interning it. A name that has no key cannot be on a node, so the
  // result is an empty optional and not an error.
  const PropertyKey key = find_property_key(name);
  if (key == kNoPropertyKey) return std::optional<PropertyValue>{};
  auto taken = node_properties_.remove(i, key);
  // Nothing taken means nothing changed, and lookups_ need not be told.
  if (taken) lookups_.property_changed(i, view_of_index(i), key);
  return taken;
}

ExecResult<std::optional<PropertyValue>> NetworKitBackend::remove_relationship_property(uint64_t id,
                                                                                        std::string_view name) {
  walk_order_.forget();
  uint32_t s = relationship_slot(id);
  if (s == kNone) return fail(ExecutionError::relationship_not_found(id));
  const PropertyKey key = find_property_key(name);
  if (key == kNoPropertyKey) return std::optional<PropertyValue>{};
  return relationship_properties_.remove(s, key);
}

ExecStatus NetworKitBackend::node_indexes(std::span<const uint64_t> ids, std::vector<uint32_t>& out) const {
  out.resize(ids.size());
  const size_t found = id_index_.find_each(ids.data(), ids.size(), out.data());
  // found serves as the position of the first unknown id: for 3, 99, 5 with 99 unknown it is 1,
  // and the error names 99. After a failure out must not be used.
  if (found < ids.size()) return fail(ExecutionError::node_not_found(ids[found]));
  return Unit{};
}

ExecStatus NetworKitBackend::write_node_column(std::span<const uint64_t> ids, PropertyKey key,
                                               std::span<PropertyValue> values, ReplacedColumn& replaced) {
  // REQUIRES: one value per id. Only the pointer is passed on, so the length of values is not
  // checked against ids.
  return NetworKitBackend::write_node_values(ids, key, WrittenColumn::of_values(values.data()), replaced);
}

ExecStatus NetworKitBackend::write_node_values(std::span<const uint64_t> ids, PropertyKey key,
                                               const WrittenColumn& values, ReplacedColumn& replaced) {
  // Cleared before anything can fail, so a restore after a failed or empty write finds no rows to
  // put back.
  replaced.reset(0, ReplacedColumn::Kind::None);
  if (ids.empty()) return Unit{};
  // The array starts uninitialised, which is sound because it is read only after find_each has
  // resolved the ids in full.
  const auto indexes = std::make_unique_for_overwrite<uint32_t[]>(ids.size());
  const size_t found = id_index_.find_each(ids.data(), ids.size(), indexes.get());
  // Comes before the write, so one unknown id leaves the whole column as it was.
  if (found < ids.size()) return fail(ExecutionError::node_not_found(ids[found]));
  node_properties_.write_batch(indexes.get(), ids.size(), key, values, replaced);
  // Asked once for the batch, which spares a view and a call for each row when no lookup uses the
  // key.
  if (lookups_.watches_key(key))
    for (size_t i = 0; i < ids.size(); ++i) lookups_.property_changed(indexes[i], view_of_index(indexes[i]), key);
  return Unit{};
}

void NetworKitBackend::restore_node_column(std::span<const uint64_t> ids, PropertyKey key,
                                           const ReplacedColumn& replaced) {
  // REQUIRES: the ids of the write in the same order, since row k of replaced belongs to ids[k].
  // Rows beyond either length are left out.
  const size_t rows = std::min(replaced.rows, ids.size());
  std::vector<uint32_t> indexes;
  if (!node_indexes(ids.first(rows), indexes).ok()) return;  // not the store the write left
  node_properties_.restore_batch(indexes.data(), rows, key, replaced);
  if (lookups_.watches_key(key))
    for (uint32_t i : indexes) lookups_.property_changed(i, view_of_index(i), key);
}

ExecStatus NetworKitBackend::relationship_slots(std::span<const uint64_t> ids, std::vector<uint32_t>& out) const {
  out.resize(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    out[i] = relationship_slot(ids[i]);
    // Stops at the first unknown id. The slots before it are filled in, but callers drop the
    // result on failure.
    if (out[i] == kNone) return fail(ExecutionError::relationship_not_found(ids[i]));
  }
  return Unit{};
}

ExecStatus NetworKitBackend::write_relationship_column(std::span<const uint64_t> ids, PropertyKey key,
                                                       std::span<PropertyValue> values, ReplacedColumn& replaced) {
  replaced.reset(0, ReplacedColumn::Kind::None);
  if (ids.empty()) return Unit{};
  std::vector<uint32_t> slots;
  // An unknown id returns here, before the numbering is dropped or a value written.
  KYV_TRY_STATUS(relationship_slots(ids, slots));
  walk_order_.forget();
  relationship_properties_.write_batch(slots.data(), slots.size(), key, WrittenColumn::of_values(values.data()), replaced);
  return Unit{};
}

void NetworKitBackend::restore_relationship_column(std::span<const uint64_t> ids, PropertyKey key,
                                                   const ReplacedColumn& replaced) {
  const size_t rows = std::min(replaced.rows, ids.size());
  std::vector<uint32_t> slots;
  if (!relationship_slots(ids.first(rows), slots).ok()) return;  // not the store the write left
  // Dropped only once the slots are known, so a restore that gives up leaves the numbering in
  // place.
  walk_order_.forget();
  relationship_properties_.restore_batch(slots.data(), rows, key, replaced);
}

ExecStatus NetworKitBackend::add_label_to_nodes(std::span<const uint64_t> ids, const std::string& label,
                                                std::vector<uint64_t>& added) {
  std::vector<uint32_t> indexes;
  // Resolves the whole batch first, so an unknown id leaves no node with the new label.
  KYV_TRY_STATUS(node_indexes(ids, indexes));
  SlotSet& members = label_index_.entry(label);
  const uint32_t number = InternedNames::labels().intern(label);
  added.reserve(added.size() + ids.size());
  const bool watched = lookups_.watches_label(number);
  for (size_t k = 0; k < indexes.size(); ++k) {
    const uint32_t i = indexes[k];
    members.insert(i);
    // Fails for a node that already has the label, also when an id is named twice. added therefore
    // lists just the nodes that changed, which is what an undo may strip of the label.
    if (!nodes_[i].labels.insert_number(number)) continue;
    added.push_back(ids[k]);
    if (watched) lookups_.label_changed(i, view_of_index(i), number);
  }
  return Unit{};
}

ExecStatus NetworKitBackend::add_label(uint64_t id, std::string label) {
  uint32_t i = node_index(id);
  if (i == kNone) return fail(ExecutionError::node_not_found(id));
  label_index_.entry(label).insert(i);
  const uint32_t number = InternedNames::labels().intern(label);
  if (nodes_[i].labels.insert_number(number)) lookups_.label_changed(i, view_of_index(i), number);
  return Unit{};
}

ExecStatus NetworKitBackend::remove_label_from_nodes(std::span<const uint64_t> ids, const std::string& label,
                                                 std::vector<LabelPlace>& removed) {
  std::vector<uint32_t> places;
  KYV_TRY_STATUS(node_indexes(ids, places));
  const uint32_t number = InternedNames::labels().find(label);
  // A text without a number was never interned, so no node can carry the label and there is
  // nothing to remove.
  if (number == InternedNames::kNone) return Unit{};
  SlotSet* members = label_index_.find(label);
  removed.reserve(removed.size() + ids.size());
  const bool watched = lookups_.watches_label(number);
  for (size_t i = 0; i < places.size(); ++i) {
    const uint32_t n = places[i];
    // The position tells where the label stood: taking B from A, B, C gives 1. It goes into
    // removed with the node's id, so that the order can be rebuilt.
    const size_t position = nodes_[n].labels.erase_number(number);
    if (position == LabelSet::npos) continue;
    if (members != nullptr) members->erase(n);
    removed.push_back(LabelPlace{ids[i], position});
    if (watched) lookups_.label_changed(n, view_of_index(n), number);
  }
  return Unit{};
}

ExecResult<bool> NetworKitBackend::remove_label(uint64_t id, std::string_view label) {
  uint32_t i = node_index(id);
  if (i == kNone) return fail(ExecutionError::node_not_found(id));
  if (!nodes_[i].labels.erase(label)) return false;
  label_index_.erase(label, i);
  // The number can still be found after the erase, because the shared label table keeps labels
  // that a node no longer has.
  lookups_.label_changed(i, view_of_index(i), InternedNames::labels().find(label));
  return true;
}

// ---------------------------------------------------------------- deleting

ExecResult<GraphNode> NetworKitBackend::delete_node(uint64_t id) {
  walk_order_.forget();
  uint32_t i = node_index(id);
  if (i == kNone) return fail(ExecutionError::node_not_found(id));
  // Relationship records point at nodes by index. Freeing an index still in use would leave them
  // with a reset record, or with another node once the index is given out again.
  if (!graph_.out_neighbors(i).empty() || !graph_.in_neighbors(i).empty())
    return fail(ExecutionError::delete_error("Cannot delete node " + std::to_string(id) +
                                             " because it still has relationships. Use DETACH DELETE."));
  // Must run before the labels are moved out of the record below.
  for (const auto& l : nodes_[i].labels)
    label_index_.erase(l, i);
  id_index_.erase(id);
  // Here the view still shows the labels and properties by which lookups_ can find its entries;
  // after the next statement both are gone.
  lookups_.node_removing(i, view_of_index(i));
  GraphNode out{id, std::move(nodes_[i].labels), node_properties_.take(i)};
  nodes_[i] = NodeRecord{};
  // The index is given up last, when no record or index entry refers to it any more.
  graph_.remove_node(i);
  return out;
}

ExecResult<GraphNode> NetworKitBackend::detach_delete_node(uint64_t id) {
  walk_order_.forget();
  uint32_t i = node_index(id);
  if (i == kNone) return fail(ExecutionError::node_not_found(id));
  // The ids are gathered first because remove_relationship_at changes the very lists being walked.
  std::vector<uint64_t> gathered;
  gathered.reserve(graph_.out_neighbors(i).size() + graph_.in_neighbors(i).size());
  for (const auto& e : graph_.out_neighbors(i))
    if (e.has_id()) gathered.push_back(e.raw_id());
  for (const auto& e : graph_.in_neighbors(i)) {
    // A self-loop is already gathered from the out-list.
    if (!e.has_id() || e.node() == i) continue;
    gathered.push_back(e.raw_id());
  }
  for (uint64_t r : gathered) {
    uint32_t s = relationship_slot(r);
    if (s != kNone) remove_relationship_at(s);
  }
  // The node's gathered relationships are gone now, so the test for remaining ones lets the
  // deletion through.
  return delete_node(id);
}

GraphEdge NetworKitBackend::remove_relationship_at(uint32_t slot) {
  walk_order_.forget();
  RelationshipRecord& rec = relationships_[slot];
  uint64_t id = rec.id();
  // Needs both end indexes from the record, so it runs before the record is reset below.
  graph_.remove_edge(rec.start_index, rec.end_index, id);
  const std::string& type = types_.name(rec.type);
  relationship_index_.erase(id + 1);
  GraphEdge out{id, type, relationship_properties_.take(slot)};
  rec = RelationshipRecord{};
  // The slot freed last is reused first. It joins the free list only after its record and
  // properties have been emptied.
  free_relationship_slots_.push_back(slot);
  return out;
}

ExecResult<GraphEdge> NetworKitBackend::delete_relationship(uint64_t id) {
  uint32_t s = relationship_slot(id);
  if (s == kNone) return fail(ExecutionError::relationship_not_found(id));
  return remove_relationship_at(s);
}

void NetworKitBackend::remove_relationship_kept(uint32_t slot, DeletedEntities* kept) {
  if (kept == nullptr) {
    remove_relationship_at(slot);
    return;
  }
  const RelationshipRecord& rec = relationships_[slot];
  // Ends and place are read before the removal, which resets the record and takes the entries out
  // of both lists.
  const uint64_t start = nodes_[rec.start_index].id, end = nodes_[rec.end_index].id;
  std::optional<RelationshipPlace> place;
  if (auto at = graph_.edge_positions(rec.start_index, rec.end_index, rec.id())) place = RelationshipPlace{at->out, at->in};
  GraphEdge gone = remove_relationship_at(slot);
  // The place holds for the lists as earlier deletions left them, so it fits again only if later
  // deletions are undone first.
  kept->relationships.push_back(DeletedRelationship{std::move(gone), start, end, place});
}

ExecStatus NetworKitBackend::delete_relationships(std::span<const uint64_t> ids, DeletedEntities* kept) {
  // Checks the whole batch before the first removal, so an unknown id deletes nothing.
  for (uint64_t id : ids)
    if (relationship_slot(id) == kNone) return fail(ExecutionError::relationship_not_found(id));
  if (kept != nullptr) kept->relationships.reserve(kept->relationships.size() + ids.size());
  for (uint64_t id : ids)
    if (const uint32_t s = relationship_slot(id); s != kNone) remove_relationship_kept(s, kept);  // named twice: once
  return Unit{};
}

// Each node's relationships gathered as detach_delete_node gathers them.
ExecResult<uint64_t> NetworKitBackend::delete_nodes(std::span<const uint64_t> ids, bool detach,
                                                    DeletedEntities* kept) {
  std::vector<uint32_t> indexes;
  KYV_TRY_STATUS(node_indexes(ids, indexes));
  // An upper limit for the reservation, not the count of removals: for two nodes joined by one
  // relationship it is 2, though only 1 is removed.
  uint64_t bound = 0;
  for (size_t k = 0; k < indexes.size(); ++k) {
    const uint64_t relationships = graph_.out_neighbors(indexes[k]).size() + graph_.in_neighbors(indexes[k]).size();
    // Called for its error alone: the node has relationships, so delete_node refuses and changes
    // nothing. As this loop runs before any removal, the whole batch stays intact.
    if (!detach && relationships != 0) return delete_node(ids[k]).take_error();
    bound += relationships;
  }
  if (kept != nullptr) {
    kept->nodes.reserve(kept->nodes.size() + ids.size());
    kept->relationships.reserve(kept->relationships.size() + bound);
  }
  uint64_t removed = 0;
  std::vector<uint64_t> gathered;
  for (size_t k = 0; k < ids.size(); ++k) {
    const uint32_t i = indexes[k];
    // Once deleted, the id no longer resolves to i, which is how a repeat shows.
    if (node_index(ids[k]) != i) continue;  // named twice: once
    gathered.clear();
    for (const auto& e : graph_.out_neighbors(i))
      if (e.has_id()) gathered.push_back(e.raw_id());
    for (const auto& e : graph_.in_neighbors(i))
      if (e.has_id() && e.node() != i) gathered.push_back(e.raw_id());  // a self-loop came with the out-list
    for (uint64_t r : gathered) {
      const uint32_t s = relationship_slot(r);
      if (s == kNone) continue;
      remove_relationship_kept(s, kept);
      ++removed;
    }
    auto gone = delete_node(ids[k]);
    if (!gone.ok()) return gone.take_error();
    // Notes how many relationships had been kept by then, this node's own included. Starting from
    // an empty list, a first node with 2 and a second with 1 more get 2 and 3, which shows where
    // each node belongs in the order of deletion.
    if (kept != nullptr) kept->nodes.push_back(DeletedNode{std::move(*gone), kept->relationships.size()});
  }
  return removed;
}

// ---------------------------------------------------------------- restoring

ExecStatus NetworKitBackend::restore_node(GraphNode node) {
  // Accepts ids from 1 up to but not including next_node_id_ that are not in use. The node keeps
  // its id but may come to another index than before.
  KYV_TRY_STATUS(check_restorable("node", node.id, 1, next_node_id_, node_index(node.id) != kNone));
  place_node(std::move(node));
  return Unit{};
}

std::optional<RelationshipPlace> NetworKitBackend::relationship_place(uint64_t id) const {
  uint32_t s = relationship_slot(id);
  if (s == kNone) return std::nullopt;
  const RelationshipRecord& rec = relationships_[s];
  auto at = graph_.edge_positions(rec.start_index, rec.end_index, id);
  // The place is empty both for an unknown id and when the graph does not find the entries.
  if (!at) return std::nullopt;
  return RelationshipPlace{at->out, at->in};
}

ExecStatus NetworKitBackend::restore_relationship(uint64_t start_node_id, uint64_t end_node_id, GraphEdge relationship,
                                                  std::optional<RelationshipPlace> place) {
  walk_order_.forget();
  auto ends = endpoint_places(start_node_id, end_node_id, [this](uint64_t id) { return node_index(id); });
  if (!ends.ok()) return ends.take_error();
  const auto [a, b] = *ends;
  const uint64_t id = relationship.id;
  // Relationship ids begin at 0, hence the other lower limit than for nodes.
  KYV_TRY_STATUS(check_restorable("relationship", id, 0, next_relationship_id_, relationship_slot(id) != kNone));
  std::optional<AdjacencyPositions> at;
  if (place) at = AdjacencyPositions{place->outgoing, place->incoming};
  // Marks are worked out anew, since the slot and the end indexes may differ from those before the
  // deletion. If the graph refuses the edge, no record has been placed yet.
  if (!graph_.add_edge_with_id(a, b, id, std::nullopt, at, type_tag(relationship.rel_type), entry_marks(a, b, id)))
    return fail(ExecutionError::internal("the graph refused relationship " + std::to_string(id)));
  place_relationship(std::move(relationship), a, b);
  return Unit{};
}

// ---------------------------------------------------------------- paths

NetworKitBackend::TypeTest NetworKitBackend::type_test(const PathFilter& filter) const {
  TypeTest test;
  if (filter.types.empty()) return test;
  test.any = false;
  for (const std::string& t : filter.types)
    if (auto number = types_.find(t)) test.numbers.push_back(*number);
  return test;
}

uint16_t NetworKitBackend::type_tag(const std::string& rel_type) {
  const uint32_t number = types_.intern(rel_type);
  // The tag has 16 bits and 0 is kept for no tag: type 65534 gets tag 65535, and type 65535 gets
  // 0, which sends readers to the record.
  return number < 0xFFFF ? static_cast<uint16_t>(number + 1) : 0;
}

// Calls step(relationship id, neighbour index) for the entries that pass, the out-list before the
// in-list. With both directions a self-loop is stepped twice, once from each list.
template <typename Step>
void NetworKitBackend::expand(uint32_t index, const PathFilter& filter, const TypeTest& test, Step&& step) const {
  // The entry's tag gives the type; past the tags' range the record does.
  auto passes = [&](const AdjacencyEdge& e) {
    uint32_t type;
    if (e.tag() != 0) {
      type = e.tag() - 1u;
    } else {
      uint32_t s = relationship_slot(e.raw_id());
      if (s == kNone) return false;
      type = relationships_[s].type;
    }
    for (uint32_t n : test.numbers)
      if (n == type) return true;
    return false;
  };
  auto walk = [&](std::span<const AdjacencyEdge> list) {
    for (const auto& e : list) {
      if (!e.has_id()) continue;
      if (!test.any && !passes(e)) continue;
      step(e.raw_id(), e.node());
    }
  };
  if (filter.direction != PathDirection::Incoming) walk(graph_.out_neighbors(index));
  if (filter.direction != PathDirection::Outgoing) walk(graph_.in_neighbors(index));
}

std::optional<StoredPath> NetworKitBackend::make_path(const std::vector<uint32_t>& indexes,
                                                      const std::vector<uint64_t>& rel_ids) const {
  // REQUIRES: one more index than relationship ids, as hop k leads from indexes[k] to indexes[k +
  // 1]. A path of no hops is the start node alone.
  StoredPath path = path_from_node(view_of_index(indexes[0]).to_record());
  path.nodes.reserve(indexes.size());
  path.relationships.reserve(rel_ids.size());
  for (size_t k = 0; k < rel_ids.size(); ++k) {
    uint32_t s = relationship_slot(rel_ids[k]);
    if (s == kNone) return std::nullopt;
    path_push(path, view_of_slot(s).to_record(), view_of_index(indexes[k + 1]).to_record());
  }
  return path;
}

// Every out-list entry carries an id here, so with the default filter this is the
// graph algorithms' breadth-first path too: each node keeps the predecessor it
// is first reached from, over the oldest of parallel relationships.
std::optional<StoredPath> NetworKitBackend::shortest_path(uint64_t start, uint64_t end,
                                                          const PathFilter& filter) const {
  uint32_t a = node_index(start), b = node_index(end);
  if (a == kNone || b == kNone) return std::nullopt;
  // The search also runs backwards from the end, where a relationship must be followed against the
  // filter's direction: outgoing from the start is incoming from the end. The types stay the same,
  // so one TypeTest serves both sides.
  const PathFilter back = reversed(filter);
  const TypeTest test = type_test(filter);
  auto out = [&](uint32_t n, auto&& step) { expand(n, filter, test, step); };
  auto in = [&](uint32_t n, auto&& step) { expand(n, back, test, step); };
  // Borrows marks sized for the graph's indexes. When the lease has none to give, the search runs
  // in the form that is not passed any; the branches differ only in that.
  ScratchLease lease(scratch_, static_cast<uint32_t>(graph_.node_bound()));
  auto steps = lease.marks() != nullptr ? search_shortest_path_both_ways_in(*lease.marks(), a, b, out, in)
                                        : search_shortest_path_both_ways(a, b, out, in);
  if (!steps) return std::nullopt;
  return make_path(steps->nodes, steps->rels);
}

std::vector<StoredPath> NetworKitBackend::all_shortest_paths(uint64_t start, uint64_t end,
                                                             const PathFilter& filter) const {
  std::vector<StoredPath> out;
  uint32_t a = node_index(start), b = node_index(end);
  if (a == kNone || b == kNone) return out;
  const TypeTest test = type_test(filter);
  auto expand_out = [&](uint32_t n, auto&& step) { expand(n, filter, test, step); };
  ScratchLease lease(scratch_, static_cast<uint32_t>(graph_.node_bound()));
  // Unlike shortest_path this expands from the start only, so it needs no reversed filter.
  auto all = lease.marks() != nullptr ? search_all_shortest_paths_in(lease.marks()->preds, a, b, expand_out)
                                      : search_all_shortest_paths(a, b, expand_out);
  out.reserve(all.size());
  // A path whose relationship can no longer be found is left out, so the result may be shorter
  // than all.
  for (const auto& steps : all)
    if (auto p = make_path(steps.nodes, steps.rels)) out.push_back(std::move(*p));
  return out;
}

}  // namespace kyv
