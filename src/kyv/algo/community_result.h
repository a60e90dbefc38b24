// CommunityResult: a partition of the live nodes into communities numbered
// densely from 0, with its modularity; the answer of the three community
// algorithms (Louvain, label propagation, Girvan-Newman).
//
// A membership is a list with one entry per index below the graph's
// node_bound: the node's label, or kNoCommunity for a node that belongs to no
// community. Entries of removed indexes are never read.
//
// Thread-safety: the functions only read the graph; independent calls may run
// in parallel.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace kyv {

class CompactGraph;

inline constexpr uint32_t kNoCommunity = 0xFFFFFFFFu;

struct CommunityResult {
  // communities[c]: the member indexes of community c, in the algorithm's order
  // (here: ascending; communities ordered by their lowest member).
  std::vector<std::vector<uint32_t>> communities;
  // (index, community number) for every member (here: in ascending index order).
  std::vector<std::pair<uint32_t, uint64_t>> node_to_community;
  double modularity = 0.0;
};

// Renumbers the labels of `membership` by first sighting in ascending index
// order and measures the partition's modularity.
// REQUIRES: membership.size() == graph.node_bound(); every label is below
// node_bound or kNoCommunity.
CommunityResult build_community_result(const CompactGraph& graph, std::span<const uint32_t> membership);

// The modularity of the partition: S / 2m, where S sums A(i, j) - k(j) k(i) / 2m
// over the ordered pairs (i, j) of members of one community (i = j included),
// i ascending over all members, j ascending within i's community, one rounded
// addition per pair. A(i, j) is 1 when i's out-list reaches j at least once, k
// is the out-degree. 0.0 when the graph has no edges or the membership is
// empty. Runs in O(sum |C|^2 + m) at most, far less for large communities.
// REQUIRES: as for build_community_result.
double modularity(const CompactGraph& graph, std::span<const uint32_t> membership);

}  // namespace kyv
