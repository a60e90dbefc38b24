"""Colourings, spanning trees, flows and cuts, DAG algorithms, the cycle search
and matchings, on all four graph classes: hand fixtures where the behaviour is
our own, networkx and written-out references on random graphs with deleted
nodes, self loops and parallel relationships."""

import heapq
import itertools
import math
import random

import networkx as nx
import pytest

import kyv

ALL_CLASSES = [kyv.Graph, kyv.GraphrsGraph, kyv.NetworKitGraph, kyv.RustworkxGraph]
OTHER_CLASSES = [kyv.GraphrsGraph, kyv.NetworKitGraph, kyv.RustworkxGraph]

METHODS = {
    "minimum_spanning_tree": (
        "($self)",
        "Minimum spanning tree (Kruskal).\n\nReturns: list of (src_id, tgt_id, weight) triples.",
    ),
    "maximum_spanning_tree": (
        "($self)",
        "Maximum spanning tree (Kruskal, inverted weights).\n\n"
        "Returns: list of (src_id, tgt_id, weight) triples.",
    ),
    "topological_sort": (
        "($self)",
        "Topological sort of a DAG.\n\n"
        "Returns: ordered list of node_ids, or raises RuntimeError listing cycle nodes.",
    ),
    "is_dag": ("($self)", "Return True if the graph has no directed cycles."),
    "find_cycles": (
        "($self)",
        "Find all directed cycles.\n\nReturns: list of lists, each inner list is a cycle of node_ids.",
    ),
    "dag_longest_path": (
        "($self)",
        "Longest path in a DAG (unweighted \u2014 counts edges).\n\n"
        "Returns: (length: int, path: list[int]) or None if graph has cycles.",
    ),
    "dag_longest_path_weighted": (
        "($self)",
        "Longest path in a DAG using edge weights.\n\n"
        "Returns: (cost: float, path: list[int]) or None if graph has cycles.",
    ),
    "transitive_closure": (
        "($self)",
        "Transitive closure \u2014 all (src, tgt) pairs where tgt is reachable from src.\n\n"
        "Returns: list of (src_id, tgt_id) tuples.\n"
        "Note: O(n\u00b2 + nm) \u2014 use on small graphs only.",
    ),
    "max_flow": (
        "($self, source, sink)",
        "Edmonds-Karp maximum flow.\n\n"
        "Returns: (max_flow: float, edge_flows: dict[(src, tgt) \u2192 flow])\n"
        "         or None if source/sink not in graph.",
    ),
    "min_cut_capacity": (
        "($self, source, sink)",
        "Minimum cut capacity between source and sink.\n\n"
        "Returns: float, or None if source/sink not in graph.",
    ),
    "node_coloring": (
        "($self)",
        "Greedy vertex coloring.\n\nReturns: dict mapping node_id \u2192 color (int, 0-indexed).",
    ),
    "edge_coloring": (
        "($self)",
        "Greedy edge coloring.\n\nReturns: dict mapping (src_id, tgt_id) \u2192 color (int, 0-indexed).",
    ),
    "chromatic_number": (
        "($self)",
        "Approximate chromatic number (minimum colors needed to color all nodes).\n\nReturns: int",
    ),
    "max_weight_matching": (
        "($self)",
        "Maximum weight matching (greedy).\n\nReturns: list of matched (node_id, node_id) pairs.",
    ),
    "max_cardinality_matching": (
        "($self)",
        "Maximum cardinality matching (most edges possible).\n\n"
        "Returns: list of matched (node_id, node_id) pairs.",
    ),
}


# ---------------------------------------------------------------- building graphs


