// AdjacencyGraph: an adjacency-list multigraph over dense node indexes, the
// topology of the NetworKit-style store and the graph the algorithms run on.
//
// Nodes are numbered from 0; a removed node's index is free until add_node hands
// it out again. A directed graph keeps each edge once in its source's out-list and
// once in its target's in-list; an undirected one keeps it in both endpoints'
// out-lists. New entries are appended; a removed entry is replaced by the last
// entry of its list. A directed graph with edge ids keeps where each edge's two
// entries sit (EdgePlaces), so that removing an edge by id, and finding its
// place, cost the same whatever the lengths of its lists.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kyv/store/edge_places.h"
#include "kyv/value/cache_prefetch.h"

namespace kyv {

struct AdjacencyGraphConfig {
  bool weighted = false;  // recorded only
  bool directed = true;
  bool edge_ids = true;
};

// The two bits the graph's owner gives each entry of a new edge
// (AdjacencyEdge::marks): one value for the entry at its source, one for the
// entry at its target.
struct AdjacencyMarks {
  uint8_t out = 0;  // of the entry in u's out-list
  uint8_t in = 0;   // of the entry in v's in-list (undirected: v's out-list)
};

// One entry of an out-list or in-list.
class AdjacencyEdge {
 public:
  static constexpr uint8_t kMarkMask = 3;

  AdjacencyEdge(uint32_t node, std::optional<double> weight, std::optional<uint64_t> id, bool incoming,
                uint16_t tag = 0, uint8_t marks = 0)
      : weight_(weight.value_or(0.0)),
        id_(id.value_or(0)),
        node_(node),
        flags_(static_cast<uint8_t>((weight ? kHasWeight : 0) | (id ? kHasId : 0) | (incoming ? kIncoming : 0) |
                                    (marks & kMarkMask) << kMarkShift)),
        tag_(tag) {}

  // The other endpoint: the target in an out-list, the source in an in-list.
  uint32_t node() const { return node_; }
  std::optional<double> weight() const { return (flags_ & kHasWeight) ? std::optional<double>(weight_) : std::nullopt; }
  std::optional<uint64_t> id() const { return (flags_ & kHasId) ? std::optional<uint64_t>(id_) : std::nullopt; }
  bool has_id() const { return flags_ & kHasId; }
  uint64_t raw_id() const { return id_; }  // meaningful when has_id()
  // Set in in-list entries of edges with ids; walks over out-lists skip such entries.
  bool incoming() const { return flags_ & kIncoming; }
  // A number the graph's owner gave the edge (0: none), kept in both of its
  // entries; the store keeps its relationship's type there. Algorithms read none.
  uint16_t tag() const { return tag_; }
  // Two bits the graph's owner gave this entry (0 to 3); the store says there
  // what it knows of the entry's far node and record. Algorithms read none.
  uint8_t marks() const { return flags_ >> kMarkShift & kMarkMask; }

 private:
  static constexpr uint8_t kHasWeight = 1, kHasId = 2, kIncoming = 4, kMarkShift = 3;
  double weight_;
  uint64_t id_;
  uint32_t node_;
  uint8_t flags_;
  uint16_t tag_;
};
static_assert(sizeof(AdjacencyEdge) == 24, "the tag sits in what would be padding");

// One edge as `edges` yields it.
struct AdjacencyEdgeEntry {
  uint32_t source;
  uint32_t target;
  std::optional<double> weight;
  std::optional<uint64_t> id;
};

// Where an edge sits in a directed graph: its index in its source's out-list and
// in its target's in-list.
struct AdjacencyPositions {
  uint64_t out = 0;
  uint64_t in = 0;
};

class AdjacencyGraph {
 public:
  explicit AdjacencyGraph(AdjacencyGraphConfig config = {});

  uint32_t add_node();
  bool remove_node(uint64_t u);
  bool add_edge(uint64_t u, uint64_t v, std::optional<double> weight = std::nullopt, uint16_t tag = 0,
                AdjacencyMarks marks = {});
  bool remove_edge(uint64_t u, uint64_t v, uint64_t id);
  // Adds an edge under an id handed out before (the id counter does not move);
  // false when an endpoint is not live, the graph keeps no ids or the id was
  // never handed out. The caller sees to it that no live edge has the id. The
  // entries are appended; when `at` is given (directed graphs only), each then
  // trades places with the entry at that index of its list: the exact reverse of
  // a removal from that index, which moved the list's last entry into the gap.
  bool add_edge_with_id(uint64_t u, uint64_t v, uint64_t id, std::optional<double> weight = std::nullopt,
                        std::optional<AdjacencyPositions> at = std::nullopt, uint16_t tag = 0,
                        AdjacencyMarks marks = {});
  // Where remove_edge(u, v, id) would find the edge (directed graphs only);
  // absent when it would find none.
  std::optional<AdjacencyPositions> edge_positions(uint64_t u, uint64_t v, uint64_t id) const;

