// The results of the algorithms as new Python containers, every graph index
// turned into its node id (AlgorithmGraph::id_of). Each returns a new reference,
// or null with a Python exception set.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

namespace kyv {
class AlgorithmGraph;
struct ComponentLabels;
struct CommunityResult;
}  // namespace kyv

namespace kyv::python {

// dict id -> float: one entry per live index in ascending order, the value at
// that index of `values` (0.0 past its end).
PyObject* map_node_values(const AlgorithmGraph& g, const std::vector<double>& values);
// dict id -> float of the indexes that have a value.
PyObject* map_node_distances(const AlgorithmGraph& g, const std::vector<std::optional<double>>& values);
// dict id -> int from (index, number) pairs, in their order.
PyObject* map_node_numbers(const AlgorithmGraph& g, const std::vector<std::pair<uint32_t, uint64_t>>& numbers);
// list of ids, order kept.
PyObject* map_index_path(const AlgorithmGraph& g, std::span<const uint64_t> path);
PyObject* map_index_path(const AlgorithmGraph& g, std::span<const uint32_t> path);
// list of lists of ids, both orders kept.
PyObject* map_index_lists(const AlgorithmGraph& g, const std::vector<std::vector<uint32_t>>& lists);
// list of (id, id) tuples, order kept.
PyObject* map_index_pairs(const AlgorithmGraph& g, const std::vector<std::pair<uint32_t, uint32_t>>& pairs);
// dict (id, id) -> float.
PyObject* map_pair_values(const AlgorithmGraph& g, const std::vector<std::tuple<uint32_t, uint32_t, double>>& values);
// dict (id, id) -> int.
PyObject* map_pair_numbers(const AlgorithmGraph& g,
                           const std::vector<std::tuple<uint32_t, uint32_t, uint64_t>>& numbers);
// list of (id, id, float) tuples, order kept.
PyObject* map_weighted_edges(const AlgorithmGraph& g,
                             const std::vector<std::tuple<uint32_t, uint32_t, double>>& edges);
// list of components, each the ids of its members in ascending index order;
// components in order of their numbers.
PyObject* map_component_lists(const AlgorithmGraph& g, const ComponentLabels& labels);
// dict {"node_to_community", "communities", "modularity", "num_communities"}.
PyObject* map_community_result(const AlgorithmGraph& g, const CommunityResult& result);

// (cost, path) as a tuple; steals `path` (which may be null: then null).
PyObject* cost_and_path(double cost, PyObject* path);
PyObject* count_and_path(uint64_t count, PyObject* path);

}  // namespace kyv::python
