"""Centrality: degree, closeness, betweenness and PageRank. networkx serves as
the oracle where the definitions agree; where they differ on purpose (out-degree
without normalisation, closeness counting the node itself, PageRank sinks
keeping their rank, parallel edges as shortest paths of their own, NetworKit's
node_bound normalisers) hand-computed fixtures hold the answers."""

import networkx
import pytest

import kyv
from algo_graphs import random_graph, simple_copy

SEEDS = range(10)


def nodes(graph, n):
    return [graph.create_node(["N"]) for _ in range(n)]


def rel(graph, a, b):
    graph.create_relationship(a, b, "R")


def delete(graph, node):
    graph.execute(f"MATCH (n) WHERE id(n) = {node} DETACH DELETE n")


@pytest.mark.parametrize("seed", SEEDS)
def test_degree_is_the_out_degree(graph_class, seed):
    g, nx = random_graph(graph_class, seed)
    assert g.degree_centrality() == {n: float(d) for n, d in nx.out_degree()}


@pytest.mark.parametrize("seed", SEEDS)
def test_closeness_counts_reached_nodes_and_their_distances(graph_class, seed):
    g, nx = random_graph(graph_class, seed)
    raw = g.closeness_centrality(normalized=False)
    norm = g.closeness_centrality()
    bound = len(nx) if not isinstance(g, kyv.NetworKitGraph) else None
    for n in nx.nodes:
        lengths = networkx.single_source_shortest_path_length(nx, n)
        r, s = len(lengths), sum(lengths.values())
        assert raw[n] == (0.0 if s == 0 else r / s)
        if bound is not None:
            assert norm[n] == pytest.approx(0.0 if s == 0 else (r / s) * (r / (bound - 1)))


@pytest.mark.parametrize("seed", SEEDS)
def test_betweenness_matches_networkx_without_parallel_edges(seed):
    for cls in (kyv.Graph, kyv.RustworkxGraph, kyv.GraphrsGraph):
        g, nx = random_graph(cls, seed, parallel=False)
        d = simple_copy(nx)
        want = networkx.betweenness_centrality(d, normalized=False)
        assert g.betweenness_centrality(normalized=False) == pytest.approx(want)
        want = networkx.betweenness_centrality(d, normalized=True)
        assert g.betweenness_centrality() == pytest.approx(want)
        assert g.betweenness_centrality(False) == pytest.approx(g.betweenness_centrality(normalized=False))


@pytest.mark.parametrize("seed", SEEDS)
def test_pagerank_matches_networkx_without_sinks(graph_class, seed):
    g, nx = random_graph(graph_class, seed)
    ids = list(nx.nodes)
    for a, b in zip(ids, ids[1:] + ids[:1]):  # every node gets an out-edge
        rel(g, a, b)
        nx.add_edge(a, b, weight=1.0)
    want = networkx.pagerank(nx, alpha=0.85, weight=None, tol=1e-12, max_iter=1000)
    assert g.pagerank() == pytest.approx(want, abs=1e-6)
    assert g.pagerank(0.5, 200) == pytest.approx(networkx.pagerank(nx, alpha=0.5, weight=None, tol=1e-12), abs=1e-6)


def test_path_fixture(graph):
    a, b, c = nodes(graph, 3)
    rel(graph, a, b)
    rel(graph, b, c)
    assert graph.closeness_centrality(False) == {a: 1.0, b: 2.0, c: 0.0}
    assert graph.closeness_centrality() == {a: 1.5, b: 2.0, c: 0.0}
    assert graph.betweenness_centrality(False) == {a: 0.0, b: 1.0, c: 0.0}
    assert graph.betweenness_centrality() == {a: 0.0, b: 0.5, c: 0.0}


def test_parallel_edges_are_shortest_paths_of_their_own(graph):
    a, b, c = nodes(graph, 3)
    rel(graph, a, b)
    rel(graph, a, b)
    rel(graph, b, c)
    assert graph.betweenness_centrality(False)[b] == 1.0
    assert graph.degree_centrality() == {a: 2.0, b: 1.0, c: 0.0}
    # Two ways a -> b -> c and one a -> d -> c: b carries 2/3 of the pair (a, c).
    d = graph.create_node([])
    rel(graph, a, d)
    rel(graph, d, c)
    bc = graph.betweenness_centrality(False)
    assert bc[b] == pytest.approx(2 / 3) and bc[d] == pytest.approx(1 / 3)


def test_small_graphs_are_not_normalised(graph):
    a, b = nodes(graph, 2)
    rel(graph, a, b)
    assert graph.betweenness_centrality() == {a: 0.0, b: 0.0}
    assert graph.closeness_centrality() == {a: 4.0, b: 0.0}  # (2 / 1) * (2 / 1)


