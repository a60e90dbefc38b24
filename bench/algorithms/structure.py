"""Timings of the structural algorithms (spanning trees, DAG algorithms,
colourings, flows and cuts, matchings) from Python, with igraph and networkx on
the same graphs in the same run.

Graphs (all from graph_gen.py's generator, float "weight" on every relationship):
- LARGE: 100,000 nodes / 1,000,000 relationships as generated;
- DAG: the LARGE relationships turned to run from the lower to the higher node
  position (self loops left out);
- FLOW: a layered network of 10,000 nodes / 100,000 relationships: a source
  feeding the 100 nodes of the first of 100 layers, random relationships from
  each layer to the next, and the last layer feeding a sink; weights are the
  capacities.
Cold is the first call after a write (the class builds its algorithm graph),
warm the median of repeated calls on the kept graph; igraph's time is the median
of three calls, networkx's one call. kyv's max_flow returns the flow of every
pair besides the value, igraph's maxflow_value the value alone. (networkit's
Edmonds-Karp solves the undirected problem, so it is not a peer here.)

Run after `make install` (igraph from `make bench-setup`):
    python3 bench/algorithms/structure.py [--quick] [--only NAME ...]
--quick skips networkx on the large graphs.
"""

import argparse
import os
import random
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import graph_gen  # noqa: E402
import kyv  # noqa: E402
from bench_algorithms import cold_and_warm, igraph, ms, networkx, timed  # noqa: E402  (peers or None)

LAYERS, WIDTH = 100, 100


def dag_edges(edge_list):
    return [(min(a, b), max(a, b), w) for a, b, w in edge_list if a != b]


def flow_network(seed=graph_gen.SEED):
    """(nodes, edges, source, sink): positions 0..9,999 are the layers, then the source and the sink."""
    rng = random.Random(seed)
    source, sink = LAYERS * WIDTH - 2, LAYERS * WIDTH - 1
    layers = [list(range(i * WIDTH, (i + 1) * WIDTH)) for i in range(LAYERS)]
    layers[-1] = layers[-1][:-2]  # the last two positions are the source and the sink
    edges = [(source, v, rng.randrange(100, 1000) / 100.0) for v in layers[0]]
    edges += [(u, sink, rng.randrange(100, 1000) / 100.0) for u in layers[-1]]
    while len(edges) < 100_000:
        i = rng.randrange(LAYERS - 1)
        edges.append((rng.choice(layers[i]), rng.choice(layers[i + 1]), rng.randrange(100, 1000) / 100.0))
    return LAYERS * WIDTH, edges, source, sink


def nx_undirected(nodes, edge_list):
    g = networkx.Graph()
    g.add_nodes_from(range(nodes))
    for a, b, w in edge_list:
        if a != b and (not g.has_edge(a, b) or g[a][b]["weight"] > w):
            g.add_edge(a, b, weight=w)  # the lightest of parallel relationships, as Kruskal would take
    return g


def nx_capacities(nodes, edge_list):
    g = networkx.DiGraph()
    g.add_nodes_from(range(nodes))
    for a, b, w in edge_list:
        if a == b:
            continue
        if g.has_edge(a, b):
            g[a][b]["capacity"] += w
        else:
            g.add_edge(a, b, capacity=w)
    return g


class Case:
    """kyv(g, ids, ends), ig(G, ends), nx(G, ends); ends are the flow's (source, sink) positions."""

    def __init__(self, name, graph, kyv_call, ig=None, nx=None, nx_form=None, repeat=5):
        self.name, self.graph, self.kyv_call = name, graph, kyv_call
        self.ig, self.nx, self.nx_form, self.repeat = ig, nx, nx_form, repeat


