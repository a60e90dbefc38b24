"""Shortest paths and distances: bfs_path, dijkstra_path, astar_path,
bellman_ford_distances, floyd_warshall_distances, all_pairs_distances."""

import math

import networkx
import pytest

import kyv
from algo_graphs import path_cost, random_graph, simple_copy

INF = math.inf
SEEDS = range(12)


def nodes(graph, n):
    return [graph.create_node(["N"]) for _ in range(n)]


def rel(graph, a, b, weight=None):
    graph.create_relationship(a, b, "R", {} if weight is None else {"weight": weight})


def bridged(graph):
    return not isinstance(graph, kyv.NetworKitGraph)


# ---------------------------------------------------------------- against networkx


@pytest.mark.parametrize("seed", SEEDS)
def test_bfs_path_is_a_shortest_path(graph_class, seed):
    g, nx = random_graph(graph_class, seed)
    ids = list(nx.nodes)
    for a in ids:
        lengths = networkx.single_source_shortest_path_length(nx, a)
        for b in ids:
            path = g.bfs_path(a, b)
            if b not in lengths:
                assert path is None
                continue
            assert path[0] == a and path[-1] == b and len(path) == lengths[b] + 1
            assert path_cost(nx, path) is not None


@pytest.mark.parametrize("seed", SEEDS)
@pytest.mark.parametrize("method", ["dijkstra_path", "astar_path"])
def test_weighted_paths_have_the_least_cost(graph_class, seed, method):
    g, nx = random_graph(graph_class, seed)
    ids = list(nx.nodes)
    for a in ids:
        costs = networkx.single_source_dijkstra_path_length(nx, a)
        for b in ids:
            found = getattr(g, method)(a, b)
            if b not in costs:
                assert found is None
                continue
            cost, path = found
            assert cost == pytest.approx(costs[b])
            assert path[0] == a and path[-1] == b
            assert path_cost(nx, path) == pytest.approx(cost)


@pytest.mark.parametrize("seed", SEEDS)
def test_negative_weights_without_cycles(seed):
    # Negative weights on edges from lower to higher positions only: no cycle.
    g = kyv.Graph()
    ids = nodes(g, 9)
    nx = networkx.MultiDiGraph()
    nx.add_nodes_from(ids)
    import random

    rng = random.Random(seed)
    for _ in range(25):
        i, j = sorted(rng.sample(range(9), 2))
        w = rng.randint(-5, 8)
        rel(g, ids[i], ids[j], w)
        nx.add_edge(ids[i], ids[j], weight=float(w))
    for a in ids:
        want = networkx.single_source_bellman_ford_path_length(nx, a)
        got = g.bellman_ford_distances(a)
        assert got == {v: want.get(v, INF) for v in ids}
        pairs = g.all_pairs_distances()[a]
        assert pairs == pytest.approx(want)
        for b in ids:
            found = g.dijkstra_path(a, b)
            if b not in want:
                assert found is None
            else:
                assert found[0] == pytest.approx(want[b])
                assert path_cost(nx, found[1]) == pytest.approx(want[b])
    fw = g.floyd_warshall_distances()
    want_all = dict(networkx.all_pairs_bellman_ford_path_length(nx))
    assert fw == {(a, b): pytest.approx(want_all[a].get(b, INF)) for a in ids for b in ids}


@pytest.mark.parametrize("seed", SEEDS)
def test_distance_maps_match_networkx(graph_class, seed):
    g, nx = random_graph(graph_class, seed)
    ids = list(nx.nodes)
    want = {a: networkx.single_source_dijkstra_path_length(nx, a) for a in ids}
    got = g.all_pairs_distances()
    assert set(got) == set(ids)
    for a in ids:
        assert got[a] == pytest.approx(want[a])
    fw = g.floyd_warshall_distances()
    assert set(fw) == {(a, b) for a in ids for b in ids}
    for (a, b), d in fw.items():
        assert d == pytest.approx(want[a].get(b, INF))
    for a in ids[:4]:
        assert g.bellman_ford_distances(a) == pytest.approx({b: want[a].get(b, INF) for b in ids})


