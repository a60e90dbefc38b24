// The centrality methods.
#include "kyv/algo/algorithm_graph.h"
#include "kyv/algo/centrality.h"
#include "kyv/python/algorithm_bodies.h"
#include "kyv/python/algorithm_methods.h"
#include "kyv/python/algorithm_results.h"

namespace kyv::python {

// Runs the centrality algorithms and returns their scores to Python keyed by node. Each body first
// converts its arguments by position, returning null if one fails, then takes the graph from the
// call, runs the algorithm on it and passes the scores to map_node_values with the same
// AlgorithmGraph.
PyObject* degree_centrality_body(AlgorithmCall& call) {
  const AlgorithmGraph& g = call.graph();
  return map_node_values(g, degree_centrality(g.graph()));
}

PyObject* betweenness_centrality_body(AlgorithmCall& call) {
  bool normalized = true;
  // The 0 is the parameter's position in the method's entry in kAlgorithmMethods, and the last
  // argument is the default, which has to agree with the signature text there.
  if (!call.flag(0, normalized, true)) return nullptr;
  const AlgorithmGraph& g = call.graph();
  return map_node_values(g, betweenness_centrality(g.graph(), normalized));
}

PyObject* closeness_centrality_body(AlgorithmCall& call) {
  bool normalized = true;
  if (!call.flag(0, normalized, true)) return nullptr;
  const AlgorithmGraph& g = call.graph();
  return map_node_values(g, closeness_centrality(g.graph(), normalized));
}

PyObject* pagerank_body(AlgorithmCall& call) {
  PageRankConfig config;
  // Damping is converted first, and the || stops at the first failure, so if both arguments are
  // bad only the damping error is raised.
  if (!call.real(0, config.damping, 0.85) || !call.count(1, config.max_iter, 100)) return nullptr;
  // The tolerance is fixed here; Python callers can set only the damping and the iteration limit.
  config.tolerance = 1e-9;
  const AlgorithmGraph& g = call.graph();
  return map_node_values(g, pagerank(g.graph(), config));
}

}  // namespace kyv::python
