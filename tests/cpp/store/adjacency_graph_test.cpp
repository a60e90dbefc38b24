// The adjacency graph and the breadth-first search that runs on it.
#include <gtest/gtest.h>

#include <random>

#include "kyv/algo/bfs.h"
#include "kyv/store/adjacency_graph.h"
#include "test_scale.h"

namespace kyv {
namespace {

// Turns a list into (other end, id) pairs so that one EXPECT_EQ checks both content and order. An
// entry without an id shows as 999, which cannot be mistaken for a real id here: the longest run
// below adds fewer than 999 edges to one graph.
std::vector<std::pair<uint32_t, uint64_t>> entries(std::span<const AdjacencyEdge> list) {
  std::vector<std::pair<uint32_t, uint64_t>> out;
  for (const auto& e : list) out.emplace_back(e.node(), e.id().value_or(999));
  return out;
}

TEST(AdjacencyGraph, IndexesAreReusedAndBoundNeverShrinks) {
  AdjacencyGraph g;
  EXPECT_EQ(g.node_bound(), 0u);
  EXPECT_TRUE(g.edges().empty());
  EXPECT_EQ(g.add_node(), 0u);
  EXPECT_EQ(g.add_node(), 1u);
  EXPECT_EQ(g.add_node(), 2u);
  EXPECT_TRUE(g.remove_node(1));
  EXPECT_FALSE(g.remove_node(1));
  EXPECT_TRUE(g.is_removed(1));
  EXPECT_FALSE(g.add_edge(0, 1));  // free index
  EXPECT_FALSE(g.add_edge(0, 7));  // beyond the bound: no id consumed
  EXPECT_TRUE(g.add_edge(0, 2));
  // The two refused calls above consumed no id, so the first accepted edge gets id 0.
  EXPECT_EQ(g.out_neighbors(0)[0].id(), 0u);
  // The freed index 1 is handed out again before the bound grows, so three live nodes still fit
  // under a bound of 3.
  EXPECT_EQ(g.add_node(), 1u);
  EXPECT_EQ(g.node_bound(), 3u);
  EXPECT_EQ(g.node_count(), 3u);
  // An index past the bound reads as an empty list, not as an error.
  EXPECT_TRUE(g.out_neighbors(17).empty());
  EXPECT_TRUE(g.in_neighbors(17).empty());
}

TEST(AdjacencyGraph, EdgeRemovalMatchesIdAndSwapsInTheLastEntry) {
  AdjacencyGraph g;
  for (int i = 0; i < 4; ++i) g.add_node();
  g.add_edge(0, 1);
  g.add_edge(0, 2);
  g.add_edge(0, 3);
  // Edge 0 to 1 has id 0. Matching both ends is not enough when the id differs.
  EXPECT_FALSE(g.remove_edge(0, 1, 5));
  EXPECT_TRUE(g.remove_edge(0, 1, 0));
  // The list was (1,0), (2,1), (3,2). Removing the first entry moves the last one into its place,
  // which leaves (3,2), (2,1).
  EXPECT_EQ(entries(g.out_neighbors(0)), (std::vector<std::pair<uint32_t, uint64_t>>{{3, 2}, {2, 1}}));
  EXPECT_EQ(g.edge_count(), 2u);

  g.add_edge(2, 3);  // id 3
  g.add_edge(2, 3);  // id 4
  // The two edges from 2 to 3 are parallel, so only the id tells which one goes; id 3 has to stay
  // in both lists.
  EXPECT_TRUE(g.remove_edge(2, 3, 4));
  EXPECT_EQ(entries(g.out_neighbors(2)), (std::vector<std::pair<uint32_t, uint64_t>>{{3, 3}}));
  EXPECT_EQ(entries(g.in_neighbors(3)), (std::vector<std::pair<uint32_t, uint64_t>>{{0, 2}, {2, 3}}));
  EXPECT_TRUE(g.in_neighbors(3)[0].incoming());
  EXPECT_FALSE(g.out_neighbors(2)[0].incoming());
}

TEST(AdjacencyGraph, RemovingANodeClearsItsEdgesEverywhere) {
  AdjacencyGraph g;
  for (int i = 0; i < 4; ++i) g.add_node();
  g.add_edge(0, 0);  // self-loop: one entry in each list, counted once
  g.add_edge(0, 1);
  g.add_edge(2, 0);
  g.add_edge(2, 3);
  EXPECT_EQ(g.edge_count(), 4u);
  EXPECT_TRUE(g.remove_node(0));
  // Edges 0, 1 and 2 all touch node 0 and go with it, which leaves only the edge from 2 to 3 with
  // id 3.
  EXPECT_EQ(g.edge_count(), 1u);
  EXPECT_TRUE(g.in_neighbors(1).empty());
  EXPECT_EQ(entries(g.out_neighbors(2)), (std::vector<std::pair<uint32_t, uint64_t>>{{3, 3}}));
  // The reused index has to start with empty lists, or the new node would inherit edges of the
  // removed one.
  EXPECT_EQ(g.add_node(), 0u);
  EXPECT_TRUE(g.out_neighbors(0).empty());
  EXPECT_TRUE(g.in_neighbors(0).empty());
}

TEST(AdjacencyGraph, EdgesWalkLiveSourcesInIndexOrder) {
  AdjacencyGraph g;
  for (int i = 0; i < 4; ++i) g.add_node();
  g.add_edge(3, 0);
  g.add_edge(1, 2);
  g.add_edge(0, 3, 2.5);
  g.add_edge(2, 2);
  // This also drops the edge from 1 to 2. The other three were added with sources 3, 0, 2 but are
  // walked by source as 0, 2, 3.
  g.remove_node(1);
  std::vector<std::pair<uint32_t, uint32_t>> seen;
  for (const auto& e : g.edges()) seen.emplace_back(e.source, e.target);
  EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 3}, {2, 2}, {3, 0}}));
  EXPECT_EQ(g.edges()[0].weight, 2.5);
}

