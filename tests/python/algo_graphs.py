"""Random small multigraphs built the same way in a kyv graph object and in a
networkx MultiDiGraph, for comparing algorithm results.

`random_graph(cls, seed, ...)` creates nodes, deletes some and creates more (so
stable-slot classes reuse freed slots), then adds random relationships: self
loops and parallel edges included, most with a "weight" (int or float), some
without (counting 1.0). The networkx copy has the live node ids as nodes and one
edge per relationship with the weight the algorithms count (always 1.0 on
NetworKitGraph, whose edges carry no weight).
"""

import random

import networkx

import kyv


def counts_weights(graph):
    return not isinstance(graph, kyv.NetworKitGraph)


def random_graph(cls, seed, nodes=12, relationships=30, deletions=3, weights=(1, 9), negative=False,
                 parallel=True, loops=True):
    rng = random.Random(seed)
    g = cls()
    ids = [g.create_node(["N"]) for _ in range(nodes)]
    for victim in rng.sample(ids, min(deletions, len(ids))):
        g.execute(f"MATCH (n) WHERE id(n) = {victim} DELETE n")
        ids.remove(victim)
    ids += [g.create_node(["N"]) for _ in range(deletions)]
    nx = networkx.MultiDiGraph()
    nx.add_nodes_from(ids)
    seen = set()
    for _ in range(relationships):
        a, b = rng.choice(ids), rng.choice(ids)
        if (a == b and not loops) or ((a, b) in seen and not parallel):
            continue
        seen.add((a, b))
        kind = rng.random()
        props = {}
        w = 1.0
        if kind < 0.45:
            w = rng.randint(*weights)
            props["weight"] = w
        elif kind < 0.9:
            w = round(rng.uniform(*weights), 2)
            props["weight"] = w
        if negative and rng.random() < 0.2:
            w = -abs(w) if "weight" in props else w
            if "weight" in props:
                props["weight"] = w
        g.create_relationship(a, b, "R", props)
        nx.add_edge(a, b, weight=float(w) if counts_weights(g) else 1.0)
    return g, nx


def simple_copy(nx):
    """A DiGraph keeping the lightest of parallel edges."""
    d = networkx.DiGraph()
    d.add_nodes_from(nx.nodes)
    for a, b, w in nx.edges(data="weight"):
        if not d.has_edge(a, b) or d[a][b]["weight"] > w:
            d.add_edge(a, b, weight=w)
    return d


def path_cost(nx, path):
    """The cost of a path taking the lightest edge of each step; None when a step has no edge."""
    total = 0.0
    for a, b in zip(path, path[1:]):
        if not nx.has_edge(a, b):
            return None
        total += min(d["weight"] for d in nx[a][b].values())
    return total