  // Empty for indexes at or above node_bound (and for free indexes).
  std::span<const AdjacencyEdge> out_neighbors(uint64_t u) const {
    return u < out_edges_.size() ? std::span<const AdjacencyEdge>(out_edges_[u]) : std::span<const AdjacencyEdge>();
  }
  std::span<const AdjacencyEdge> in_neighbors(uint64_t u) const {
    return u < in_edges_.size() ? std::span<const AdjacencyEdge>(in_edges_[u]) : std::span<const AdjacencyEdge>();
  }

  // Ask the processor for what a walk of u's lists reads first: the two lists'
  // headers (prefetch_lists), or the ends of u's out-list and v's in-list, where
  // an edge from u to v is appended (prefetch_list_ends). Hints only.
  // REQUIRES: u and v below node_bound.
  [[gnu::always_inline]] void prefetch_lists(uint64_t u) const {
    prefetch_for_read(&out_edges_[u]);
    if (config_.directed) prefetch_for_read(&in_edges_[u]);
  }
  [[gnu::always_inline]] void prefetch_list_ends(uint64_t u, uint64_t v) const {
    prefetch_for_read(out_edges_[u].data() + out_edges_[u].size());
    if (config_.directed) prefetch_for_read(in_edges_[v].data() + in_edges_[v].size());
  }

  // True for a live node index.
  bool is_live(uint64_t u) const { return u < free_flag_.size() && !free_flag_[u]; }
  // True for an index below node_bound that is free.
  bool is_removed(uint64_t u) const { return u < free_flag_.size() && free_flag_[u]; }
  // The free indexes, in no particular order.
  const std::vector<uint32_t>& removed_nodes() const { return free_stack_; }

  // Every edge: live sources in ascending index order, each out-list in list
  // order, skipping entries flagged incoming. f(source, target, entry).
  template <typename F>
  void for_each_edge(F&& f) const {
    uint64_t bound = node_bound_;
    for (uint64_t u = 0; u < bound; ++u) {
      if (free_flag_[u]) continue;
      for (const auto& e : out_edges_[u])
        if (!e.incoming()) f(static_cast<uint32_t>(u), e.node(), e);
    }
  }
  std::vector<AdjacencyEdgeEntry> edges() const;

  uint64_t node_bound() const { return node_bound_; }
  uint64_t node_count() const { return node_count_; }
  uint64_t edge_count() const { return edge_count_; }
  uint64_t next_edge_id() const { return next_edge_id_; }
  const AdjacencyGraphConfig& config() const { return config_; }

  void reserve_nodes(size_t n);
  // Room for this many entries in u's lists.
  void reserve_edges_of(uint64_t u, size_t out, size_t in);

 private:
  // Appends the edge to u's out-list and v's in-list (or, undirected, to both
  // out-lists) and counts it.
  void append_edge(uint32_t u, uint32_t v, std::optional<double> weight, std::optional<uint64_t> id, uint16_t tag,
                   AdjacencyMarks marks);
  static std::optional<size_t> find_first(const std::vector<AdjacencyEdge>& list, uint32_t node, uint64_t id);
  // The index of the first entry of `list` naming `node` with id `id`, read from
  // `hint` (an index kept in places_) when that is where it sits.
  static std::optional<size_t> find_entry(const std::vector<AdjacencyEdge>& list, uint32_t node, uint64_t id,
                                          uint32_t hint);
  // Removes the first entry of `list` naming `node` (and, when match_id, with id
  // `id`); false when there is none.
  bool remove_first(std::vector<AdjacencyEdge>& list, bool out_list, uint32_t node, const std::optional<uint64_t>& id,
                    bool match_id);
  // Replaces entry `at` of `list` with the list's last entry, noting the moved
  // entry's new place.
  void remove_entry(std::vector<AdjacencyEdge>& list, bool out_list, size_t at);
  // Notes that entry `at` of an out-list (or in-list) now sits there.
  void note_place(const std::vector<AdjacencyEdge>& list, bool out_list, size_t at);
  bool keeps_places() const { return config_.directed && config_.edge_ids; }

  AdjacencyGraphConfig config_;
  std::vector<std::vector<AdjacencyEdge>> out_edges_;
  std::vector<std::vector<AdjacencyEdge>> in_edges_;  // empty when undirected
  std::vector<uint32_t> free_stack_;
  std::vector<bool> free_flag_;
  uint64_t node_bound_ = 0;
  uint64_t node_count_ = 0;
  uint64_t edge_count_ = 0;
  uint64_t next_edge_id_ = 0;
  EdgePlaces places_;  // kept when keeps_places()
};

}  // namespace kyv
