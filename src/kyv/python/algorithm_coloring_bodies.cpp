// The colouring methods.
#include "kyv/algo/algorithm_graph.h"
#include "kyv/algo/coloring.h"
#include "kyv/python/algorithm_bodies.h"
#include "kyv/python/algorithm_methods.h"
#include "kyv/python/algorithm_results.h"

namespace kyv::python {

// Runs the colouring algorithms and turns their results into Python numbers, keyed by node or by
// node pair, or a single integer for the chromatic number. Colours are widened to 64 bits on the
// way to the shared mapping helpers, which also receive the AlgorithmGraph the indexes belong to.
PyObject* node_coloring_body(AlgorithmCall& call) {
  const AlgorithmGraph& g = call.graph();
  std::vector<uint32_t> colors = node_coloring(g.graph());
  std::vector<std::pair<uint32_t, uint64_t>> numbers;
  numbers.reserve(g.graph().node_count());
  // `colors` is indexed by node index, not by position in the live list, so only the slots of live
  // nodes are read and reported.
  for (uint32_t u : g.graph().live_nodes()) numbers.emplace_back(u, colors[u]);
  return map_node_numbers(g, numbers);
}

PyObject* edge_coloring_body(AlgorithmCall& call) {
  const AlgorithmGraph& g = call.graph();
  std::vector<std::tuple<uint32_t, uint32_t, uint64_t>> numbers;
  // Each coloured pair keeps its from and to order, which becomes the order within the key.
  for (const PairColor& p : edge_coloring(g.graph())) numbers.emplace_back(p.from, p.to, p.color);
  return map_pair_numbers(g, numbers);
}

PyObject* chromatic_number_body(AlgorithmCall& call) {
  return PyLong_FromUnsignedLongLong(chromatic_number(call.graph().graph()));
}

}  // namespace kyv::python