class Fixture:
    """A graph of some class together with what the algorithms see of it: live
    ids ascending, and per node its out-list (target, weight) in relationship
    order. NetworKitGraph counts every relationship as 1.0."""

    def __init__(self, graph, n, edges, deleted=()):
        self.graph = graph
        self.weighted = not isinstance(graph, kyv.NetworKitGraph)
        ids = [graph.create_node(["N"]) for _ in range(n)]
        assert ids == list(range(1, n + 1))
        for i in deleted:
            graph.execute("MATCH (n) WHERE id(n) = $id DETACH DELETE n", {"id": i})
        self.nodes = [i for i in ids if i not in set(deleted)]
        self.out = {u: [] for u in self.nodes}
        for edge in edges:
            u, v = edge[0], edge[1]
            props = {} if len(edge) < 3 or edge[2] is None else {"weight": edge[2]}
            graph.create_relationship(u, v, "R", props)
            w = edge[2] if len(edge) > 2 else None
            # Integers and floats under "weight" count; anything else weighs 1.0.
            usable = isinstance(w, (int, float)) and not isinstance(w, bool)
            w = float(w) if self.weighted and usable else 1.0
            self.out[u].append((v, w))

    def edges(self):
        """(u, v, weight) in the algorithms' edge order."""
        return [(u, v, w) for u in self.nodes for v, w in self.out[u]]

    def multidigraph(self):
        g = nx.MultiDiGraph()
        g.add_nodes_from(self.nodes)
        for u, v, w in self.edges():
            g.add_edge(u, v, weight=w)
        return g

    def flow_network(self):
        """Capacities summed over parallel relationships; self loops carry nothing."""
        g = nx.DiGraph()
        g.add_nodes_from(self.nodes)
        for u, v, w in self.edges():
            if u == v:
                continue
            if g.has_edge(u, v):
                g[u][v]["capacity"] += w
            else:
                g.add_edge(u, v, capacity=w)
        return g

    def undirected_simple(self):
        g = nx.Graph()
        g.add_nodes_from(self.nodes)
        g.add_edges_from((u, v) for u, v, _ in self.edges() if u != v)
        return g


def build(graph, n, edges, deleted=()):
    return Fixture(graph, n, edges, deleted)


def random_fixture(graph, seed, nodes=(4, 11), density=1.6, weights=True, acyclic=False):
    rng = random.Random(seed)
    n = rng.randint(*nodes)
    deleted = rng.sample(range(1, n + 1), rng.randint(0, 2))
    live = [i for i in range(1, n + 1) if i not in deleted]
    edges = []
    for _ in range(int(density * len(live))):
        if edges and rng.random() < 0.15:
            u, v = rng.choice(edges)[:2]  # a parallel relationship
        else:
            u = rng.choice(live)
            v = u if rng.random() < 0.08 else rng.choice(live)
        if acyclic and u >= v:
            if u == v:
                continue
            u, v = v, u
        w = rng.randint(1, 9) if weights and rng.random() < 0.9 else None
        edges.append((u, v, w))
    return build(graph, n, edges, deleted)


@pytest.fixture(params=ALL_CLASSES, ids=lambda c: c.__name__)
def cls(request):
    return request.param


SEEDS = range(40)

# ---------------------------------------------------------------- surface


@pytest.mark.parametrize("method", METHODS)
def test_graph_carries_signature_and_text(method):
    signature, text = METHODS[method]
    assert getattr(kyv.Graph, method).__text_signature__ == signature
    assert getattr(kyv.Graph, method).__doc__ == text
    for other in OTHER_CLASSES:
        assert getattr(other, method).__text_signature__ == signature
        assert getattr(other, method).__doc__ is None


def test_empty_graph(cls):
    g = cls()
    assert g.minimum_spanning_tree() == [] and g.maximum_spanning_tree() == []
    assert g.topological_sort() == [] and g.is_dag() is True
    assert g.find_cycles() == [] and g.transitive_closure() == []
    assert g.dag_longest_path() is None and g.dag_longest_path_weighted() is None
    assert g.node_coloring() == {} and g.edge_coloring() == {} and g.chromatic_number() == 1
    assert g.max_weight_matching() == [] and g.max_cardinality_matching() == []
    assert g.max_flow(1, 2) is None and g.min_cut_capacity(1, 1) is None


