"""A hop whose far node's property map takes its values from the row (`(f:P {c: p.c})`)
or from parameters: the far node may be looked up by that value or reached by walking
the near node's list, and every way answers as the row pipeline does. The graph holds
hubs whose lists are long and nodes whose lists are short, keys that one node holds,
keys that many share, keys nobody holds and nulls."""

import random

import pytest

from conftest import GRAPH_CLASSES, reference_pipeline, scaled

TEXTS = [
    "MATCH (p:P) MATCH (p)-[:T]->(f:P {c: p.c}) RETURN p.k AS p, f.k AS f",
    "MATCH (p:P) OPTIONAL MATCH (p)-[:T]->(f:P {c: p.c}) RETURN p.k AS p, count(f) AS n",
    "MATCH (p:P) OPTIONAL MATCH (p)<-[:T]-(f {u: p.u}) RETURN p.k AS p, collect(f.k) AS fs",
    "MATCH (p:P) MATCH (p)-[:T]-(f:P {k: p.k + 1}) RETURN p.k AS p, f.k AS f",
    "MATCH (p:P {k: $a})-[:T]->(f:P {k: $b}) RETURN f.k AS f",
    "MATCH (p:P {k: $a})-[:T]->(f:P {c: $c}) RETURN f.k AS f",
    "MATCH (p:P {k: $a})-[r:T]->(f:P {u: $u}) RETURN f.k AS f, r.w AS w",
    "UNWIND $ks AS k MATCH (p:P {k: k})-[:T]->(f:P {c: p.c}) RETURN k, f.k AS f",
]


def random_graph(graph_class, rng):
    g = graph_class()
    n = rng.randint(40, 90)
    for k in range(n):
        props = {"k": k, "c": rng.choice(["a", "b", "c", 1, 1.0, None])}
        if rng.random() < 0.5:
            props["u"] = k  # held by one node only
        g.execute("CREATE (p:P) SET p = $props", {"props": {x: v for x, v in props.items() if v is not None}})
    hubs = rng.sample(range(n), 2)
    rels = [[h, rng.randrange(n)] for h in hubs for _ in range(rng.randint(70, 150))]
    rels += [[rng.randrange(n), rng.randrange(n)] for _ in range(n * 2)]
    g.execute("UNWIND $rels AS r MATCH (a:P {k: r[0]}), (b:P {k: r[1]}) CREATE (a)-[:T {w: r[0] + r[1]}]->(b)",
              {"rels": rels})
    return g, n, hubs


def answer(g, text, params):
    try:
        return "rows", sorted(map(repr, g.execute(text, params)))
    except Exception as e:  # the error must be the same one
        return "error", f"{type(e).__name__}: {e}"


@pytest.mark.parametrize("graph_class", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_far_node_maps_answer_as_the_row_pipeline(graph_class):
    rng = random.Random(5)
    for _ in range(scaled(3)):
        g, n, hubs = random_graph(graph_class, rng)
        for _ in range(12):
            a = rng.choice(hubs + [rng.randrange(n), n + 5])
            params = {"a": a, "b": rng.randrange(n), "c": rng.choice(["a", "b", 1, None]), "u": rng.randrange(n),
                      "ks": [rng.choice(hubs), rng.randrange(n), a]}
            for text in TEXTS:
                got = answer(g, text, params)
                with reference_pipeline():
                    want = answer(g, text, params)
                assert got == want, (text, params)
            # Later calls of the same texts meet a changed graph.
            g.execute("MATCH (p:P {k: $k}) SET p.c = $c", {"k": rng.randrange(n), "c": rng.choice(["a", "z", 2])})