# ---------------------------------------------------------------- fixed orders


def test_bfs_takes_the_first_queued_of_equal_paths(graph):
    s, a, b, t = nodes(graph, 4)
    rel(graph, s, b)
    rel(graph, s, a)
    rel(graph, a, t)
    rel(graph, b, t)
    assert graph.bfs_path(s, t) == [s, b, t]  # b entered the queue first
    assert graph.bfs_path(s, s) == [s]


def test_dijkstra_ties_go_to_the_larger_index_and_astar_to_its_heap(graph):
    s, a, b, t = nodes(graph, 4)
    rel(graph, s, a)
    rel(graph, s, b)
    rel(graph, a, t)
    rel(graph, b, t)
    assert graph.dijkstra_path(s, t) == (2.0, [s, b, t])
    assert graph.astar_path(s, t) == (2.0, [s, a, t])
    assert graph.dijkstra_path(s, s) == (0.0, [s])
    assert graph.astar_path(s, s, lambda n: pytest.fail("no estimate for source == target")) == (0.0, [s])


def test_weight_rule(graph):
    a, b, c, d = nodes(graph, 4)
    rel(graph, a, b, 3)
    rel(graph, b, d, 0.5)
    rel(graph, a, c, "3")
    graph.create_relationship(c, d, "R", {"weight": True})
    if bridged(graph):
        assert graph.dijkstra_path(a, d) == (2.0, [a, c, d])
        assert graph.dijkstra_path(a, b) == (3.0, [a, b])
    else:  # its edges carry no weight: the cost is the number of edges
        assert graph.dijkstra_path(a, b) == (1.0, [a, b])
        assert graph.dijkstra_path(a, d)[0] == 2.0


def test_parallel_edges_use_the_lighter_one():
    g = kyv.Graph()
    a, b = nodes(g, 2)
    rel(g, a, b, 5)
    rel(g, a, b, 2)
    assert g.dijkstra_path(a, b) == (2.0, [a, b])
    assert g.floyd_warshall_distances()[(a, b)] == 2.0
    assert g.bellman_ford_distances(a) == {a: 0.0, b: 2.0}


def test_unknown_ids_and_empty_graph(graph):
    for method in ("bfs_path", "dijkstra_path", "astar_path"):
        assert getattr(graph, method)(1, 2) is None
    assert graph.bellman_ford_distances(1) is None
    assert graph.floyd_warshall_distances() == {}
    assert graph.all_pairs_distances() == {}
    a, b = nodes(graph, 2)
    for method in ("bfs_path", "dijkstra_path", "astar_path"):
        assert getattr(graph, method)(a, 99) is None
        assert getattr(graph, method)(99, a) is None
        assert getattr(graph, method)(a, b) is None
    assert graph.bellman_ford_distances(a) == {a: 0.0, b: INF}
    assert graph.floyd_warshall_distances() == {(a, a): 0.0, (b, b): 0.0, (a, b): INF, (b, a): INF}
    assert graph.all_pairs_distances() == {a: {a: 0.0}, b: {b: 0.0}}


def test_removed_indexes_are_never_reached(graph):
    a, b, c = nodes(graph, 3)
    graph.execute(f"MATCH (n) WHERE id(n) = {b} DELETE n")
    rel(graph, a, c)
    assert graph.bellman_ford_distances(a) == {a: 0.0, c: 1.0}
    assert set(graph.floyd_warshall_distances()) == {(a, a), (a, c), (c, a), (c, c)}
    assert graph.all_pairs_distances() == {a: {a: 0.0, c: 1.0}, c: {c: 0.0}}


# ---------------------------------------------------------------- negative weights and cycles


def test_dijkstra_with_negative_weights_runs_to_the_end():
    g = kyv.Graph()
    s, t, a = nodes(g, 3)
    rel(g, s, t, 1)
    rel(g, s, a, 2)
    rel(g, a, t, -5)
    assert g.dijkstra_path(s, t) == (-3.0, [s, a, t])
    assert g.all_pairs_distances()[s] == {s: 0.0, t: -3.0, a: 2.0}