def test_flow_arguments(cls):
    g = build(cls(), 3, [(1, 2), (1, 2), (2, 3)]).graph
    name = cls.__name__
    assert g.max_flow(1, 2) == (2.0, {(1, 2): 2.0})  # two relationships without weight
    assert g.max_flow(sink=2, source=1) == g.max_flow(1, 2)
    assert g.min_cut_capacity(source=1, sink=3) == 1.0
    assert g.max_flow(True, 3) == (1.0, {(1, 2): 1.0, (2, 3): 1.0})
    for call in (g.max_flow, g.min_cut_capacity):
        assert call(1, 99) is None and call(99, 1) is None and call(99, 98) is None
        with pytest.raises(TypeError, match=r"^argument 'source': "):
            call(1.0, 2)
        with pytest.raises(TypeError, match=r"^argument 'sink': "):
            call(1, None)
        with pytest.raises(OverflowError):
            call(-1, 2)
        with pytest.raises(OverflowError):
            call(1, 2**64)
    with pytest.raises(TypeError, match=rf"^{name}\.max_flow\(\) missing 1 required positional argument: 'sink'$"):
        g.max_flow(1)
    with pytest.raises(TypeError):
        g.topological_sort(1)


def test_results_are_plain_python_objects(cls):
    g = build(cls(), 3, [(1, 2, 2), (2, 3, 3)]).graph
    (length, path) = g.dag_longest_path()
    assert type(length) is int and type(path) is list and all(type(x) is int for x in path)
    cost, path = g.dag_longest_path_weighted()
    assert type(cost) is float
    assert all(type(t) is tuple and type(t[2]) is float for t in g.minimum_spanning_tree())
    assert all(type(c) is int for c in g.node_coloring().values())
    assert type(g.chromatic_number()) is int and type(g.is_dag()) is bool
    assert all(type(p) is tuple and len(p) == 2 for p in g.transitive_closure() + g.max_weight_matching())
    value, flows = g.max_flow(1, 3)
    assert type(value) is float and all(type(k) is tuple for k in flows)


# ---------------------------------------------------------------- hand fixtures


def test_weights_reach_the_spanning_trees(cls):
    f = build(cls(), 4, [(1, 2, 3.0), (1, 2, 1.0), (2, 1, 7), (3, 4, "heavy"), (3, 3, 0.5)])
    g = f.graph
    if f.weighted:
        assert g.minimum_spanning_tree() == [(1, 2, 1.0), (3, 4, 1.0)]
        assert g.maximum_spanning_tree() == [(2, 1, 7.0), (3, 4, 1.0)]
    else:
        assert g.minimum_spanning_tree() == [(1, 2, 1.0), (3, 4, 1.0)]
        assert g.maximum_spanning_tree() == [(1, 2, 1.0), (3, 4, 1.0)]


def test_spanning_tree_orders(cls):
    g = build(cls(), 3, [(1, 2), (1, 3), (2, 3)]).graph
    assert g.minimum_spanning_tree() == [(1, 2, 1.0), (1, 3, 1.0)]
    f = build(cls(), 4, [(1, 2, 2.0), (3, 4, 5.0)])
    if f.weighted:
        assert f.graph.minimum_spanning_tree() == [(1, 2, 2.0), (3, 4, 5.0)]
        assert f.graph.maximum_spanning_tree() == [(3, 4, 5.0), (1, 2, 2.0)]


def test_spanning_tree_survives_nan_and_infinite_weights(cls):
    edges = [(u, v, w) for (u, v), w in zip(itertools.combinations(range(1, 31), 2),
                                             itertools.cycle([float("nan"), 2.0, float("inf"), -1.0, 5]))]
    g = build(cls(), 30, edges).graph
    for tree in (g.minimum_spanning_tree(), g.maximum_spanning_tree()):
        assert len(tree) == 29
        assert nx.is_tree(nx.Graph([(u, v) for u, v, _ in tree]))


