/*
 * Checks that a compact graph gives each node's neighbours and weights in the order its edges were
 * supplied, whichever way it was built. Edge lists, runs, adjacency graphs and two property stores
 * serve as sources. Expected lists are written by hand, collected edge by edge, or taken from a
 * second graph built from one flat list. The store tests also follow ids to indexes and back, with
 * deleted nodes in between.
 */
#include "kyv/algo/compact_graph.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kyv/algo/algorithm_graph.h"
#include "kyv/store/adjacency_graph.h"
#include "kyv/store/networkit_backend.h"
#include "kyv/store/property_graph.h"

namespace kyv {
namespace {

// Spans have no equality operator, so both overloads copy into vectors that the checks can compare
// and print.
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
  // Both entries of node 0 lead to 1, so only the weights show their order: -2.0 is the second
  // input edge and 4.0 the fourth.
  EXPECT_EQ(list(g.out_weights(0)), (std::vector<double>{-2.0, 4.0}));
  EXPECT_EQ(list(g.out(2)), (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(list(g.in(1)), (std::vector<uint32_t>{0, 2, 0, 1}));
  EXPECT_EQ(list(g.in_weights(1)), (std::vector<double>{-2.0, 3.0, 4.0, 5.0}));
  // Node 0 owns the first two out-entries, so node 1's begin at position 2.
  EXPECT_EQ(g.out_begin(1), 2u);
  EXPECT_TRUE(g.has_negative_weight());
}

TEST(CompactGraph, RunsGiveTheSameGraphAsOneList) {
  std::vector<uint32_t> s, t;
  std::vector<double> w;
  for (uint32_t k = 0; k < 5000; ++k) {
    s.push_back((k * 7919) % 97);
    t.push_back((k * 104729 + 13) % 97);
    // Source and target both repeat every 97 edges, so each node has a single distinct target. The
    // weight, equal to the edge's position, is what exposes a swapped order.
    w.push_back(k);
  }
  auto whole = CompactGraph::from_edge_list(std::vector<bool>(97, true), s, t, w);
  std::vector<CompactGraph::EdgeRun> runs;
  // Cuts the edges into [0, 1), [1, 1200), [1200, 4999) and [4999, 5000), so runs of a single edge
  // stand at both ends. Together they must cover every edge once, in order.
  for (size_t at : {size_t{0}, size_t{1}, size_t{1200}, size_t{4999}}) {
    size_t end = at == 0 ? 1 : at == 1 ? 1200 : at == 1200 ? 4999 : 5000;
    runs.push_back({std::span(s).subspan(at, end - at), std::span(t).subspan(at, end - at),
                    std::span(w).subspan(at, end - at)});
  }
  auto cut = CompactGraph::from_edge_runs(std::vector<bool>(97, true), runs);
  for (uint32_t u = 0; u < 97; ++u) {
    EXPECT_EQ(list(cut.out(u)), list(whole.out(u)));
    EXPECT_EQ(list(cut.out_weights(u)), list(whole.out_weights(u)));
    EXPECT_EQ(list(cut.in(u)), list(whole.in(u)));
    EXPECT_EQ(list(cut.in_weights(u)), list(whole.in_weights(u)));
  }
}

TEST(CompactGraph, LargeGraphListsKeepEdgeOrder) {
  // Large enough that the lists are filled by several threads.
  const uint32_t n = 40000;
  std::vector<uint32_t> s, t;
  std::vector<double> w;
  std::vector<std::vector<uint32_t>> outs(n), ins(n);
  for (uint32_t k = 0; k < 120000; ++k) {
    // The products wrap modulo 2^32, which is well defined for unsigned values and gives the same
    // edges on each run.
    uint32_t a = (k * 2654435761u) % n, b = (k * 40503u + 7) % n;
    s.push_back(a), t.push_back(b), w.push_back(k);
    outs[a].push_back(b), ins[b].push_back(a);
  }
  auto g = CompactGraph::from_edge_list(std::vector<bool>(n, true), s, t, w);
  for (uint32_t u = 0; u < n; ++u) {
    ASSERT_EQ(list(g.out(u)), outs[u]);
    ASSERT_EQ(list(g.in(u)), ins[u]);
  }
}

TEST(CompactGraph, InListsFilledOnFirstUseAgreeFromEveryThread) {
  const uint32_t n = 30000;
  CompactGraph::EdgeList a, b;
  std::vector<uint32_t> s, t;
  std::vector<double> w;
  for (uint32_t k = 0; k < 90000; ++k) {
    uint32_t x = (k * 2654435761u) % n, y = (k * 40503u + 7) % n;
    // The first 50000 edges go to one list and the other 40000 to the next. Since a is handed over
    // before b, reading the lists in turn restores the order of k.
    CompactGraph::EdgeList& l = k < 50000 ? a : b;
    l.sources.push_back(x), l.targets.push_back(y), l.weights.push_back(k);
    s.push_back(x), t.push_back(y), w.push_back(k);
  }
  auto eager = CompactGraph::from_edge_list(std::vector<bool>(n, true), s, t, w);
  std::vector<CompactGraph::EdgeList> lists;
  lists.push_back(std::move(a));
  lists.push_back(std::move(b));
  auto lazy = CompactGraph::from_edge_lists(std::vector<bool>(n, true), std::move(lists));
  EXPECT_EQ(lazy.in_degree(5), eager.in_degree(5));
  std::vector<std::thread> readers;
  std::atomic<int> mismatches{0};
  for (int r = 0; r < 4; ++r)
    readers.emplace_back([&] {
      // Each reader walks all nodes from 0, so the threads can ask for the same in-lists at the
      // same time. They share only the atomic counter for results, and it is read after the joins.
      for (uint32_t u = 0; u < n; ++u)
        if (list(lazy.in(u)) != list(eager.in(u)) || list(lazy.in_weights(u)) != list(eager.in_weights(u)))
          ++mismatches;
    });
  for (auto& th : readers) th.join();
  EXPECT_EQ(mismatches.load(), 0);
  for (uint32_t u = 0; u < n; ++u) ASSERT_EQ(list(lazy.out(u)), list(eager.out(u)));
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
  // The list 1, 2, 3 becomes 3, 2. Weights must move with their entries: the edge to 3 was added
  // without one and reads 1.0, while 2 keeps 2.5.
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
  // ASSERT_TRUE returns from the enclosing void function, so a failure here leaves the lambda but
  // not the test.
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
  // Slot 1 is in use again, yet b's old id must not resolve to the node that now holds it.
  EXPECT_EQ(g.index_of(b), std::nullopt);
  EXPECT_EQ(list(g.graph().out(0)), (std::vector<uint32_t>{2, 1, 0}));
  // Integer 3 becomes 3.0, while the string "7" is not parsed and counts as 1.0, like the missing
  // weight on the self loop.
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
  // Deleting b leaves a gap: the bound stays 3 while the live count drops to 2.
  EXPECT_EQ(g.graph().node_bound(), 3u);
  EXPECT_EQ(g.graph().node_count(), 2u);
  EXPECT_EQ(g.index_of(b), std::nullopt);
  EXPECT_EQ(g.id_of(*g.index_of(c)), c);
  // The relationship carries the integer weight 5, but a graph built from this store is expected
  // to report 1.0.
  EXPECT_EQ(list(g.graph().out_weights(*g.index_of(a))), (std::vector<double>{1.0}));
}

}  // namespace
}  // namespace kyv