TEST(AdjacencyGraph, UndirectedGraphsCountEachEdgeTwice) {
  AdjacencyGraph g(AdjacencyGraphConfig{.weighted = false, .directed = false, .edge_ids = false});
  g.add_node();
  g.add_node();
  g.add_edge(0, 1);
  g.add_edge(1, 1);
  // Edge 0-1 puts one entry in each end's list and the self-loop puts two in the list of node 1,
  // so the lists hold 1 + 3 = 4 entries.
  EXPECT_EQ(g.edge_count(), 4u);
  EXPECT_EQ(g.out_neighbors(1).size(), 3u);
  EXPECT_FALSE(g.out_neighbors(0)[0].id().has_value());
  // Without direction all entries are kept in the out lists, and the in lists stay empty.
  EXPECT_TRUE(g.in_neighbors(0).empty());
  EXPECT_TRUE(g.remove_node(1));
  EXPECT_EQ(g.edge_count(), 0u);
  EXPECT_TRUE(g.out_neighbors(0).empty());
}

// A directed graph with ids written the plain way: every removal walks its list
// for the first matching entry and moves the last entry into the gap.
struct ListModel {
  using Entry = std::pair<uint32_t, uint64_t>;  // (other end, id)
  std::vector<std::vector<Entry>> out, in;
  std::vector<bool> live;
  // Used as a stack: the index freed last is reused first.
  std::vector<uint32_t> free;
  uint64_t next_id = 0;

  // Without an id the first entry for `node` matches, whichever parallel edge it belongs to.
  static std::optional<size_t> find(const std::vector<Entry>& list, uint32_t node, std::optional<uint64_t> id) {
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].first == node && (!id || list[i].second == *id)) return i;
    return std::nullopt;
  }
  // `at` must be a valid position. When it is the last one, the entry is copied onto itself and
  // then dropped.
  static void take(std::vector<Entry>& list, size_t at) {
    list[at] = list.back();
    list.pop_back();
  }
  uint32_t add_node() {
    if (!free.empty()) {
      uint32_t u = free.back();
      free.pop_back();
      live[u] = true;
      return u;
    }
    out.emplace_back();
    in.emplace_back();
    live.push_back(true);
    return static_cast<uint32_t>(live.size() - 1);
  }
  // The id comes from the caller and next_id is left alone, so that a removed edge can return
  // under its old id.
  void add_edge(uint32_t u, uint32_t v, uint64_t id) {
    out[u].emplace_back(v, id);
    in[v].emplace_back(u, id);
  }
  bool remove_edge(uint32_t u, uint32_t v, uint64_t id) {
    auto o = find(out[u], v, id);
    if (!o) return false;
    take(out[u], *o);
    if (auto i = find(in[v], u, id)) take(in[v], *i);
    return true;
  }
  void remove_node(uint32_t u) {
    // Self-loops are skipped in both walks because their two entries lie in the lists of `u`,
    // cleared below. For parallel edges each step takes the first entry left for `u` at the other
    // end, not the one with the same id. All of them are gone in the end, but the sequence of
    // moves decides the order of the entries that remain.
    for (const Entry& e : out[u])
      if (e.first != u) take(in[e.first], *find(in[e.first], u, std::nullopt));
    for (const Entry& e : in[u])
      if (e.first != u) take(out[e.first], *find(out[e.first], u, std::nullopt));
    out[u].clear();
    in[u].clear();
    live[u] = false;
    free.push_back(u);
  }
};

