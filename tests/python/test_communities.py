"""Community detection: Louvain, label propagation and Girvan-Newman on every
graph class, checked against a slow, obvious re-implementation below (exact
partitions and the same modularity double) and Girvan-Newman against networkx."""

import random
from collections import deque

import networkx
import pytest

import kyv

KEYS = ["node_to_community", "communities", "modularity", "num_communities"]


# --- The reference: the algorithms written out plainly over node indexes. ---


class RefGraph:
    """The graph as the algorithms see it: index i is node order[i], out- and
    in-lists in relationship creation order, each edge with the weight counted."""

    def __init__(self, order, edges):
        self.ids = list(order)
        index = {node: i for i, node in enumerate(order)}
        self.n = len(order)
        self.out = [[] for _ in order]
        self.inn = [[] for _ in order]
        for a, b, w in edges:
            self.out[index[a]].append((index[b], w))
            self.inn[index[b]].append(index[a])
        self.m = len(edges)

    def k(self, v):
        return float(len(self.out[v]))


def ref_modularity(g, n2c):
    if g.m == 0 or not n2c:
        return 0.0
    two_m = float(g.m) + float(g.m)
    s = 0.0
    for i in range(g.n):
        if i not in n2c:
            continue
        for j in range(g.n):
            if j in n2c and n2c[j] == n2c[i]:
                a = 1.0 if any(x == j for x, _ in g.out[i]) else 0.0
                s += a - g.k(j) * g.k(i) / two_m
    return s / two_m


def ref_result(g, membership):
    """Communities numbered by first member in index order, members ascending."""
    ids, n2c = {}, {}
    for v in sorted(membership):
        ids.setdefault(membership[v], len(ids))
        n2c[v] = ids[membership[v]]
    communities = [[] for _ in ids]
    for v in sorted(n2c):
        communities[n2c[v]].append(v)
    return communities, n2c, ref_modularity(g, n2c)


def ref_louvain(g, resolution=None, passes=100):
    r = 1.0 if resolution is None else resolution
    if g.m == 0:
        return [[v] for v in range(g.n)], {v: v for v in range(g.n)}, 0.0
    m = float(g.m)
    com = {v: v for v in range(g.n)}
    total = {v: g.k(v) for v in range(g.n)}

    def gain(v, c):
        k_in = 0.0
        for x, w in g.out[v]:
            if com[x] == c:
                k_in += w
        return (k_in - r * g.k(v) * total.get(c, 0.0) / (m + m)) / m

    done, moved = 0, passes > 0
    while moved and done < passes:
        moved, done = False, done + 1
        for v in range(g.n):
            own, kv = com[v], g.k(v)
            candidates = []
            for x in [x for x, _ in g.out[v]] + g.inn[v]:
                if com[x] != own and com[x] not in candidates:
                    candidates.append(com[x])
            total[own] -= kv
            own_gain = gain(v, own)
            total[own] += kv
            best, best_delta = own, 0.0
            for c in candidates:
                delta = gain(v, c) - own_gain
                if delta > best_delta:
                    best, best_delta = c, delta
            if best != own:
                total[own] -= kv
                total[best] += kv
                com[v] = best
                moved = True
    return ref_result(g, com)


def ref_label_propagation(g, rounds=50):
    label = list(range(g.n))
    for _ in range(rounds if g.n else 0):
        changed = False
        for v in range(g.n):
            counts = {}
            for x in [x for x, _ in g.out[v]] + g.inn[v]:
                counts[label[x]] = counts.get(label[x], 0) + 1
            if counts:
                most = max(counts.values())
                new = min(lab for lab, c in counts.items() if c == most)
                if new != label[v]:
                    label[v], changed = new, True
        if not changed:
            break
    return ref_result(g, dict(enumerate(label)))