CASES = [
    Case("minimum_spanning_tree", "LARGE", lambda g, ids, e: g.minimum_spanning_tree(),
         ig=lambda G, e: G.spanning_tree(weights="weight"),
         nx=lambda G, e: list(networkx.minimum_spanning_edges(G, data=False)), nx_form="undirected"),
    Case("maximum_spanning_tree", "LARGE", lambda g, ids, e: g.maximum_spanning_tree(), repeat=3),
    Case("node_coloring", "LARGE", lambda g, ids, e: g.node_coloring(),
         ig=lambda G, e: G.vertex_coloring_greedy(),
         nx=lambda G, e: networkx.greedy_color(G, strategy="largest_first"), nx_form="undirected"),
    Case("chromatic_number", "LARGE", lambda g, ids, e: g.chromatic_number(), repeat=3),
    Case("edge_coloring", "LARGE", lambda g, ids, e: g.edge_coloring(), repeat=3),
    Case("max_weight_matching", "LARGE", lambda g, ids, e: g.max_weight_matching(), repeat=3),
    Case("max_cardinality_matching", "LARGE", lambda g, ids, e: g.max_cardinality_matching(), repeat=1),
    Case("topological_sort", "DAG", lambda g, ids, e: g.topological_sort(),
         ig=lambda G, e: G.topological_sorting(),
         nx=lambda G, e: list(networkx.topological_sort(G))),
    Case("is_dag", "DAG", lambda g, ids, e: g.is_dag(),
         ig=lambda G, e: G.is_dag(), nx=lambda G, e: networkx.is_directed_acyclic_graph(G)),
    Case("dag_longest_path", "DAG", lambda g, ids, e: g.dag_longest_path(),
         nx=lambda G, e: networkx.dag_longest_path(G, weight=None)),
    Case("dag_longest_path_weighted", "DAG", lambda g, ids, e: g.dag_longest_path_weighted(),
         nx=lambda G, e: networkx.dag_longest_path(G)),
    Case("max_flow", "FLOW", lambda g, ids, e: g.max_flow(ids[e[0]], ids[e[1]]),
         ig=lambda G, e: G.maxflow_value(e[0], e[1], capacity="weight"),
         nx=lambda G, e: networkx.maximum_flow_value(G, e[0], e[1]), nx_form="capacities"),
    Case("min_cut_capacity", "FLOW", lambda g, ids, e: g.min_cut_capacity(ids[e[0]], ids[e[1]]),
         ig=lambda G, e: G.mincut_value(e[0], e[1], capacity="weight"),
         nx=lambda G, e: networkx.minimum_cut_value(G, e[0], e[1]), nx_form="capacities"),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quick", action="store_true", help="no networkx on the large graphs")
    parser.add_argument("--only", nargs="*", help="run only these cases")
    args = parser.parse_args()
    cases = [c for c in CASES if not args.only or c.name in args.only]
    classes = [kyv.Graph, kyv.NetworKitGraph]
    large = graph_gen.edges(*graph_gen.LARGE)
    flow_nodes, flow_edges, source, sink = flow_network()
    graphs = {
        "LARGE": (graph_gen.LARGE[0], large, None),
        "DAG": (graph_gen.LARGE[0], dag_edges(large), None),
        "FLOW": (flow_nodes, flow_edges, (source, sink)),
    }

    print(f"{'case':30} {'class':15} {'cold ms':>9} {'warm ms':>9} {'igraph':>9} {'networkx':>9}")
    for name, (nodes, edge_list, ends) in graphs.items():
        todo = [c for c in cases if c.graph == name]
        if not todo:
            continue
        start = time.perf_counter()
        loaded = {cls: graph_gen.load(cls, nodes, edge_list) for cls in classes}
        print(f"-- {name}: {nodes} nodes, {len(edge_list)} relationships "
              f"(loaded in {time.perf_counter() - start:.1f} s)")
        ig_graph = graph_gen.to_igraph(nodes, edge_list) if igraph else None
        use_nx = networkx is not None and not (args.quick and name != "FLOW")
        nx_forms = {}
        for case in todo:
            ig_time = None
            if case.ig and ig_graph is not None:
                ig_time = statistics.median(timed(lambda: case.ig(ig_graph, ends)) for _ in range(3))
            nx_time = None
            if case.nx and use_nx:
                form = case.nx_form or "multi"
                if form not in nx_forms:
                    make = {"multi": graph_gen.to_networkx, "undirected": nx_undirected,
                            "capacities": nx_capacities}[form]
                    nx_forms[form] = make(nodes, edge_list)
                nx_time = timed(lambda: case.nx(nx_forms[form], ends))
            for cls, (g, ids) in loaded.items():
                cold, warm = cold_and_warm(g, lambda: case.kyv_call(g, ids, ends), case.repeat)
                print(f"{case.name:30} {cls.__name__:15} {ms(cold)} {ms(warm)} {ms(ig_time)} {ms(nx_time)}")
                ig_time = nx_time = None  # printed once per case


if __name__ == "__main__":
    main()
