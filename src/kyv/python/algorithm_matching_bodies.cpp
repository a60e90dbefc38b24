// The matching methods.
#include "kyv/algo/algorithm_graph.h"
#include "kyv/algo/matching.h"
#include "kyv/python/algorithm_bodies.h"
#include "kyv/python/algorithm_methods.h"
#include "kyv/python/algorithm_results.h"

namespace kyv::python {

// Runs the two matching algorithms, one by weight and one by number of edges, and returns the
// matched node pairs through the shared map_index_pairs.
PyObject* max_weight_matching_body(AlgorithmCall& call) {
  const AlgorithmGraph& g = call.graph();
  return map_index_pairs(g, max_weight_matching(g.graph()));
}

PyObject* max_cardinality_matching_body(AlgorithmCall& call) {
  const AlgorithmGraph& g = call.graph();
  return map_index_pairs(g, max_cardinality_matching(g.graph()));
}

}  // namespace kyv::python