def test_topological_orders_and_the_cycle_error(cls):
    assert build(cls(), 4, [(1, 4), (2, 3)]).graph.topological_sort() == [1, 2, 4, 3]
    assert build(cls(), 3, [(3, 1), (2, 1)]).graph.topological_sort() == [2, 3, 1]
    assert build(cls(), 2, [(1, 2), (1, 2)]).graph.topological_sort() == [1, 2]
    g = build(cls(), 5, [(1, 2), (2, 3), (3, 2), (3, 4)]).graph
    with pytest.raises(RuntimeError) as info:
        g.topological_sort()
    text = str(info.value)
    assert text.startswith("Graph has cycles involving nodes: [") and text.endswith("]")
    assert sorted(int(x) for x in text[text.index("[") + 1:-1].split(", ")) == [2, 3, 4]
    assert g.is_dag() is False
    assert g.dag_longest_path() is None and g.dag_longest_path_weighted() is None
    loop = build(cls(), 1, [(1, 1)]).graph
    with pytest.raises(RuntimeError, match=r"^Graph has cycles involving nodes: \[1\]$"):
        loop.topological_sort()
    assert loop.transitive_closure() == []


def test_longest_paths(cls):
    assert build(cls(), 1, []).graph.dag_longest_path() == (0, [1])
    assert build(cls(), 1, []).graph.dag_longest_path_weighted() == (0.0, [1])
    diamond = build(cls(), 4, [(1, 2), (1, 3), (2, 4), (3, 4)]).graph
    assert diamond.dag_longest_path() == (2, [1, 2, 4])
    assert diamond.topological_sort() == [1, 2, 3, 4]
    f = build(cls(), 2, [(1, 2, 2.0), (1, 2, 3.0)])
    assert f.graph.dag_longest_path() == (1, [1, 2])
    assert f.graph.dag_longest_path_weighted() == ((3.0 if f.weighted else 1.0), [1, 2])
    f = build(cls(), 2, [(1, 2, -2.0)])
    if f.weighted:
        cost, path = f.graph.dag_longest_path_weighted()
        assert cost == 0.0 and len(path) == 1


def test_transitive_closure_pairs(cls):
    assert sorted(build(cls(), 3, [(1, 2), (2, 3)]).graph.transitive_closure()) == [(1, 2), (1, 3), (2, 3)]
    assert sorted(build(cls(), 2, [(1, 2), (2, 1)]).graph.transitive_closure()) == [(1, 2), (2, 1)]


def test_cycles_are_listed_once_per_rotation(cls):
    assert build(cls(), 2, [(1, 1), (1, 2)]).graph.find_cycles() == [[1, 1]]
    assert build(cls(), 3, [(1, 2), (2, 3), (3, 1)]).graph.find_cycles() == [
        [1, 2, 3, 1], [2, 3, 1, 2], [3, 1, 2, 3]]
    assert build(cls(), 3, [(1, 2), (2, 1), (1, 3), (3, 1)]).graph.find_cycles() == [
        [1, 2, 1], [1, 3, 1], [2, 1, 2], [3, 1, 3]]
    assert build(cls(), 2, [(1, 2), (1, 2), (2, 1)]).graph.find_cycles() == [
        [1, 2, 1], [1, 2, 1], [2, 1, 2], [2, 1, 2]]
    # A deleted node takes its cycles with it.
    assert build(cls(), 3, [(1, 2), (2, 1)], deleted=[3]).graph.find_cycles() == [[1, 2, 1], [2, 1, 2]]


def test_long_chains_do_not_exhaust_the_stack(cls):
    n = 3000
    g = build(cls(), n, [(i, i + 1) for i in range(1, n)] + [(n, 1)]).graph
    cycles = g.find_cycles()
    assert len(cycles) == n and cycles[0] == list(range(1, n + 1)) + [1]
    assert len(g.max_cardinality_matching()) == n // 2
    assert g.dag_longest_path() is None


