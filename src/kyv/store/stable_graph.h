// StableGraph<N, E>: a directed graph container with stable node and relationship
// slots addressed by 32-bit indexes.
//
// A slot index keeps addressing its element until that element is removed; the
// most recently freed slot is reused first. Each node keeps two lists of its
// edges in order of addition, outgoing and incoming (SlotList), walked newest
// first; removal keeps the order of the others, and an edge linked back in
// (insert_edge) takes its old place. Live slots are walked in ascending order.
// The lists hold their edges in ascending id from the oldest (ids grow with every
// addition), so an edge's entries are found by its id (SlotList::find) and its
// slot need not remember where they are: a slot is its two ends and its tag.
//
// N carries an `id` that is never 0 while the slot is live (a free slot holds a
// default record, id 0). Edge ids (never 0) are kept apart from the edge slots:
// an id that is its slot plus one, as in a graph that only grew, is known from a
// bit of the slot's tag; the others sit in an array by slot whose chunks exist
// only where such ids are. The list entries carry the edge's slot, the far
// node's slot and the edge's tag (a small number the caller gives each edge, at
// most kMaxTag). Where an id is its slot plus one, as in a graph that only grew,
// a bit of the entry's tag says so and the walks that give ids need not read it;
// the others they read by slot, fetched some entries ahead.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "kyv/store/slot_chunks.h"
#include "kyv/store/slot_list.h"
#include "kyv/value/cache_prefetch.h"

namespace kyv {

template <typename N, typename E>
class StableGraph {
 public:
  static constexpr uint32_t kEnd = 0xFFFFFFFFu;  // never a slot
  // The bits of an entry's tag above the caller's: the edge's id is its slot
  // plus one, the far node's id is its slot plus one.
  static constexpr uint32_t kEdgeIdIsSlot = 0x80000000u;
  static constexpr uint32_t kFarIdIsSlot = 0x40000000u;
  static constexpr uint32_t kMaxTag = kFarIdIsSlot - 1;

  struct NodeSlot {
    SlotList out;
    SlotList in;
    N weight{};
    bool live() const { return weight.id != 0; }
  };
  struct EdgeSlot {
    [[no_unique_address]] E weight{};
    uint32_t source = kEnd;
    uint32_t target = kEnd;
    uint32_t tag = 0;  // as in the list entries
    bool live() const { return source != kEnd; }
  };

  uint32_t node_bound() const { return nodes_.size(); }
  uint32_t edge_bound() const { return edges_.size(); }
  uint64_t node_count() const { return node_count_; }
  uint64_t edge_count() const { return edge_count_; }

  bool node_live(uint32_t n) const { return n < nodes_.size() && nodes_[n].live(); }
  bool edge_live(uint32_t e) const { return e < edges_.size() && edges_[e].live(); }
  const NodeSlot& node(uint32_t n) const { return nodes_[n]; }
  NodeSlot& node(uint32_t n) { return nodes_[n]; }
  const EdgeSlot& edge(uint32_t e) const { return edges_[e]; }
  EdgeSlot& edge(uint32_t e) { return edges_[e]; }
  // The id of the live edge in slot `e`.
  uint64_t edge_id(uint32_t e) const {
    return (edges_[e].tag & kEdgeIdIsSlot) ? uint64_t{e} + 1 : stored_id(e);
  }
  uint32_t out_degree(uint32_t n) const { return nodes_[n].out.live(); }
  uint32_t in_degree(uint32_t n) const { return nodes_[n].in.live(); }

