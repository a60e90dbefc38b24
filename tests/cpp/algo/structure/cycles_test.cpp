// The circuit search: every elementary cycle once per start node, in
// depth-first order of the out-lists.
#include <gtest/gtest.h>

#include <functional>

#include "algo/structure/graph_fixtures.h"
#include "kyv/algo/cycles.h"

namespace kyv {
namespace {

using test::EdgeSpec;
using test::make_graph;
using Cycles = std::vector<std::vector<uint32_t>>;

// Every simple path from each start in out-list order, entry by entry, listing
// the ones that an entry closes back to the start.
Cycles brute_force_cycles(const CompactGraph& g) {
  Cycles out;
  std::vector<uint32_t> path;
  std::vector<bool> on_path(g.node_bound(), false);
  for (uint32_t s : g.live_nodes()) {
    std::function<void(uint32_t)> walk = [&](uint32_t v) {
      path.push_back(v);
      on_path[v] = true;
      for (uint32_t w : g.out(v)) {
        if (w == s) {
          out.push_back(path);
          out.back().push_back(s);
        } else if (!on_path[w]) {
          walk(w);
        }
      }
      on_path[v] = false;
      path.pop_back();
    };
    walk(s);
  }
  return out;
}

TEST(FindCycles, HandFixtures) {
  struct Case {
    const char* name;
    uint32_t n;
    std::vector<EdgeSpec> edges;
    std::vector<uint32_t> removed;
    Cycles cycles;
  };
  std::vector<Case> cases = {
      {"empty", 0, {}, {}, {}},
      {"acyclic", 3, {{0, 1}, {1, 2}, {0, 2}}, {}, {}},
      {"self loop", 2, {{0, 0}, {0, 1}}, {}, {{0, 0}}},
      {"two-node cycle", 2, {{0, 1}, {1, 0}}, {}, {{0, 1, 0}, {1, 0, 1}}},
      {"triangle", 3, {{0, 1}, {1, 2}, {2, 0}}, {}, {{0, 1, 2, 0}, {1, 2, 0, 1}, {2, 0, 1, 2}}},
      {"two cycles through 0", 3, {{0, 1}, {1, 0}, {0, 2}, {2, 0}}, {},
       {{0, 1, 0}, {0, 2, 0}, {1, 0, 1}, {2, 0, 2}}},
      {"parallel entries", 2, {{0, 1}, {0, 1}, {1, 0}}, {}, {{0, 1, 0}, {0, 1, 0}, {1, 0, 1}, {1, 0, 1}}},
      {"removed index", 3, {{0, 1}, {1, 0}, {1, 2}, {2, 0}}, {2}, {{0, 1, 0}, {1, 0, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CompactGraph g = make_graph(c.n, c.edges, c.removed);
    EXPECT_EQ(find_cycles(g), c.cycles);
  }
}

TEST(FindCycles, RandomGraphsMatchTheBruteForceOrder) {
  for (uint64_t seed = 1; seed <= 400; ++seed) {
    SCOPED_TRACE(seed);
    test::RandomGraphOptions o;
    o.nodes = 2 + seed % 7;
    o.edges = static_cast<uint32_t>(seed % 16);
    o.parallel_share = 0.15;
    o.removed = static_cast<uint32_t>(seed % 2);
    CompactGraph g = test::random_graph(seed, o);
    EXPECT_EQ(find_cycles(g), brute_force_cycles(g));
  }
}

TEST(FindCycles, BlockingPrunesDeadEndsButKeepsLaterCycles) {
  // From 0, the branch through 3 dead-ends and 5 -> 1 meets a blocked node;
  // the cycles through 5 -> 0 must still be found from every start.
  CompactGraph g = make_graph(6, {{0, 1}, {1, 2}, {2, 3}, {2, 5}, {5, 1}, {0, 4}, {4, 2}, {5, 0}});
  EXPECT_EQ(find_cycles(g), brute_force_cycles(g));
}

TEST(FindCycles, LongPathsDoNotDeepenTheCallStack) {
  // A chain of 3000 nodes ending in a self loop: each start walks the rest of
  // the chain, and only the self loop closes.
  const uint32_t n = 3000;
  std::vector<EdgeSpec> edges;
  for (uint32_t i = 0; i + 1 < n; ++i) edges.push_back({i, i + 1});
  edges.push_back({n - 1, n - 1});
  edges.push_back({n - 1, 0});  // and one cycle through every node
  CompactGraph g = make_graph(n, edges);
  Cycles cycles;
  test::run_on_small_stack([&] { cycles = find_cycles(g); }, 128 * 1024);
  ASSERT_EQ(cycles.size(), n + 1);
  EXPECT_EQ(cycles[0].size(), n + 1);
  EXPECT_EQ(cycles[0].front(), 0u);
  EXPECT_EQ(cycles[n - 1], (std::vector<uint32_t>{n - 1, n - 1}));
  EXPECT_EQ(cycles[n].front(), n - 1);
  EXPECT_EQ(cycles[n][1], 0u);
}

}  // namespace
}  // namespace kyv
