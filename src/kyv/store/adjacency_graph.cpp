/*
 * Keeps the entry lists, the free indexes, the edge count and the recorded places in step as nodes
 * and edges come and go. New edges pass through one append step; taking an entry out of a list
 * fills its gap with the last entry and, in a directed graph with ids, records where that one
 * went. A directed edge adds 1 to the edge count, an undirected one 2. To undo a removal exactly,
 * read the edge's positions before removing it and hand them back when adding it under its old id,
 * the latest removal first.
 */
#include "kyv/store/adjacency_graph.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace kyv {

AdjacencyGraph::AdjacencyGraph(AdjacencyGraphConfig config) : config_(config) {}

void AdjacencyGraph::reserve_nodes(size_t n) {
  out_edges_.reserve(n);
  if (config_.directed) in_edges_.reserve(n);
  free_flag_.reserve(n);
}

void AdjacencyGraph::reserve_edges_of(uint64_t u, size_t out, size_t in) {
  if (u >= node_bound_) return;
  out_edges_[u].reserve(out);
  if (config_.directed) in_edges_[u].reserve(in);
}

// The index freed last is reused first: after removing 3 and then 7, the next calls return 7, then
// 3. Its lists are already empty, since remove_node cleared them.
uint32_t AdjacencyGraph::add_node() {
  if (!free_stack_.empty()) {
    uint32_t u = free_stack_.back();
    free_stack_.pop_back();
    free_flag_[u] = false;
    ++node_count_;
    return u;
  }
  // An index must fit in 32 bits; the highest handed out is 0xFFFFFFFE.
  if (node_bound_ >= 0xFFFFFFFFu) {
    std::fputs("kyv: adjacency graph node limit reached\n", stderr);
    std::abort();
  }
  out_edges_.emplace_back();
  if (config_.directed) in_edges_.emplace_back();
  free_flag_.push_back(false);
  ++node_count_;
  return static_cast<uint32_t>(node_bound_++);
}

void AdjacencyGraph::note_place(const std::vector<AdjacencyEdge>& list, bool out_list, size_t at) {
  if (!keeps_places() || !list[at].has_id()) return;
  if (out_list) {
    places_.move_out(list[at].raw_id(), at);
  } else {
    places_.move_in(list[at].raw_id(), at);
  }
}

// Removing index 1 of [a, b, c, d] leaves [a, d, c], and d is noted at 1. If `at` was the last
// index, nothing moved and nothing is noted. The removed edge's own place is left for the caller
// to erase.
void AdjacencyGraph::remove_entry(std::vector<AdjacencyEdge>& list, bool out_list, size_t at) {
  list[at] = list.back();
  list.pop_back();
  if (at < list.size()) note_place(list, out_list, at);
}

bool AdjacencyGraph::remove_first(std::vector<AdjacencyEdge>& list, bool out_list, uint32_t node,
                                  const std::optional<uint64_t>& id, bool match_id) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].node() != node || (match_id && list[i].id() != id)) continue;
    remove_entry(list, out_list, i);
    return true;
  }
  return false;
}

bool AdjacencyGraph::remove_node(uint64_t u) {
  if (!is_live(u)) return false;
  uint32_t uu = static_cast<uint32_t>(u);
  auto& out = out_edges_[u];
  if (config_.directed) {
    auto& in = in_edges_[u];
    // With 3 out-entries and 2 in-entries, one of each being the same self-loop, this starts at 5
    // and ends at 4 edges.
    uint64_t touching = out.size() + in.size();
    for (const auto& e : out) {
      if (e.node() == uu) {
        --touching;  // a self-loop shows in both lists but is one edge
        continue;
      }
      // Parallel edges need no id match: there is one call per edge, so together they take out all
      // entries naming this node.
      remove_first(in_edges_[e.node()], false, uu, std::nullopt, false);
    }
    for (const auto& e : in)
      if (e.node() != uu) remove_first(out_edges_[e.node()], true, uu, std::nullopt, false);
    edge_count_ -= touching;
    // Erased only after the loops above, which may still move a parallel edge's entry and note its
    // place.
    if (keeps_places()) {
      for (const auto& e : out)
        if (e.has_id()) places_.erase(e.raw_id());
      for (const auto& e : in)
        if (e.has_id()) places_.erase(e.raw_id());
    }
    in.clear();
    in.shrink_to_fit();
  } else {
    uint64_t touching = 0;
    for (const auto& e : out) {
      if (e.node() == uu) {
        ++touching;  // each self-loop has two entries here, counting 2 in all
        continue;
      }
      touching += 2;
      remove_first(out_edges_[e.node()], true, uu, std::nullopt, false);
    }
    edge_count_ -= touching;
  }
  out.clear();
  out.shrink_to_fit();
  free_flag_[u] = true;
  free_stack_.push_back(uu);
  --node_count_;
  return true;
}

void AdjacencyGraph::append_edge(uint32_t u, uint32_t v, std::optional<double> weight, std::optional<uint64_t> id,
                                 uint16_t tag, AdjacencyMarks marks) {
  out_edges_[u].emplace_back(v, weight, id, false, tag, marks.out);
  if (config_.directed) {
    ++edge_count_;
    // Flagged incoming only when there is an id; undirected entries never are.
    in_edges_[v].emplace_back(u, weight, id, id.has_value(), tag, marks.in);
    if (keeps_places() && id) places_.enter(*id, out_edges_[u].size() - 1, in_edges_[v].size() - 1);
  } else {
    edge_count_ += 2;
    out_edges_[v].emplace_back(u, weight, id, false, tag, marks.in);
  }
}

