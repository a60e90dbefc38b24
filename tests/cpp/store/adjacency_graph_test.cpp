// The adjacency graph and the breadth-first search that runs on it.
#include <gtest/gtest.h>

#include "kyv/algo/bfs.h"
#include "kyv/store/adjacency_graph.h"

namespace kyv {
namespace {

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
  EXPECT_EQ(g.out_neighbors(0)[0].id(), 0u);
  EXPECT_EQ(g.add_node(), 1u);
  EXPECT_EQ(g.node_bound(), 3u);
  EXPECT_EQ(g.node_count(), 3u);
  EXPECT_TRUE(g.out_neighbors(17).empty());
  EXPECT_TRUE(g.in_neighbors(17).empty());
}

TEST(AdjacencyGraph, EdgeRemovalMatchesIdAndSwapsInTheLastEntry) {
  AdjacencyGraph g;
  for (int i = 0; i < 4; ++i) g.add_node();
  g.add_edge(0, 1);
  g.add_edge(0, 2);
  g.add_edge(0, 3);
  EXPECT_FALSE(g.remove_edge(0, 1, 5));
  EXPECT_TRUE(g.remove_edge(0, 1, 0));
  EXPECT_EQ(entries(g.out_neighbors(0)), (std::vector<std::pair<uint32_t, uint64_t>>{{3, 2}, {2, 1}}));
  EXPECT_EQ(g.edge_count(), 2u);

  g.add_edge(2, 3);  // id 3
  g.add_edge(2, 3);  // id 4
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
  EXPECT_EQ(g.edge_count(), 1u);
  EXPECT_TRUE(g.in_neighbors(1).empty());
  EXPECT_EQ(entries(g.out_neighbors(2)), (std::vector<std::pair<uint32_t, uint64_t>>{{3, 3}}));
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
  EXPECT_EQ(g.edge_count(), 4u);
  EXPECT_EQ(g.out_neighbors(1).size(), 3u);
  EXPECT_FALSE(g.out_neighbors(0)[0].id().has_value());
  EXPECT_TRUE(g.in_neighbors(0).empty());
  EXPECT_TRUE(g.remove_node(1));
  EXPECT_EQ(g.edge_count(), 0u);
  EXPECT_TRUE(g.out_neighbors(0).empty());
}

TEST(BfsDistances, FirstReachedPredecessorWinsAndTargetStopsTheSearch) {
  AdjacencyGraph g;
  for (int i = 0; i < 5; ++i) g.add_node();
  g.add_edge(0, 2);
  g.add_edge(0, 1);
  g.add_edge(1, 3);
  g.add_edge(2, 3);
  g.add_edge(3, 4);
  auto r = bfs_distances(g, 0, 3, true);
  EXPECT_TRUE(r.done);
  EXPECT_EQ(r.distances[3], 2.0);
  EXPECT_EQ(r.predecessors[3], 2u);  // 2 was queued first
  EXPECT_FALSE(r.distances[4].has_value());  // the search stopped at 3
  EXPECT_EQ(path_from_predecessors(r, 3), (std::vector<uint64_t>{0, 2, 3}));

  auto self = bfs_distances(g, 4, 4, true);
  EXPECT_EQ(path_from_predecessors(self, 4), std::vector<uint64_t>{4});

  auto unreachable = bfs_distances(g, 3, 0, true);
  EXPECT_FALSE(unreachable.done);
  EXPECT_EQ(unreachable.distances[4], 1.0);
  EXPECT_FALSE(path_from_predecessors(unreachable, 4).has_value());
  EXPECT_FALSE(path_from_predecessors(r, 99).has_value());

  auto whole = bfs_distances(g, 0, std::nullopt, false);
  EXPECT_TRUE(whole.done);
  EXPECT_TRUE(whole.predecessors.empty());
  EXPECT_EQ(whole.distances[4], 3.0);
  EXPECT_EQ(path_from_predecessors(whole, 4), std::vector<uint64_t>{4});
}

}  // namespace
}  // namespace kyv
