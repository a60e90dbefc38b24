/*
 * Turns arbitrary labels into dense community numbers in one ascending pass over the live nodes,
 * then hands the renumbered membership to modularity().
 */
#include "kyv/algo/community_result.h"

#include "kyv/algo/compact_graph.h"

namespace kyv {

CommunityResult build_community_result(const CompactGraph& graph, std::span<const uint32_t> membership) {
  CommunityResult result;
  uint64_t bound = graph.node_bound();
  std::vector<uint32_t> id_of_label(bound, kNoCommunity);
  std::vector<uint32_t> renumbered(bound, kNoCommunity);
  for (uint32_t i : graph.live_nodes()) {
    uint32_t label = membership[i];
    if (label == kNoCommunity) continue;
    uint32_t& id = id_of_label[label];
    // The first sighting of a label takes the next number: labels 7, 7, 3 met in turn become 0, 0,
    // 1.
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
