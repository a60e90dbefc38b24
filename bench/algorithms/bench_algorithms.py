"""Graph algorithm timings from Python, with igraph and networkx in the same run.

The graphs come from graph_gen.py (LARGE: 100,000 nodes / 1,000,000
relationships with a float "weight"; SMALL: 10,000 / 100,000). For each case and
kyv class the table shows the cold time (the first call after a write, so the
class builds its algorithm graph) and the warm time (the median of repeated
calls on the kept graph), then igraph's and networkx's time for the same
computation on the same edges. "build" is the algorithm graph alone: a cold
bfs_path from a node to itself less a warm one. networkx's betweenness and
closeness run from 100 sources and are scaled up to all sources.

Run after `make install` (igraph from `make bench-setup`):
    python3 bench/algorithms/bench_algorithms.py [--quick] [--only NAME ...]
--quick skips networkx on the large graph.
"""

import argparse
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import graph_gen  # noqa: E402
import kyv  # noqa: E402

try:
    import igraph
except ImportError:  # igraph comes from `make bench-setup`
    igraph = None
try:
    import networkx
except ImportError:
    networkx = None


def timed(f):
    start = time.perf_counter()
    f()
    return time.perf_counter() - start


def cold_and_warm(g, call, repeat):
    g.on_execute(None)  # exclusive access: the class drops its algorithm graph
    cold = timed(call)
    warm = statistics.median(timed(call) for _ in range(repeat))
    return cold, warm


class Case:
    """One computation: kyv(g, ids), ig(graph, a, b), nx(graph, a, b); a and b are node positions."""

    def __init__(self, name, size, kyv_call, ig=None, nx=None, repeat=5, nx_scale=1):
        self.name, self.size, self.kyv_call, self.ig, self.nx, self.repeat = name, size, kyv_call, ig, nx, repeat
        self.nx_scale = nx_scale  # the networkx call does 1/nx_scale of the work (a sample of sources)


A, B = 0, 1  # source and target positions (the generator makes them typical nodes)
NX_SAMPLE = 100  # sources networkx runs for the all-sources measures, scaled up to all

CASES = [
    Case("build", "LARGE", lambda g, ids: g.bfs_path(ids[A], ids[A])),
    Case("degree_centrality", "LARGE", lambda g, ids: g.degree_centrality(),
         ig=lambda G, a, b: G.outdegree(), nx=lambda G, a, b: dict(G.out_degree())),
    Case("bfs_path", "LARGE", lambda g, ids: g.bfs_path(ids[A], ids[B]),
         ig=lambda G, a, b: G.get_shortest_path(a, b),
         nx=lambda G, a, b: networkx.shortest_path(G, a, b)),
]
# Further cases register themselves here as their methods land.
if hasattr(kyv.Graph, "dijkstra_path"):
    CASES.append(Case("dijkstra_path", "LARGE", lambda g, ids: g.dijkstra_path(ids[A], ids[B]),
                      ig=lambda G, a, b: G.get_shortest_path(a, b, weights="weight"),
                      nx=lambda G, a, b: networkx.dijkstra_path(G, a, b)))
if hasattr(kyv.Graph, "astar_path"):
    CASES.append(Case("astar_path", "LARGE", lambda g, ids: g.astar_path(ids[A], ids[B])))
if hasattr(kyv.Graph, "pagerank"):
    CASES.append(Case("pagerank", "LARGE", lambda g, ids: g.pagerank(), repeat=3,
                      ig=lambda G, a, b: G.pagerank(directed=True, damping=0.85),
                      nx=lambda G, a, b: networkx.pagerank(G, max_iter=1000, tol=1e-9)))
if hasattr(kyv.Graph, "connected_components"):
    CASES.append(Case("connected_components", "LARGE", lambda g, ids: g.connected_components(),
                      ig=lambda G, a, b: G.connected_components(mode="weak"),
                      nx=lambda G, a, b: list(networkx.weakly_connected_components(G))))
if hasattr(kyv.Graph, "strongly_connected_components"):
    CASES.append(Case("strongly_connected_components", "LARGE", lambda g, ids: g.strongly_connected_components(),
                      ig=lambda G, a, b: G.connected_components(mode="strong"),
                      nx=lambda G, a, b: list(networkx.strongly_connected_components(G))))
if hasattr(kyv.Graph, "betweenness_centrality"):
    CASES.append(Case("betweenness_centrality", "SMALL", lambda g, ids: g.betweenness_centrality(), repeat=1,
                      ig=lambda G, a, b: G.betweenness(directed=True),
                      nx=lambda G, a, b: networkx.betweenness_centrality(G, k=NX_SAMPLE, seed=1),
                      nx_scale=graph_gen.SMALL[0] / NX_SAMPLE))
if hasattr(kyv.Graph, "closeness_centrality"):
    CASES.append(Case("closeness_centrality", "SMALL", lambda g, ids: g.closeness_centrality(), repeat=1,
                      ig=lambda G, a, b: G.closeness(mode="out"),
                      nx=lambda G, a, b: [networkx.single_source_shortest_path_length(G, u) for u in range(NX_SAMPLE)],
                      nx_scale=graph_gen.SMALL[0] / NX_SAMPLE))


def ms(t):
    return f"{'-':>9}" if t is None else f"{t * 1000:9.1f}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quick", action="store_true", help="no networkx on the large graph")
    parser.add_argument("--only", nargs="*", help="run only these cases")
    args = parser.parse_args()
    cases = [c for c in CASES if not args.only or c.name in args.only]
    classes = [kyv.Graph, kyv.NetworKitGraph]

    print(f"{'case':30} {'class':15} {'cold ms':>9} {'warm ms':>9} {'igraph':>9} {'networkx':>9}")
    for size in ("LARGE", "SMALL"):
        todo = [c for c in cases if c.size == size]
        if not todo:
            continue
        nodes, rels = getattr(graph_gen, size)
        edge_list = graph_gen.edges(nodes, rels)
        start = time.perf_counter()
        loaded = {cls: graph_gen.load(cls, nodes, edge_list) for cls in classes}
        print(f"-- {size}: {nodes} nodes, {rels} relationships (loaded in {time.perf_counter() - start:.1f} s)")
        ig_graph = graph_gen.to_igraph(nodes, edge_list) if igraph else None
        nx_graph = None
        if networkx and not (args.quick and size == "LARGE"):
            nx_graph = graph_gen.to_networkx(nodes, edge_list)
        for case in todo:
            ig_time = timed(lambda: case.ig(ig_graph, A, B)) if case.ig and ig_graph is not None else None
            nx_time = timed(lambda: case.nx(nx_graph, A, B)) * case.nx_scale if case.nx and nx_graph is not None else None
            for cls, (g, ids) in loaded.items():
                cold, warm = cold_and_warm(g, lambda: case.kyv_call(g, ids), case.repeat)
                if case.name == "build":
                    cold, warm = cold - warm, None
                print(f"{case.name:30} {cls.__name__:15} {ms(cold)} {ms(warm)} {ms(ig_time)} {ms(nx_time)}")
                ig_time = nx_time = None  # printed once per case


if __name__ == "__main__":
    main()