def test_colourings(cls):
    assert build(cls(), 3, []).graph.node_coloring() == {1: 0, 2: 0, 3: 0}
    tri = build(cls(), 3, [(1, 2), (2, 3), (3, 1)]).graph
    assert tri.node_coloring() == {1: 0, 2: 1, 3: 2}
    assert tri.edge_coloring() == {(1, 2): 0, (2, 3): 1, (3, 1): 2}
    assert tri.chromatic_number() == 3
    both = build(cls(), 2, [(1, 2), (2, 1)]).graph
    assert both.edge_coloring() == {(1, 2): 0, (2, 1): 1} and both.chromatic_number() == 2
    assert build(cls(), 2, [(1, 2), (1, 2)]).graph.edge_coloring() == {(1, 2): 1}
    loop = build(cls(), 1, [(1, 1)]).graph
    assert loop.node_coloring() == {1: 0} and loop.edge_coloring() == {(1, 1): 0}
    assert loop.chromatic_number() == 1
    gone = build(cls(), 3, [(1, 3)], deleted=[2]).graph
    assert gone.node_coloring() == {1: 0, 3: 1}


def test_matchings_pair_each_node_once(cls):
    f = build(cls(), 3, [(1, 2, 1.0), (2, 3, 2.0)])
    assert f.graph.max_weight_matching() == ([(2, 3)] if f.weighted else [(1, 2)])
    assert len(f.graph.max_cardinality_matching()) == 1
    path = build(cls(), 4, [(1, 2), (2, 3), (3, 4)]).graph
    assert sorted(path.max_weight_matching()) == [(1, 2), (3, 4)]
    assert sorted(path.max_cardinality_matching()) == [(1, 2), (3, 4)]
    # A self loop never pairs a node with itself.
    loop = build(cls(), 2, [(1, 1, 9.0)]).graph
    assert loop.max_weight_matching() == [] and loop.max_cardinality_matching() == []
    # The triangle: one pair, no node twice.
    tri = build(cls(), 3, [(1, 2), (1, 3), (3, 2)]).graph
    assert len(tri.max_cardinality_matching()) == 1
    assert build(cls(), 2, [(2, 1)]).graph.max_cardinality_matching() == [(1, 2)]


def test_flow_fixtures(cls):
    f = build(cls(), 3, [(1, 2, 2.0), (2, 3, 1.0), (1, 3, 1.0)])
    if f.weighted:
        assert f.graph.max_flow(1, 3) == (2.0, {(1, 3): 1.0, (1, 2): 1.0, (2, 3): 1.0})
        assert f.graph.min_cut_capacity(1, 3) == 2.0
        g = build(cls(), 2, [(1, 2, 3.0), (2, 1, 1.0)]).graph
        assert g.max_flow(1, 2) == (3.0, {(1, 2): 3.0})
    g = build(cls(), 3, [(1, 2), (3, 2)]).graph
    assert g.max_flow(1, 3) == (0.0, {}) and g.min_cut_capacity(1, 3) == 0.0


def test_source_equal_to_sink_answers_nothing(cls):
    g = build(cls(), 2, [(1, 2), (2, 1), (1, 1)]).graph
    assert g.max_flow(1, 1) == (0.0, {})
    assert g.min_cut_capacity(1, 1) == 0.0


def test_infinite_capacity_ends_the_search(cls):
    f = build(cls(), 4, [(1, 2, float("inf")), (2, 4, float("inf")), (1, 3, 1.0), (3, 2, float("inf")),
                         (2, 3, float("inf")), (3, 4, 1.0)])
    if not f.weighted:
        return
    value, flows = f.graph.max_flow(1, 4)
    assert value == math.inf
    assert f.graph.min_cut_capacity(1, 4) == math.inf


def test_the_cut_runs_against_the_flow(cls):
    f = build(cls(), 6, [(1, 2, 1.0), (2, 3, 1.0), (3, 4, 1.0), (1, 5, 5.0), (5, 6, 5.0), (6, 3, 5.0)])
    assert f.graph.max_flow(1, 4)[0] == 1.0
    assert f.graph.min_cut_capacity(1, 4) == 1.0


