// The shortest-path and distance methods.
#include "kyv/algo/algorithm_graph.h"
#include "kyv/algo/bfs.h"
#include "kyv/algo/shortest_paths.h"
#include "kyv/python/algorithm_bodies.h"
#include "kyv/python/algorithm_methods.h"
#include "kyv/python/algorithm_results.h"
#include "kyv/python/py_ref.h"

namespace kyv::python {

namespace {

// The parameters 0 and 1 as node ids, converted in order, then looked up; false
// with an exception set when a conversion failed; `known` false when either id
// is no node of the graph.
bool two_nodes(AlgorithmCall& call, const AlgorithmGraph*& g, uint32_t& a, uint32_t& b, bool& known) {
  uint64_t x = 0, y = 0;
  if (!call.node_id(0, x) || !call.node_id(1, y)) return false;
  g = &call.graph();
  auto ia = g->index_of(x);
  auto ib = ia ? g->index_of(y) : std::nullopt;
  known = ia && ib;
  if (known) a = *ia, b = *ib;
  return true;
}

// The caller's heuristic for a node id. An ordinary exception (an Exception
// subclass) raised by the call or by reading its answer as a float is dropped
// and counts as 0.0; any other (KeyboardInterrupt, SystemExit, ...) stays set
// and ends the search: false.
bool call_heuristic(PyObject* heuristic, uint64_t id, double& estimate) {
  estimate = 0.0;
  PyRef arg = PyRef::steal(PyLong_FromUnsignedLongLong(id));
  PyRef answer = arg ? PyRef::steal(PyObject_CallOneArg(heuristic, arg.get())) : PyRef();
  if (answer) {
    if (PyFloat_CheckExact(answer.get())) {
      estimate = PyFloat_AS_DOUBLE(answer.get());
      return true;
    }
    double v = PyFloat_AsDouble(answer.get());
    if (!(v == -1.0 && PyErr_Occurred())) {
      estimate = v;
      return true;
    }
  }
  if (!PyErr_ExceptionMatches(PyExc_Exception)) return false;
  PyErr_Clear();
  estimate = 0.0;
  return true;
}

}  // namespace

PyObject* bfs_path_body(AlgorithmCall& call) {
  const AlgorithmGraph* g = nullptr;
  uint32_t s = 0, t = 0;
  bool known = false;
  if (!two_nodes(call, g, s, t, known)) return nullptr;
  if (!known) Py_RETURN_NONE;
  auto path = bfs_path(g->graph(), s, t);
  if (!path) Py_RETURN_NONE;
  return map_index_path(*g, std::span<const uint32_t>(*path));
}

PyObject* dijkstra_path_body(AlgorithmCall& call) {
  const AlgorithmGraph* g = nullptr;
  uint32_t s = 0, t = 0;
  bool known = false;
  if (!two_nodes(call, g, s, t, known)) return nullptr;
  if (!known) Py_RETURN_NONE;
  auto found = dijkstra_distances(g->graph(), s, t, true);
  if (!found || !found->distances[t]) Py_RETURN_NONE;
  auto path = path_from_predecessors(*found, t);
  if (!path) Py_RETURN_NONE;
  return cost_and_path(*found->distances[t], map_index_path(*g, std::span<const uint64_t>(*path)));
}

PyObject* astar_path_body(AlgorithmCall& call) {
  const AlgorithmGraph* g = nullptr;
  uint32_t s = 0, t = 0;
  bool known = false;
  if (!two_nodes(call, g, s, t, known)) return nullptr;
  PyObject* heuristic = call.optional_object(2);
  if (!known) Py_RETURN_NONE;
  PyRef held = PyRef::borrow(heuristic);  // kept alive for the whole search
  AStarResult result = astar_path(g->graph(), s, t, [&](uint32_t index, double& estimate) {
    if (!heuristic) {
      estimate = 0.0;
      return true;
    }
    return call_heuristic(heuristic, g->id_of(index), estimate);
  });
  if (result.stopped) return nullptr;
  if (!result.found) Py_RETURN_NONE;
  return cost_and_path(result.found->first, map_index_path(*g, std::span<const uint32_t>(result.found->second)));
}

PyObject* bellman_ford_distances_body(AlgorithmCall& call) {
  uint64_t source_id = 0;
  if (!call.node_id(0, source_id)) return nullptr;
  const AlgorithmGraph& g = call.graph();
  auto source = g.index_of(source_id);
  if (!source) Py_RETURN_NONE;
  auto distances = bellman_ford_distances(g.graph(), *source);
  if (!distances) Py_RETURN_NONE;
  return map_node_values(g, *distances);
}

PyObject* floyd_warshall_distances_body(AlgorithmCall& call) {
  const AlgorithmGraph& g = call.graph();
  return map_pair_values(g, floyd_warshall_distances(g.graph()));
}

PyObject* all_pairs_distances_body(AlgorithmCall& call) {
  const AlgorithmGraph& g = call.graph();
  PyRef outer = PyRef::steal(PyDict_New());
  if (!outer) return nullptr;
  for (uint32_t s : g.graph().live_nodes()) {
    PyRef inner = PyRef::steal(map_node_distances(g, dijkstra_from(g.graph(), s)));
    PyRef key = PyRef::steal(PyLong_FromUnsignedLongLong(g.id_of(s)));
    if (!inner || !key || PyDict_SetItem(outer.get(), key.get(), inner.get()) < 0) return nullptr;
  }
  return outer.release();
}

}  // namespace kyv::python
