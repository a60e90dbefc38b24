// ShortestPathTree: one breadth-first search from a start node that answers the
// shortest routes to many end nodes. Every node reached keeps its distance and its
// predecessor entries (node, relationship) in the order the search meets them, so
// the first entry is the one the node was first reached by. The routes are those
// of a search run for each end node on its own: `first_route` follows first
// entries (the route of a search that stops when it takes the end from its
// queue); `all_routes` lists every route of least length, the choice made at the
// end varying slowest.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "kyv/store/function_ref.h"
#include "kyv/store/path_search.h"

namespace kyv::match_detail {

struct IdRoute {
  std::vector<uint64_t> nodes;  // start first
  std::vector<uint64_t> rels;   // rels[i] between nodes[i] and nodes[i + 1]
};

class ShortestPathTree {
 public:
  // Calls `step(relationship id, far node id)` for every relationship the search
  // may walk from the node, in the store's list order; returns false to abandon
  // the search.
  using Step = FunctionRef<void(uint64_t, uint64_t)>;
  using Expand = FunctionRef<bool(uint64_t, Step)>;

  // Searches from `start` until every node of `ends` that can be reached has all
  // its predecessor entries, or nothing is left to reach. False when `expand`
  // abandoned the search.
  bool grow(uint64_t start, const std::vector<uint64_t>& ends, Expand expand);

  // Least number of relationships from the start, or nullopt when not reached.
  std::optional<uint32_t> distance(uint64_t node) const;
  std::optional<IdRoute> first_route(uint64_t end) const;
  std::vector<IdRoute> all_routes(uint64_t end) const;

 private:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  struct Reached {
    uint64_t id;
    uint32_t dist;
    uint32_t head = kNone;  // first predecessor entry
    uint32_t tail = kNone;
  };

  uint32_t position(uint64_t id) const;

  std::vector<Reached> reached_;  // in the order reached; reached_[0] is the start
  std::unordered_map<uint64_t, uint32_t> index_;
  std::vector<PredecessorEntry> entries_;  // `node`: a position in reached_
};

}  // namespace kyv::match_detail