// Removals by id, removals of nodes with parallel edges and self-loops, and edges
// put back at their old places, in random order: the lists stay entry for entry
// those of the plain walk, and edge_positions finds what the walk finds.
TEST(AdjacencyGraph, RemovalsByIdLeaveTheListsOfThePlainWalk) {
  for (int seed = 0; seed < 20 * test::test_scale(); ++seed) {
    std::mt19937_64 rng(seed);
    // `n` must be at least 1, since n - 1 would wrap around for 0. Callers that pass a list size
    // check first that the list is not empty.
    auto pick = [&](uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(rng); };
    AdjacencyGraph g;
    ListModel m;
    struct Removed {
      uint32_t u, v;
      uint64_t id;
      AdjacencyPositions at;
    };
    std::vector<Removed> removed;  // newest last
    std::vector<std::tuple<uint32_t, uint32_t, uint64_t>> edges;  // live, in no order
    // A few hubs get most of the edges, so that lists grow long.
    const uint32_t nodes = 4 + static_cast<uint32_t>(pick(12));
    for (uint32_t i = 0; i < nodes; ++i) ASSERT_EQ(g.add_node(), m.add_node());
    // Six draws in ten go to nodes 0 and 1. These are never removed below, so the loop always has
    // a live node to find.
    auto live_node = [&] {
      for (;;) {
        uint32_t u = pick(10) < 6 ? static_cast<uint32_t>(pick(2)) : static_cast<uint32_t>(pick(m.live.size()));
        if (m.live[u]) return u;
      }
    };
    for (int step = 0; step < 600; ++step) {
      // Out of 100, 45 values add an edge, 35 remove one, 12 put one back and 3 remove a node; 92
      // to 96 change nothing. With no edges left, a removal draw falls through to putting one
      // back.
      const uint64_t op = pick(100);
      if (op < 45) {
        uint32_t u = live_node(), v = live_node();
        ASSERT_TRUE(g.add_edge(u, v));
        m.add_edge(u, v, m.next_id);
        // next_id advances only here, in step with the ids the graph gives out itself. Edges put
        // back keep their old id and must not advance it.
        edges.emplace_back(u, v, m.next_id++);
      } else if (op < 80 && !edges.empty()) {
        const size_t k = pick(edges.size());
        auto [u, v, id] = edges[k];
        // The positions have to be read before the removal, which moves other entries; they are
        // kept for putting the edge back.
        auto at = g.edge_positions(u, v, id);
        ASSERT_TRUE(at.has_value());
        EXPECT_EQ(at->out, *ListModel::find(m.out[u], v, id));
        EXPECT_EQ(at->in, *ListModel::find(m.in[v], u, id));
        // For a self-loop the reversed call names the same edge and would remove it.
        if (u != v) {
          EXPECT_FALSE(g.remove_edge(v, u, id));  // the ends the other way round
        }
        ASSERT_TRUE(g.remove_edge(u, v, id));
        ASSERT_TRUE(m.remove_edge(u, v, id));
        EXPECT_FALSE(g.remove_edge(u, v, id));
        EXPECT_FALSE(g.edge_positions(u, v, id).has_value());
        removed.push_back(Removed{u, v, id, *at});
        edges.erase(edges.begin() + static_cast<std::ptrdiff_t>(k));
      } else if (op < 92 && !removed.empty()) {
        // Put back the newest removal (exactly its place), or an older one.
        const size_t k = pick(3) == 0 ? pick(removed.size()) : removed.size() - 1;
        // A copy, because the erase below would invalidate a reference into the vector.
        Removed r = removed[k];
        removed.erase(removed.begin() + static_cast<std::ptrdiff_t>(k));
        if (!m.live[r.u] || !m.live[r.v]) continue;
        ASSERT_TRUE(g.add_edge_with_id(r.u, r.v, r.id, std::nullopt, r.at));
        EXPECT_FALSE(g.add_edge_with_id(r.u, r.v, r.id));  // live already
        m.add_edge(r.u, r.v, r.id);
        // The edge was just appended, so swapping it with the entry at its old position undoes the
        // removal. For example, A B C without A becomes C B, then C B A, and swapping position 0
        // with the last gives A B C. If the list has shrunk so far that the position is at or past
        // its end, the edge stays last.
        auto put_back = [](std::vector<ListModel::Entry>& list, uint64_t pos) {
          if (pos + 1 < list.size()) std::swap(list[pos], list.back());
        };
        put_back(m.out[r.u], r.at.out);
        put_back(m.in[r.v], r.at.in);
        edges.emplace_back(r.u, r.v, r.id);
      } else if (op >= 97) {
        uint32_t u = static_cast<uint32_t>(pick(m.live.size()));
        if (!m.live[u] || u < 2) continue;
        ASSERT_TRUE(g.remove_node(u));
        m.remove_node(u);
        // Edges that went with the node must leave this list too, or a later step would try to
        // remove them again. Entries of `removed` stay and may be put back on the new node with
        // the same index.
        std::erase_if(edges, [&](const auto& e) { return std::get<0>(e) == u || std::get<1>(e) == u; });
        ASSERT_EQ(g.add_node(), m.add_node());
      }
      uint64_t count = 0;
      // All lists are compared after each step, so a failure names the first step at which graph
      // and model part.
      for (uint32_t u = 0; u < m.live.size(); ++u) {
        ASSERT_EQ(entries(g.out_neighbors(u)), m.out[u]) << "seed " << seed << " step " << step << " node " << u;
        ASSERT_EQ(entries(g.in_neighbors(u)), m.in[u]) << "seed " << seed << " step " << step << " node " << u;
        count += m.out[u].size();
      }
      // A directed edge has exactly one out entry, self-loops included, so the out lists add up to
      // the edge count.
      ASSERT_EQ(g.edge_count(), count);
    }
    // Every edge left is still found where the walk finds it.
    for (const auto& [u, v, id] : edges) {
      auto at = g.edge_positions(u, v, id);
      ASSERT_TRUE(at.has_value());
      EXPECT_EQ(at->out, *ListModel::find(m.out[u], v, id));
      EXPECT_EQ(at->in, *ListModel::find(m.in[v], u, id));
    }
  }
}