bool AdjacencyGraph::add_edge(uint64_t u, uint64_t v, std::optional<double> weight, uint16_t tag,
                              AdjacencyMarks marks) {
  if (!is_live(u) || !is_live(v)) return false;
  std::optional<uint64_t> id;
  // Taken after the endpoint check, so a refused call uses up no id.
  if (config_.edge_ids) id = next_edge_id_++;
  append_edge(static_cast<uint32_t>(u), static_cast<uint32_t>(v), weight, id, tag, marks);
  return true;
}

bool AdjacencyGraph::remove_edge(uint64_t u, uint64_t v, uint64_t id) {
  if (!is_live(u) || !is_live(v)) return false;
  uint32_t uu = static_cast<uint32_t>(u), vv = static_cast<uint32_t>(v);
  if (keeps_places()) {
    const EdgePlaces::Place place = places_.find(id);
    if (place.out == EdgePlaces::kAbsent) return false;
    // Also checks the endpoints: an id that belongs to an edge between other nodes is refused
    // before anything changes.
    const auto out_at = find_entry(out_edges_[u], vv, id, place.out);
    if (!out_at) return false;
    const auto in_at = find_entry(in_edges_[v], uu, id, place.in);
    remove_entry(out_edges_[u], true, *out_at);
    if (in_at) remove_entry(in_edges_[v], false, *in_at);
    --edge_count_;
    places_.erase(id);
    return true;
  }
  // In a graph without ids no entry equals `want`, so the call returns false.
  std::optional<uint64_t> want(id);
  if (!remove_first(out_edges_[u], true, vv, want, true)) return false;
  if (config_.directed) {
    --edge_count_;
    remove_first(in_edges_[v], false, uu, want, true);
  } else {
    edge_count_ -= 2;
    // For a self-loop both calls work on the same list, each taking one of its two entries.
    remove_first(out_edges_[v], true, uu, want, true);
  }
  return true;
}

bool AdjacencyGraph::add_edge_with_id(uint64_t u, uint64_t v, uint64_t id, std::optional<double> weight,
                                      std::optional<AdjacencyPositions> at, uint16_t tag,
                                      AdjacencyMarks marks) {
  if (!is_live(u) || !is_live(v) || !config_.edge_ids || id >= next_edge_id_) return false;
  if (keeps_places() && places_.contains(id)) return false;  // a live edge has it
  append_edge(static_cast<uint32_t>(u), static_cast<uint32_t>(v), weight, id, tag, marks);
  if (config_.directed && at) {
    // Undoes the move made by remove_entry: with b appended to [a, d, c], swapping indexes 1 and 3
    // gives [a, b, c, d] again. Both swapped entries changed index, so both are noted.
    auto put_back = [this](std::vector<AdjacencyEdge>& list, bool out_list, uint64_t pos) {
      if (pos + 1 >= list.size()) return;
      std::swap(list[pos], list.back());
      note_place(list, out_list, pos);
      note_place(list, out_list, list.size() - 1);
    };
    put_back(out_edges_[u], true, at->out);
    put_back(in_edges_[v], false, at->in);
  }
  return true;
}

std::optional<size_t> AdjacencyGraph::find_first(const std::vector<AdjacencyEdge>& list, uint32_t node, uint64_t id) {
  // has_id() matters because an entry without an id stores 0 and would otherwise match id 0.
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].node() == node && list[i].has_id() && list[i].raw_id() == id) return i;
  return std::nullopt;
}

std::optional<size_t> AdjacencyGraph::find_entry(const std::vector<AdjacencyEdge>& list, uint32_t node, uint64_t id,
                                                uint32_t hint) {
  // The hint counts only if the entry there has the right node and id, so a wrong one costs a
  // walk, not a wrong answer.
  if (hint < list.size() && list[hint].node() == node && list[hint].has_id() && list[hint].raw_id() == id) return hint;
  return find_first(list, node, id);
}

// The positions hold only until either list next changes.
std::optional<AdjacencyPositions> AdjacencyGraph::edge_positions(uint64_t u, uint64_t v, uint64_t id) const {
  if (!config_.directed || !is_live(u) || !is_live(v)) return std::nullopt;
  EdgePlaces::Place place{EdgePlaces::kFar, EdgePlaces::kFar};  // without places: walk the lists
  if (keeps_places()) {
    place = places_.find(id);
    if (place.out == EdgePlaces::kAbsent) return std::nullopt;
  }
  auto out = find_entry(out_edges_[u], static_cast<uint32_t>(v), id, place.out);
  auto in = find_entry(in_edges_[v], static_cast<uint32_t>(u), id, place.in);
  if (!out || !in) return std::nullopt;
  return AdjacencyPositions{*out, *in};
}

// An undirected edge comes out twice, once from each of its entries.
std::vector<AdjacencyEdgeEntry> AdjacencyGraph::edges() const {
  std::vector<AdjacencyEdgeEntry> out;
  for_each_edge([&](uint32_t u, uint32_t v, const AdjacencyEdge& e) {
    out.push_back(AdjacencyEdgeEntry{u, v, e.weight(), e.id()});
  });
  return out;
}

}  // namespace kyv
