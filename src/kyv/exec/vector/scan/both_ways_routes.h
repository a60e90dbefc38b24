// Every route of least length between two nodes, found from both ends: the
// routes an allShortestPaths part between two bound nodes takes, for a batched
// row, while reading far less of a large graph than a search from the start
// alone (which reaches every node closer to the start than the end is).
//
// 1. Level by level from both ends, the smaller frontier first, until the two
//    meet: the least length d.
// 2. The nodes on routes of length d, each with its distance from the start,
//    picked out around the meeting level.
//    (Steps 1 and 2 are the store's own search of one shortest path from both
//    ends, search_shortest_path_both_ways_in in store/path_search.h, run over
//    the numbers of the nodes as it meets them.)
// 3. A search from the start over those nodes only, level by level in the
//    store's list order, fills each node's list of predecessors (node,
//    relationship). A node one level closer to the start that leads to a node on
//    such a route is on one too, so these lists are those the search from the
//    start alone fills for the nodes on the routes, in the same order; the routes
//    are then listed from them as that search lists them
//    (for_each_route_back in store/path_search.h: the choice made at the end
//    varying slowest).
//
// The relationships walked are those the pattern allows by direction and type;
// a pattern with a property map is not searched here.
//
// Thread-safety: as the store's reads.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/match/shortest_path_tree.h"

namespace kyv {
class GraphBackend;
}

namespace kyv::vec {

// The routes of least length from `start` to `end` along the relationships
// `rel` allows (direction and types), or an empty list when none is at most
// `max_length` long.
// REQUIRES: start != end; `rel` has no property map.
std::vector<match_detail::IdRoute> both_ways_routes(const GraphBackend& store, const RelationshipPattern& rel,
                                                    uint64_t start, uint64_t end, uint32_t max_length);

}  // namespace kyv::vec
