// CommunityResult: a partition of the live nodes into communities numbered
// densely from 0, with its modularity.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace kyv {

struct CommunityResult {
  // communities[c]: the member indexes of community c, in the algorithm's order.
  std::vector<std::vector<uint32_t>> communities;
  // (index, community number) for every member.
  std::vector<std::pair<uint32_t, uint64_t>> node_to_community;
  double modularity = 0.0;
};

}  // namespace kyv
