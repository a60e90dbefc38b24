// The shortest-path and distance methods.
#include "kyv/algo/algorithm_graph.h"
#include "kyv/algo/bfs.h"
#include "kyv/python/algorithm_bodies.h"
#include "kyv/python/algorithm_methods.h"
#include "kyv/python/algorithm_results.h"

namespace kyv::python {

PyObject* bfs_path_body(AlgorithmCall& call) {
  uint64_t source_id = 0, target_id = 0;
  if (!call.node_id(0, source_id) || !call.node_id(1, target_id)) return nullptr;
  const AlgorithmGraph& g = call.graph();
  auto source = g.index_of(source_id);
  if (!source) Py_RETURN_NONE;
  auto target = g.index_of(target_id);
  if (!target) Py_RETURN_NONE;
  auto path = path_from_predecessors(bfs_distances(g.graph(), *source, *target, true), *target);
  if (!path) Py_RETURN_NONE;
  return map_index_path(g, std::span<const uint64_t>(*path));
}

}  // namespace kyv::python