  void reserve(size_t nodes, size_t edges) {
    nodes_.reserve(nodes);
    edges_.reserve(edges);
  }
  // Hints to the processor that an edge from `from` to `to` comes soon: first
  // the two node slots, later (once those are cached) the ends of their lists.
  [[gnu::always_inline]] void prefetch_nodes(uint32_t from, uint32_t to) const {
    prefetch_for_read(&nodes_[from]);
    prefetch_for_read(&nodes_[from].weight.id);
    prefetch_for_read(&nodes_[to]);
    prefetch_for_read(&nodes_[to].weight.id);
  }
  // The same for the endpoints of live edge `e` (their ids, as source_id and
  // target_id read them).
  [[gnu::always_inline]] void prefetch_edge_ends(uint32_t e) const {
    prefetch_for_read(&nodes_[edges_[e].source].weight.id);
    prefetch_for_read(&nodes_[edges_[e].target].weight.id);
  }
  [[gnu::always_inline]] void prefetch_list_ends(uint32_t from, uint32_t to) const {
    nodes_[from].out.prefetch_end();
    nodes_[to].in.prefetch_end();
  }

  // Room for `out` more outgoing and `in` more incoming edges at live node `n`.
  void reserve_lists(uint32_t n, uint32_t out, uint32_t in) {
    if (out != 0) nodes_[n].out.reserve_more(out);
    if (in != 0) nodes_[n].in.reserve_more(in);
  }

  // The slot the next add_node takes.
  uint32_t next_node_slot() const { return free_nodes_.empty() ? nodes_.size() : free_nodes_.back(); }

  // `weight.id` must not be 0.
  uint32_t add_node(N weight) {
    uint32_t n = take_slot(nodes_, free_nodes_);
    nodes_[n].weight = std::move(weight);
    ++node_count_;
    return n;
  }

  // Both endpoints must be live; `id` must not be 0.
  uint32_t add_edge(uint32_t from, uint32_t to, uint64_t id, E weight, uint32_t tag = 0) {
    uint32_t e = take_edge_slot(id);
    NodeSlot& a = nodes_[from];
    NodeSlot& b = nodes_[to];
    EdgeSlot& s = edges_[e];
    s.weight = std::move(weight);
    s.source = from;
    s.target = to;
    s.tag = slot_tag(e, id, tag);
    a.out.push(e, to, entry_tag(e, id, to, tag));
    b.in.push(e, from, entry_tag(e, id, from, tag));
    ++edge_count_;
    return e;
  }