def test_reachable_negative_cycle_ends_every_search():
    g = kyv.Graph()
    s, a, b, c, far, other = nodes(g, 6)
    rel(g, s, a, 1)
    rel(g, a, b, -3)
    rel(g, b, a, 1)  # a <-> b weighs -2 per turn
    rel(g, b, c, 4)
    rel(g, s, far, 2)
    rel(g, other, s, 1)
    assert g.dijkstra_path(s, c) is None
    assert g.dijkstra_path(s, far) is None
    assert g.bellman_ford_distances(s) is None
    pairs = g.all_pairs_distances()
    assert pairs[s] == {s: 0.0, a: -INF, b: -INF, c: -INF, far: 2.0}
    assert pairs[other] == {other: 0.0, s: 1.0, a: -INF, b: -INF, c: -INF, far: 3.0}
    assert pairs[far] == {far: 0.0}
    assert g.dijkstra_path(far, far) == (0.0, [far])
    fw = g.floyd_warshall_distances()
    for x in (s, a, b, other):
        for y in (a, b, c):
            assert fw[(x, y)] == -INF
    assert fw[(s, far)] == 2.0 and fw[(other, far)] == 3.0 and fw[(far, s)] == INF
    assert fw[(c, c)] == 0.0 and fw[(far, far)] == 0.0
    # A* expands every node once and so always ends.
    assert g.astar_path(s, c) is not None


def test_negative_self_loop():
    g = kyv.Graph()
    s, a = nodes(g, 2)
    rel(g, s, s, -1)
    rel(g, s, a, 1)
    assert g.bellman_ford_distances(s) is None
    assert g.dijkstra_path(s, a) is None
    assert g.all_pairs_distances()[s] == {s: -INF, a: -INF}
    assert g.floyd_warshall_distances()[(s, s)] == -INF
    assert g.floyd_warshall_distances()[(a, a)] == 0.0


def test_unreachable_negative_cycle_does_not_show():
    g = kyv.Graph()
    s, t, a, b = nodes(g, 4)
    rel(g, s, t, 2)
    rel(g, a, b, -1)
    rel(g, b, a, -1)
    assert g.bellman_ford_distances(s) == {s: 0.0, t: 2.0, a: INF, b: INF}
    assert g.dijkstra_path(s, t) == (2.0, [s, t])
    assert g.all_pairs_distances()[s] == {s: 0.0, t: 2.0}


# An edge of -inf: a cycle through it is a negative cycle, which ends the
# weighted searches at once; -inf reached without such a cycle is an answer.
MINUS_INF_CASES = [
    # (edges as (from, to, weight or None), target, dijkstra_path's answer)
    ([(1, 2, None), (3, 2, 0.5), (2, 3, -INF), (3, 4, 1.0)], 4, None),
    ([(1, 2, -INF), (2, 3, -INF), (3, 2, 1.0), (3, 4, 1.0)], 4, None),
    ([(1, 2, -INF), (2, 3, -1.0), (3, 2, -1.0), (3, 4, 1.0)], 4, None),
    ([(1, 1, -INF), (1, 2, 1.0), (2, 4, 1.0), (1, 3, 1.0)], 4, None),
    ([(1, 2, -INF), (2, 3, 1.0), (3, 2, 1.0), (3, 4, 1.0)], 4, (-INF, [1, 2, 3, 4])),
    ([(1, 2, 1.0), (2, 3, -INF), (3, 4, 2.0), (1, 4, 5.0)], 4, (-INF, [1, 2, 3, 4])),
]


@pytest.mark.parametrize("edges, target, want", MINUS_INF_CASES)
def test_minus_infinite_weights_end_every_search(graph_class, edges, target, want):
    g = graph_class()
    ids = nodes(g, 4)
    assert ids == [1, 2, 3, 4]
    for a, b, w in edges:
        rel(g, a, b, w)
    found = g.dijkstra_path(1, target)
    if bridged(g):
        assert found == want
        pairs = g.all_pairs_distances()
        assert pairs[1][target] == -INF
        assert g.floyd_warshall_distances()[(1, target)] == -INF
        # The relaxation check never finds a distance below -inf, so it answers
        # distances rather than None.
        assert g.bellman_ford_distances(1)[target] == -INF
        # A* expands every node once, so it ends with some path.
        assert g.astar_path(1, target)[1][-1] == target
    else:
        # NetworKitGraph carries no weights: every edge counts 1.0.
        assert found is not None and found[0] == len(found[1]) - 1
        assert g.bellman_ford_distances(1) is not None