def test_self_loops_count_for_degree_only(graph):
    a, b = nodes(graph, 2)
    rel(graph, a, a)
    rel(graph, b, b)
    rel(graph, b, b)
    assert graph.degree_centrality() == {a: 1.0, b: 2.0}
    assert graph.closeness_centrality() == {a: 0.0, b: 0.0}
    assert graph.betweenness_centrality() == {a: 0.0, b: 0.0}


def test_pagerank_sinks_keep_their_rank(graph):
    a, b = nodes(graph, 2)
    rel(graph, a, b)
    pr = graph.pagerank()
    assert pr[a] == pytest.approx(0.075)
    assert pr[b] == pytest.approx(0.075 + 0.075 * 0.85)
    assert sum(pr.values()) < 1.0
    assert graph.pagerank(max_iter=0) == {a: 0.5, b: 0.5}
    assert graph.pagerank(max_iter=1) == {a: pytest.approx(0.075), b: pytest.approx(0.5)}


def test_pagerank_single_node_and_empty(graph):
    assert graph.pagerank() == {}
    assert graph.degree_centrality() == graph.closeness_centrality() == graph.betweenness_centrality() == {}
    (a,) = nodes(graph, 1)
    assert graph.pagerank() == {a: pytest.approx(0.15)}
    assert graph.pagerank(max_iter=0) == {a: 1.0}
    assert graph.pagerank(damping=1) == {a: 0.0}
    assert graph.degree_centrality() == {a: 0.0}


def test_pagerank_arguments(graph):
    a, b = nodes(graph, 2)
    rel(graph, a, b)
    assert graph.pagerank(1) == graph.pagerank(1.0)
    assert graph.pagerank(damping=0.5, max_iter=3) == graph.pagerank(0.5, 3)
    with pytest.raises(TypeError, match=r"^argument 'damping': "):
        graph.pagerank(None)
    with pytest.raises(TypeError, match=r"^argument 'damping': "):
        graph.pagerank("0.5")
    with pytest.raises(OverflowError):
        graph.pagerank(max_iter=-1)
    with pytest.raises(TypeError, match=r"^argument 'max_iter': "):
        graph.pagerank(max_iter=2.0)


def test_normalized_flag_kind(graph):
    name = type(graph).__name__
    a, b, c = nodes(graph, 3)
    rel(graph, a, b)
    rel(graph, b, c)
    for method in ("betweenness_centrality", "closeness_centrality"):
        f = getattr(graph, method)
        for bad, shown in ((1, "int"), (None, None), ("yes", "str")):
            with pytest.raises(TypeError) as info:
                f(bad)
            if shown:
                assert str(info.value) == f"argument 'normalized': '{shown}' object is not an instance of 'bool'"
            else:
                assert str(info.value) == "argument 'normalized': 'None' is not an instance of 'bool'"
        with pytest.raises(TypeError, match=rf"^{name}\.{method}\(\) takes from 0 to 1 positional"):
            f(True, True)
    numpy = pytest.importorskip("numpy")
    assert graph.betweenness_centrality(numpy.bool_(False)) == graph.betweenness_centrality(False)
    assert graph.closeness_centrality(numpy.True_) == graph.closeness_centrality(True)


def test_networkit_normalises_by_node_bound():
    for cls in (kyv.NetworKitGraph, kyv.Graph):
        g = cls()
        a, b, c, d = nodes(g, 4)
        delete(g, d)
        rel(g, a, b)
        rel(g, b, c)
        bound = 4 if cls is kyv.NetworKitGraph else 3
        assert g.betweenness_centrality()[b] == 1.0 / ((bound - 1) * (bound - 2))
        assert g.closeness_centrality()[a] == 1.0 * 3 / (bound - 1)
        # PageRank divides by the live nodes.
        assert g.pagerank(max_iter=0) == {a: 1 / 3, b: 1 / 3, c: 1 / 3}


def test_deleted_nodes_and_reused_slots(graph_class):
    g = graph_class()
    a, b, c = nodes(g, 3)
    delete(g, b)
    d = g.create_node([])
    rel(g, a, d)
    rel(g, d, c)
    rel(g, c, a)
    assert g.degree_centrality() == {a: 1.0, c: 1.0, d: 1.0}
    assert g.betweenness_centrality(False) == {a: 1.0, c: 1.0, d: 1.0}
    assert g.pagerank() == pytest.approx({a: 1 / 3, c: 1 / 3, d: 1 / 3})