  // ---- Adding many edges at once, leaving the graph as add_edge called for
  // each in the same order would. add_edge_unlinked takes the slot and fills
  // the record as add_edge does, but leaves the lists alone (the overload that
  // takes the entries' positions in the lists passes them over: a slot keeps
  // none); link_edges then appends the entries of the edges,
  // in the order given (the order they were added in), to the lists of the
  // nodes that `part` of `parts` owns (see list_owner). Calls for distinct
  // parts may run at once on different threads, as they write disjoint lists
  // and nothing else; until every part is linked nothing else may use the
  // graph, and afterwards every edge must have been linked in each part.
  uint32_t add_edge_unlinked(uint32_t from, uint32_t to, uint64_t id, E weight, uint32_t tag = 0) {
    uint32_t e = take_edge_slot(id);
    EdgeSlot& s = edges_[e];
    s.weight = std::move(weight);
    s.source = from;
    s.target = to;
    s.tag = slot_tag(e, id, tag);
    ++edge_count_;
    return e;
  }
  uint32_t add_edge_unlinked(uint32_t from, uint32_t to, uint64_t id, E weight, uint32_t /*out_pos*/,
                             uint32_t /*in_pos*/, uint32_t tag) {
    return add_edge_unlinked(from, to, id, std::move(weight), tag);
  }
  // The part that owns both lists of node `n`: runs of 64 neighbouring slots go
  // to one part, so two parts seldom write the same cache line.
  // REQUIRES: `parts` a power of two.
  static uint32_t list_owner(uint32_t n, uint32_t parts) { return (n >> 6) & (parts - 1); }
  struct UnlinkedEdge {
    uint32_t slot, from, to, tag;
  };
  // edge_at(i) gives the UnlinkedEdge of the i-th of `count` edges.
  template <typename EdgeAt>
  void link_edges(size_t count, EdgeAt&& edge_at, uint32_t part, uint32_t parts) {
    // The node slots of the edge some way ahead are fetched, then the ends of
    // their lists.
    constexpr size_t kNodesAhead = 16, kListsAhead = 8;
    for (size_t k = 0; k < count; ++k) {
      if (k + kNodesAhead < count) {
        const UnlinkedEdge a = edge_at(k + kNodesAhead);
        prefetch_for_read(&nodes_[a.from]);
        prefetch_for_read(&nodes_[a.to]);
      }
      if (k + kListsAhead < count) {
        const UnlinkedEdge a = edge_at(k + kListsAhead);
        if (list_owner(a.from, parts) == part) nodes_[a.from].out.prefetch_end();
        if (list_owner(a.to, parts) == part) nodes_[a.to].in.prefetch_end();
      }
      const UnlinkedEdge u = edge_at(k);
      if (list_owner(u.from, parts) == part)
        nodes_[u.from].out.push(u.slot, u.to, entry_tag(u.slot, edge_id(u.slot), u.to, u.tag));
      if (list_owner(u.to, parts) == part)
        nodes_[u.to].in.push(u.slot, u.from, entry_tag(u.slot, edge_id(u.slot), u.from, u.tag));
    }
  }
  // Bits by node slot, set where the live node's id is its slot plus one: what
  // a list entry says of its far node, in little room (for link_edge_slots).
  std::vector<uint64_t> node_id_is_slot_bits() const {
    std::vector<uint64_t> bits((size_t{nodes_.size()} + 63) / 64, 0);
    for (uint32_t n = 0; n < nodes_.size(); ++n)
      if (nodes_[n].weight.id == uint64_t{n} + 1) bits[n >> 6] |= uint64_t{1} << (n & 63);
    return bits;
  }
  // Appends the entries of the edges in slots edges[0..count), added by
  // add_edge_unlinked, to the outgoing (or incoming) lists of their start (or
  // end) nodes, in this order; `id_is_slot` from node_id_is_slot_bits (no node
  // added since). Calls for edges whose lists are distinct may run at once on
  // different threads (as link_edges); each list must take its entries in the
  // order the edges were added, and must have room for them.
  void link_edge_slots(const uint32_t* edges, size_t count, bool outgoing, const uint64_t* id_is_slot) {
    constexpr size_t kEdgesAhead = 24, kNodesAhead = 16, kListsAhead = 8;
    auto node_of = [&](uint32_t e) { return outgoing ? edges_[e].source : edges_[e].target; };
    for (size_t k = 0; k < count; ++k) {
      if (k + kEdgesAhead < count) prefetch_for_read(&edges_[edges[k + kEdgesAhead]]);
      if (k + kNodesAhead < count) prefetch_for_read(&nodes_[node_of(edges[k + kNodesAhead])]);
      if (k + kListsAhead < count) {
        NodeSlot& ahead = nodes_[node_of(edges[k + kListsAhead])];
        (outgoing ? ahead.out : ahead.in).prefetch_end();
      }
      const uint32_t e = edges[k];
      const EdgeSlot& s = edges_[e];
      const uint32_t node = outgoing ? s.source : s.target, far = outgoing ? s.target : s.source;
      const uint32_t tag = s.tag | (((id_is_slot[far >> 6] >> (far & 63)) & 1) != 0 ? kFarIdIsSlot : 0);
      NodeSlot& n = nodes_[node];
      (outgoing ? n.out : n.in).push(e, far, tag);
    }
  }

  // Links an edge back in, like add_edge, but where its id belongs: each list
  // holds its edges in ascending id from the oldest (ids grow with every
  // addition), so an edge taken out and put back returns to its old place
  // whatever happened to the lists in between.
  uint32_t insert_edge(uint32_t from, uint32_t to, uint64_t id, E weight, uint32_t tag = 0) {
    uint32_t e = take_edge_slot(id);
    NodeSlot& a = nodes_[from];
    NodeSlot& b = nodes_[to];
    EdgeSlot& s = edges_[e];
    s.weight = std::move(weight);
    s.source = from;
    s.target = to;
    s.tag = slot_tag(e, id, tag);
    a.out.insert_keyed(e, to, id, entry_id(), entry_tag(e, id, to, tag));
    b.in.insert_keyed(e, from, id, entry_id(), entry_tag(e, id, from, tag));
    ++edge_count_;
    return e;
  }

