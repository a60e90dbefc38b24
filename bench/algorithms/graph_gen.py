"""The benchmark graphs of the graph algorithms, generated deterministically.

`edges(nodes, relationships, seed)` gives the same list of (start, end, weight)
triples on every machine and Python version: start and end are node positions
0..nodes-1 drawn uniformly (self loops and parallel pairs included, as a real
store holds them), weight a float in [1, 10) with two decimals. `load(cls, ...)`
puts such a graph into a new kyv graph object of class `cls` with node ids
1..nodes in position order and a float "weight" on every relationship, and
returns it with the list of its node ids. The igraph and networkx copies made by
`to_igraph` and `to_networkx` hold the same edges in the same order.

Sizes used by the benchmarks: LARGE (100,000 nodes / 1,000,000 relationships)
and SMALL (10,000 / 100,000).

`social_edges(nodes, relationships, seed)` draws the same kind of triples with
heavy-tailed degrees, as the social graph of bench/query.py: both ends are drawn
with weights falling as rank ** -0.5, so a few nodes have thousands of
relationships and most have a handful (weight a float in [0, 1), three decimals).
`to_networkit` makes a networkit copy (undirected, parallel edges merged, self
loops left out).
"""

import random

LARGE = (100_000, 1_000_000)
SMALL = (10_000, 100_000)
SEED = 20261212


def edges(nodes, relationships, seed=SEED):
    rng = random.Random(seed)
    out = []
    for _ in range(relationships):
        a = rng.randrange(nodes)
        b = rng.randrange(nodes)
        w = rng.randrange(100, 1000) / 100.0
        out.append((a, b, w))
    return out


def social_edges(nodes, relationships, seed=SEED):
    rng = random.Random(seed)
    rank = list(range(1, nodes + 1))
    rng.shuffle(rank)
    cumulative, total = [], 0.0
    for r in rank:
        total += r ** -0.5
        cumulative.append(total)
    starts = rng.choices(range(nodes), cum_weights=cumulative, k=relationships)
    ends = rng.choices(range(nodes), cum_weights=cumulative, k=relationships)
    return [(a, b, round(rng.random(), 3)) for a, b in zip(starts, ends)]


def load(cls, nodes, edge_list):
    """A new `cls` graph holding the nodes and edges; returns (graph, ids)."""
    g = cls()
    if hasattr(g, "bulk_create_nodes"):
        ids = g.bulk_create_nodes([(["N"], {}) for _ in range(nodes)])
        batch = 100_000
        for lo in range(0, len(edge_list), batch):
            g.bulk_create_relationships(
                [(ids[a], ids[b], "R", {"weight": w}) for a, b, w in edge_list[lo : lo + batch]]
            )
    else:
        ids = [g.create_node(["N"]) for _ in range(nodes)]
        create = g.create_relationship
        for a, b, w in edge_list:
            create(ids[a], ids[b], "R", {"weight": w})
    return g, ids


def to_igraph(nodes, edge_list):
    import igraph

    g = igraph.Graph(n=nodes, edges=[(a, b) for a, b, _ in edge_list], directed=True)
    g.es["weight"] = [w for _, _, w in edge_list]
    return g


def to_networkx(nodes, edge_list):
    import networkx

    g = networkx.MultiDiGraph()
    g.add_nodes_from(range(nodes))
    g.add_weighted_edges_from(edge_list)
    return g


def to_networkit(nodes, edge_list):
    import networkit

    g = networkit.Graph(nodes)
    for a, b, _ in edge_list:
        if a != b and not g.hasEdge(a, b):
            g.addEdge(a, b)
    return g