# ---------------------------------------------------------------- references on random graphs


def reference_spanning_tree(f, maximize):
    order = sorted(enumerate(f.edges()), key=lambda p: ((-p[1][2] if maximize else p[1][2]), p[0]))
    root = {u: u for u in f.nodes}

    def find(x):
        while root[x] != x:
            x = root[x]
        return x

    tree = []
    for _, (u, v, w) in order:
        a, b = find(u), find(v)
        if a != b:
            root[a] = b
            tree.append((u, v, w))
    return tree


def reference_topological_sort(f):
    count = {u: 0 for u in f.nodes}
    for _, v, _ in f.edges():
        count[v] += 1
    queue = [u for u in f.nodes if count[u] == 0]
    order = []
    while queue:
        u = queue.pop(0)
        order.append(u)
        for v in sorted(v for v, _ in f.out[u]):
            count[v] -= 1
            if count[v] == 0:
                queue.append(v)
    if len(order) == len(f.nodes):
        return order, None
    return None, {u for u in f.nodes if count[u]}


def brute_force_cycles(f):
    found = []
    for s in f.nodes:
        stack = [(s, 0)]
        path = [s]
        while stack:
            v, i = stack[-1]
            if i == len(f.out[v]):
                stack.pop()
                path.pop()
                continue
            stack[-1] = (v, i + 1)
            w = f.out[v][i][0]
            if w == s:
                found.append(path + [s])
            elif w not in path:
                stack.append((w, 0))
                path.append(w)
    return found


def reference_edge_coloring(f):
    color = {}

    def at(x):
        used = {color[(x, y)] for y, _ in f.out[x] if (x, y) in color}
        used |= {color[(y, x)] for y in f.nodes for z, _ in f.out[y] if z == x and (y, x) in color}
        return used

    for u, v, _ in f.edges():
        used = at(u) | at(v)
        c = 0
        while c in used:
            c += 1
        color[(u, v)] = c
    return color