TEST(BfsDistances, FirstReachedPredecessorWinsAndTargetStopsTheSearch) {
  AdjacencyGraph g;
  for (int i = 0; i < 5; ++i) g.add_node();
  g.add_edge(0, 2);
  g.add_edge(0, 1);
  g.add_edge(1, 3);
  g.add_edge(2, 3);
  g.add_edge(3, 4);
  // The last argument asks for predecessors; the search from 0 without them below leaves that list
  // empty.
  auto r = bfs_distances(g, 0, 3, true);
  EXPECT_TRUE(r.done);
  EXPECT_EQ(r.distances[3], 2.0);
  EXPECT_EQ(r.predecessors[3], 2u);  // 2 was queued first
  EXPECT_FALSE(r.distances[4].has_value());  // the search stopped at 3
  EXPECT_EQ(path_from_predecessors(r, 3), (std::vector<uint64_t>{0, 2, 3}));

  auto self = bfs_distances(g, 4, 4, true);
  EXPECT_EQ(path_from_predecessors(self, 4), std::vector<uint64_t>{4});

  // Only 4 can be reached from 3, so the target 0 is missed. Distances found on the way remain,
  // but no path is given, not even to 4.
  auto unreachable = bfs_distances(g, 3, 0, true);
  EXPECT_FALSE(unreachable.done);
  EXPECT_EQ(unreachable.distances[4], 1.0);
  EXPECT_FALSE(path_from_predecessors(unreachable, 4).has_value());
  EXPECT_FALSE(path_from_predecessors(r, 99).has_value());

  auto whole = bfs_distances(g, 0, std::nullopt, false);
  EXPECT_TRUE(whole.done);
  EXPECT_TRUE(whole.predecessors.empty());
  EXPECT_EQ(whole.distances[4], 3.0);
  // With no predecessors to follow, the path is just the end node, although 4 lies three steps
  // from 0.
  EXPECT_EQ(path_from_predecessors(whole, 4), std::vector<uint64_t>{4});
}

}  // namespace
}  // namespace kyv
