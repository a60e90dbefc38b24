// The component methods.
#include "kyv/algo/algorithm_graph.h"
#include "kyv/algo/components.h"
#include "kyv/python/algorithm_bodies.h"
#include "kyv/python/algorithm_methods.h"
#include "kyv/python/algorithm_results.h"

namespace kyv::python {

// Runs the weak and strong component searches on the call's graph and returns each component as a
// list through the shared map_component_lists.
PyObject* connected_components_body(AlgorithmCall& call) {
  const AlgorithmGraph& g = call.graph();
  return map_component_lists(g, connected_components(g.graph()));
}

PyObject* strongly_connected_components_body(AlgorithmCall& call) {
  const AlgorithmGraph& g = call.graph();
  return map_component_lists(g, strongly_connected_components(g.graph()));
}

}  // namespace kyv::python
