/*
 * Turns a community result into one label per node while checking that its two views agree, then
 * uses that to compare an algorithm's answer with a table of expected results.
 */
#include "community_test_support.h"

#include <gtest/gtest.h>

namespace kyv::testing {

std::vector<uint32_t> membership_of(const CommunityResult& r, uint64_t bound) {
  std::vector<uint32_t> of(bound, kNoCommunity);
  for (uint32_t c = 0; c < r.communities.size(); ++c) {
    EXPECT_FALSE(r.communities[c].empty());
    for (uint32_t v : r.communities[c]) {
      EXPECT_EQ(of[v], kNoCommunity) << "node " << v << " in two communities";
      of[v] = c;
    }
  }
  // Without equal totals, a node listed in a community but absent from node_to_community would go
  // unnoticed.
  size_t members = 0;
  for (auto [v, c] : r.node_to_community) {
    EXPECT_EQ(of[v], c) << "node " << v;
    ++members;
  }
  size_t listed = 0;
  for (const auto& list : r.communities) listed += list.size();
  EXPECT_EQ(members, listed);
  return of;
}

void check_cases(const std::vector<CommunityCase>& cases,
                 const std::function<CommunityResult(const CompactGraph&, uint64_t)>& algorithm) {
  for (const auto& c : cases) {
    CompactGraph g = make_graph(c.nodes, c.edges, c.removed);
    CommunityResult r = algorithm(g, c.count);
    EXPECT_EQ(r.communities, c.communities) << c.name;
    std::vector<uint32_t> of = membership_of(r, g.node_bound());
    // This tests presence, not value, so an expected 0.0 is still compared.
    if (c.modularity)
      EXPECT_NEAR(r.modularity, *c.modularity, 1e-15) << c.name;
    else
      EXPECT_DOUBLE_EQ(r.modularity, modularity(g, of)) << c.name;
  }
}

}  // namespace kyv::testing