  // Gives live edge `e` another tag, in its slot and in both list entries.
  void set_tag(uint32_t e, uint32_t tag) {
    EdgeSlot& s = edges_[e];
    const uint32_t out = out_position(e), in = in_position(e);
    s.tag = (s.tag & ~kMaxTag) | (tag & kMaxTag);
    nodes_[s.source].out.set_tag(out, tag, kMaxTag);
    nodes_[s.target].in.set_tag(in, tag, kMaxTag);
  }

  // Where live edge `e` sits in its source's out list and its target's in list
  // (found by its id).
  uint32_t out_position(uint32_t e) const {
    return nodes_[edges_[e].source].out.find(e, edge_id(e), entry_id());
  }
  uint32_t in_position(uint32_t e) const { return nodes_[edges_[e].target].in.find(e, edge_id(e), entry_id()); }

  // Takes a live edge out of both lists (the others keep their order) and frees
  // its slot.
  E remove_edge(uint32_t e) {
    EdgeSlot& s = edges_[e];
    const uint64_t id = edge_id(e);
    SlotList& out_list = nodes_[s.source].out;
    out_list.remove_key(out_list.find(e, id, entry_id()), id);
    SlotList& in_list = nodes_[s.target].in;
    in_list.remove_key(in_list.find(e, id, entry_id()), id);
    E out = std::move(s.weight);
    s.weight = E{};
    s.source = s.target = kEnd;
    s.tag = 0;
    free_edges_.push_back(e);
    --edge_count_;
    return out;
  }

  // Frees a live node slot; the node must have no edges left.
  N remove_node(uint32_t n) {
    NodeSlot& s = nodes_[n];
    N out = std::move(s.weight);
    s.weight = N{};
    s.out.release();
    s.in.release();
    free_nodes_.push_back(n);
    --node_count_;
    return out;
  }

  // The ids of an edge's endpoints (the edge must be live).
  uint64_t source_id(uint32_t e) const { return nodes_[edges_[e].source].weight.id; }
  uint64_t target_id(uint32_t e) const { return nodes_[edges_[e].target].weight.id; }

  // f(far node id, edge id, list entry) for each edge of the list, newest
  // first; f returns false to stop. An f that takes a fourth argument gets the
  // entry's rank: the entries walked before it, holes included (so the list's
  // entries have the ranks 0 .. size - 1). The ids are read by slot, fetched ahead.
  template <bool Outgoing, typename F>
  bool for_each_entry_with_ids(uint32_t n, F&& f) const {
    const SlotList& list = Outgoing ? nodes_[n].out : nodes_[n].in;
    // One loop for each layout of the list's entries.
    return list.visit([&](auto v) {
      constexpr uint32_t kAhead = 8;
      const uint32_t size = v.size();
      auto fetch = [&](uint32_t i) {
        if (v.edge(i) == SlotList::kHole) return;
        const SlotList::Entry x = v[i];
        if (!(x.tag & kFarIdIsSlot)) prefetch_for_read(&nodes_[x.far].weight.id);
        if (!(x.tag & kEdgeIdIsSlot)) prefetch_for_read(&id_chunks_[x.edge >> kIdShift][x.edge & kIdMask]);
      };
      for (uint32_t i = size, k = 0; i-- > 0 && k < kAhead; ++k) fetch(i);
      for (uint32_t i = size; i-- > 0;) {
        if (i >= kAhead) fetch(i - kAhead);
        if (v.edge(i) == SlotList::kHole) continue;
        const SlotList::Entry x = v[i];
        const uint64_t far_id = (x.tag & kFarIdIsSlot) ? uint64_t{x.far} + 1 : nodes_[x.far].weight.id;
        const uint64_t edge_id = (x.tag & kEdgeIdIsSlot) ? uint64_t{x.edge} + 1 : stored_id(x.edge);
        if constexpr (std::is_invocable_v<F&, uint64_t, uint64_t, const SlotList::Entry&, uint32_t>) {
          if (!f(far_id, edge_id, x, size - 1 - i)) return false;
        } else {
          if (!f(far_id, edge_id, x)) return false;
        }
      }
      return true;
    });
  }

