// Label propagation.
#include <gtest/gtest.h>

#include "community_test_support.h"
#include "kyv/algo/label_propagation.h"

namespace kyv {
namespace {

using testing::make_graph;
using Lists = std::vector<std::vector<uint32_t>>;

TEST(LabelPropagation, SmallCases) {
  // The count is the number of rounds.
  testing::check_cases({
      {"empty", 0, {}, {}, 50, {}},
      {"isolated nodes", 3, {}, {}, 50, {{0}, {1}, {2}}},
      {"no iterations", 2, {{0, 1}}, {}, 0, {{0}, {1}}},
      {"one edge", 2, {{0, 1}}, {}, 50, {{0, 1}}},
      {"one edge, b first", 2, {{1, 0}}, {}, 50, {{0, 1}}},
      // Node 0's neighbours carry labels 3 and 7 once each: it takes 3, and 7
      // then follows 0.
      {"smallest label on a tie", 8, {{0, 7}, {3, 0}}, {}, 50, {{0, 3, 7}, {1}, {2}, {4}, {5}, {6}}},
      // A self loop counts the node's own label twice against once for 1's.
      {"self loop", 2, {{0, 0}, {0, 1}}, {}, 50, {{0, 1}}},
      {"removed indexes", 5, {{0, 2}, {2, 4}, {1, 3}}, {1, 3}, 50, {{0, 2, 4}}},
      // 3 sees labels 4, 5 and (through 2) 1 once each and takes 1.
      {"two triangles", 6, testing::two_triangles(), {}, 50, {{0, 1, 2, 3, 4, 5}}},
  }, label_propagation_communities);
}

TEST(LabelPropagation, SelfLoopKeepsOwnLabel) {
  // 1 has a self loop and one edge from 0: label 1 counts 2 against 1 for 0.
  // 0 first takes 1's label (its only neighbour); 1 keeps its own.
  CompactGraph g = make_graph(3, {{1, 1}, {0, 1}, {2, 1}, {2, 0}});
  CommunityResult r = label_propagation_communities(g, 50);
  EXPECT_EQ(r.communities, (Lists{{0, 1, 2}}));
}

TEST(LabelPropagation, StopsAtTheIterationLimitWithLabelsAsTheyStand) {
  // Sweep 1: 0 takes 3's label, 1 keeps its own (self loop), 3 takes 1's.
  // Sweep 2: 0 follows 3 to label 1.
  CompactGraph g = make_graph(4, {{3, 1}, {1, 1}, {0, 3}});
  EXPECT_EQ(label_propagation_communities(g, 1).communities, (Lists{{0}, {1, 3}, {2}}));
  EXPECT_EQ(label_propagation_communities(g, 50).communities, (Lists{{0, 1, 3}, {2}}));
}

}  // namespace
}  // namespace kyv
