// The DAG methods and the cycle search.
#include <string>

#include "kyv/algo/algorithm_graph.h"
#include "kyv/algo/cycles.h"
#include "kyv/algo/dag.h"
#include "kyv/python/algorithm_bodies.h"
#include "kyv/python/algorithm_methods.h"
#include "kyv/python/algorithm_results.h"

namespace kyv::python {

// Runs the algorithms for directed acyclic graphs and the cycle search, then translates node
// indexes back to ids for Python. A cycle is handled differently by method: the topological sort
// raises RuntimeError, the longest path methods return None, and is_dag and find_cycles report it
// as their ordinary answer.
PyObject* topological_sort_body(AlgorithmCall& call) {
  const AlgorithmGraph& g = call.graph();
  auto sorted = topological_sort(g.graph());
  if (sorted.ok()) return map_index_path(g, std::span<const uint32_t>(*sorted));
  std::string message = "Graph has cycles involving nodes: [";
  // The error carries node indexes, so each goes through id_of before it is shown. Ids 3 and 7
  // give "Graph has cycles involving nodes: [3, 7]".
  const std::vector<uint32_t>& nodes = sorted.error().nodes;
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (i) message += ", ";
    message += std::to_string(g.id_of(nodes[i]));
  }
  message += "]";
  PyErr_SetString(PyExc_RuntimeError, message.c_str());
  return nullptr;
}

PyObject* is_dag_body(AlgorithmCall& call) { return PyBool_FromLong(is_dag(call.graph().graph())); }

PyObject* find_cycles_body(AlgorithmCall& call) {
  const AlgorithmGraph& g = call.graph();
  return map_index_lists(g, find_cycles(g.graph()));
}

PyObject* dag_longest_path_body(AlgorithmCall& call) {
  const AlgorithmGraph& g = call.graph();
  auto longest = dag_longest_path(g.graph());
  // No result becomes Python's None, a normal return value; a null return would instead signal an
  // exception.
  if (!longest) Py_RETURN_NONE;
  return count_and_path(longest->length, map_index_path(g, std::span<const uint32_t>(longest->path)));
}

// Works like dag_longest_path_body, but the first item of the answer is the summed weight as a
// cost instead of an edge count.
PyObject* dag_longest_path_weighted_body(AlgorithmCall& call) {
  const AlgorithmGraph& g = call.graph();
  auto longest = dag_longest_path_weighted(g.graph());
  if (!longest) Py_RETURN_NONE;
  return cost_and_path(longest->cost, map_index_path(g, std::span<const uint32_t>(longest->path)));
}

PyObject* transitive_closure_body(AlgorithmCall& call) {
  const AlgorithmGraph& g = call.graph();
  return map_index_pairs(g, transitive_closure(g.graph()));
}

}  // namespace kyv::python