  // f(list entry) for each edge of the list, newest first; f returns false to stop.
  template <typename F>
  bool for_each_out_entry(uint32_t n, F&& f) const {
    return nodes_[n].out.for_each_entry_newest_first(f);
  }
  template <typename F>
  bool for_each_in_entry(uint32_t n, F&& f) const {
    return nodes_[n].in.for_each_entry_newest_first(f);
  }

 private:
  template <typename Slots>
  static uint32_t take_slot(Slots& slots, std::vector<uint32_t>& free) {
    if (!free.empty()) {
      uint32_t s = free.back();
      free.pop_back();
      return s;
    }
    if (slots.size() >= kEnd) {
      std::fputs("kyv: graph store slot limit reached\n", stderr);
      std::abort();
    }
    return slots.emplace_back();
  }

  // The id of the edge of a live list entry, as a callable for SlotList's searches.
  auto entry_id() const {
    return [this](const typename SlotList::Entry& x) {
      return (x.tag & kEdgeIdIsSlot) ? uint64_t{x.edge} + 1 : stored_id(x.edge);
    };
  }

  // The tag of a list entry for edge `e` with id `id` whose far node is `far`.
  uint32_t entry_tag(uint32_t e, uint64_t id, uint32_t far, uint32_t tag) const {
    return tag | (id == uint64_t{e} + 1 ? kEdgeIdIsSlot : 0) |
           (nodes_[far].weight.id == uint64_t{far} + 1 ? kFarIdIsSlot : 0);
  }

  // Takes a slot for an edge with id `id`; the caller sets the slot's tag with
  // slot_tag. An id's chunk is made first, so running out of memory leaves no
  // slot without its id.
  uint32_t take_edge_slot(uint64_t id) {
    const uint32_t e = free_edges_.empty() ? edges_.size() : free_edges_.back();
    if (id != uint64_t{e} + 1) {
      const uint32_t c = e >> kIdShift;
      if (c >= id_chunks_.size()) id_chunks_.resize(c + 1);
      if (!id_chunks_[c]) id_chunks_[c] = std::make_unique<uint64_t[]>(kIdChunk);
      id_chunks_[c][e & kIdMask] = id;
    }
    return take_slot(edges_, free_edges_);  // e
  }
  // The tag of the slot of edge `e` with id `id`.
  static uint32_t slot_tag(uint32_t e, uint64_t id, uint32_t tag) {
    return tag | (id == uint64_t{e} + 1 ? kEdgeIdIsSlot : 0);
  }
  uint64_t stored_id(uint32_t e) const { return id_chunks_[e >> kIdShift][e & kIdMask]; }

  SlotChunks<NodeSlot> nodes_;
  SlotChunks<EdgeSlot> edges_;
  // The ids that are not their slot plus one, by slot, in chunks made on need.
  static constexpr unsigned kIdShift = 12;
  static constexpr uint32_t kIdChunk = uint32_t{1} << kIdShift;
  static constexpr uint32_t kIdMask = kIdChunk - 1;
  std::vector<std::unique_ptr<uint64_t[]>> id_chunks_;
  std::vector<uint32_t> free_nodes_;  // last freed at the back
  std::vector<uint32_t> free_edges_;
  uint64_t node_count_ = 0;
  uint64_t edge_count_ = 0;
};

}  // namespace kyv
