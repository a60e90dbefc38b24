// The search from both ends finds exactly the path of the one-sided search, on
// random multigraphs with self-loops, in each direction, for every pair of nodes,
// with its marks in hash maps and in arrays kept from search to search.
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kyv/store/path_search.h"
#include "test_scale.h"

namespace kyv {
namespace {

struct Lists {
  std::vector<std::vector<std::pair<uint64_t, uint32_t>>> out, in;  // (rel, other end)
};

Lists random_lists(std::mt19937& rng, uint32_t nodes, uint32_t rels) {
  Lists g;
  g.out.resize(nodes);
  g.in.resize(nodes);
  for (uint64_t r = 0; r < rels; ++r) {
    uint32_t a = rng() % nodes, b = rng() % nodes;
    g.out[a].emplace_back(r, b);
    g.in[b].emplace_back(r, a);
  }
  return g;
}

enum class Way { Out, In, Both };

auto walker(const Lists& g, Way way) {
  return [&g, way](uint32_t n, auto&& step) {
    if (way != Way::In)
      for (auto [r, m] : g.out[n]) step(r, m);
    if (way != Way::Out)
      for (auto [r, m] : g.in[n]) step(r, m);
  };
}

TEST(TwoWayPathSearch, FindsThePathOfTheOneSidedSearch) {
  std::mt19937 rng(11);
  int found = 0;
  BothWaysScratch scratch;  // shared by every search below, as a store shares it
  const int rounds = 20 * test::test_scale();
  for (int round = 0; round < rounds; ++round) {
    const uint32_t nodes = 2 + rng() % 40;
    const uint32_t rels = rng() % (nodes * 3);
    const Lists g = random_lists(rng, nodes, rels);
    for (Way way : {Way::Out, Way::In, Way::Both}) {
      const Way back = way == Way::Out ? Way::In : way == Way::In ? Way::Out : Way::Both;
      for (uint32_t s = 0; s < nodes; ++s) {
        for (uint32_t t = 0; t < nodes; ++t) {
          auto one = search_shortest_path(s, t, walker(g, way));
          auto two = search_shortest_path_both_ways(s, t, walker(g, way), walker(g, back));
          scratch.begin(nodes);
          auto kept = search_shortest_path_both_ways_in(scratch, s, t, walker(g, way), walker(g, back));
          ASSERT_EQ(one.has_value(), two.has_value()) << round << " " << s << "->" << t;
          ASSERT_EQ(one.has_value(), kept.has_value()) << round << " " << s << "->" << t;
          if (!one) continue;
          ++found;
          for (const auto* other : {&*two, &*kept}) {
            ASSERT_EQ(one->nodes, other->nodes) << round << " " << s << "->" << t;
            ASSERT_EQ(one->rels, other->rels) << round << " " << s << "->" << t;
          }
        }
      }
    }
  }
  EXPECT_GT(found, 160 * rounds);  // the graphs are connected enough to have many paths
}

// Larger sparse graphs with a few hubs: long paths, frontiers of very different
// sizes, and meetings at every depth from either side.
TEST(TwoWayPathSearch, FindsThePathOfTheOneSidedSearchThroughHubs) {
  std::mt19937 rng(29);
  BothWaysScratch scratch;
  int found = 0;
  for (int round = 0; round < 12; ++round) {
    const uint32_t nodes = 200 + rng() % 400;
    Lists g;
    g.out.resize(nodes);
    g.in.resize(nodes);
    const uint32_t rels = nodes + rng() % nodes;
    for (uint64_t r = 0; r < rels; ++r) {
      // Ends drawn with weight falling with the node's number: low numbers are hubs.
      auto pick = [&] {
        const uint32_t bound = 1 + rng() % nodes;
        return static_cast<uint32_t>(rng() % bound);
      };
      const uint32_t a = rng() % 3 == 0 ? pick() : rng() % nodes, b = rng() % 3 == 0 ? pick() : rng() % nodes;
      g.out[a].emplace_back(r, b);
      g.in[b].emplace_back(r, a);
    }
    for (Way way : {Way::Out, Way::Both}) {
      const Way back = way == Way::Out ? Way::In : Way::Both;
      for (int pair = 0; pair < 400; ++pair) {
        const uint32_t s = rng() % nodes, t = rng() % nodes;
        auto one = search_shortest_path(s, t, walker(g, way));
        scratch.begin(nodes);
        auto kept = search_shortest_path_both_ways_in(scratch, s, t, walker(g, way), walker(g, back));
        ASSERT_EQ(one.has_value(), kept.has_value()) << round << " " << s << "->" << t;
        if (!one) continue;
        found += one->rels.size() >= 6;
        ASSERT_EQ(one->nodes, kept->nodes) << round << " " << s << "->" << t;
        ASSERT_EQ(one->rels, kept->rels) << round << " " << s << "->" << t;
      }
    }
  }
  EXPECT_GT(found, 100);  // many of the paths are long
}

// Long paths, where the two searches meet far from both ends: a ladder whose rungs
// give many paths of equal length.
TEST(TwoWayPathSearch, ChoosesAmongEqualPathsAsTheOneSidedSearch) {
  Lists g;
  const uint32_t rungs = 200;
  g.out.resize(2 * rungs);
  g.in.resize(2 * rungs);
  uint64_t r = 0;
  auto link = [&](uint32_t a, uint32_t b) {
    g.out[a].emplace_back(r, b);
    g.in[b].emplace_back(r, a);
    ++r;
  };
  for (uint32_t i = 0; i + 1 < rungs; ++i) {
    link(2 * i, 2 * i + 2);
    link(2 * i + 1, 2 * i + 3);
    link(2 * i, 2 * i + 3);
    link(2 * i + 1, 2 * i + 2);
  }
  for (uint32_t t : {2 * rungs - 1, 2 * rungs - 2, rungs}) {
    auto one = search_shortest_path(0, t, walker(g, Way::Out));
    auto two = search_shortest_path_both_ways(0, t, walker(g, Way::Out), walker(g, Way::In));
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->nodes, two->nodes);
    EXPECT_EQ(one->rels, two->rels);
  }
}

}  // namespace
}  // namespace kyv