def reference_greedy_matching(f):
    """The greedy pairing with the written heap rules (ties go right on the way
    down, a removal sinks the last element to a leaf and lifts it back up)."""
    heap = [(w, u, v) for u, v, w in f.edges()]

    def sift_down(pos):
        end, item = len(heap), heap[pos]
        child = 2 * pos + 1
        while child + 1 < end:
            child = child if heap[child][0] > heap[child + 1][0] else child + 1
            if not heap[child][0] > item[0]:
                break
            heap[pos], pos, child = heap[child], child, 2 * child + 1
        if child + 1 == end and heap[child][0] > item[0]:
            heap[pos], pos = heap[child], child
        heap[pos] = item

    def pop():
        top, item = heap[0], heap.pop()
        if not heap:
            return top
        pos, child, end = 0, 1, len(heap)
        while child + 1 < end:
            child = child if heap[child][0] > heap[child + 1][0] else child + 1
            heap[pos], pos, child = heap[child], child, 2 * child + 1
        if child + 1 == end:
            heap[pos], pos = heap[child], child
        while pos > 0 and item[0] > heap[(pos - 1) // 2][0]:
            heap[pos], pos = heap[(pos - 1) // 2], (pos - 1) // 2
        heap[pos] = item
        return top

    for pos in reversed(range(len(heap) // 2)):
        sift_down(pos)
    paired, pairs = set(), set()
    while heap:
        _, u, v = pop()
        if u == v or u in paired or v in paired:
            continue
        paired |= {u, v}
        pairs.add((min(u, v), max(u, v)))
    return pairs


@pytest.mark.parametrize("seed", SEEDS)
def test_spanning_trees_on_random_graphs(cls, seed):
    f = random_fixture(cls(), seed)
    undirected = nx.MultiGraph()
    undirected.add_nodes_from(f.nodes)
    for u, v, w in f.edges():
        undirected.add_edge(u, v, weight=w)  # a new key each: nothing merges
    for maximize in (False, True):
        tree = f.graph.maximum_spanning_tree() if maximize else f.graph.minimum_spanning_tree()
        assert tree == reference_spanning_tree(f, maximize)
        nx_edges = list((nx.maximum_spanning_edges if maximize else nx.minimum_spanning_edges)(
            undirected, weight="weight", data=True))
        assert len(tree) == len(nx_edges)
        assert sum(w for *_, w in tree) == sum(d["weight"] for *_, d in nx_edges)


@pytest.mark.parametrize("seed", SEEDS)
def test_dag_algorithms_on_random_graphs(cls, seed):
    f = random_fixture(cls(), seed, acyclic=seed % 3 != 0)
    g, nxg = f.graph, f.multidigraph()
    order, cyclic = reference_topological_sort(f)
    assert g.is_dag() == nx.is_directed_acyclic_graph(nxg) == (order is not None)
    if order is None:
        with pytest.raises(RuntimeError) as info:
            g.topological_sort()
        text = str(info.value)
        assert {int(x) for x in text[text.index("[") + 1:-1].split(", ")} == cyclic
        assert g.dag_longest_path() is None
    else:
        assert g.topological_sort() == order
        length, path = g.dag_longest_path()
        assert length == nx.dag_longest_path_length(nx.DiGraph(nxg), weight=None) == len(path) - 1
        assert all(nxg.has_edge(a, b) for a, b in zip(path, path[1:]))
        cost, path = g.dag_longest_path_weighted()
        assert cost == nx.dag_longest_path_length(nxg, weight="weight")
    closure = g.transitive_closure()
    assert len(closure) == len(set(closure))
    want = {(u, v) for u, v in nx.transitive_closure(nx.DiGraph(nxg), reflexive=False).edges() if u != v}
    assert set(closure) == want


@pytest.mark.parametrize("seed", SEEDS)
def test_cycles_on_random_graphs(cls, seed):
    f = random_fixture(cls(), seed, nodes=(3, 8))
    assert f.graph.find_cycles() == brute_force_cycles(f)


@pytest.mark.parametrize("seed", SEEDS)
def test_flows_on_random_graphs(cls, seed):
    f = random_fixture(cls(), seed, density=2.5)
    rng = random.Random(seed)
    network = f.flow_network()
    for _ in range(3):
        s, t = rng.sample(f.nodes, 2)
        value, flows = f.graph.max_flow(s, t)
        assert value == nx.maximum_flow_value(network, s, t)
        assert f.graph.min_cut_capacity(s, t) == nx.minimum_cut_value(network, s, t) == value
        net = {u: 0.0 for u in f.nodes}
        for (a, b), x in flows.items():
            assert 0 < x <= network[a][b]["capacity"]
            net[a] -= x
            net[b] += x
        assert all(net[u] == 0 for u in f.nodes if u not in (s, t)) and net[t] == value


@pytest.mark.parametrize("seed", SEEDS)
def test_colourings_on_random_graphs(cls, seed):
    f = random_fixture(cls(), seed)
    natural = nx.greedy_color(f.undirected_simple(), strategy=lambda g, colors: iter(f.nodes))
    assert f.graph.node_coloring() == natural
    assert 1 <= f.graph.chromatic_number() <= max(natural.values(), default=0) + 1
    assert f.graph.edge_coloring() == reference_edge_coloring(f)


@pytest.mark.parametrize("seed", SEEDS)
def test_matchings_on_random_graphs(cls, seed):
    f = random_fixture(cls(), seed, nodes=(6, 16))
    simple = f.undirected_simple()
    greedy = f.graph.max_weight_matching()
    assert len(greedy) == len(set(greedy)) and nx.is_matching(simple, set(greedy))
    assert set(greedy) == reference_greedy_matching(f)
    largest = f.graph.max_cardinality_matching()
    assert nx.is_matching(simple, set(largest)) and all(a < b for a, b in largest)
    assert len(largest) == len(nx.max_weight_matching(simple, maxcardinality=True))
