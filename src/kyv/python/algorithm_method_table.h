// The algorithm methods in class method order, with their parameters,
// signatures, Graph's documentation texts and bodies. See algorithm_methods.h.
#pragma once

#include "kyv/python/algorithm_bodies.h"
#include "kyv/python/algorithm_methods.h"

namespace kyv::python {

// Ties each Python algorithm method to its parameter names, the number of required leading
// parameters, its signature and documentation texts, and the body that runs it. Bodies fetch
// arguments by position in the name list, so reordering names here without changing the body would
// swap arguments: pagerank_body reads damping at 0 and max_iter at 1. In astar_path the 2 makes
// source and target required and leaves heuristic optional. Defaults in the signatures are only
// text; the working values, such as 0.85 and 100 for pagerank, sit in the bodies and must be kept
// in step.
inline constexpr AlgorithmMethod kAlgorithmMethods[] = {
    {"degree_centrality", {}, 0, "degree_centrality($self)",
     "Degree centrality for every node.\n"
     "\n"
     "Returns: dict mapping node_id \u2192 score (float)",
     degree_centrality_body},
    {"betweenness_centrality", {"normalized"}, 0, "betweenness_centrality($self, normalized=True)",
     "Betweenness centrality (Brandes 2001).\n"
     "\n"
     "Args:\n"
     "    normalized: Divide by (n-1)(n-2) to normalise to [0, 1].  Default True.\n"
     "\n"
     "Returns: dict mapping node_id \u2192 score (float)",
     betweenness_centrality_body},
    {"closeness_centrality", {"normalized"}, 0, "closeness_centrality($self, normalized=True)",
     "Closeness centrality (average inverse distance).\n"
     "\n"
     "Args:\n"
     "    normalized: Apply normalization.  Default True.\n"
     "\n"
     "Returns: dict mapping node_id \u2192 score (float)",
     closeness_centrality_body},
    {"pagerank", {"damping", "max_iter"}, 0, "pagerank($self, damping=0.85, max_iter=100)",
     "PageRank importance score.\n"
     "\n"
     "Args:\n"
     "    damping:  Damping factor (default 0.85).\n"
     "    max_iter: Maximum iterations (default 100).\n"
     "\n"
     "Returns: dict mapping node_id \u2192 score (float)",
     pagerank_body},
    {"bfs_path", {"source", "target"}, 2, "bfs_path($self, source, target)",
     "Breadth-first shortest path (unweighted).\n"
     "\n"
     "Returns: list of node_ids from source to target, or None if unreachable.",
     bfs_path_body},
    {"dijkstra_path", {"source", "target"}, 2, "dijkstra_path($self, source, target)",
     "Dijkstra weighted shortest path.\n"
     "\n"
     "Returns: (cost: float, path: list[int]) or None if unreachable.",
     dijkstra_path_body},
    {"astar_path", {"source", "target", "heuristic"}, 2, "astar_path($self, source, target, heuristic=None)",
     "A* shortest path with optional Python heuristic callable.\n"
     "\n"
     "Args:\n"
     "    source:    Source node id.\n"
     "    target:    Target node id.\n"
     "    heuristic: Optional callable(node_id: int) -> float estimating\n"
     "               remaining distance.  Defaults to zero (same as Dijkstra).\n"
     "\n"
     "Returns: (cost: float, path: list[int]) or None if unreachable.",
     astar_path_body},
    {"bellman_ford_distances", {"source"}, 1, "bellman_ford_distances($self, source)",
     "Bellman-Ford single-source distances (handles negative weights).\n"
     "\n"
     "Returns: dict mapping node_id \u2192 distance, or None if negative cycle detected.",
     bellman_ford_distances_body},
    {"floyd_warshall_distances", {}, 0, "floyd_warshall_distances($self)",
     "Floyd-Warshall all-pairs shortest distances.\n"
     "\n"
     "Returns: dict mapping (src_id, tgt_id) \u2192 distance (float).\n"
     "Note: O(n\u00b3) \u2014 use on small graphs only.",
     floyd_warshall_distances_body},
    {"all_pairs_distances", {}, 0, "all_pairs_distances($self)",
     "All-pairs shortest distances via Dijkstra from each node.\n"
     "\n"
     "Returns: dict mapping src_id \u2192 {tgt_id \u2192 distance}.",
     all_pairs_distances_body},
    {"minimum_spanning_tree", {}, 0, "minimum_spanning_tree($self)",
     "Minimum spanning tree (Kruskal).\n"
     "\n"
     "Returns: list of (src_id, tgt_id, weight) triples.",
     minimum_spanning_tree_body},
    {"maximum_spanning_tree", {}, 0, "maximum_spanning_tree($self)",
     "Maximum spanning tree (Kruskal, inverted weights).\n"
     "\n"
     "Returns: list of (src_id, tgt_id, weight) triples.",
     maximum_spanning_tree_body},
    {"topological_sort", {}, 0, "topological_sort($self)",
     "Topological sort of a DAG.\n"
     "\n"
     "Returns: ordered list of node_ids, or raises RuntimeError listing cycle nodes.",
     topological_sort_body},
    {"is_dag", {}, 0, "is_dag($self)",
     "Return True if the graph has no directed cycles.",
     is_dag_body},
    {"find_cycles", {}, 0, "find_cycles($self)",
     "Find all directed cycles.\n"
     "\n"
     "Returns: list of lists, each inner list is a cycle of node_ids.",
     find_cycles_body},
    {"dag_longest_path", {}, 0, "dag_longest_path($self)",
     "Longest path in a DAG (unweighted \u2014 counts edges).\n"
     "\n"
     "Returns: (length: int, path: list[int]) or None if graph has cycles.",
     dag_longest_path_body},
    {"dag_longest_path_weighted", {}, 0, "dag_longest_path_weighted($self)",
     "Longest path in a DAG using edge weights.\n"
     "\n"
     "Returns: (cost: float, path: list[int]) or None if graph has cycles.",
     dag_longest_path_weighted_body},
    {"transitive_closure", {}, 0, "transitive_closure($self)",
     "Transitive closure \u2014 all (src, tgt) pairs where tgt is reachable from src.\n"
     "\n"
     "Returns: list of (src_id, tgt_id) tuples.\n"
     "Note: O(n\u00b2 + nm) \u2014 use on small graphs only.",
     transitive_closure_body},
    {"max_flow", {"source", "sink"}, 2, "max_flow($self, source, sink)",
     "Edmonds-Karp maximum flow.\n"
     "\n"
     "Returns: (max_flow: float, edge_flows: dict[(src, tgt) \u2192 flow])\n"
     "         or None if source/sink not in graph.",
     max_flow_body},
    {"min_cut_capacity", {"source", "sink"}, 2, "min_cut_capacity($self, source, sink)",
     "Minimum cut capacity between source and sink.\n"
     "\n"
     "Returns: float, or None if source/sink not in graph.",
     min_cut_capacity_body},
    {"node_coloring", {}, 0, "node_coloring($self)",
     "Greedy vertex coloring.\n"
     "\n"
     "Returns: dict mapping node_id \u2192 color (int, 0-indexed).",
     node_coloring_body},
    {"edge_coloring", {}, 0, "edge_coloring($self)",
     "Greedy edge coloring.\n"
     "\n"
     "Returns: dict mapping (src_id, tgt_id) \u2192 color (int, 0-indexed).",
     edge_coloring_body},
    {"chromatic_number", {}, 0, "chromatic_number($self)",
     "Approximate chromatic number (minimum colors needed to color all nodes).\n"
     "\n"
     "Returns: int",
     chromatic_number_body},
    {"max_weight_matching", {}, 0, "max_weight_matching($self)",
     "Maximum weight matching (greedy).\n"
     "\n"
     "Returns: list of matched (node_id, node_id) pairs.",
     max_weight_matching_body},
    {"max_cardinality_matching", {}, 0, "max_cardinality_matching($self)",
     "Maximum cardinality matching (most edges possible).\n"
     "\n"
     "Returns: list of matched (node_id, node_id) pairs.",
     max_cardinality_matching_body},
    {"louvain_communities", {"resolution"}, 0, "louvain_communities($self, resolution=None)",
     "Louvain community detection.\n"
     "\n"
     "Args:\n"
     "    resolution: Resolution parameter (default None \u2192 1.0).\n"
     "                Higher values produce more, smaller communities.\n"
     "\n"
     "Returns: dict with keys:\n"
     "    \"node_to_community\": {node_id: community_id}\n"
     "    \"communities\":       [[node_ids], ...]\n"
     "    \"modularity\":        float  (quality score, higher is better)",
     louvain_communities_body},
    {"label_propagation_communities", {}, 0, "label_propagation_communities($self)",
     "Label propagation community detection.\n"
     "\n"
     "Returns: same dict structure as louvain_communities().",
     label_propagation_communities_body},
    {"girvan_newman_communities", {"k"}, 1, "girvan_newman_communities($self, k)",
     "Girvan-Newman community detection (edge betweenness removal).\n"
     "\n"
     "Args:\n"
     "    k: Number of communities to produce.\n"
     "\n"
     "Returns: same dict structure as louvain_communities().",
     girvan_newman_communities_body},
    {"connected_components", {}, 0, "connected_components($self)",
     "Find weakly connected components (treats directed edges as undirected).\n"
     "\n"
     "Returns: list of lists, each inner list is a component's node_ids.",
     connected_components_body},
    {"strongly_connected_components", {}, 0, "strongly_connected_components($self)",
     "Find strongly connected components (Tarjan's algorithm).\n"
     "\n"
     "Returns: list of lists, each inner list is an SCC's node_ids.",
     strongly_connected_components_body},
};

// Derived from the array itself, so adding or removing an entry keeps the count right with no
// second edit.
inline constexpr size_t kAlgorithmMethodCount = sizeof(kAlgorithmMethods) / sizeof(kAlgorithmMethods[0]);

}  // namespace kyv::python
