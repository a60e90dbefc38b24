// Partitions of the nodes of a CompactGraph into components.
#pragma once

#include <cstdint>
#include <vector>

namespace kyv {

class CompactGraph;

// Per index below node_bound its component number (kNoComponent for removed
// indexes); numbers run densely from 0.
struct ComponentLabels {
  static constexpr uint32_t kNoComponent = 0xFFFFFFFFu;
  std::vector<uint32_t> component_of;
  std::vector<uint64_t> component_sizes;  // by component number
  uint64_t component_count = 0;
};

// Weakly connected components: nodes joined by edges in either direction. The
// components are numbered in the order of their lowest index.
ComponentLabels connected_components(const CompactGraph& graph);

// Tarjan's strongly connected components: a depth-first search from every
// unvisited live node in ascending order, out-entries in list order, run on an
// explicit stack so that long paths need no deep call nesting. Components are
// numbered in the order they complete (one reachable from another comes first).
ComponentLabels strongly_connected_components(const CompactGraph& graph);

}  // namespace kyv
