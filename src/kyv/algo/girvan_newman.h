// Girvan-Newman community detection: links are removed one at a time, the one
// with the highest edge betweenness first, until the graph falls apart into at
// least k weakly connected pieces; those pieces are the communities.
//
// A link is an ordered pair (u, v) of nodes joined by at least one edge u -> v;
// parallel edges make one link, edges both ways two. Connectivity and shortest
// paths follow links in both directions; weights play no part. The graph
// itself is never changed, and the modularity is measured on all its edges.
//
// Thread-safety: only reads the graph.
#pragma once

#include <cstdint>

#include "kyv/algo/community_result.h"

namespace kyv {

class CompactGraph;

// The communities once at least k pieces exist (k 0 or 1: the weakly connected
// components as they are). Empty, with modularity 0.0, when k exceeds the
// number of live nodes. Among links of equal highest betweenness the one that
// appears last in edge order (sources ascending, out-lists in order) goes.
CommunityResult girvan_newman_communities(const CompactGraph& graph, uint64_t k);

}  // namespace kyv
