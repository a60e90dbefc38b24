// SingleSourceResult: what a single-source search over an AdjacencyGraph found.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace kyv {

struct SingleSourceResult {
  std::optional<uint64_t> target;                 // the target the search was given
  std::vector<std::optional<double>> distances;   // per index below node_bound; absent = unreached
  std::vector<std::optional<uint64_t>> predecessors;  // per index when recorded, else empty
  uint64_t source = 0;
  // True when no target was given or the search took its target off its queue.
  bool done = false;
};

// The indexes from the source to `target`, both included; absent when the search
// did not reach the target.
std::optional<std::vector<uint64_t>> path_from_predecessors(const SingleSourceResult& result, uint64_t target);

}  // namespace kyv
