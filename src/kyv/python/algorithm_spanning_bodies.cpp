// The spanning-tree methods.
#include "kyv/algo/algorithm_graph.h"
#include "kyv/algo/spanning_tree.h"
#include "kyv/python/algorithm_bodies.h"
#include "kyv/python/algorithm_methods.h"
#include "kyv/python/algorithm_results.h"

namespace kyv::python {

namespace {

// Copies each SpanningEdge into the tuple form that map_weighted_edges takes, in the order
// spanning_tree gave them. An empty tree becomes an empty list. The flag is the only difference
// between the two public methods, which both run without reading any arguments.
PyObject* spanning_tree_result(AlgorithmCall& call, bool maximize) {
  const AlgorithmGraph& g = call.graph();
  std::vector<SpanningEdge> tree = spanning_tree(g.graph(), maximize);
  std::vector<std::tuple<uint32_t, uint32_t, double>> edges;
  edges.reserve(tree.size());
  for (const SpanningEdge& e : tree) edges.emplace_back(e.source, e.target, e.weight);
  return map_weighted_edges(g, edges);
}

}  // namespace

PyObject* minimum_spanning_tree_body(AlgorithmCall& call) { return spanning_tree_result(call, false); }
PyObject* maximum_spanning_tree_body(AlgorithmCall& call) { return spanning_tree_result(call, true); }

}  // namespace kyv::python
