"""Weakly and strongly connected components."""

import networkx
import pytest

from algo_graphs import random_graph

SEEDS = range(12)


def nodes(graph, n):
    return [graph.create_node(["N"]) for _ in range(n)]


def rel(graph, a, b):
    graph.create_relationship(a, b, "R")


def as_sets(components):
    return sorted(sorted(c) for c in components)


@pytest.mark.parametrize("seed", SEEDS)
def test_components_match_networkx(graph_class, seed):
    g, nx = random_graph(graph_class, seed, relationships=14)
    assert as_sets(g.connected_components()) == as_sets(networkx.weakly_connected_components(nx))
    assert as_sets(g.strongly_connected_components()) == as_sets(networkx.strongly_connected_components(nx))


def test_weak_components_follow_both_directions(graph):
    a, b = nodes(graph, 2)
    rel(graph, b, a)  # the edge runs from the later node to the earlier one
    assert graph.connected_components() == [[a, b]]
    assert as_sets(graph.strongly_connected_components()) == [[a], [b]]


def test_members_in_slot_order(graph_class):
    g = graph_class()
    a, b, c = nodes(g, 3)
    g.execute(f"MATCH (n) WHERE id(n) = {b} DELETE n")
    d = g.create_node([])  # takes the freed slot (and index)
    rel(g, c, d)
    rel(g, d, a)
    rel(g, a, c)
    assert g.connected_components() == [[a, d, c]]
    assert g.strongly_connected_components() == [[a, d, c]]


def test_strong_components_come_in_completion_order(graph):
    a, b, c = nodes(graph, 3)
    rel(graph, a, b)
    rel(graph, b, c)
    rel(graph, c, b)
    assert graph.strongly_connected_components() == [[b, c], [a]]
    rel(graph, a, a)
    assert graph.strongly_connected_components() == [[b, c], [a]]
    assert graph.connected_components() == [[a, b, c]]


def test_cycle_parallel_edges_and_loops(graph):
    a, b, c, d = nodes(graph, 4)
    for x, y in [(a, b), (b, c), (c, a), (a, b), (d, d)]:
        rel(graph, x, y)
    assert graph.strongly_connected_components() == [[a, b, c], [d]]
    assert graph.connected_components() == [[a, b, c], [d]]


def test_empty_and_single(graph):
    assert graph.connected_components() == []
    assert graph.strongly_connected_components() == []
    (a,) = nodes(graph, 1)
    assert graph.connected_components() == [[a]]
    assert graph.strongly_connected_components() == [[a]]


def test_long_path_needs_no_deep_nesting(graph_class):
    g = graph_class()
    n = 20_000
    ids = nodes(g, n)
    for x, y in zip(ids, ids[1:]):
        rel(g, x, y)
    rel(g, ids[-1], ids[0])
    assert g.strongly_connected_components() == [ids]
    assert g.connected_components() == [ids]
