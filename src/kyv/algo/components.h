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

}  // namespace kyv