def test_nan_weights_give_answers_not_crashes():
    g = kyv.Graph()
    ids = nodes(g, 6)
    for i, a in enumerate(ids):
        for j, b in enumerate(ids):
            if i != j and (i + j) % 2:
                rel(g, a, b, math.nan if (i * j) % 3 == 0 else float(i + j))
    first = (g.all_pairs_distances(), g.floyd_warshall_distances(), g.dijkstra_path(ids[0], ids[5]))
    g.on_execute(None)  # rebuilds the algorithm graph: the same answers
    second = (g.all_pairs_distances(), g.floyd_warshall_distances(), g.dijkstra_path(ids[0], ids[5]))
    assert repr(first) == repr(second)
    g.astar_path(ids[0], ids[5])
    g.bellman_ford_distances(ids[0])


# ---------------------------------------------------------------- the A* heuristic


def grid(graph):
    ids = nodes(graph, 6)
    for a, b, w in [(0, 1, 1), (1, 2, 1), (0, 3, 2), (3, 4, 2), (4, 2, 1), (2, 5, 1), (4, 5, 3)]:
        rel(graph, ids[a], ids[b], w)
    return ids


def test_heuristic_gets_node_ids_and_counts(graph):
    ids = grid(graph)
    seen = []

    def h(node):
        seen.append(node)
        return 0

    plain = graph.astar_path(ids[0], ids[5])
    assert graph.astar_path(ids[0], ids[5], h) == plain
    assert seen[0] == ids[0] and set(seen) <= set(ids)
    assert graph.astar_path(ids[0], ids[5], heuristic=None) == plain
    assert graph.astar_path(source=ids[0], target=ids[5], heuristic=lambda n: 2) == plain
    assert graph.astar_path(ids[0], ids[5], lambda n: True) == plain


@pytest.mark.parametrize(
    "heuristic",
    [lambda n: 1 / 0, lambda n: "abc", lambda n: None, 5, lambda n: [][1]],
    ids=["raises", "string", "none", "not-callable", "index-error"],
)
def test_failing_heuristic_counts_zero(graph, heuristic):
    ids = grid(graph)
    assert graph.astar_path(ids[0], ids[5], heuristic) == graph.astar_path(ids[0], ids[5])


@pytest.mark.parametrize("error", [KeyboardInterrupt, SystemExit, GeneratorExit])
def test_heuristic_base_exceptions_stop_the_search(graph, error):
    ids = grid(graph)

    def h(node):
        raise error("stop")

    with pytest.raises(error):
        graph.astar_path(ids[0], ids[5], h)
    assert graph.node_count() == 6  # the object is free again


def test_heuristic_may_read_but_not_write(graph):
    ids = grid(graph)
    answers = []

    def h(node):
        answers.append(graph.node_count())
        graph.execute("CREATE (n)")  # needs exclusive access: refused, counts 0.0
        return 0.0

    assert graph.astar_path(ids[0], ids[5], h) == graph.astar_path(ids[0], ids[5])
    assert answers and set(answers) == {6}
    assert graph.node_count() == 6


def test_overestimating_heuristic_may_miss_the_shortest_path(graph):
    ids = grid(graph)
    want = graph.astar_path(ids[0], ids[5])
    assert want[1] == [ids[0], ids[1], ids[2], ids[5]]
    got = graph.astar_path(ids[0], ids[5], lambda n: 100 if n == ids[1] else 0)
    if bridged(graph):
        assert got == (6.0, [ids[0], ids[3], ids[4], ids[2], ids[5]])
    else:  # unweighted: the direct 4 -> 5 edge
        assert got == (3.0, [ids[0], ids[3], ids[4], ids[5]])
