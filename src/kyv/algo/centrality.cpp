#include "kyv/algo/centrality.h"

#include "kyv/algo/compact_graph.h"

namespace kyv {

std::vector<double> degree_centrality(const CompactGraph& graph) {
  std::vector<double> values(graph.node_bound(), 0.0);
  for (uint32_t u : graph.live_nodes()) values[u] = static_cast<double>(graph.out_degree(u));
  return values;
}

}  // namespace kyv
