// The centrality methods.
#include "kyv/algo/algorithm_graph.h"
#include "kyv/algo/centrality.h"
#include "kyv/python/algorithm_bodies.h"
#include "kyv/python/algorithm_methods.h"
#include "kyv/python/algorithm_results.h"

namespace kyv::python {

PyObject* degree_centrality_body(AlgorithmCall& call) {
  const AlgorithmGraph& g = call.graph();
  return map_node_values(g, degree_centrality(g.graph()));
}

}  // namespace kyv::python
