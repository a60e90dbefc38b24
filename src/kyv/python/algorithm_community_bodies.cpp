// The community methods.
#include "kyv/algo/algorithm_graph.h"
#include "kyv/algo/girvan_newman.h"
#include "kyv/algo/label_propagation.h"
#include "kyv/algo/louvain.h"
#include "kyv/python/algorithm_bodies.h"
#include "kyv/python/algorithm_methods.h"
#include "kyv/python/algorithm_results.h"

namespace kyv::python {

namespace {

// Runs the community detection algorithms and hands each result to map_community_result, so all
// three methods answer in the same shape. The limits for Louvain and label propagation are
// constants here and cannot be set from Python; only the resolution and the community count are
// arguments.
constexpr uint64_t kLouvainPasses = 100;
constexpr uint64_t kLabelPropagationRounds = 50;

}  // namespace

PyObject* louvain_communities_body(AlgorithmCall& call) {
  // The optional is passed on even when empty, which leaves the choice of a default resolution to
  // louvain_communities.
  std::optional<double> resolution;
  if (!call.optional_real(0, resolution)) return nullptr;
  const AlgorithmGraph& g = call.graph();
  return map_community_result(g, louvain_communities(g.graph(), resolution, kLouvainPasses));
}

PyObject* label_propagation_communities_body(AlgorithmCall& call) {
  const AlgorithmGraph& g = call.graph();
  return map_community_result(g, label_propagation_communities(g.graph(), kLabelPropagationRounds));
}

PyObject* girvan_newman_communities_body(AlgorithmCall& call) {
  // `k` is a required parameter in the method table, so the 0 is only a starting value and not a
  // documented default.
  uint64_t k = 0;
  if (!call.count(0, k, 0)) return nullptr;
  const AlgorithmGraph& g = call.graph();
  return map_community_result(g, girvan_newman_communities(g.graph(), k));
}

}  // namespace kyv::python
