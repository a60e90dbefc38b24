#include "kyv/algo/compact_graph.h"

#include <gtest/gtest.h>

#include <vector>

#include "kyv/algo/algorithm_graph.h"
#include "kyv/store/adjacency_graph.h"
#include "kyv/store/networkit_backend.h"
#include "kyv/store/property_graph.h"

namespace kyv {
namespace {

std::vector<uint32_t> list(std::span<const uint32_t> s) { return {s.begin(), s.end()}; }
std::vector<double> list(std::span<const double> s) { return {s.begin(), s.end()}; }

TEST(CompactGraph, EdgeListKeepsItsOrderInBothDirections) {
  // Edges in the order given: 2->0, 0->1, 2->1, 0->1 (parallel), 1->1 (loop).
  auto g = CompactGraph::from_edge_list({true, true, true}, {2, 0, 2, 0, 1}, {0, 1, 1, 1, 1},
                                        {1.0, -2.0, 3.0, 4.0, 5.0});
  EXPECT_EQ(g.node_bound(), 3u);
  EXPECT_EQ(g.node_count(), 3u);
  EXPECT_EQ(g.edge_count(), 5u);
  EXPECT_EQ(list(g.out(0)), (std::vector<uint32_t>{1, 1}));
  EXPECT_EQ(list(g.out_weights(0)), (std::vector<double>{-2.0, 4.0}));
  EXPECT_EQ(list(g.out(2)), (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(list(g.in(1)), (std::vector<uint32_t>{0, 2, 0, 1}));
  EXPECT_EQ(list(g.in_weights(1)), (std::vector<double>{-2.0, 3.0, 4.0, 5.0}));
  EXPECT_EQ(g.out_begin(1), 2u);
  EXPECT_TRUE(g.has_negative_weight());
}

TEST(CompactGraph, EmptyGraph) {
  auto g = CompactGraph::from_edge_list({}, {}, {}, {});
  EXPECT_EQ(g.node_bound(), 0u);
  EXPECT_TRUE(g.live_nodes().empty());
  EXPECT_FALSE(g.has_negative_weight());
}

TEST(CompactGraph, AdjacencyGraphKeepsRemovedIndexesAndListOrder) {
  AdjacencyGraph a;
  for (int i = 0; i < 4; ++i) a.add_node();
  a.add_edge(0, 1);
  a.add_edge(0, 2, 2.5);
  a.add_edge(3, 2);
  a.add_edge(0, 3);
  a.remove_node(1);  // 0's list: the last entry moves into the gap
  auto g = CompactGraph::from_adjacency_graph(a);
  EXPECT_EQ(g.node_bound(), 4u);
  EXPECT_EQ(g.node_count(), 3u);
  EXPECT_FALSE(g.is_live(1));
  EXPECT_EQ(g.live_nodes(), (std::vector<uint32_t>{0, 2, 3}));
  EXPECT_EQ(list(g.out(0)), (std::vector<uint32_t>{3, 2}));
  EXPECT_EQ(list(g.out_weights(0)), (std::vector<double>{1.0, 2.5}));
  EXPECT_EQ(list(g.in(2)), (std::vector<uint32_t>{0, 3}));
  EXPECT_TRUE(g.out(1).empty());
}

TEST(AlgorithmGraph, StableStoreInSlotOrderWithWeightRule) {
  PropertyGraph store;
  uint64_t a = store.create_node({}, {});
  uint64_t b = store.create_node({}, {});
  uint64_t c = store.create_node({}, {});
  ASSERT_TRUE(store.delete_node(b));
  uint64_t d = store.create_node({}, {});  // takes b's slot: index 1
  auto rel = [&](uint64_t x, uint64_t y, std::optional<PropertyValue> w) {
    PropertyMap p;
    if (w) p.insert("weight", *w);
    ASSERT_TRUE(store.create_relationship(x, y, "R", std::move(p)));
  };
  rel(a, c, PropertyValue::integer(3));
  rel(d, a, PropertyValue::floating(-0.5));
  rel(a, d, PropertyValue::string("7"));
  rel(a, a, std::nullopt);
  auto g = AlgorithmGraph::build(store);
  EXPECT_EQ(g.graph().node_bound(), 3u);
  EXPECT_EQ(g.id_of(0), a);
  EXPECT_EQ(g.id_of(1), d);
  EXPECT_EQ(g.id_of(2), c);
  EXPECT_EQ(g.index_of(d), 1u);
  EXPECT_EQ(g.index_of(b), std::nullopt);
  EXPECT_EQ(list(g.graph().out(0)), (std::vector<uint32_t>{2, 1, 0}));
  EXPECT_EQ(list(g.graph().out_weights(0)), (std::vector<double>{3.0, 1.0, 1.0}));
  EXPECT_EQ(list(g.graph().out_weights(1)), (std::vector<double>{-0.5}));
}

TEST(AlgorithmGraph, NetworKitStoreUsesItsIndexes) {
  NetworKitBackend store;
  uint64_t a = store.create_node({}, {});
  uint64_t b = store.create_node({}, {});
  uint64_t c = store.create_node({}, {});
  PropertyMap w;
  w.insert("weight", PropertyValue::integer(5));
  ASSERT_TRUE(store.create_relationship(a, c, "R", std::move(w)));
  ASSERT_TRUE(store.delete_node(b));
  auto g = AlgorithmGraph::build(store);
  EXPECT_EQ(g.graph().node_bound(), 3u);
  EXPECT_EQ(g.graph().node_count(), 2u);
  EXPECT_EQ(g.index_of(b), std::nullopt);
  EXPECT_EQ(g.id_of(*g.index_of(c)), c);
  EXPECT_EQ(list(g.graph().out_weights(*g.index_of(a))), (std::vector<double>{1.0}));
}

}  // namespace
}  // namespace kyv
