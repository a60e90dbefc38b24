"""Community detection timings from Python, with igraph, networkit and networkx in the same run.

Louvain and label propagation run on graph_gen's LARGE graph (100,000 nodes /
1,000,000 relationships), label propagation also on the heavy-tailed SOCIAL
graph of the same size (graph_gen.social_edges), Girvan-Newman to k = 10 on a
1,000-node / 5,000-relationship graph of the same generator. For each kyv class
the table shows the cold time (the first call after a write, so the class builds
its algorithm graph: cold less warm is that conversion) and the warm time (the
median of repeated calls on the kept graph), with the number of communities and
the modularity found (kyv's includes measuring the modularity).

The peers run their own variants of the methods on the same edges, so their
partitions differ: igraph's multilevel Louvain and label propagation need an
undirected graph, as does networkit's label propagation (PLP, parallel edges
merged; timed on its default threads and on one); their conversions are not timed. Peers are
timed as the median of three calls. networkx's Louvain is multi-level too.
igraph's edge-betweenness method always builds the whole dendrogram, and
networkx's Girvan-Newman is timed to its first split only (each of its steps
recomputes all betweenness in Python), so both are marked.

Run after `make install` (igraph from `make bench-setup`, networkit with pip):
    python3 bench/algorithms/communities.py [--quick] [--all] [--only NAME ...]
--quick skips the networkx runs on the large graphs; --all adds igraph's
edge-betweenness method, which takes minutes; --only runs the named methods
(louvain_communities, label_propagation_communities, girvan_newman_communities).
"""

import argparse
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import graph_gen  # noqa: E402
import kyv  # noqa: E402
from bench_algorithms import igraph, ms, networkx  # noqa: E402  (None when not installed)

try:
    import networkit
except ImportError:
    networkit = None

GIRVAN_NEWMAN = (1_000, 5_000)
K = 10


def timed(f):
    start = time.perf_counter()
    value = f()
    return time.perf_counter() - start, value


def row(name, who, cold, warm, count, quality, note=""):
    q = f"{quality:9.4f}" if quality is not None else f"{'-':>9}"
    c = f"{count:8d}" if count is not None else f"{'-':>8}"
    print(f"{name:30} {who:15} {ms(cold)} {ms(warm)} {c} {q} {note}")


def run_kyv(name, loaded, call, repeat):
    for cls, (g, ids) in loaded.items():
        g.on_execute(None)  # exclusive access: the class drops its algorithm graph
        cold, result = timed(lambda: call(g))
        warm = statistics.median(timed(lambda: call(g))[0] for _ in range(repeat))
        row(name, cls.__name__, cold, warm, result["num_communities"], result["modularity"])


def run_peer(name, who, f, quality=None, note="", repeat=1):
    runs = [timed(f) for _ in range(repeat)]
    t, parts = statistics.median(r[0] for r in runs), runs[-1][1]
    row(name, who, t, None, len(parts), quality(parts) if quality else None, note)


def label_propagation(loaded, ig, nk, nx):
    run_kyv("label_propagation_communities", loaded, lambda g: g.label_propagation_communities(), 5)
    if ig is not None:
        run_peer("label_propagation_communities", "igraph", lambda: ig.community_label_propagation(),
                 lambda p: p.modularity, repeat=3)
    if nk is not None:
        threads = networkit.getMaxNumberOfThreads()
        for count, who in ((threads, "networkit"), (1, "networkit 1 thr")):
            networkit.setNumberOfThreads(count)
            run_peer("label_propagation_communities", who,
                     lambda: networkit.community.PLP(nk).run().getPartition().getSubsetIds(), repeat=3)
        networkit.setNumberOfThreads(threads)
    if nx is not None:
        run_peer("label_propagation_communities", "networkx",
                 lambda: list(networkx.community.label_propagation_communities(nx)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quick", action="store_true", help="no networkx on the large graph")
    parser.add_argument("--all", action="store_true", help="igraph's edge-betweenness dendrogram too (minutes)")
    parser.add_argument("--only", nargs="*", help="run only these methods")
    args = parser.parse_args()
    wanted = lambda name: not args.only or name in args.only  # noqa: E731
    classes = [kyv.Graph, kyv.NetworKitGraph]

    print(f"{'case':30} {'who':15} {'cold ms':>9} {'warm ms':>9} {'count':>8} {'Q':>9}")
    nodes, rels = graph_gen.LARGE
    edge_list = graph_gen.edges(nodes, rels)
    start = time.perf_counter()
    loaded = {cls: graph_gen.load(cls, nodes, edge_list) for cls in classes}
    print(f"-- LARGE: {nodes} nodes, {rels} relationships (loaded in {time.perf_counter() - start:.1f} s)")
    ig = graph_gen.to_igraph(nodes, edge_list).as_undirected(mode="each") if igraph else None
    nx = None
    if networkx and not args.quick:
        nx = networkx.Graph()
        nx.add_nodes_from(range(nodes))
        nx.add_edges_from((a, b) for a, b, _ in edge_list)

    if wanted("louvain_communities"):
        run_kyv("louvain_communities", loaded, lambda g: g.louvain_communities(), 3)
        if ig is not None:
            run_peer("louvain_communities", "igraph", lambda: ig.community_multilevel(), lambda p: p.modularity)
        if nx is not None:
            run_peer("louvain_communities", "networkx", lambda: networkx.community.louvain_communities(nx, seed=1))
    if wanted("label_propagation_communities"):
        nk = graph_gen.to_networkit(nodes, edge_list) if networkit else None
        label_propagation(loaded, ig, nk, nx)

        edge_list = graph_gen.social_edges(nodes, rels)
        start = time.perf_counter()
        loaded = {cls: graph_gen.load(cls, nodes, edge_list) for cls in classes}
        print(f"-- SOCIAL: {nodes} nodes, {rels} relationships with heavy-tailed degrees "
              f"(loaded in {time.perf_counter() - start:.1f} s)")
        ig = graph_gen.to_igraph(nodes, edge_list).as_undirected(mode="each") if igraph else None
        nk = graph_gen.to_networkit(nodes, edge_list) if networkit else None
        nx = None
        if networkx and not args.quick:
            nx = networkx.Graph()
            nx.add_nodes_from(range(nodes))
            nx.add_edges_from((a, b) for a, b, _ in edge_list)
        label_propagation(loaded, ig, nk, nx)
    if not wanted("girvan_newman_communities"):
        return

    nodes, rels = GIRVAN_NEWMAN
    edge_list = graph_gen.edges(nodes, rels)
    loaded = {cls: graph_gen.load(cls, nodes, edge_list) for cls in classes}
    print(f"-- Girvan-Newman: {nodes} nodes, {rels} relationships, k = {K}")
    run_kyv(f"girvan_newman_communities({K})", loaded, lambda g: g.girvan_newman_communities(K), 1)
    if igraph and args.all:
        small = graph_gen.to_igraph(nodes, edge_list).as_undirected(mode="each")
        run_peer("girvan_newman_communities", "igraph", lambda: small.community_edge_betweenness().as_clustering(K),
                 lambda p: p.modularity, "whole dendrogram")
    if networkx:
        simple = networkx.Graph()
        simple.add_nodes_from(range(nodes))
        simple.add_edges_from((a, b) for a, b, _ in edge_list)
        run_peer("girvan_newman_communities", "networkx",
                 lambda: next(networkx.community.girvan_newman(simple)), None, "first split only")


if __name__ == "__main__":
    main()