def ref_girvan_newman(g, k):
    """Also returns whether the choice of a link to remove was ever a near tie."""
    links = []
    for u in range(g.n):
        for x, _ in g.out[u]:
            if (u, x) not in links:
                links.append((u, x))
    alive = set(links)
    tie = False

    def neighbours(t):
        return [x for x, _ in g.out[t] if (t, x) in alive] + [x for x in g.inn[t] if (x, t) in alive]

    while True:
        seen, pieces = set(), []
        for i in range(g.n):
            if i in seen:
                continue
            seen.add(i)
            piece, queue = [], deque([i])
            while queue:
                t = queue.popleft()
                piece.append(t)
                for x in neighbours(t):
                    if x not in seen:
                        seen.add(x)
                        queue.append(x)
            pieces.append(piece)
        if len(pieces) >= k:
            return ref_result(g, {v: p for p, piece in enumerate(pieces) for v in piece}), tie
        if not alive:
            return ref_result(g, {}), tie
        value = {p: 0.0 for p in links if p in alive}
        for s in range(g.n):
            dist, sigma, pred, order, queue = {s: 0}, {s: 1}, {}, [], deque([s])
            while queue:
                v = queue.popleft()
                order.append(v)
                for x in neighbours(v):
                    if x not in dist:
                        dist[x] = dist[v] + 1
                        queue.append(x)
                    if dist[x] == dist[v] + 1:
                        sigma[x] = sigma.get(x, 0) + sigma[v]
                        pred.setdefault(x, []).append(v)
            delta = {v: 0.0 for v in order}
            for w in reversed(order):
                for v in pred.get(w, []):
                    c = float(sigma[v]) / float(sigma[w]) * (1 + delta[w])
                    delta[v] += c
                    value[(v, w) if (v, w) in alive else (w, v)] += c
        best = None
        for p in links:
            if p in alive and (best is None or not value[best] > value[p]):
                best = p
        top = value[best]
        tie = tie or sum(1 for p in value if abs(value[p] - top) <= 1e-9 * max(top, 1.0)) > 1
        alive.discard(best)


# --- Graphs built in a kyv object and as a RefGraph. ---


def build(cls, nodes, edges, weights=None):
    """Nodes 0..nodes-1 (ids as the class hands them out), then the edges in
    order; weights[i] (None: no "weight") for edge i."""
    g = cls()
    ids = [g.create_node(["N"]) for _ in range(nodes)]
    counted = []
    for e, (a, b) in enumerate(edges):
        w = None if weights is None else weights[e]
        g.create_relationship(ids[a], ids[b], "R", {} if w is None else {"weight": w})
        counted.append((ids[a], ids[b], 1.0 if w is None or cls is kyv.NetworKitGraph else float(w)))
    return g, ids, counted


