// The bodies of the algorithm methods, one per method, grouped by family in
// algorithm_<family>_bodies.cpp. See algorithm_methods.h.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace kyv::python {

class AlgorithmCall;

// Centrality (algorithm_centrality_bodies.cpp).
PyObject* degree_centrality_body(AlgorithmCall& call);
PyObject* betweenness_centrality_body(AlgorithmCall& call);
PyObject* closeness_centrality_body(AlgorithmCall& call);
PyObject* pagerank_body(AlgorithmCall& call);

// Shortest paths and distances (algorithm_path_bodies.cpp).
PyObject* bfs_path_body(AlgorithmCall& call);
PyObject* dijkstra_path_body(AlgorithmCall& call);
PyObject* astar_path_body(AlgorithmCall& call);
PyObject* bellman_ford_distances_body(AlgorithmCall& call);
PyObject* floyd_warshall_distances_body(AlgorithmCall& call);
PyObject* all_pairs_distances_body(AlgorithmCall& call);

// Communities (algorithm_community_bodies.cpp).
PyObject* louvain_communities_body(AlgorithmCall& call);
PyObject* label_propagation_communities_body(AlgorithmCall& call);
PyObject* girvan_newman_communities_body(AlgorithmCall& call);

// Components (algorithm_component_bodies.cpp).
PyObject* connected_components_body(AlgorithmCall& call);
PyObject* strongly_connected_components_body(AlgorithmCall& call);

// Spanning trees (algorithm_spanning_bodies.cpp).
PyObject* minimum_spanning_tree_body(AlgorithmCall& call);
PyObject* maximum_spanning_tree_body(AlgorithmCall& call);

// DAG algorithms and the cycle search (algorithm_dag_bodies.cpp).
PyObject* topological_sort_body(AlgorithmCall& call);
PyObject* is_dag_body(AlgorithmCall& call);
PyObject* find_cycles_body(AlgorithmCall& call);
PyObject* dag_longest_path_body(AlgorithmCall& call);
PyObject* dag_longest_path_weighted_body(AlgorithmCall& call);
PyObject* transitive_closure_body(AlgorithmCall& call);

// Maximum flow and minimum cut (algorithm_flow_bodies.cpp).
PyObject* max_flow_body(AlgorithmCall& call);
PyObject* min_cut_capacity_body(AlgorithmCall& call);

// Colouring (algorithm_coloring_bodies.cpp).
PyObject* node_coloring_body(AlgorithmCall& call);
PyObject* edge_coloring_body(AlgorithmCall& call);
PyObject* chromatic_number_body(AlgorithmCall& call);

// Matching (algorithm_matching_bodies.cpp).
PyObject* max_weight_matching_body(AlgorithmCall& call);
PyObject* max_cardinality_matching_body(AlgorithmCall& call);

}  // namespace kyv::python
