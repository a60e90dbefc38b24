/*
 * Keeps a property graph by slot: node_index_ and relationship_index_ turn public ids into slots,
 * and graph_, the property columns, the label sets and lookups_ are then addressed by slot. A
 * change has to keep these structures in step, so creation puts a node's properties in before the
 * node itself, and removal takes copies of what it hands back before a slot is freed. Changes to
 * relationships, their properties or the slot layout first call walk_order_.forget(), because
 * views made under a numbering carry places that hold for unchanged lists. Batch changes turn the
 * whole list of ids into slots before the first change, so an unknown id fails with nothing
 * altered. Readers that search by property value consult lookups_ under lookups_mutex_ and call
 * the visitor once the lock is released.
 */
#include "kyv/store/stable_index_store.h"


#include <sched.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <new>
#include <thread>
#include <type_traits>

#include "kyv/store/label_blocks.h"
#include "kyv/store/record_changes.h"
#include "kyv/store/record_values.h"
#include "kyv/store/wanted_types.h"
#include "kyv/value/work_interrupt.h"

namespace kyv {

// ---------------------------------------------------------------- lookups

uint32_t StableIndexStore::node_slot(uint64_t id) const { return node_index_.find(id); }

// Gives kNone for an id without a slot, which callers test before they index graph_ or the
// columns. Node and relationship ids are separate number spaces, so node 5 and relationship 5 have
// nothing to do with each other.
uint32_t StableIndexStore::relationship_slot(uint64_t id) const {
  return relationship_index_.find(id);
}

// Both arguments are totals wanted in the store, not numbers to be added: asking for no more than
// is already live adds nothing for the ids.
void StableIndexStore::reserve(size_t nodes, size_t relationships) {
  walk_order_.forget();
  graph_.reserve(nodes, relationships);
  // The ids of the records still to come follow the ids handed out so far.
  auto more = [](size_t wanted, uint64_t live) { return wanted > live ? wanted - live : 0; };
  // The index is sized by ids handed out, not by live nodes. With next_node_id_ at 101, 60 nodes
  // live and 100 wanted, it is reserved for 100 + 40 = 140 ids, since the 40 nodes to come take
  // ids 101 to 140 whatever was deleted before.
  node_index_.reserve(next_node_id_ - 1 + more(nodes, node_count()));
  relationship_index_.reserve(next_relationship_id_ - 1 + more(relationships, edge_count()));
}

// Counts how many entries each node's two lists will gain, then reserves them in one go. A
// self-loop adds one to both counts of its node.
void StableIndexStore::reserve_relationships(const std::vector<RelationshipEndpoints>& ends) {
  std::vector<std::pair<uint32_t, uint32_t>> more(graph_.node_bound());  // (outgoing, incoming) by slot
  for (const auto& e : ends) {
    uint32_t a = node_slot(e.start_node_id), b = node_slot(e.end_node_id);
    // An end that is not in the store has no list to grow. The relationship still counts in
    // ends.size(), so the room for edges is an upper bound.
    if (a == kNone || b == kNone) continue;
    ++more[a].first;
    ++more[b].second;
  }
  reserve_relationships_at(ends.size(), more);
}

// Here count is the number to be added, so it is put on top of the live relationships to give
// reserve() the total it expects.
void StableIndexStore::reserve_relationships_at(size_t count, const std::vector<std::pair<uint32_t, uint32_t>>& more) {
  reserve(static_cast<size_t>(node_count()), static_cast<size_t>(edge_count()) + count);
  // `more` may be shorter than the node slots, or longer, depending on when the caller sized it,
  // so the shorter of the two bounds the loop. Nodes past the end of `more` get no extra room in
  // their lists.
  const uint32_t bound = std::min<uint32_t>(graph_.node_bound(), static_cast<uint32_t>(more.size()));
  for (uint32_t n = 0; n < bound; ++n)
    if (graph_.node_live(n)) graph_.reserve_lists(n, more[n].first, more[n].second);
}

// Kept out of line, with the prefetching steps forced inline: a compiler may
// judge a function that only prefetches to have no effect and drop its calls.
void StableIndexStore::prefetch_relationship(uint64_t from, uint64_t to, bool lists) const {
  // The two forms asked for here both come after the Ids step: they look the ids up, which reads
  // the index entries that step fetches.
  prefetch_relationship_step(from, to, lists ? PrefetchStep::Lists : PrefetchStep::Nodes);
}

// Meant to be called in stages for one relationship: Ids fetches the index entries, Nodes and
// Lists then go through them to the slots. Skipping the first stage gives the same result, but the
// lookup itself may then wait for memory.
void StableIndexStore::prefetch_relationship_step(uint64_t from, uint64_t to, PrefetchStep step) const {
  if (step == PrefetchStep::Ids) {
    node_index_.prefetch(from);
    node_index_.prefetch(to);
    return;
  }
  prefetch_relationship_at(node_slot(from), node_slot(to), step);
}

// For callers that already know the slots. The Ids step has nothing left to fetch then, and kNone
// must not reach graph_ as an index.
void StableIndexStore::prefetch_relationship_at(uint32_t a, uint32_t b, PrefetchStep step) const {
  if (a == kNone || b == kNone || step == PrefetchStep::Ids) return;
  if (step == PrefetchStep::Lists) {
    graph_.prefetch_list_ends(a, b);
  } else {
    graph_.prefetch_nodes(a, b);
  }
}

// ---------------------------------------------------------------- creating

void StableIndexStore::place_node(GraphNode node) {
  // The labels are moved out now and the properties later, when the callback runs. The callback
  // refers to `node` itself, which lives until this call returns, so the late move is from a
  // living object.
  place_node_with(node.id, std::move(node.labels),
                  [&](uint32_t n) { node_properties_.assign(n, std::move(node.properties)); });
}

// assign_properties is called with the slot the node is going to take and has to fill the node's
// property columns there. If a later step of the try block throws, the properties are taken out
// again and the exception goes on to the caller.
template <typename AssignProperties>
void StableIndexStore::place_node_with(uint64_t id, LabelSet labels, AssignProperties&& assign_properties) {
  // The slot a new node takes is known before it is taken: its properties go in
  // first, so that a failure leaves no node without them.
  walk_order_.forget();
  // add_node must take exactly this slot, so nothing between here and that call may add or remove
  // a node: the properties and the index entry are both filed under n.
  const uint32_t n = graph_.next_node_slot();
  assign_properties(n);
  try {
    graph_.add_node(StoredNode{id, std::move(labels)});
    node_index_.insert(id, n);
  } catch (...) {
    // Tells the two failures apart: if add_node threw, slot n is not live and there is nothing to
    // remove; if the index insert threw, the node is in the graph without an id entry and has to
    // come out.
    if (graph_.node_live(n)) graph_.remove_node(n);
    (void)node_properties_.take(n);
    throw;
  }
  // The labels are read back from the stored record because the parameter was moved into it.
  const LabelSet& stored = graph_.node(n).weight.labels;
  for (size_t i = 0; i < stored.size(); ++i) label_members(stored.number_at(i)).insert(n);
  // Comes last because node_view(n) shows lookups_ the node's labels and properties, which must
  // both be in place by now.
  lookups_.node_added(n, node_view(n));
}

// The row's keys and values are handed to the column store as they are, without building a
// PropertyMap for the node.
uint64_t StableIndexStore::create_node_at(LabelSet labels, const PropertyRows::Row& properties) {
  // The counter moves on before anything can fail, so a node that could not be placed leaves a gap
  // in the ids and its id is not given out again.
  const uint64_t id = next_node_id_++;
  place_node_with(id, std::move(labels), [&](uint32_t n) {
    node_properties_.assign(n, properties.keys, properties.values, properties.count);
  });
  return id;
}

// Creates count nodes, a run of like rows at a time where the slots allow it. after_run gets the
// first id of what was just made, how many nodes, and whether it was a lone node put into a freed
// slot; the ids of a run follow one another.
template <typename AfterRun>
void StableIndexStore::create_nodes_with(size_t count, FunctionRef<LabelSet(size_t)> labels,
                                         PropertyRows::Reader& rows, AfterRun&& after_run) {
  walk_order_.forget();
  for (size_t i = 0; i < count;) {
    const uint32_t first = graph_.next_node_slot();
    // next_node_slot() differs from the bound when a freed slot is waiting. Freed slots may lie
    // anywhere, and a run needs consecutive slots, so these are used up one node at a time before
    // runs begin.
    if (first != graph_.node_bound()) {
      // A freed slot is taken first: one node.
      const uint64_t id = create_node_at(labels(i), rows.next());
      ++i;
      after_run(id, 1, true);
      continue;
    }
    const uint64_t first_id = next_node_id_;
    // A run ends after kChunk rows at the latest, and earlier if the reader's next row is not like
    // the ones before. The loop therefore goes on by run.rows, not by what was asked for.
    const PropertyRows::Run run = rows.next_run(std::min<size_t>(count - i, PropertyColumns::kChunk));
    const uint32_t n = static_cast<uint32_t>(run.rows);
    if (!node_properties_.assign_run(first, n, run.keys, run.values, run.count)) {
      // The columns could not take the run as a whole, so its rows go in singly. The values lie
      // row after row: with run.count 3, row 2 starts at values + 6. No freed slot is waiting
      // here, so the nodes still get consecutive slots and ids.
      for (uint32_t r = 0; r < n; ++r)
        create_node_at(labels(i + r), PropertyRows::Row{run.keys, run.values + r * run.count, run.count});
    } else {
      // The properties are in; the nodes follow, each into the slot after the last.
      uint32_t made = 0;
      try {
        for (; made < n; ++made) {
          const uint64_t id = next_node_id_++;
          graph_.add_node(StoredNode{id, labels(i + made)});
          node_index_.insert(id, first + made);
        }
      } catch (...) {
        if (graph_.node_live(first + made)) graph_.remove_node(first + made);
        node_properties_.clear_run(first + made, n - made);
        if (made > 0) after_run(first_id, made, false);
        throw;
      }
      for (uint32_t r = 0; r < n; ++r) {
        const LabelSet& stored = graph_.node(first + r).weight.labels;
        for (size_t k = 0; k < stored.size(); ++k) label_members(stored.number_at(k)).insert(first + r);
        // Called once the node's labels are filed and its properties are in, as in
        // place_node_with, because lookups_ reads both through the view.
        lookups_.node_added(first + r, node_view(first + r));
      }
    }
    i += n;
    // By now the nodes of the run are complete in the graph, the index, the label sets and
    // lookups_, so a callback that throws leaves no half-made node behind.
    after_run(first_id, n, false);
  }
}

// Returns the id of the first node; the others follow it without gaps. With count 0 nothing is
// made and the id returned is the one the next node will get. When an interrupt stops the work,
// the nodes made so far stay in the store, as nothing is taken back here.
uint64_t StableIndexStore::create_nodes_at(size_t count, FunctionRef<LabelSet(size_t)> labels,
                                          PropertyRows::Reader& rows) {
  const uint64_t first_id = next_node_id_;
  create_nodes_with(count, labels, rows, [](uint64_t, size_t n, bool single) {
    // The interrupt is asked for after a lone node or after a whole run. A run reports its n rows
    // as that many steps of work, so long runs weigh as much as the same nodes made one by one.
    if (single) {
      poll_interrupt();
    } else if (interrupt_requested(static_cast<uint32_t>(n))) {
      throw WorkInterrupted{};
    }
  });
  return first_id;
}

// Gives all the nodes the same labels. It does not ask for interrupts itself: `made`, called after
// each run with the first id and the number of nodes, is the place where a caller can count work
// or stop by throwing.
void StableIndexStore::create_nodes(const LabelSet& labels, size_t count, PropertyRows::Reader& rows,
                                    FunctionRef<void(uint64_t, size_t)> made) {
  create_nodes_with(count, [&](size_t) { return labels; }, rows,
                    [&](uint64_t first_id, size_t n, bool) { made(first_id, n); });
}

// The sets belong to label_index_, which files them by name; label_sets_ keeps pointers to them by
// label number, so that the name is looked up once per label. Growing the vector moves only the
// pointers. The code relies on a set keeping its address while other labels are added.
SlotSet& StableIndexStore::label_members(uint32_t number) {
  // A number past the end grows the vector with null entries: number 7 with three entries gives
  // eight, of which 3 to 7 are null until their label is used.
  if (number >= label_sets_.size()) label_sets_.resize(number + 1, nullptr);
  SlotSet*& set = label_sets_[number];
  if (set == nullptr) set = &label_index_.entry(InternedNames::labels().name(number));
  return *set;
}

uint64_t StableIndexStore::create_node(std::vector<std::string> labels, PropertyMap properties) {
  // The qualified name fixes the call to this class's own function, whatever a derived class may
  // define.
  return StableIndexStore::create_node_with_label_set(LabelSet(std::move(labels)), std::move(properties));
}

uint64_t StableIndexStore::create_node_with_label_set(LabelSet labels, PropertyMap properties) {
  uint64_t id = next_node_id_++;
  place_node(GraphNode{id, std::move(labels), std::move(properties)});
  return id;
}

// The ends are checked before the type name is interned, so a call with an unknown node fails
// without adding a type to types_.
ExecResult<uint64_t> StableIndexStore::create_relationship(uint64_t from, uint64_t to, std::string rel_type,
                                                           PropertyMap properties) {
  auto ends = endpoint_places(from, to, [this](uint64_t id) { return node_slot(id); });
  if (!ends.ok()) return ends.take_error();
  const auto [a, b] = *ends;
  return create_relationship_at(a, b, type_number(rel_type), std::move(properties));
}

// Both slots must be those of live nodes and type a number from type_number(); nothing here checks
// them.
uint64_t StableIndexStore::create_relationship_at(uint32_t a, uint32_t b, uint32_t type, PropertyMap properties) {
  walk_order_.forget();
  uint64_t id = next_relationship_id_++;
  const uint32_t e = graph_.add_edge(a, b, id, StoredRelationship{}, type);
  // The edge is not in relationship_index_ yet, so undoing it means taking it out of the graph and
  // giving back its id. That id is still the last one handed out, which is why stepping the
  // counter back is enough.
  try {
    relationship_properties_.assign(e, std::move(properties));
  } catch (...) {
    graph_.remove_edge(e);
    --next_relationship_id_;
    throw;
  }
  relationship_index_.insert(id, e);
  return id;
}

// Asks the callback for the properties of one relationship after another, in the order of items.
// If it returns false, all the relationships of this call are taken back and the result is
// nullopt.
std::optional<uint64_t> StableIndexStore::create_relationships_at(std::span<const NewRelationship> items,
                                                                  FunctionRef<bool(size_t, PropertyMap&)> properties) {
  // One map serves for all the rows, so a row costs no new map.
  PropertyMap map;
  return create_relationships_with(
      items,
      [&](const std::vector<uint32_t>& slots) {
        for (size_t i = 0; i < slots.size(); ++i) {
          const bool ok = properties(i, map);
          if (ok) relationship_properties_.assign(slots[i], std::move(map));
          // After the move the map is valid but its content is unspecified, so it is cleared
          // before the callback fills it for the next row.
          map.clear();
          if (!ok) return false;
        }
        return true;
      },
      [](uint64_t) { return true; });
}

namespace {

// Rows written together: a column chunk's worth.
constexpr size_t kSisRunRows = PropertyColumns::kChunk;

// Gives slots[i] the i-th row read from `rows` (values moved out), for i <
// count: runs of rows alike in consecutive slots a column at a time, the
// others one by one. A step of work is counted for each row, the interrupt
// asked for (WorkInterrupted) once per run.
void sis_write_rows(PropertyColumns& columns, const uint32_t* slots, size_t count, PropertyRows::Reader& rows) {
  // Slots 7, 8, 9, 3 give a stretch of three and then one of one. Slots are seldom consecutive
  // where freed ones were reused, and the loop then falls back to short stretches without a case
  // of its own.
  for (size_t i = 0; i < count;) {
    size_t consecutive = 1;
    const size_t most = std::min(count - i, kSisRunRows);
    while (consecutive < most && slots[i + consecutive] == slots[i] + consecutive) ++consecutive;
    // The reader may return fewer rows than the stretch is long, since a run also ends where the
    // rows stop being alike. The rest of the stretch is measured again in the next turn.
    const PropertyRows::Run run = rows.next_run(consecutive);
    if (!columns.assign_run(slots[i], static_cast<uint32_t>(run.rows), run.keys, run.values, run.count)) {
      for (size_t r = 0; r < run.rows; ++r)
        columns.assign(slots[i + r], run.keys, run.values + r * run.count, run.count);
    }
    i += run.rows;
    // Thrown with some rows written and others not. The caller has to remove the relationships,
    // which create_relationships_with does.
    if (interrupt_requested(static_cast<uint32_t>(run.rows))) throw WorkInterrupted{};
  }
}

// The processors this thread may run on.
uint32_t sis_usable_processors() {
  // The affinity mask counts the processors this thread is allowed to use, which can be fewer than
  // the machine has. If the mask cannot be read, the hardware count stands in for it; that may be
  // 0 when unknown, hence the floor of 1.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<uint32_t>(std::max(CPU_COUNT(&set), 1));
  return std::max(std::thread::hardware_concurrency(), 1u);
}

}  // namespace

// Here the property step ends with success or an exception, so a nullopt result comes from
// `meanwhile` returning false. `meanwhile` gets the first new id and may run while other threads
// still fill the adjacency lists, so it must neither read nor change those lists.
std::optional<uint64_t> StableIndexStore::create_relationships_at(std::span<const NewRelationship> items,
                                                                  PropertyRows& properties,
                                                                  FunctionRef<bool(uint64_t)> meanwhile) {
  PropertyRows::Reader rows(properties);
  return create_relationships_with(
      items,
      [&](const std::vector<uint32_t>& slots) {
        sis_write_rows(relationship_properties_, slots.data(), slots.size(), rows);
        return true;
      },
      meanwhile);
}

// Adds the edges without linking them, links them by parts on several threads while this one
// writes the properties, and waits for the threads before it returns or throws. The result is the
// first id, or nullopt when a callback refused and everything was taken back. The slots in items
// index `lists` unchecked, so they must be those of live nodes.
template <typename WriteProperties, typename Meanwhile>
std::optional<uint64_t> StableIndexStore::create_relationships_with(std::span<const NewRelationship> items,
                                                                    WriteProperties&& write_properties,
                                                                    Meanwhile&& meanwhile) {
  walk_order_.forget();
  // The lists are filled by parts (Graph::list_owner), taken in turn by
  // threads beside this one, which writes the properties meanwhile and then
  // takes the parts still waiting; with one processor or few relationships
  // they are filled here, after the properties. A part links the
  // relationships listed for it (by slot), those with a list it owns, reading
  // only those: a part's lists are a fraction of all, which keeps more of
  // them in cache while it fills them. (More parts than this make the listing
  // dearer than the linking saves.)
  constexpr size_t kPerThread = 1 << 14;
  const uint32_t processors = sis_usable_processors();
  const bool threaded = processors >= 2 && items.size() >= kPerThread;
  const uint32_t helpers = threaded ? std::min<uint32_t>(processors - 1, 4) : 0;
  // Eight processors give four helpers and bit_ceil(2 * 5) = 16 parts, two processors give one
  // helper and 4 parts. Having at least two parts for each thread, this one included, evens out
  // parts of unequal size.
  const uint32_t parts = threaded ? std::bit_ceil(2 * (helpers + 1)) : 1;
  // (outgoing, incoming) by slot: how many each node gets. By part: where its
  // outgoing and its incoming slots start in `listed` (counted first).
  std::vector<std::pair<uint32_t, uint32_t>> lists(graph_.node_bound());
  // One entry more than there are parts, so that part p ends where p + 1 starts, the last part
  // included.
  std::vector<size_t> out_at(parts > 1 ? parts + 1 : 0), in_at(parts > 1 ? parts + 1 : 0);
  for (const NewRelationship& r : items) {
    ++lists[r.from_slot].first;
    ++lists[r.to_slot].second;
  }
  if (parts > 1) {
    for (const NewRelationship& r : items) {
      // Counted one place further on, so that the running sum below turns entry p into the start
      // of part p instead of its end.
      ++out_at[Graph::list_owner(r.from_slot, parts) + 1];
      ++in_at[Graph::list_owner(r.to_slot, parts) + 1];
    }
    // The incoming slots come after all the outgoing ones in `listed`. With 5 relationships in 4
    // parts, outgoing counts 2, 0, 2, 1 give the starts 0, 2, 2, 4 and the end 5; incoming counts
    // 1, 1, 3, 0 give 5, 6, 7, 10 and the end 10.
    in_at[0] = items.size();
    for (uint32_t p = 0; p < parts; ++p) {
      out_at[p + 1] += out_at[p];
      in_at[p + 1] += in_at[p];
    }
  }
  // Has to come before the first edge: the linking threads fill the lists side by side and must
  // not have to grow them.
  reserve_relationships_at(items.size(), lists);
  lists = {};
  // Part p's outgoing slots at [out_at[p], out_at[p + 1]), its incoming ones
  // at [in_at[p], in_at[p + 1]), each in the order of the relationships.
  std::vector<uint32_t> listed(parts > 1 ? 2 * items.size() : 0);
  // Write positions that move on as `listed` is filled; out_at and in_at must keep the starts,
  // which the linking threads read later.
  std::vector<size_t> out_next(out_at.begin(), out_at.end()), in_next(in_at.begin(), in_at.end());
  // The slot of each new relationship; its id is first_id plus its place.
  std::vector<uint32_t> slots;
  // With the room taken here, push_back below cannot throw. An edge added to the graph is
  // therefore in `slots` at once, and the catch block finds it there.
  slots.reserve(items.size());
  const uint64_t first_id = next_relationship_id_;
  // Puts together what the graph needs to link the i-th new relationship from its slot and the
  // caller's item, so no second list of ends is stored.
  auto edge_at = [&](size_t i) {
    const NewRelationship& r = items[i];
    return Graph::UnlinkedEdge{slots[i], r.from_slot, r.to_slot, r.type};
  };
  try {
    for (const NewRelationship& r : items) {
      const uint64_t id = next_relationship_id_;
      const uint32_t e = graph_.add_edge_unlinked(r.from_slot, r.to_slot, id, StoredRelationship{}, r.type);
      // The id counts as used once the edge is in the graph. If add_edge_unlinked throws, the
      // counter still names the id that was not used.
      ++next_relationship_id_;
      slots.push_back(e);  // room reserved
      relationship_index_.insert(id, e);
      if (parts > 1) {
        listed[out_next[Graph::list_owner(r.from_slot, parts)]++] = e;
        listed[in_next[Graph::list_owner(r.to_slot, parts)]++] = e;
      }
    }
  } catch (...) {
    // Out of memory taking a slot or an index entry: what was added goes into
    // its lists (which have their room) and out again, newest first.
    graph_.link_edges(slots.size(), edge_at, 0, 1);
    for (auto it = slots.rbegin(); it != slots.rend(); ++it) remove_relationship_slot(*it);
    // The ids from first_id on belonged to the edges just removed, so the counter can go back
    // without two relationships sharing an id.
    next_relationship_id_ = first_id;
    throw;
  }

  // The lists have their room, so linking allocates nothing and cannot fail.
  const std::vector<uint64_t> id_is_slot = parts > 1 ? graph_.node_id_is_slot_bits() : std::vector<uint64_t>();
  // Hands out the part numbers: fetch_add gives each caller a different one, so no part is linked
  // twice. Relaxed order is enough, since what the threads read was written before they were
  // started and their results are read after join().
  std::atomic<uint32_t> next_part{0};
  auto link_parts = [this, &edge_at, &slots, &listed, &out_at, &in_at, &id_is_slot, &next_part, parts] {
    for (uint32_t p; (p = next_part.fetch_add(1, std::memory_order_relaxed)) < parts;) {
      // With one part there are no helpers and `listed` is empty, so the edges are linked straight
      // from edge_at.
      if (parts == 1) {
        graph_.link_edges(slots.size(), edge_at, 0, 1);
      } else {
        // A part's outgoing lists first, then its incoming ones. A list has one owning part and a
        // part is worked on by one thread, so two threads do not write to the same list and no
        // lock is needed.
        graph_.link_edge_slots(listed.data() + out_at[p], out_at[p + 1] - out_at[p], true, id_is_slot.data());
        graph_.link_edge_slots(listed.data() + in_at[p], in_at[p + 1] - in_at[p], false, id_is_slot.data());
      }
    }
  };
  std::vector<std::thread> linkers;
  for (uint32_t t = 0; t < helpers; ++t) {
    try {
      linkers.emplace_back(link_parts);
    } catch (...) {
      break;  // this thread takes the parts no thread could be had for
    }
  }
  // This thread takes the parts still waiting and then joins the helpers. It has to run on each
  // way out after the threads are started: they refer to local variables of this function, and
  // destroying a std::thread that was not joined ends the program.
  auto finish_linking = [&] {
    link_parts();
    for (auto& t : linkers) t.join();
    linkers.clear();
  };
  bool ok = true;
  try {
    // Runs on this thread while the helpers link. The two do not meet, because the helpers work on
    // the adjacency lists and this step on the property columns. `meanwhile` is not called if the
    // properties were refused.
    ok = write_properties(slots);
    if (ok) ok = meanwhile(first_id);
  } catch (...) {
    // The linking is finished even though the edges are about to go, because removing an edge
    // takes it out of its lists and so needs it to be in them.
    finish_linking();
    take_back_relationships(first_id);
    throw;
  }
  finish_linking();
  if (!ok) {
    take_back_relationships(first_id);
    return std::nullopt;
  }
  return first_id;
}

// Removes the relationships with ids from first_id on and sets the counter back to first_id. They
// must be linked into their lists already, and no other relationship may have been created since.
void StableIndexStore::take_back_relationships(uint64_t first_id) {
  // Freed newest first, the slots go back onto the free list in the order they
  // were taken from it.
  while (next_relationship_id_ > first_id) {
    // The counter is stepped back first and then names the relationship to remove: with first_id
    // 102 and the counter at 105, ids 104, 103 and 102 go and 102 is the next id again.
    const uint64_t id = --next_relationship_id_;
    const uint32_t e = relationship_slot(id);
    if (e != kNone) remove_relationship_slot(e);
  }
}

// ---------------------------------------------------------------- reading

std::optional<NodeView> StableIndexStore::get_node(uint64_t id) const {
  // An unknown id is an ordinary answer for the readers, nullopt here, where the changing methods
  // report an error.
  uint32_t n = node_slot(id);
  if (n == kNone) return std::nullopt;
  return node_view(n);
}

std::optional<RelationshipView> StableIndexStore::get_relationship(uint64_t id) const {
  uint32_t e = relationship_slot(id);
  if (e == kNone) return std::nullopt;
  return relationship_view(e);
}

std::optional<RelationshipEndpoints> StableIndexStore::relationship_endpoints(uint64_t id) const {
  uint32_t e = relationship_slot(id);
  if (e == kNone) return std::nullopt;
  // The edge slot names its ends by slot; source_id and target_id turn them into the ids callers
  // know.
  return RelationshipEndpoints{graph_.source_id(e), graph_.target_id(e)};
}

// Calls f with the far node's id and a view of the relationship for the entries of n's outgoing or
// incoming list. The direction is a template argument so that it is settled outside the loop. f
// returns true to go on, and the result tells whether the walk ran to its end.
template <bool Outgoing, typename F>
bool StableIndexStore::walk_list(uint32_t n, F&& f) const {
  // The entry gives the type; the view's properties are addressed in the edge
  // slot without reading it.
  const uint32_t first = walk_order_.first(Outgoing, n);
  if (first != WalkOrder::kNoPlace) {
    // A numbered list: each relationship carries its place (the list's first
    // place plus the entry's rank in the walk, holes counted).
    return graph_.template for_each_entry_with_ids<Outgoing>(
        n, [&](uint64_t far_id, uint64_t edge_id, const SlotList::Entry& entry, uint32_t rank) {
          // With the list's first place at 40, the entry of rank 2 carries place 42, even if rank
          // 1 was a hole.
          return f(far_id, RelationshipView(type_name(entry.tag),
                                            PropertiesRef(relationship_properties_, entry.edge, first + rank), edge_id));
        });
  }
  return graph_.template for_each_entry_with_ids<Outgoing>(
      n, [&](uint64_t far_id, uint64_t edge_id, const SlotList::Entry& entry, uint32_t) {
        return f(far_id, RelationshipView(type_name(entry.tag), properties_at(entry.edge), edge_id));
      });
}

// Appends to `out` one row per relationship of a wanted type, in the order of the list walk. An
// unknown node adds no rows. `at` is the row to be written next, and the new size is set once at
// the end.
void StableIndexStore::append_adjacent(uint64_t node_id, bool outgoing, std::span<const std::string> types,
                                       bool skip_self_loops, AdjacencyColumns& out) const {
  const uint32_t n = node_slot(node_id);
  if (n == kNone) return;
  const SlotList& list = outgoing ? graph_.node(n).out : graph_.node(n).in;
  // size() counts holes and entries that the type test will drop, so this is the most rows the
  // list can add, and the loops below need no check for room.
  out.reserve_more(list.size());
  size_t at = out.size();
  const WantedTypes test(types, types_);
  const uint32_t first = walk_order_.first(outgoing, n);
  // A list of one type without holes whose ids are its slots (most lists of a
  // graph that lost nothing): its type tested once and its entries copied,
  // newest first, with no id read.
  constexpr uint32_t kIdsAreSlots = Graph::kEdgeIdIsSlot | Graph::kFarIdIsSlot;
  // A call that skips self-loops does not come here, because each entry would then have to be
  // compared with the node.
  if (!skip_self_loops && !list.wide() && list.live() == list.size() &&
      (list.narrow_tag() & kIdsAreSlots) == kIdsAreSlots) {
    if (list.size() == 0 || !test.allows(list.narrow_tag() & kTypeMask)) return;
    list.visit([&](auto v) {
      // visit() compiles its callback for both list layouts. The wide one cannot occur after the
      // test above, so its branch is left empty instead of being given a loop.
      if constexpr (std::is_same_v<decltype(v), SlotList::View<false>>) {
        const uint32_t size = v.size();
        if (first != WalkOrder::kNoPlace) {
          for (uint32_t rank = 0; rank < size; ++rank) {
            // The newest entry stands last: in a list of 3, rank 0 reads v[2] and rank 2 reads
            // v[0]. There are no holes here, so the rank is also the distance from the list's
            // first place.
            const SlotList::Entry x = v[size - 1 - rank];
            // Where the flags say that ids are slots, an id is its slot plus one: slot 4 holds id
            // 5.
            out.put(at + rank, uint64_t{x.far} + 1, uint64_t{x.edge} + 1,
                    PropertiesRef(relationship_properties_, x.edge, first + rank));
          }
        } else {
          for (uint32_t rank = 0; rank < size; ++rank) {
            const SlotList::Entry x = v[size - 1 - rank];
            out.put(at + rank, uint64_t{x.far} + 1, uint64_t{x.edge} + 1, properties_at(x.edge));
          }
        }
      }
    });
    out.set_size(at + list.size());
    return;
  }
  // As walk_list hands the entries on, written in a loop of their own.
  auto put = [&](uint64_t far_id, uint64_t edge_id, const SlotList::Entry& entry, uint32_t rank) {
    // Returning true means going on to the next entry, not that a row was written. `at` moves for
    // rows that are kept, whereas rank also counts the entries passed over, so the two must not be
    // mixed up.
    if (!test.allows(entry.tag & kTypeMask) || (skip_self_loops && far_id == node_id)) return true;
    out.put(at++, far_id, edge_id,
            first != WalkOrder::kNoPlace ? PropertiesRef(relationship_properties_, entry.edge, first + rank)
                                         : properties_at(entry.edge));
    return true;
  };
  // The direction is a template argument of the walk, so the run-time flag has to pick one of two
  // calls.
  if (outgoing) {
    graph_.template for_each_entry_with_ids<true>(n, put);
  } else {
    graph_.template for_each_entry_with_ids<false>(n, put);
  }
  out.set_size(at);
}

// Gives the lists of the wanted direction their places; Both numbers the two kinds separately. The
// numbering lasts until a change calls walk_order_.forget(). Until it is made again, readers get
// kNoPlace and address the properties by slot alone.
void StableIndexStore::number_walks(PathDirection direction) const {
  const uint32_t bound = graph_.node_bound();
  auto number = [&](bool outgoing) {
    walk_order_.number(outgoing, bound, [&](uint32_t n) -> uint32_t {
      // A freed slot still has to answer, as the numbering goes through the slots up to the bound.
      // It takes up no places.
      if (!graph_.node_live(n)) return 0;
      // Holes are counted because the rank added to a list's first place counts them: a list of 5
      // entries with 2 holes needs 5 places.
      return outgoing ? graph_.node(n).out.size() : graph_.node(n).in.size();
    });
  };
  if (direction != PathDirection::Incoming) number(true);
  if (direction != PathDirection::Outgoing) number(false);
}

// Writes one number per id, so counts must have room for node_ids.size() of them. An unknown id
// gives 0, and an id named twice is counted again.
void StableIndexStore::relationship_counts(std::span<const uint64_t> node_ids, PathDirection direction,
                                           std::span<const std::string> types, uint64_t* counts) const {
  const WantedTypes test(types, types_);
  // The entries of `list` of a wanted type: a narrow list's head tells its one
  // type, a wide list's entries are read (never a relationship slot).
  auto list_count = [&](const SlotList& list) -> uint64_t {
    // Without a type filter, or with an empty list, the live count is the answer and no entry is
    // read.
    if (test.any() || list.live() == 0) return list.live();
    if (!list.wide()) return test.allows(list.narrow_tag() & kTypeMask) ? list.live() : 0;
    uint64_t n = 0;
    list.for_each_entry_newest_first([&](const SlotList::Entry& entry) {
      n += test.allows(entry.tag & kTypeMask);
      return true;
    });
    return n;
  };
  for (size_t i = 0; i < node_ids.size(); ++i) {
    const uint32_t n = node_slot(node_ids[i]);
    if (n == kNone) {
      counts[i] = 0;
      continue;
    }
    const auto& slot = graph_.node(n);
    uint64_t count = 0;
    // An outgoing count adds the first list, an incoming count the second, and Both adds the two.
    if (direction != PathDirection::Incoming) count += list_count(slot.out);
    if (direction != PathDirection::Outgoing) count += list_count(slot.in);
    if (direction == PathDirection::Both && slot.out.live() != 0 && slot.in.live() != 0) {
      // Each self-loop sits in both lists and is met once: look for them in the
      // shorter list.
      const SlotList& shorter = slot.out.size() <= slot.in.size() ? slot.out : slot.in;
      shorter.for_each_entry_newest_first([&](const SlotList::Entry& entry) {
        // For a node with one relationship to another node and one self-loop, the lists hold 2 and
        // 1 entries, and 2 + 1 - 1 = 2 relationships. The type is tested here too, since a loop of
        // an unwanted type was not counted and must not be subtracted. Entries name the far node
        // by slot, so the comparison is with n and not with the id.
        count -= entry.far == n && test.allows(entry.tag & kTypeMask);
        return true;
      });
    }
    counts[i] = count;
  }
}

bool StableIndexStore::for_each_outgoing(uint64_t node_id, AdjacencyVisitor visit) const {
  uint32_t n = node_slot(node_id);
  // An unknown node counts as a walk that ran to its end, so false means that the visitor stopped
  // it.
  return n == kNone || walk_list<true>(n, visit);
}

bool StableIndexStore::for_each_incoming(uint64_t node_id, AdjacencyVisitor visit) const {
  uint32_t n = node_slot(node_id);
  return n == kNone || walk_list<false>(n, visit);
}

// Collects a whole list for callers that want a vector. The degree gives the exact number of
// entries, as nothing is filtered out.
template <bool Outgoing>
std::vector<AdjacentRelationship> StableIndexStore::adjacent_list(uint64_t node_id) const {
  std::vector<AdjacentRelationship> out;
  uint32_t n = node_slot(node_id);
  if (n == kNone) return out;
  out.reserve(Outgoing ? graph_.out_degree(n) : graph_.in_degree(n));
  walk_list<Outgoing>(n, [&](uint64_t other, const RelationshipView& r) {
    out.push_back(AdjacentRelationship{other, r});
    return true;
  });
  return out;
}

std::vector<AdjacentRelationship> StableIndexStore::outgoing_relationships(uint64_t node_id) const {
  return adjacent_list<true>(node_id);
}

std::vector<AdjacentRelationship> StableIndexStore::incoming_relationships(uint64_t node_id) const {
  return adjacent_list<false>(node_id);
}

// The start node comes first in each entry: this node for its outgoing list, the far node for its
// incoming one. A self-loop sits in both lists and so appears twice.
std::vector<NodeRelationship> StableIndexStore::node_relationships(uint64_t node_id) const {
  std::vector<NodeRelationship> out;
  uint32_t n = node_slot(node_id);
  if (n == kNone) return out;
  out.reserve(static_cast<size_t>(graph_.out_degree(n)) + graph_.in_degree(n));
  walk_list<true>(n, [&](uint64_t other, const RelationshipView& r) {
    out.push_back(NodeRelationship{node_id, other, r});
    return true;
  });
  walk_list<false>(n, [&](uint64_t other, const RelationshipView& r) {
    out.push_back(NodeRelationship{other, node_id, r});
    return true;
  });
  return out;
}

bool StableIndexStore::for_each_node_with_label(std::string_view label, NodeVisitor visit) const {
  return label_index_.for_each_member(label, [&](uint32_t n) { return visit(node_view(n)); });
}

bool StableIndexStore::for_each_node_block_with_label(std::string_view label, NodeBlockVisitor visit) const {
  // The block walk gets the label's set, the id index and the property columns, and this callback
  // for reading a node's id from its record by slot.
  return hand_on_label_blocks(
      label_index_.find(label), node_index_, node_properties_, [&](uint32_t n) { return graph_.node(n).weight.id; },
      visit);
}

uint64_t StableIndexStore::count_nodes_with_label(std::string_view label) const { return label_index_.count(label); }

std::optional<uint64_t> StableIndexStore::node_walk_place(uint64_t id) const {
  // Both walks go through the node slots in ascending order.
  uint32_t n = node_slot(id);
  if (n == kNone) return std::nullopt;
  // The slot itself is the place. Places give the order of the walk but are not a count, since
  // freed slots leave gaps.
  return n;
}

// Visits nodes found through lookups_ in the order of their places. They were found by the hash of
// a value, so a node whose value differs can be among them, and the visitor has to compare the
// value itself. It must be called without lookups_mutex_ held.
LookupWalk StableIndexStore::visit_hits(LookupHits& found, PropertyKey key, NodeVisitor visit) const {
  // A key held by one node, the common case, is read at once: its looked-up
  // value, which the visitor tests after the record, asked for first.
  if (found.size() == 1) {
    const uint32_t n = found.hits()[0].second;
    if (key != kNoPropertyKey)
      if (const PropertyColumns::Column* column = node_properties_.column(key)) column->prefetch(n);
    return visit(node_view(n)) ? LookupWalk::Completed : LookupWalk::Stopped;
  }
  // Hits are pairs of place and slot, and sorting them brings back the order in which a plain walk
  // of the same nodes would meet them.
  found.sort();
  // The hits lie anywhere in the store: their records, and the looked-up key's
  // values the visitor tests first, are asked for before the first is read.
  constexpr size_t kAhead = 4;
  const PropertyColumns::Column* column = key == kNoPropertyKey ? nullptr : node_properties_.column(key);
  const std::span<LookupHits::Hit> hits = found.hits();
  // Asks for the first four hits at most; the later ones are read as they come.
  for (size_t h = 0; h < hits.size() && h < kAhead; ++h) {
    prefetch_for_read(&graph_.node(hits[h].second).weight);
    if (column != nullptr) column->prefetch(hits[h].second);
  }
  for (const auto& [place, n] : hits)
    if (!visit(node_view(n))) return LookupWalk::Stopped;
  return LookupWalk::Completed;
}

// NotIndexable says that this value cannot be found by hash and nothing was visited, so the caller
// has to walk the nodes itself. Completed without a visit means that no node of the label came
// into question.
LookupWalk StableIndexStore::for_each_node_with_label_property(std::string_view label, std::string_view key,
                                                              const PropertyValue& value, NodeVisitor visit) const {
  std::optional<uint64_t> hash = lookup_hash(value);
  if (!hash) return LookupWalk::NotIndexable;
  const auto* set = label_index_.find(label);
  if (set == nullptr || set->empty()) return LookupWalk::Completed;
  LookupHits found;  // (place in the label's set, slot)
  {
    // The lock covers the search but not the visits. A visitor that starts another lookup on this
    // store would otherwise wait for a std::mutex its own thread holds.
    std::lock_guard<std::mutex> lock(lookups_mutex_);
    lookups_.candidates_in(
        *set, label, key, *hash, [&](uint32_t n) { return node_view(n); }, found);
  }
  return visit_hits(found, kNoPropertyKey, visit);
}

LookupWalk StableIndexStore::for_each_node_with_property(std::string_view key, const PropertyValue& value,
                                                        NodeVisitor visit) const {
  std::optional<uint64_t> hash = lookup_hash(value);
  if (!hash) return LookupWalk::NotIndexable;
  LookupHits found;  // (slot, slot): the walk goes by ascending slot
  {
    std::lock_guard<std::mutex> lock(lookups_mutex_);
    // Handed over as a function, so walking all the nodes is left to lookups_ and happens only if
    // it calls this.
    auto each_node = [&](auto&& put) {
      for (uint32_t n = 0; n < graph_.node_bound(); ++n)
        if (graph_.node(n).live()) put(n, node_view(n));
    };
    lookups_.every_node_candidates(key, *hash, each_node, [&](uint32_t n) { found.emplace_back(n, n); });
  }
  return visit_hits(found, kNoPropertyKey, visit);
}

// As the form by names, but with label and key already numbered, which spares interning them for
// each lookup.
LookupWalk StableIndexStore::for_each_node_with_label_property_numbered(uint32_t label_number,
                                                                       PropertyKey key_number,
                                                                       std::string_view label, std::string_view key,
                                                                       const PropertyValue& value,
                                                                       NodeVisitor visit) const {
  std::optional<uint64_t> hash = lookup_hash(value);
  if (!hash) return LookupWalk::NotIndexable;
  // A label's set is filed by number once a node has carried it.
  const SlotSet* set = label_number < label_sets_.size() ? label_sets_[label_number] : nullptr;
  // No set may be filed under the number yet; the name then decides whether label_index_ knows the
  // label.
  if (set == nullptr) set = label_index_.find(label);
  if (set == nullptr || set->empty()) return LookupWalk::Completed;
  LookupHits found;  // (place in the label's set, slot)
  {
    std::lock_guard<std::mutex> lock(lookups_mutex_);
    lookups_.numbered_candidates_in(
        *set, label_number, key_number, *hash, [&](uint32_t n) { return node_view(n); }, found);
  }
  (void)key;
  // The key's number lets visit_hits fetch the looked-up values ahead together with the records.
  return visit_hits(found, key_number, visit);
}

std::optional<bool> StableIndexStore::holds_label_property_integer(uint32_t label_number, PropertyKey key_number,
                                                                  std::string_view label, std::string_view key,
                                                                  int64_t value) const {
  (void)key;
  const SlotSet* set = label_number < label_sets_.size() ? label_sets_[label_number] : nullptr;
  if (set == nullptr) set = label_index_.find(label);
  // A label no node carries settles the question without lookups_. An answer of nullopt can
  // therefore come only from lookups_ itself.
  if (set == nullptr || set->empty()) return false;
  std::lock_guard<std::mutex> lock(lookups_mutex_);
  return lookups_.numbered_holds_integer(*set, label_number, key_number, value,
                                         [&](uint32_t n) { return node_view(n); });
}

// Counts the nodes found by hash without comparing their values, so it can be more than the number
// of true matches. No names are passed in, so a label number without a filed set gives nullopt,
// which means unknown, whereas an empty set gives a definite 0.
std::optional<uint64_t> StableIndexStore::count_label_property_candidates(uint32_t label_number,
                                                                          PropertyKey key_number,
                                                                          const PropertyValue& value) const {
  std::optional<uint64_t> hash = lookup_hash(value);
  if (!hash) return std::nullopt;
  const SlotSet* set = label_number < label_sets_.size() ? label_sets_[label_number] : nullptr;
  if (set == nullptr) return std::nullopt;
  if (set->empty()) return 0;
  std::lock_guard<std::mutex> lock(lookups_mutex_);
  return lookups_.numbered_candidate_count(*set, label_number, key_number, *hash,
                                           [&](uint32_t n) { return node_view(n); });
}

// Looks up many values in one pass. walks must have room for values.size() results, and visit gets
// the index of the value along with the node. Returning false from visit ends the walk for that
// value only.
void StableIndexStore::for_each_node_with_label_property_of_each(std::string_view label, std::string_view key,
                                                                 std::span<const PropertyValue> values,
                                                                 FunctionRef<bool(size_t, const NodeView&)> visit,
                                                                 LookupWalk* walks) const {
  std::vector<uint64_t> hashes;
  std::vector<uint32_t> of;  // the value of each hash
  hashes.reserve(values.size());
  of.reserve(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    const std::optional<uint64_t> hash = lookup_hash(values[i]);
    // Each result is set before any search, so the early return below leaves them all valid.
    walks[i] = hash ? LookupWalk::Completed : LookupWalk::NotIndexable;
    if (hash) {
      hashes.push_back(*hash);
      // Values that cannot be hashed drop out, so positions in hashes no longer match those in
      // values. If the second of three values drops out, `of` holds 0 and 2, and hash 1 belongs to
      // value 2.
      of.push_back(static_cast<uint32_t>(i));
    }
  }
  const auto* set = label_index_.find(label);
  if (set == nullptr || set->empty() || hashes.empty()) return;
  // (value, slot): by value, each value's slots then put in the order of the
  // label's set (its places are the slots themselves).
  std::vector<std::pair<uint32_t, uint32_t>> hits;
  hits.reserve(hashes.size());
  {
    std::lock_guard<std::mutex> lock(lookups_mutex_);
    lookups_.candidates_of_each(
        label, key, hashes,
        [&](auto&& put) {
          // The walk of the label's members is passed as a function, for lookups_ to call if it
          // needs it. Returning true keeps that walk going.
          set->for_each([&](uint32_t n) {
            put(n, node_view(n));
            return true;
          });
        },
        [&](size_t h, uint32_t n) { hits.emplace_back(of[h], n); });
  }
  // Finds the stretch of hits of one value and sorts it. The value is equal within a stretch, so
  // the pairs order by slot: (0,9), (0,4), (2,7) becomes (0,4), (0,9), (2,7). A single hit needs
  // no sorting.
  for (size_t at = 0; at < hits.size();) {
    size_t end = at + 1;
    while (end < hits.size() && hits[end].first == hits[at].first) ++end;
    if (end - at > 1) std::sort(hits.begin() + at, hits.begin() + end);
    at = end;
  }
  constexpr size_t kAhead = 8;
  const PropertyKey key_number = find_property_key(key);
  const PropertyColumns::Column* column = node_properties_.column(key_number);
  auto fetch = [&](uint32_t n) {
    prefetch_for_read(&graph_.node(n).weight);
    if (column != nullptr) column->prefetch(n);
  };
  // The first eight hits are fetched here; from then on each turn of the loop fetches the one
  // eight places ahead, so hit 0 asks for hit 8.
  for (size_t h = 0; h < std::min(kAhead, hits.size()); ++h) fetch(hits[h].second);
  // One variable is enough, because the hits of a value stand together: once another value begins,
  // the stopped one does not come back. SIZE_MAX matches no index.
  size_t stopped = SIZE_MAX;
  for (size_t h = 0; h < hits.size(); ++h) {
    if (h + kAhead < hits.size()) fetch(hits[h + kAhead].second);
    const auto [i, n] = hits[h];
    if (i == stopped) continue;
    if (!visit(i, node_view(n))) {
      walks[i] = LookupWalk::Stopped;
      stopped = i;
    }
  }
}

std::vector<std::pair<std::string, std::string>> StableIndexStore::indexed_pairs() const {
  // The list is built under the lock and returned by value, so the caller holds nothing that a
  // later lookup could change.
  std::lock_guard<std::mutex> lock(lookups_mutex_);
  return lookups_.indexed_pairs();
}

uint32_t StableIndexStore::node_slot_bound() const { return graph_.node_bound(); }

void StableIndexStore::for_each_node_slot(FunctionRef<void(uint32_t, const NodeView&)> visit) const {
  for (uint32_t n = 0; n < graph_.node_bound(); ++n)
    if (graph_.node(n).live()) visit(n, node_view(n));
}

uint32_t StableIndexStore::relationship_slot_bound() const { return graph_.edge_bound(); }

// Visits the live relationships with slots from begin up to but not including end. The ends are
// passed as node slots, not ids.
void StableIndexStore::for_each_relationship_slot(
    uint32_t begin, uint32_t end, FunctionRef<void(uint32_t, uint32_t, const PropertiesRef&)> visit) const {
  // A range may reach past the last slot, so callers can cut the slots into equal pieces without
  // trimming the last one. If begin is not below end, nothing is visited.
  end = std::min(end, graph_.edge_bound());
  for (uint32_t e = begin; e < end; ++e) {
    const auto& slot = graph_.edge(e);
    if (slot.live()) visit(slot.source, slot.target, properties_at(e));
  }
}

bool StableIndexStore::for_each_node(NodeVisitor visit) const {
  for (uint32_t n = 0; n < graph_.node_bound(); ++n)
    if (graph_.node(n).live() && !visit(node_view(n))) return false;
  return true;
}

bool StableIndexStore::for_each_relationship(RelationshipVisitor visit) const {
  for (uint32_t e = 0; e < graph_.edge_bound(); ++e)
    if (graph_.edge(e).live() && !visit(relationship_view(e))) return false;
  return true;
}

bool StableIndexStore::for_each_relationship_with_ends(RelationshipEndsVisitor visit) const {
  // The endpoints' slots are read at random: fetch them some relationships ahead.
  constexpr uint32_t kAhead = 16;
  const uint32_t bound = graph_.edge_bound();
  for (uint32_t e = 0; e < bound; ++e) {
    // The slot ahead is tested first, because a freed one has no ends worth fetching.
    if (e + kAhead < bound && graph_.edge(e + kAhead).live()) graph_.prefetch_edge_ends(e + kAhead);
    if (!graph_.edge(e).live()) continue;
    if (!visit(graph_.source_id(e), graph_.target_id(e), relationship_view(e))) return false;
  }
  return true;
}

uint64_t StableIndexStore::degree(uint64_t node_id) const {
  uint32_t n = node_slot(node_id);
  if (n == kNone) return 0;
  // A self-loop sits in both lists and so counts twice here, unlike in relationship_counts with
  // Both.
  return static_cast<uint64_t>(graph_.out_degree(n)) + graph_.in_degree(n);
}

std::vector<uint32_t> StableIndexStore::label_slots(std::string_view label) const { return label_index_.members(label); }

// There is no index by type, so this reads all the edge slots and compares type names. The result
// is in ascending order of slots.
std::vector<uint32_t> StableIndexStore::type_slots(std::string_view type) const {
  std::vector<uint32_t> out;
  for (uint32_t e = 0; e < graph_.edge_bound(); ++e)
    if (graph_.edge(e).live() && type_name(graph_.edge(e).tag) == type) out.push_back(e);
  return out;
}

// ---------------------------------------------------------------- changing

ExecStatus StableIndexStore::replace_node_properties(uint64_t id, PropertyMap properties) {
  uint32_t n = node_slot(id);
  if (n == kNone) return fail(ExecutionError::node_not_found(id));
  node_properties_.assign(n, std::move(properties));
  // Runs after the columns are written, because the view has to show lookups_ the new values. The
  // walk numbering is left alone, as it covers relationship lists and not node properties.
  lookups_.properties_replaced(n, node_view(n));
  return Unit{};
}

ExecStatus StableIndexStore::replace_relationship_properties(uint64_t id, PropertyMap properties) {
  uint32_t e = relationship_slot(id);
  if (e == kNone) return fail(ExecutionError::relationship_not_found(id));
  // A numbered view addresses a relationship's properties together with its place, so the
  // numbering is dropped before the properties change.
  walk_order_.forget();
  relationship_properties_.assign(e, std::move(properties));
  return Unit{};
}

RelationshipView StableIndexStore::relationship_view(uint32_t e) const {
  const auto& slot = graph_.edge(e);
  return RelationshipView(type_name(slot.tag), properties_at(e), graph_.edge_id(e));
}

// Copies the properties into a map, so the result stays valid after the store changes, unlike the
// view above, which refers to the columns.
GraphEdge StableIndexStore::relationship_record(uint32_t e) const {
  const auto& slot = graph_.edge(e);
  return GraphEdge{graph_.edge_id(e), type_name(slot.tag), relationship_properties_.to_map(e)};
}

// The number shares a tag with flag bits such as kFarIdIsSlot, so it must fit under kTypeMask or
// it would run into them.
uint32_t StableIndexStore::type_number(std::string_view type) {
  const uint32_t number = types_.intern(type);
  // Hundreds of millions of distinct type names exhaust memory long before this:
  // report it the way running out of memory is reported, never end the process.
  if (number > kTypeMask) throw std::bad_alloc();
  return number;
}

ExecStatus StableIndexStore::set_node_property(uint64_t id, std::string name, PropertyValue value) {
  uint32_t n = node_slot(id);
  if (n == kNone) return fail(ExecutionError::node_not_found(id));
  // The name is interned after the node is found, so a failed call adds no key.
  const PropertyKey key = intern_property_key(name);
  node_properties_.set(n, key, std::move(value));
  lookups_.property_changed(n, node_view(n), key);
  return Unit{};
}

ExecResult<ReplacedProperty> StableIndexStore::exchange_node_property(uint64_t id, PropertyKey key,
                                                                     PropertyValue value) {
  const uint32_t n = node_slot(id);
  if (n == kNone) return fail(ExecutionError::node_not_found(id));
  ReplacedProperty out;
  // exchange returns the old value and writes to out.position where it stood, which together let
  // the caller undo the change.
  out.before = node_properties_.exchange(n, key, std::move(value), out.position);
  lookups_.property_changed(n, node_view(n), key);
  return out;
}

// values must be at least as long as ids, and replaced is null or has room for as many entries. If
// an id is named twice, the second entry records the value the first one wrote, so undoing has to
// go from the last to the first.
ExecStatus StableIndexStore::exchange_node_properties(std::span<const uint64_t> ids, PropertyKey key,
                                                      std::span<PropertyValue> values, ReplacedProperty* replaced) {
  constexpr size_t kAhead = 8;
  std::vector<uint32_t> slots;
  KYV_TRY_STATUS(node_slots(ids, slots));
  for (size_t i = 0; i < std::min(kAhead, slots.size()); ++i) node_properties_.prefetch_change(slots[i], key);
  for (size_t i = 0; i < slots.size(); ++i) {
    // Keeps the fetching eight rows ahead of the change; the loop before this one covered the
    // first eight.
    if (i + kAhead < slots.size()) node_properties_.prefetch_change(slots[i + kAhead], key);
    const uint32_t n = slots[i];
    size_t position = 0;
    auto before = node_properties_.exchange(n, key, std::move(values[i]), position);
    if (replaced != nullptr) replaced[i] = ReplacedProperty{std::move(before), position};
    lookups_.property_changed(n, node_view(n), key);
  }
  return Unit{};
}

// Either fills out with the slot of each id in order or reports the first unknown id. out is
// resized in both cases, so its content means nothing after a failure.
ExecStatus StableIndexStore::node_slots(std::span<const uint64_t> ids, std::vector<uint32_t>& out) const {
  out.resize(ids.size());
  // find_each stops at the first id it does not know and returns how many came before it, which is
  // also that id's position.
  const size_t found = node_index_.find_each(ids.data(), ids.size(), out.data());
  if (found < ids.size()) return fail(ExecutionError::node_not_found(ids[found]));
  return Unit{};
}

ExecStatus StableIndexStore::write_node_column(std::span<const uint64_t> ids, PropertyKey key,
                                               std::span<PropertyValue> values, ReplacedColumn& replaced) {
  return StableIndexStore::write_node_values(ids, key, WrittenColumn::of_values(values.data()), replaced);
}

ExecStatus StableIndexStore::write_node_values(std::span<const uint64_t> ids, PropertyKey key,
                                               const WrittenColumn& values, ReplacedColumn& replaced) {
  // Emptied before anything can fail, so that handing `replaced` to restore_node_column after a
  // failed write restores no rows.
  replaced.reset(0, ReplacedColumn::Kind::None);
  if (ids.empty()) return Unit{};
  // The slots are not set to zero first, since find_each writes them and they are read only if it
  // found all the ids.
  const auto slots = std::make_unique_for_overwrite<uint32_t[]>(ids.size());
  const size_t found = node_index_.find_each(ids.data(), ids.size(), slots.get());
  if (found < ids.size()) return fail(ExecutionError::node_not_found(ids[found]));
  node_properties_.write_batch(slots.get(), ids.size(), key, values, replaced);
  // If no lookup watches this key, building a view for each row would be wasted. The test comes
  // after the write, so the views show the new values.
  if (lookups_.watches_key(key))
    for (size_t i = 0; i < ids.size(); ++i) lookups_.property_changed(slots[i], node_view(slots[i]), key);
  return Unit{};
}

// Undoes write_node_values. ids must be the ones given to the write, in the same order, since the
// rows of `replaced` are matched to them by position.
void StableIndexStore::restore_node_column(std::span<const uint64_t> ids, PropertyKey key,
                                           const ReplacedColumn& replaced) {
  // Restores no more rows than were recorded; after a write that failed on an unknown id that is
  // none.
  const size_t rows = std::min(replaced.rows, ids.size());
  std::vector<uint32_t> slots;
  if (!node_slots(ids.first(rows), slots).ok()) return;  // not the store the write left
  node_properties_.restore_batch(slots.data(), rows, key, replaced);
  if (lookups_.watches_key(key))
    for (uint32_t n : slots) lookups_.property_changed(n, node_view(n), key);
}

// Appends to `added` the ids that did not carry the label before, so an undo takes it from those
// and leaves the others as they were. An id named twice is added once.
ExecStatus StableIndexStore::add_label_to_nodes(std::span<const uint64_t> ids, const std::string& label,
                                                std::vector<uint64_t>& added) {
  std::vector<uint32_t> slots;
  KYV_TRY_STATUS(node_slots(ids, slots));
  const uint32_t number = InternedNames::labels().intern(label);
  SlotSet& members = label_members(number);
  added.reserve(added.size() + ids.size());
  // Asked once for the whole batch, as the answer depends on the label alone.
  const bool watched = lookups_.watches_label(number);
  for (size_t i = 0; i < slots.size(); ++i) {
    const uint32_t n = slots[i];
    members.insert(n);
    // False means the node already had the label; there is then nothing to record and nothing for
    // lookups_ to learn.
    if (!graph_.node(n).weight.labels.insert_number(number)) continue;
    added.push_back(ids[i]);
    if (watched) lookups_.label_changed(n, node_view(n), number);
  }
  return Unit{};
}

ExecStatus StableIndexStore::set_relationship_property(uint64_t id, std::string name, PropertyValue value) {
  uint32_t e = relationship_slot(id);
  if (e == kNone) return fail(ExecutionError::relationship_not_found(id));
  // Dropped after the id is checked, so a call that fails leaves the numbering in use.
  walk_order_.forget();
  relationship_properties_.set(e, intern_property_key(name), std::move(value));
  return Unit{};
}

ExecResult<ReplacedProperty> StableIndexStore::exchange_relationship_property(uint64_t id, PropertyKey key,
                                                                             PropertyValue value) {
  const uint32_t e = relationship_slot(id);
  if (e == kNone) return fail(ExecutionError::relationship_not_found(id));
  walk_order_.forget();
  ReplacedProperty out;
  out.before = relationship_properties_.exchange(e, key, std::move(value), out.position);
  return out;
}

// The counterpart of node_slots, with the ids looked up one at a time. After a failure the entries
// behind the unknown one are not filled with slots.
ExecStatus StableIndexStore::relationship_slots(std::span<const uint64_t> ids, std::vector<uint32_t>& out) const {
  out.resize(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    out[i] = relationship_slot(ids[i]);
    if (out[i] == kNone) return fail(ExecutionError::relationship_not_found(ids[i]));
  }
  return Unit{};
}

ExecStatus StableIndexStore::write_relationship_column(std::span<const uint64_t> ids, PropertyKey key,
                                                       std::span<PropertyValue> values, ReplacedColumn& replaced) {
  replaced.reset(0, ReplacedColumn::Kind::None);
  if (ids.empty()) return Unit{};
  std::vector<uint32_t> slots;
  KYV_TRY_STATUS(relationship_slots(ids, slots));
  // By now no unknown id can stop the call, so the numbering is given up only for a write that
  // goes ahead.
  walk_order_.forget();
  relationship_properties_.write_batch(slots.data(), slots.size(), key, WrittenColumn::of_values(values.data()), replaced);
  return Unit{};
}

// Undoes write_relationship_column and needs the same ids in the same order. lookups_ is not told,
// as it files nodes.
void StableIndexStore::restore_relationship_column(std::span<const uint64_t> ids, PropertyKey key,
                                                   const ReplacedColumn& replaced) {
  const size_t rows = std::min(replaced.rows, ids.size());
  std::vector<uint32_t> slots;
  if (!relationship_slots(ids.first(rows), slots).ok()) return;  // not the store the write left
  walk_order_.forget();
  relationship_properties_.restore_batch(slots.data(), rows, key, replaced);
}

ExecResult<std::optional<PropertyValue>> StableIndexStore::remove_node_property(uint64_t id,
                                                                                std::string_view name) {
  uint32_t n = node_slot(id);
  if (n == kNone) return fail(ExecutionError::node_not_found(id));
  auto taken = take_property(node_properties_, n, name);
  // A property the node did not have changes nothing, so lookups_ is left alone. If one was taken,
  // its key is already interned and finding it is enough.
  if (taken) lookups_.property_changed(n, node_view(n), find_property_key(name));
  return taken;
}

ExecResult<std::optional<PropertyValue>> StableIndexStore::remove_relationship_property(uint64_t id,
                                                                                        std::string_view name) {
  uint32_t e = relationship_slot(id);
  if (e == kNone) return fail(ExecutionError::relationship_not_found(id));
  walk_order_.forget();
  return take_property(relationship_properties_, e, name);
}

ExecStatus StableIndexStore::add_label(uint64_t id, std::string label) {
  const uint32_t n = node_slot(id);
  if (n == kNone) return fail(ExecutionError::node_not_found(id));
  // The label is interned only for a node that exists, so a failed call leaves the table of names
  // unchanged.
  add_label_at(n, InternedNames::labels().intern(label));
  return Unit{};
}

ExecStatus StableIndexStore::add_label_numbered(uint64_t id, uint32_t number, const std::string& label) {
  (void)label;
  // number must be the label's number in InternedNames::labels(); the name passed along is not
  // compared with it.
  const uint32_t n = node_slot(id);
  if (n == kNone) return fail(ExecutionError::node_not_found(id));
  add_label_at(n, number);
  return Unit{};
}

// Keeps the two records of a label together: the label's set of slots and the node's own label
// list. Adding a label the node already has leaves both as they are, and lookups_ hears of real
// changes only.
void StableIndexStore::add_label_at(uint32_t n, uint32_t number) {
  label_members(number).insert(n);
  if (graph_.node(n).weight.labels.insert_number(number)) lookups_.label_changed(n, node_view(n), number);
}

ExecStatus StableIndexStore::remove_label_from_nodes(std::span<const uint64_t> ids, const std::string& label,
                                                 std::vector<LabelPlace>& removed) {
  std::vector<uint32_t> places;
  KYV_TRY_STATUS(node_slots(ids, places));
  const uint32_t number = InternedNames::labels().find(label);
  // A label that was never interned is on no node, so there is nothing to remove. The kNone must
  // also not reach label_members, which sizes label_sets_ by the number it gets.
  if (number == InternedNames::kNone) return Unit{};
  SlotSet& members = label_members(number);
  removed.reserve(removed.size() + ids.size());
  const bool watched = lookups_.watches_label(number);
  for (size_t i = 0; i < places.size(); ++i) {
    const uint32_t n = places[i];
    // Gives the position the label had in the node's list, which goes into `removed` so that an
    // undo can put it back in the same place.
    const size_t position = graph_.node(n).weight.labels.erase_number(number);
    if (position == LabelSet::npos) continue;
    members.erase(n);
    removed.push_back(LabelPlace{ids[i], position});
    if (watched) lookups_.label_changed(n, node_view(n), number);
  }
  return Unit{};
}

ExecResult<bool> StableIndexStore::remove_label(uint64_t id, std::string_view label) {
  uint32_t n = node_slot(id);
  if (n == kNone) return fail(ExecutionError::node_not_found(id));
  // A node without the label gives false, which is no error. Past this point the label was on a
  // node, so the lookup of its number below succeeds.
  if (!graph_.node(n).weight.labels.erase(label)) return false;
  const uint32_t number = InternedNames::labels().find(label);
  label_members(number).erase(n);
  lookups_.label_changed(n, node_view(n), number);
  return true;
}

// ---------------------------------------------------------------- deleting

GraphEdge StableIndexStore::remove_relationship_slot(uint32_t e) {
  walk_order_.forget();
  // Tag, id and properties are read before remove_edge, because the slot no longer belongs to this
  // relationship afterwards. The index entry is erased with the saved id.
  const uint32_t tag = graph_.edge(e).tag;
  const uint64_t id = graph_.edge_id(e);
  GraphEdge out{id, type_name(tag), relationship_properties_.take(e)};
  graph_.remove_edge(e);
  relationship_index_.erase(id);
  return out;
}

// Takes the node in slot n out of all the structures and returns its record. Its relationships
// must be gone before; the callers see to that.
GraphNode StableIndexStore::remove_node_slot(uint32_t n) {
  walk_order_.forget();
  const StoredNode& rec = graph_.node(n).weight;
  // Comes first, while the view still shows the labels and properties under which lookups_ filed
  // the node.
  lookups_.node_removing(n, node_view(n));
  // rec refers to the record inside the graph, so its labels and id are used here, before
  // remove_node moves the record out.
  for (size_t i = 0; i < rec.labels.size(); ++i) label_members(rec.labels.number_at(i)).erase(n);
  node_index_.erase(rec.id);
  PropertyMap properties = node_properties_.take(n);
  StoredNode gone = graph_.remove_node(n);
  return GraphNode{gone.id, std::move(gone.labels), std::move(properties)};
}

ExecResult<GraphNode> StableIndexStore::delete_node(uint64_t id) {
  uint32_t n = node_slot(id);
  if (n == kNone) return fail(ExecutionError::node_not_found(id));
  // Checked before anything is touched, so a refused call leaves the node whole. delete_nodes
  // relies on this to obtain the error.
  if (graph_.out_degree(n) != 0 || graph_.in_degree(n) != 0)
    return fail(ExecutionError::constraint_violation(
        "Cannot delete node " + std::to_string(id) +
        " because it still has relationships. Use DETACH DELETE to remove relationships."));
  return remove_node_slot(n);
}

ExecResult<GraphNode> StableIndexStore::detach_delete_node(uint64_t id) {
  uint32_t n = node_slot(id);
  if (n == kNone) return fail(ExecutionError::node_not_found(id));
  // Outgoing list first, then incoming, each from its head: the slots are freed in
  // this order, so the last one freed is the first reused.
  // (A self-loop leaves the incoming list with the outgoing one.)
  while (graph_.out_degree(n) != 0) remove_relationship_slot(graph_.node(n).out.newest());
  while (graph_.in_degree(n) != 0) remove_relationship_slot(graph_.node(n).in.newest());
  return remove_node_slot(n);
}

ExecResult<GraphEdge> StableIndexStore::delete_relationship(uint64_t id) {
  uint32_t e = relationship_slot(id);
  if (e == kNone) return fail(ExecutionError::relationship_not_found(id));
  return remove_relationship_slot(e);
}

// The end ids are passed in because they can no longer be read from the slot once the relationship
// is removed. With kept null the removed record is dropped.
void StableIndexStore::remove_relationship_kept(uint32_t e, uint64_t start_id, uint64_t end_id,
                                                DeletedEntities* kept) {
  GraphEdge gone = remove_relationship_slot(e);
  if (kept != nullptr)
    kept->relationships.push_back(DeletedRelationship{std::move(gone), start_id, end_id, std::nullopt});
}

ExecStatus StableIndexStore::delete_relationships(std::span<const uint64_t> ids, DeletedEntities* kept) {
  std::vector<uint32_t> slots(ids.size());
  // All ids are turned into slots before the first removal, so an unknown id fails with nothing
  // deleted.
  for (size_t i = 0; i < ids.size(); ++i) {
    slots[i] = relationship_slot(ids[i]);
    if (slots[i] == kNone) return fail(ExecutionError::relationship_not_found(ids[i]));
  }
  if (kept != nullptr) kept->relationships.reserve(kept->relationships.size() + ids.size());
  // The slots a few relationships ahead are fetched, then their endpoints'.
  constexpr size_t kEdgesAhead = 8, kEndsAhead = 4;
  for (size_t k = 0; k < slots.size(); ++k) {
    // Fetched in two steps: the slot eight places ahead now, and four turns later, when it should
    // have arrived, the end nodes it names. A slot named twice may already be free by then, so it
    // is tested before its ends are fetched.
    if (k + kEdgesAhead < slots.size()) prefetch_for_read(&graph_.edge(slots[k + kEdgesAhead]));
    if (k + kEndsAhead < slots.size() && graph_.edge_live(slots[k + kEndsAhead]))
      graph_.prefetch_edge_ends(slots[k + kEndsAhead]);
    const uint32_t e = slots[k];
    if (!graph_.edge_live(e)) continue;  // a slot named twice goes once
    if (kept == nullptr) {
      remove_relationship_slot(e);
    } else {
      remove_relationship_kept(e, graph_.source_id(e), graph_.target_id(e), kept);
    }
  }
  return Unit{};
}

// Each node's relationships from the heads of its lists, as detach_delete_node;
// a list entry names the far node, whose id it often gives without a read.
ExecResult<uint64_t> StableIndexStore::delete_nodes(std::span<const uint64_t> ids, bool detach,
                                                    DeletedEntities* kept) {
  // ids may name a node twice. The result counts the relationships removed, not the nodes.
  std::vector<uint32_t> slots;
  KYV_TRY_STATUS(node_slots(ids, slots));
  uint64_t bound = 0;
  for (size_t i = 0; i < slots.size(); ++i) {
    const uint64_t relationships = uint64_t{graph_.out_degree(slots[i])} + graph_.in_degree(slots[i]);
    // Calls delete_node for its error text: the node has relationships, so that call refuses and
    // removes nothing. The loop ends before the first removal, so one such node keeps the whole
    // batch from being deleted.
    if (!detach && relationships != 0) return delete_node(ids[i]).take_error();
    // An upper bound: one relationship between two listed nodes is counted at both, giving 2 where
    // 1 will be removed.
    bound += relationships;
  }
  if (kept != nullptr) {
    kept->nodes.reserve(kept->nodes.size() + ids.size());
    kept->relationships.reserve(kept->relationships.size() + bound);
  }
  auto far_id = [&](const SlotList::Entry& x) {
    // With the flag set, far slot 4 means id 5 and the node's record need not be read.
    return (x.tag & Graph::kFarIdIsSlot) ? uint64_t{x.far} + 1 : graph_.node(x.far).weight.id;
  };
  // The relationships go from the end of the list: the slots of the one a few
  // places before and of its far node (whose list loses it) are fetched ahead.
  constexpr uint32_t kAhead = 8;
  uint64_t removed = 0;
  // Empties node n's outgoing (incoming) list from its end.
  auto empty_list = [&](uint32_t n, uint64_t id, bool outgoing) {
    for (;;) {
      // Looked up again in each turn, because the removal at the end of the turn changes the list.
      const SlotList& list = outgoing ? graph_.node(n).out : graph_.node(n).in;
      const uint32_t size = list.size();
      if (list.live() == 0) return;
      // In a list of 20, entry 19 is removed now and entry 11 is fetched for later. A hole names
      // no slots, so it is passed over.
      if (size > kAhead && list[size - 1 - kAhead].edge != SlotList::kHole) {
        const SlotList::Entry ahead = list[size - 1 - kAhead];
        prefetch_for_read(&graph_.edge(ahead.edge));
        prefetch_for_read(&graph_.node(ahead.far));
      }
      // Copied, because the removal changes the list it stands in. This relies on the last entry
      // being a live one as long as the list holds any.
      const SlotList::Entry newest = list[size - 1];
      ++removed;
      if (kept == nullptr) {
        remove_relationship_slot(newest.edge);
      } else {
        // The far node's id is taken from the entry before the removal, and the two ids are then
        // put in start and end order by the direction of the list.
        const uint64_t far = far_id(newest);
        remove_relationship_kept(newest.edge, outgoing ? id : far, outgoing ? far : id, kept);
      }
    }
  };
  for (size_t i = 0; i < slots.size(); ++i) {
    const uint32_t n = slots[i];
    if (!graph_.node_live(n)) continue;  // a slot named twice goes once
    empty_list(n, ids[i], true);
    // A self-loop has left this list together with the outgoing one, so it is removed and counted
    // once.
    empty_list(n, ids[i], false);
    GraphNode gone = remove_node_slot(n);
    // The number of relationships kept so far goes with the node and tells how many were deleted
    // before it: nodes with 2 and 3 relationships get 2 and 5.
    if (kept != nullptr) kept->nodes.push_back(DeletedNode{std::move(gone), kept->relationships.size()});
  }
  return removed;
}

// ---------------------------------------------------------------- restoring

ExecStatus StableIndexStore::restore_node(GraphNode node) {
  // The id has to be one the store handed out earlier and that is free now, which is why
  // next_node_id_ is passed as the bound and is not moved.
  KYV_TRY_STATUS(check_restorable("node", node.id, 1, next_node_id_, node_slot(node.id) != kNone));
  // The node takes the next slot to be given out, which need not be the one it had before; what
  // was filed under its old slot is not valid for it.
  place_node(std::move(node));
  return Unit{};
}

// Reads where the relationship stands in its start node's outgoing list and in its end node's
// incoming list.
std::optional<RelationshipPlace> StableIndexStore::relationship_place(uint64_t id) const {
  uint32_t e = relationship_slot(id);
  if (e == kNone) return std::nullopt;
  return RelationshipPlace{graph_.out_position(e), graph_.in_position(e)};
}

// The place argument is not used: insert_edge gets the ends and the id and is left to find the
// position in the lists.
ExecStatus StableIndexStore::restore_relationship(uint64_t start_node_id, uint64_t end_node_id, GraphEdge relationship,
                                                  std::optional<RelationshipPlace>) {
  auto ends = endpoint_places(start_node_id, end_node_id, [this](uint64_t id) { return node_slot(id); });
  if (!ends.ok()) return ends.take_error();
  const auto [a, b] = *ends;
  const uint64_t id = relationship.id;
  // Comes before the type is interned and the numbering dropped, so a refused call changes
  // nothing.
  KYV_TRY_STATUS(check_restorable("relationship", id, 1, next_relationship_id_, relationship_slot(id) != kNone));
  const uint32_t type = type_number(relationship.rel_type);
  walk_order_.forget();
  const uint32_t e = graph_.insert_edge(a, b, id, StoredRelationship{}, type);
  relationship_properties_.assign(e, std::move(relationship.properties));
  relationship_index_.insert(id, e);
  return Unit{};
}

// ---------------------------------------------------------------- paths

StableIndexStore::TypeTest StableIndexStore::type_test(const PathFilter& filter) const {
  TypeTest test;
  // No names mean that any type will do. Names the store does not know are left out of numbers, so
  // a filter naming only such types has an empty list with any still false, which is not the same
  // as no filter.
  test.any = filter.types.empty();
  for (const std::string& t : filter.types)
    if (auto number = types_.find(t)) test.numbers.push_back(*number);
  return test;
}

// Calls step with the edge slot and the far node's slot for each entry of a wanted type. With Both
// the outgoing list comes first, and a self-loop is met in each of the two lists.
template <typename Step>
void StableIndexStore::expand(uint32_t n, PathDirection direction, const TypeTest& test, Step&& step) const {
  // The lists alone give the far node and the type: no edge slot is read.
  auto visit = [&](const SlotList::Entry& entry) {
    // The tag also holds flag bits, so it is masked before it is compared with type numbers.
    if (test.allows(entry.tag & kTypeMask)) step(entry.edge, entry.far);
    return true;
  };
  if (direction != PathDirection::Incoming) graph_.for_each_out_entry(n, visit);
  if (direction != PathDirection::Outgoing) graph_.for_each_in_entry(n, visit);
}

// Copies a path of slots into full records. A path has one node more than it has relationships:
// relationship i leads from node i to node i + 1, and with no relationships the result is the
// first node alone.
StoredPath StableIndexStore::make_path(const PathSteps& steps) const {
  StoredPath path = path_from_node(node_record(steps.nodes[0]));
  path.nodes.reserve(steps.nodes.size());
  path.relationships.reserve(steps.rels.size());
  for (size_t i = 0; i < steps.rels.size(); ++i)
    path_push(path, relationship_record(static_cast<uint32_t>(steps.rels[i])), node_record(steps.nodes[i + 1]));
  return path;
}

// Searches from both ends at once. An unknown start or end gives nullopt, the same as two nodes
// without a path between them.
std::optional<StoredPath> StableIndexStore::shortest_path(uint64_t start, uint64_t end,
                                                          const PathFilter& filter) const {
  uint32_t a = node_slot(start), b = node_slot(end);
  if (a == kNone || b == kNone) return std::nullopt;
  // The search from the end follows the relationships backwards: where the filter asks for
  // outgoing ones, it reads the incoming lists.
  const PathDirection forward = filter.direction, back = reversed(filter).direction;
  const TypeTest test = type_test(filter);
  auto out = [&](uint32_t n, auto&& step) { expand(n, forward, test, step); };
  auto in = [&](uint32_t n, auto&& step) { expand(n, back, test, step); };
  // Borrows the marks kept in scratch_, sized for the node slots. If the lease has none to give,
  // marks() is null and the search runs without them. The lease must last as long as the search
  // uses the marks.
  ScratchLease lease(scratch_, graph_.node_bound());
  auto steps = lease.marks() != nullptr ? search_shortest_path_both_ways_in(*lease.marks(), a, b, out, in)
                                        : search_shortest_path_both_ways(a, b, out, in);
  if (!steps) return std::nullopt;
  return make_path(*steps);
}

// Searches from the start node only, so one expanding function is enough. Unknown ends give an
// empty list.
std::vector<StoredPath> StableIndexStore::all_shortest_paths(uint64_t start, uint64_t end,
                                                             const PathFilter& filter) const {
  std::vector<StoredPath> out;
  uint32_t a = node_slot(start), b = node_slot(end);
  if (a == kNone || b == kNone) return out;
  const TypeTest test = type_test(filter);
  auto expand_out = [&](uint32_t n, auto&& step) { expand(n, filter.direction, test, step); };
  ScratchLease lease(scratch_, graph_.node_bound());
  // Of the leased marks this search uses preds alone; without a lease the other form does the same
  // work without them.
  auto all = lease.marks() != nullptr ? search_all_shortest_paths_in(lease.marks()->preds, a, b, expand_out)
                                      : search_all_shortest_paths(a, b, expand_out);
  out.reserve(all.size());
  // The search deals in slots, and the records are copied here for each path, so nodes shared by
  // several paths are copied several times.
  for (const auto& steps : all) out.push_back(make_path(steps));
  return out;
}

}  // namespace kyv