def random_case(cls, seed, nodes=None, edges=None):
    """A random multigraph (self loops, parallel edges, weights) with some nodes
    deleted before the relationships are made, so freed slots are reused."""
    rng = random.Random(seed)
    n = nodes or rng.randint(1, 14)
    g = cls()
    ids = [g.create_node(["N"]) for _ in range(n)]
    for victim in rng.sample(ids, rng.randint(0, n // 3)):
        g.execute(f"MATCH (n) WHERE id(n) = {victim} DELETE n")
        ids.remove(victim)
    ids += [g.create_node(["N"]) for _ in range(rng.randint(0, 3))]
    counted = []
    for _ in range(edges if edges is not None else rng.randint(0, 3 * len(ids))):
        a, b = rng.choice(ids), rng.choice(ids)
        w = rng.choice([None, rng.randint(1, 5), round(rng.uniform(0.5, 4), 2)])
        g.create_relationship(a, b, "R", {} if w is None else {"weight": w})
        counted.append((a, b, 1.0 if w is None or cls is kyv.NetworKitGraph else float(w)))
    return g, counted


def index_order(g):
    """The node ids in the algorithms' index order (the order in which the
    per-node results are mapped)."""
    return list(g.degree_centrality())


def as_ids(ref, answer):
    communities, n2c, q = answer
    return {
        "node_to_community": {ref.ids[v]: c for v, c in n2c.items()},
        "communities": [[ref.ids[v] for v in c] for c in communities],
        "modularity": q,
        "num_communities": len(communities),
    }


def check_shape(result):
    assert list(result) == KEYS
    assert result["num_communities"] == len(result["communities"])
    members = [v for c in result["communities"] for v in c]
    assert len(members) == len(set(members))
    assert result["node_to_community"] == {v: c for c, members in enumerate(result["communities"]) for v in members}
    assert isinstance(result["modularity"], float)


SEEDS = range(40)


@pytest.mark.parametrize("seed", SEEDS)
def test_louvain_matches_reference(graph_class, seed):
    g, edges = random_case(graph_class, seed)
    ref = RefGraph(index_order(g), edges)
    result = g.louvain_communities()
    check_shape(result)
    assert result == as_ids(ref, ref_louvain(ref))


@pytest.mark.parametrize("seed", range(12))
@pytest.mark.parametrize("resolution", [0.0, 0.5, 2.0, 7.5])
def test_louvain_resolution_matches_reference(graph_class, seed, resolution):
    g, edges = random_case(graph_class, 1000 + seed)
    ref = RefGraph(index_order(g), edges)
    assert g.louvain_communities(resolution) == as_ids(ref, ref_louvain(ref, resolution))


@pytest.mark.parametrize("seed", SEEDS)
def test_label_propagation_matches_reference(graph_class, seed):
    g, edges = random_case(graph_class, seed)
    ref = RefGraph(index_order(g), edges)
    result = g.label_propagation_communities()
    check_shape(result)
    assert result == as_ids(ref, ref_label_propagation(ref))
    assert g.label_propagation_communities() == result  # deterministic, order included


@pytest.mark.parametrize("seed", range(25))
def test_girvan_newman_matches_reference(graph_class, seed):
    g, edges = random_case(graph_class, seed, edges=None)
    ref = RefGraph(index_order(g), edges)
    k = random.Random(seed).randint(0, len(ref.ids) + 1)
    result = g.girvan_newman_communities(k)
    check_shape(result)
    expected, _ = ref_girvan_newman(ref, k)
    assert result == as_ids(ref, expected)


def tie_free_fixtures():
    """Simple connected undirected graphs (each connection one relationship)
    whose link choices are never near ties, with a k for each."""
    found = []
    rng = random.Random(5)
    while len(found) < 8:
        n = rng.randint(6, 14)
        nxg = networkx.gnm_random_graph(n, rng.randint(n, 2 * n), seed=rng.randrange(10**6))
        if not networkx.is_connected(nxg):
            continue
        edges = [(a, b) if rng.random() < 0.5 else (b, a) for a, b in nxg.edges()]
        k = rng.randint(2, min(5, n))
        ref = RefGraph(list(range(n)), [(a, b, 1.0) for a, b in edges])
        _, tie = ref_girvan_newman(ref, k)
        if not tie:
            found.append((n, edges, k))
    return found


@pytest.mark.parametrize("fixture", tie_free_fixtures(), ids=lambda f: f"n{f[0]}k{f[2]}")
def test_girvan_newman_matches_networkx(graph_class, fixture):
    n, edges, k = fixture
    g, ids, _ = build(graph_class, n, edges)
    undirected = networkx.Graph()
    undirected.add_nodes_from(range(n))
    undirected.add_edges_from(edges)
    for partition in networkx.community.girvan_newman(undirected):
        if len(partition) >= k:
            break
    expected = sorted(sorted(ids[v] for v in part) for part in partition)
    result = g.girvan_newman_communities(k)
    assert sorted(sorted(c) for c in result["communities"]) == expected
    check_shape(result)


# --- Hand fixtures: the cases that the definitions single out. ---


def test_empty_graph(graph):
    empty = {"node_to_community": {}, "communities": [], "modularity": 0.0, "num_communities": 0}
    assert graph.louvain_communities() == empty
    assert graph.label_propagation_communities() == empty
    for k in (0, 1, 5):
        assert graph.girvan_newman_communities(k) == empty


def test_nodes_without_edges(graph_class):
    g, ids, _ = build(graph_class, 3, [])
    alone = {
        "node_to_community": {ids[0]: 0, ids[1]: 1, ids[2]: 2},
        "communities": [[ids[0]], [ids[1]], [ids[2]]],
        "modularity": 0.0,
        "num_communities": 3,
    }
    assert g.louvain_communities() == alone
    assert g.label_propagation_communities() == alone
    assert g.girvan_newman_communities(2) == alone
    assert g.girvan_newman_communities(4)["communities"] == []


@pytest.mark.parametrize("edges", [[(0, 1)], [(1, 0)], [(0, 1), (1, 0)]])
def test_two_nodes_join(graph_class, edges):
    g, ids, _ = build(graph_class, 2, edges)
    for result in (g.louvain_communities(), g.label_propagation_communities()):
        assert result["communities"] == [[ids[0], ids[1]]]
        assert result["modularity"] == 0.25
    assert g.girvan_newman_communities(2)["communities"] == [[ids[0]], [ids[1]]]


def test_self_loop_scores_a_quarter(graph_class):
    g, ids, _ = build(graph_class, 1, [(0, 0)])
    assert g.louvain_communities()["modularity"] == 0.25
    assert g.girvan_newman_communities(1)["communities"] == [[ids[0]]]


TWO_TRIANGLES = [(0, 1), (1, 2), (2, 0), (3, 4), (4, 5), (5, 3), (2, 3)]


def test_girvan_newman_cuts_the_bridge(graph_class):
    g, ids, _ = build(graph_class, 6, TWO_TRIANGLES)
    result = g.girvan_newman_communities(2)
    assert result["communities"] == [ids[:3], ids[3:]]
    assert result["modularity"] == pytest.approx((6 - 25 / 14) / 14, abs=1e-15)
    assert g.girvan_newman_communities(6)["num_communities"] == 6
    assert g.girvan_newman_communities(7)["num_communities"] == 0


def test_label_propagation_takes_the_smallest_label_on_a_tie(graph_class):
    # Node 0's neighbours carry their own labels 3 and 7: it takes 3.
    g, ids, _ = build(graph_class, 8, [(0, 7), (3, 0)])
    assert g.label_propagation_communities()["communities"][0] == [ids[0], ids[3], ids[7]]


def test_louvain_resolution_grows_the_number_of_communities(graph_class):
    # Eight 4-cliques in a ring: resolution 1.0 finds the cliques; a higher one
    # splits them, down to single nodes.
    edges = []
    for c in range(8):
        base = 4 * c
        edges += [(base + i, base + j) for i in range(4) for j in range(4) if i != j]
        edges.append((base + 3, (base + 4) % 32))
    g, ids, _ = build(graph_class, 32, edges)
    counts = [g.louvain_communities(r)["num_communities"] for r in (0.5, 1.0, 2.0, 4.0, 30.0)]
    assert counts == sorted(counts)
    assert g.louvain_communities()["communities"] == [ids[4 * c : 4 * c + 4] for c in range(8)]
    assert g.louvain_communities(None) == g.louvain_communities(1.0) == g.louvain_communities(1)
    assert counts[-1] == 32


def test_weights_reach_louvain_on_stored_weights_only(graph_class):
    # 1 -> 0 and 1 -> 2 tie at weight 1.0; a heavier 1 -> 2 pulls 1 over.
    g, ids, _ = build(graph_class, 3, [(1, 0), (1, 2)], weights=[1.0, 3.0])
    expected = [[ids[0], ids[1]], [ids[2]]] if graph_class is kyv.NetworKitGraph else [[ids[0]], [ids[1], ids[2]]]
    assert g.louvain_communities()["communities"] == expected


def test_girvan_newman_path_counts_do_not_wrap():
    # A chain of 71 diamonds has 2^71 shortest paths end to end; the split
    # still falls in the middle.
    edges = []
    for i in range(71):
        a = 3 * i
        edges += [(a, a + 1), (a, a + 2), (a + 1, a + 3), (a + 2, a + 3)]
    g, ids, _ = build(kyv.NetworKitGraph, 3 * 71 + 1, edges)
    result = g.girvan_newman_communities(2)
    assert [len(c) for c in result["communities"]] == [107, 107]
    side = result["node_to_community"]
    assert all(side[ids[3 * i]] == (0 if i <= 35 else 1) for i in range(72))


def test_arguments(graph):
    a, b = graph.create_node([]), graph.create_node([])
    graph.create_relationship(a, b, "R")
    assert graph.girvan_newman_communities(k=2)["num_communities"] == 2
    assert graph.louvain_communities(resolution=2)["num_communities"] == 1
    with pytest.raises(TypeError):
        graph.girvan_newman_communities()
    with pytest.raises(TypeError, match="argument 'k'"):
        graph.girvan_newman_communities(1.5)
    with pytest.raises(OverflowError):
        graph.girvan_newman_communities(-1)
    with pytest.raises(TypeError, match="argument 'resolution'"):
        graph.louvain_communities("high")
    with pytest.raises(TypeError):
        graph.label_propagation_communities(1)


def test_documentation_texts():
    assert kyv.Graph.louvain_communities.__text_signature__ == "($self, resolution=None)"
    assert kyv.Graph.louvain_communities.__doc__ == (
        "Louvain community detection.\n\nArgs:\n"
        "    resolution: Resolution parameter (default None \u2192 1.0).\n"
        "                Higher values produce more, smaller communities.\n\n"
        "Returns: dict with keys:\n"
        '    "node_to_community": {node_id: community_id}\n'
        '    "communities":       [[node_ids], ...]\n'
        '    "modularity":        float  (quality score, higher is better)'
    )
    assert kyv.Graph.label_propagation_communities.__doc__ == (
        "Label propagation community detection.\n\nReturns: same dict structure as louvain_communities()."
    )
    assert kyv.Graph.girvan_newman_communities.__text_signature__ == "($self, k)"
    assert kyv.Graph.girvan_newman_communities.__doc__ == (
        "Girvan-Newman community detection (edge betweenness removal).\n\n"
        "Args:\n    k: Number of communities to produce.\n\n"
        "Returns: same dict structure as louvain_communities()."
    )
    for cls in (kyv.GraphrsGraph, kyv.NetworKitGraph, kyv.RustworkxGraph):
        for name in ("louvain_communities", "label_propagation_communities", "girvan_newman_communities"):
            method = getattr(cls, name)
            assert method.__doc__ is None
            assert method.__text_signature__ == getattr(kyv.Graph, name).__text_signature__
