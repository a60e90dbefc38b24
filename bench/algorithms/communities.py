"""Community detection timings from Python, with igraph and networkx in the same run.

Louvain and label propagation run on graph_gen's LARGE graph (100,000 nodes /
1,000,000 relationships), Girvan-Newman to k = 10 on a 1,000-node /
5,000-relationship graph of the same generator. For each kyv class the table
shows the cold time (the first call after a write, so the class builds its
algorithm graph) and the warm time (the median of repeated calls on the kept
graph), with the number of communities and the modularity found.

The peers run their own variants of the methods on the same edges, so their
partitions differ: igraph's multilevel Louvain and label propagation need an
undirected graph (the conversion is not timed); networkx's Louvain is
multi-level too. igraph's edge-betweenness method always builds the whole
dendrogram, and networkx's Girvan-Newman is timed to its first split only (each
of its steps recomputes all betweenness in Python), so both are marked.

Run after `make install` (igraph from `make bench-setup`):
    python3 bench/algorithms/communities.py [--quick] [--all]
--quick skips the networkx runs on the large graph; --all adds igraph's
edge-betweenness method, which takes minutes.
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


def run_peer(name, who, f, quality=None, note=""):
    t, parts = timed(f)
    row(name, who, t, None, len(parts), quality(parts) if quality else None, note)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quick", action="store_true", help="no networkx on the large graph")
    parser.add_argument("--all", action="store_true", help="igraph's edge-betweenness dendrogram too (minutes)")
    args = parser.parse_args()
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

    run_kyv("louvain_communities", loaded, lambda g: g.louvain_communities(), 3)
    if ig is not None:
        run_peer("louvain_communities", "igraph", lambda: ig.community_multilevel(), lambda p: p.modularity)
    if nx is not None:
        run_peer("louvain_communities", "networkx", lambda: networkx.community.louvain_communities(nx, seed=1))
    run_kyv("label_propagation_communities", loaded, lambda g: g.label_propagation_communities(), 3)
    if ig is not None:
        run_peer("label_propagation_communities", "igraph", lambda: ig.community_label_propagation(),
                 lambda p: p.modularity)
    if nx is not None:
        run_peer("label_propagation_communities", "networkx",
                 lambda: list(networkx.community.label_propagation_communities(nx)))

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
