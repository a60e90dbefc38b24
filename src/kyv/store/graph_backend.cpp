/*
 * Gives the general forms of the store's list, count and batch operations, built on the
 * single-entity calls and walks that a store supplies. The list functions gather a walk into a
 * vector whose room is reserved from a count. The batch writes look up their ids before the first
 * change, so an unknown id leaves the store untouched, then go entity by entity and record what
 * was replaced. The restore functions run through that record backwards.
 */
#include "kyv/store/graph_backend.h"

#include <algorithm>

namespace kyv {

namespace {

// The list of what `walk(add)` visits, each entry made as T{visited...}, with
// room for `bound` entries made first.
template <typename T, typename Walk>
std::vector<T> collect(uint64_t bound, Walk&& walk) {
  // T is brace-built from whatever the walk passes, so one helper serves walks that hand on one,
  // two or three arguments. The bound only sizes the first allocation; a longer walk would still
  // be collected whole.
  std::vector<T> out;
  out.reserve(bound);
  walk([&](const auto&... visited) {
    out.push_back(T{visited...});
    return true;
  });
  return out;
}

}  // namespace

void GraphBackend::append_adjacent(uint64_t node_id, bool outgoing, std::span<const std::string> types,
                                   bool skip_self_loops, AdjacencyColumns& out) const {
  // The store's type names stay put while it is unchanged: the last one met and
  // whether it is wanted.
  const std::string* last = nullptr;
  // With last still null, the first entry met runs the type search, so this starting value is not
  // used for a decision.
  bool wanted = false;
  auto take = [&](uint64_t far, const RelationshipView& rel) {
    const std::string* type = &rel.rel_type();
    // Compares addresses, not text, so a run of entries sharing one type name costs a single
    // search of types. Equal names at two addresses would only repeat the search, with the same
    // answer.
    if (type != last) {
      last = type;
      wanted = types.empty() || std::find(types.begin(), types.end(), *type) != types.end();
    }
    if (wanted && !(skip_self_loops && far == node_id)) out.push_back(far, rel.id(), rel.properties());
    return true;
  };
  if (outgoing) {
    for_each_outgoing(node_id, take);
  } else {
    for_each_incoming(node_id, take);
  }
}

// The degree bounds each adjacency list, so one allocation serves.

std::vector<AdjacentRelationship> GraphBackend::outgoing_relationships(uint64_t node_id) const {
  return collect<AdjacentRelationship>(degree(node_id), [&](auto add) { for_each_outgoing(node_id, add); });
}

std::vector<AdjacentRelationship> GraphBackend::incoming_relationships(uint64_t node_id) const {
  return collect<AdjacentRelationship>(degree(node_id), [&](auto add) { for_each_incoming(node_id, add); });
}

std::vector<NodeRelationship> GraphBackend::node_relationships(uint64_t node_id) const {
  // The degree is the exact length here, as both lists are taken and a self-loop is entered twice.
  return collect<NodeRelationship>(degree(node_id), [&](auto add) {
    // The start node goes first in both walks: an outgoing entry gives (node_id, other), an
    // incoming one (other, node_id).
    for_each_outgoing(node_id, [&](uint64_t other, const RelationshipView& r) { return add(node_id, other, r); });
    for_each_incoming(node_id, [&](uint64_t other, const RelationshipView& r) { return add(other, node_id, r); });
  });
}

std::vector<NodeView> GraphBackend::nodes_by_label(std::string_view label) const {
  return collect<NodeView>(count_nodes_with_label(label), [&](auto add) { for_each_node_with_label(label, add); });
}

std::vector<NodeView> GraphBackend::all_nodes() const {
  return collect<NodeView>(node_count(), [&](auto add) { for_each_node(add); });
}

std::vector<RelationshipView> GraphBackend::all_relationships() const {
  return collect<RelationshipView>(edge_count(), [&](auto add) { for_each_relationship(add); });
}

bool GraphBackend::for_each_relationship_with_ends(RelationshipEndsVisitor visit) const {
  return for_each_relationship([&](const RelationshipView& r) {
    // A relationship whose endpoints are not found is passed over and the walk goes on; only a
    // false from visit stops it.
    const auto ends = relationship_endpoints(r.id());
    return !ends || visit(ends->start_node_id, ends->end_node_id, r);
  });
}

void GraphBackend::relationship_counts(std::span<const uint64_t> node_ids, PathDirection direction,
                                       std::span<const std::string> types, uint64_t* counts) const {
  auto wanted = [&](const RelationshipView& r) {
    return types.empty() || std::find(types.begin(), types.end(), r.rel_type()) != types.end();
  };
  for (size_t i = 0; i < node_ids.size(); ++i) {
    const uint64_t node = node_ids[i];
    // Counted locally and stored once per node, so the caller need not clear counts beforehand.
    uint64_t n = 0;
    if (direction != PathDirection::Incoming) {
      for_each_outgoing(node, [&](uint64_t, const RelationshipView& r) {
        n += wanted(r);
        return true;
      });
    }
    if (direction != PathDirection::Outgoing) {
      // A self-loop is in both lists; the undirected hop meets it once.
      const bool both = direction == PathDirection::Both;
      for_each_incoming(node, [&](uint64_t far, const RelationshipView& r) {
        // For a node with one self-loop, one other outgoing and one other incoming relationship,
        // Outgoing gives 2 and Incoming gives 2. Both gives 2 from the first walk and 1 from this
        // one, 3 in all.
        n += wanted(r) && !(both && far == node);
        return true;
      });
    }
    counts[i] = n;
  }
}

namespace {

// The value and place under `key` that a set of it replaces (none when absent).
ReplacedProperty what_a_set_replaces(const PropertiesRef& properties, PropertyKey key) {
  ReplacedProperty out;
  if (const size_t at = properties.index_of(key); at != PropertiesRef::npos) {
    const PropertyValueHandle value = properties.value_at(at);
    // The old value is put into the result while the store still holds it, because the handle
    // comes from a view that the coming set may invalidate.
    out.before.emplace(*value);
    out.position = at;
  }
  return out;
}

// NodeNotFound of the first of `ids` the store lacks.
ExecStatus every_node_found(const GraphBackend& store, std::span<const uint64_t> ids) {
  for (uint64_t id : ids)
    if (!store.get_node(id)) return fail(ExecutionError::node_not_found(id));
  return Unit{};
}

// RelationshipNotFound of the first of `ids` the store lacks.
ExecStatus every_relationship_found(const GraphBackend& store, std::span<const uint64_t> ids) {
  // The endpoints serve purely as a test that the relationship exists; their contents are not
  // used.
  for (uint64_t id : ids)
    if (!store.relationship_endpoints(id)) return fail(ExecutionError::relationship_not_found(id));
  return Unit{};
}

// A column written one entity at a time through `exchange(i)` (which swaps row
// i's value in and gives the old one back), the old values kept in `replaced`.
template <typename Exchange>
ExecStatus write_column_one_by_one(size_t rows, ReplacedColumn& replaced, Exchange exchange) {
  replaced.reset(rows, ReplacedColumn::Kind::General);
  for (size_t i = 0; i < rows; ++i) {
    auto done = exchange(i);
    // Returns with replaced.rows still at the number of rows finished, so a restore takes back
    // exactly those.
    if (!done.ok()) return done.take_error();
    // A row whose entity lacked the key is left unmarked, which later tells the restore to remove
    // the key instead of putting a value back.
    if (done->before) {
      replaced.mark_held(i);
      replaced.values[i] = std::move(*done->before);
    }
    // Advanced only after the row's old value is kept, so the rows counted are fully recorded.
    replaced.rows = i + 1;
  }
  return Unit{};
}

// A column's old values put back newest row first: `put(i)` where row i held
// the key, `remove(i)` where it did not.
template <typename Put, typename Remove>
void restore_column_one_by_one(size_t rows, const ReplacedColumn& replaced, Put put, Remove remove) {
  // Going backwards matters when an id occurs twice. If a node holding 1 is written 2 and then 3,
  // the rows keep 1 and 2; undoing the second row gives 2 and the first gives 1. Forwards, the
  // node would end at 2. The smaller of the two counts leaves out rows that were not written.
  for (size_t i = std::min(replaced.rows, rows); i-- > 0;) {
    if (replaced.holds(i)) {
      put(i);  // the key is there: it keeps its place
    } else {
      remove(i);
    }
  }
}

}  // namespace

ExecResult<ReplacedProperty> GraphBackend::exchange_node_property(uint64_t id, PropertyKey key, PropertyValue value) {
  auto node = get_node(id);
  if (!node) return fail(ExecutionError::node_not_found(id));
  // Must come before the set: afterwards the view may be stale and the old value gone.
  ReplacedProperty out = what_a_set_replaces(node->properties(), key);
  KYV_TRY_STATUS(set_node_property(id, property_key_name(key), std::move(value)));
  return out;
}

ExecResult<ReplacedProperty> GraphBackend::exchange_relationship_property(uint64_t id, PropertyKey key,
                                                                        PropertyValue value) {
  auto relationship = get_relationship(id);
  if (!relationship) return fail(ExecutionError::relationship_not_found(id));
  // As for nodes, the old value and its position are read before the set changes them.
  ReplacedProperty out = what_a_set_replaces(relationship->properties(), key);
  KYV_TRY_STATUS(set_relationship_property(id, property_key_name(key), std::move(value)));
  return out;
}

bool GraphBackend::for_each_node_block_with_label(std::string_view label, NodeBlockVisitor visit) const {
  // Held on the heap because a block carries 256 ids and as many property handles, a lot for a
  // stack frame.
  auto block = std::make_unique<NodeBlock>();
  // The final hand_on passes on the partly filled block: 600 nodes arrive as 256, 256 and 88. When
  // visit stops the walk, the && skips it, so visit is not called again. With exactly 512 nodes
  // the last block is empty and visit is not called for it.
  return for_each_node_with_label(label,
                                  [&](const NodeView& view) { return block->add(view.id(), view.properties(), visit); }) &&
         block->hand_on(visit);
}

ExecStatus GraphBackend::exchange_node_properties(std::span<const uint64_t> ids, PropertyKey key,
                                                  std::span<PropertyValue> values, ReplacedProperty* replaced) {
  KYV_TRY_STATUS(every_node_found(*this, ids));
  for (size_t i = 0; i < ids.size(); ++i) {
    // The ids were checked above, but a set may still fail for another reason; the rows before it
    // then stay changed, with their entries in replaced filled if it was given.
    auto done = exchange_node_property(ids[i], key, std::move(values[i]));
    if (!done.ok()) return done.take_error();
    if (replaced != nullptr) replaced[i] = std::move(*done);
  }
  return Unit{};
}

ExecStatus GraphBackend::write_node_column(std::span<const uint64_t> ids, PropertyKey key,
                                           std::span<PropertyValue> values, ReplacedColumn& replaced) {
  KYV_TRY_STATUS(every_node_found(*this, ids));
  return write_column_one_by_one(ids.size(), replaced,
                                 [&](size_t i) { return exchange_node_property(ids[i], key, std::move(values[i])); });
}

ExecStatus GraphBackend::write_node_values(std::span<const uint64_t> ids, PropertyKey key,
                                           const WrittenColumn& values, ReplacedColumn& replaced) {
  // The rows are turned into plain values first, then go through the virtual write_node_column, so
  // a store that overrides that function alone also serves this call.
  std::vector<PropertyValue> made;
  made.reserve(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) made.push_back(values.take(i));
  return write_node_column(ids, key, made, replaced);
}

void GraphBackend::restore_node_column(std::span<const uint64_t> ids, PropertyKey key,
                                       const ReplacedColumn& replaced) {
  // Results are dropped on purpose: a row that reports an error does not keep the older rows from
  // being restored. Held values go back through an exchange, the others by removing the key.
  restore_column_one_by_one(
      ids.size(), replaced, [&](size_t i) { (void)exchange_node_property(ids[i], key, replaced.value(i)); },
      [&](size_t i) { (void)remove_node_property(ids[i], property_key_name(key)); });
}

ExecStatus GraphBackend::write_relationship_column(std::span<const uint64_t> ids, PropertyKey key,
                                                   std::span<PropertyValue> values, ReplacedColumn& replaced) {
  KYV_TRY_STATUS(every_relationship_found(*this, ids));
  // Row i reads its own id and moves out its own value, so values holds moved-from entries once
  // the write is done.
  return write_column_one_by_one(ids.size(), replaced,
                                 [&](size_t i) { return exchange_relationship_property(ids[i], key, std::move(values[i])); });
}

void GraphBackend::restore_relationship_column(std::span<const uint64_t> ids, PropertyKey key,
                                               const ReplacedColumn& replaced) {
  // Works as the node version does, newest row first and past rows that report errors.
  restore_column_one_by_one(
      ids.size(), replaced, [&](size_t i) { (void)exchange_relationship_property(ids[i], key, replaced.value(i)); },
      [&](size_t i) { (void)remove_relationship_property(ids[i], property_key_name(key)); });
}

ExecStatus GraphBackend::add_label_to_nodes(std::span<const uint64_t> ids, const std::string& label,
                                            std::vector<uint64_t>& added) {
  KYV_TRY_STATUS(every_node_found(*this, ids));
  // Room is made before the first change, so that push_back cannot run out of memory after a label
  // was added and leave that node out of the list. Entries already in added are kept.
  added.reserve(added.size() + ids.size());
  for (uint64_t id : ids) {
    // Asked before add_label, which would make the answer true. An id given twice is therefore
    // listed once, as the second time the node already has the label.
    const bool had = get_node(id)->labels().contains(label);
    KYV_TRY_STATUS(add_label(id, label));
    if (!had) added.push_back(id);
  }
  return Unit{};
}

ExecStatus GraphBackend::remove_label_from_nodes(std::span<const uint64_t> ids, const std::string& label,
                                                 std::vector<LabelPlace>& removed) {
  KYV_TRY_STATUS(every_node_found(*this, ids));
  removed.reserve(removed.size() + ids.size());
  for (uint64_t id : ids) {
    // The position has to be found before the label goes. For labels A, B, C and a removal of B,
    // the loop stops at 1. If the label is absent, it ends at the number of labels, and that value
    // is not used since remove_label then reports false.
    size_t position = 0;
    for (const std::string& l : get_node(id)->labels()) {
      if (l == label) break;
      ++position;
    }
    auto gone = remove_label(id, label);
    if (!gone.ok()) return gone.take_error();
    if (*gone) removed.push_back(LabelPlace{id, position});
  }
  return Unit{};
}

void GraphBackend::for_each_node_with_label_property_of_each(std::string_view label, std::string_view key,
                                                             std::span<const PropertyValue> values,
                                                             FunctionRef<bool(size_t, const NodeView&)> visit,
                                                             LookupWalk* walks) const {
  // A false from visit ends the walk of values[i] alone; the loop carries on with the next value
  // and fills its place in walks.
  for (size_t i = 0; i < values.size(); ++i)
    walks[i] = for_each_node_with_label_property(label, key, values[i],
                                                 [&](const NodeView& node) { return visit(i, node); });
}

void GraphBackend::create_nodes(const LabelSet& labels, size_t count, PropertyRows::Reader& rows,
                                FunctionRef<void(uint64_t, size_t)> made) {
  // One row is taken per node, in order. Each node is reported as a run of length 1 as soon as it
  // exists, so if a later creation throws, the caller has already heard of the earlier ones.
  for (size_t i = 0; i < count; ++i) {
    const PropertyRows::Row row = rows.next();
    PropertyMap properties;
    properties.assign_unique(row.keys, row.values, row.count);
    made(create_node_with_label_set(labels, std::move(properties)), 1);
  }
}

}  // namespace kyv
