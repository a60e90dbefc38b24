#include "kyv/algo/community_result.h"

#include "kyv/algo/community_graph.h"

namespace kyv {

namespace {

// The live members of every label, grouped by label in ascending index order:
// label c's members are order[begin[c] .. begin[c + 1]).
struct MembersByLabel {
  std::vector<uint64_t> begin;
  std::vector<uint32_t> order;
};

MembersByLabel members_by_label(const CommunityGraph& graph, std::span<const uint32_t> membership) {
  uint64_t bound = graph.node_bound();
  MembersByLabel g;
  g.begin.assign(bound + 1, 0);
  for (uint32_t i : graph.live())
    if (membership[i] != kNoCommunity) ++g.begin[membership[i] + 1];
  for (uint64_t c = 0; c < bound; ++c) g.begin[c + 1] += g.begin[c];
  g.order.resize(g.begin[bound]);
  std::vector<uint64_t> next(g.begin.begin(), g.begin.end() - 1);
  for (uint32_t i : graph.live())
    if (membership[i] != kNoCommunity) g.order[next[membership[i]]++] = i;
  return g;
}

}  // namespace

double modularity(const CommunityGraph& graph, std::span<const uint32_t> membership) {
  if (graph.edge_count() == 0) return 0.0;
  uint64_t bound = graph.node_bound();
  const double m = static_cast<double>(graph.edge_count());
  const double two_m = m + m;
  MembersByLabel members = members_by_label(graph, membership);
  std::vector<double> degree(bound);
  for (uint64_t i = 0; i < bound; ++i) degree[i] = graph.out_degree(i);
  // reaches[j] == i + 1 while i's out-list holds an entry to j.
  std::vector<uint64_t> reaches(bound, 0);
  double sum = 0.0;
  for (uint32_t i : graph.live()) {
    uint32_t label = membership[i];
    if (label == kNoCommunity) continue;
    for (uint32_t j : graph.out(i)) reaches[j] = uint64_t{i} + 1;
    const double ki = degree[i];
    for (uint64_t at = members.begin[label]; at < members.begin[label + 1]; ++at) {
      uint32_t j = members.order[at];
      double a = reaches[j] == uint64_t{i} + 1 ? 1.0 : 0.0;
      sum += a - degree[j] * ki / two_m;
    }
  }
  return sum / two_m;
}

CommunityResult build_community_result(const CommunityGraph& graph, std::span<const uint32_t> membership) {
  CommunityResult result;
  uint64_t bound = graph.node_bound();
  std::vector<uint32_t> id_of_label(bound, kNoCommunity);
  std::vector<uint32_t> renumbered(bound, kNoCommunity);
  for (uint32_t i : graph.live()) {
    uint32_t label = membership[i];
    if (label == kNoCommunity) continue;
    uint32_t& id = id_of_label[label];
    if (id == kNoCommunity) {
      id = static_cast<uint32_t>(result.communities.size());
      result.communities.emplace_back();
    }
    renumbered[i] = id;
    result.communities[id].push_back(i);
    result.node_to_community.emplace_back(i, id);
  }
  result.modularity = modularity(graph, renumbered);
  return result;
}

}  // namespace kyv
