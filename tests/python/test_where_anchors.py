"""A WHERE that pins a labelled start node to a property value lets the batched
path look the label's nodes up by that value. The answers (rows, order, errors)
must be those of the reference pipeline, which walks every node of the label."""

import math
import random

import pytest

from conftest import GRAPH_CLASSES, reference_pipeline, scaled


def outcome(graph, query, params):
    try:
        return repr(graph.execute(query, params))
    except Exception as error:  # the error is part of the answer
        return repr((type(error), str(error)))


def make_graph(graph_class, seed):
    """:P nodes whose `k` is an int, the same number as a float, a string, a bool,
    a list, missing or null; `s` is sometimes a string; some nodes are deleted so
    that slots are reused and the label's order is not the order of ids."""
    rng = random.Random(seed)
    g = graph_class()
    kinds = [lambda: rng.randint(0, 3), lambda: float(rng.randint(0, 3)), lambda: str(rng.randint(0, 3)),
             lambda: rng.random() < 0.5, lambda: [rng.randint(0, 3)], lambda: None, lambda: math.nan]
    ids = []
    for i in range(60):
        props = {"name": f"n{i}"}
        k = rng.choice(kinds)()
        if k is not None and rng.random() < 0.85:
            props["k"] = k
        if rng.random() < 0.3:
            props["s"] = rng.choice(["x", "5"])
        else:
            props["s"] = rng.randint(0, 9)
        ids.append(g.create_node(rng.choice([["P"], ["P", "Q"], ["Q"]]), props))
    for n in rng.sample(ids, 10):
        g.execute("MATCH (n) WHERE id(n) = $n DETACH DELETE n", {"n": n})
    for i in range(8):
        g.create_node(["P"], {"name": f"m{i}", "k": rng.randint(0, 3)})
    alive = [r["i"] for r in g.execute("MATCH (n) RETURN id(n) AS i")]
    for _ in range(120):
        a, b = rng.choice(alive), rng.choice(alive)
        g.create_relationship(a, b, rng.choice(["R", "S"]), {"w": rng.randint(0, 5)})
    return g


QUERIES = [
    "MATCH (p:P) WHERE p.k = $v RETURN p.name AS name",
    "MATCH (p:P) WHERE $v = p.k RETURN p.name AS name, p.k AS k",
    "MATCH (p:P) WHERE p.k = 2 RETURN p.name AS name",
    "MATCH (p:P) WHERE p.k = 2.0 RETURN p.name AS name",
    "MATCH (p:P) WHERE p.k = '1' RETURN count(*) AS c",
    "MATCH (p:P:Q) WHERE p.k = $v AND p.s > 3 RETURN p.name AS name",
    "MATCH (p:P) WHERE (p.s STARTS WITH 'x' OR p.k = $v) AND p.k = $v RETURN p.name AS name",
    "MATCH (p:P) WHERE p.k = $v AND p.name IN ['n1', 'n2', 'm3'] RETURN p.name AS name",
    "MATCH (p:P)-[r:R]->(q) WHERE p.k = $v AND q.k IS NOT NULL RETURN p.name AS a, r.w AS w, q.name AS b",
    "MATCH (p:P)-[r {w: 2}]->(q:P) WHERE p.k = $v RETURN p.name AS a, q.name AS b ORDER BY b",
    "MATCH (p:P) WHERE p.k = $v RETURN p ORDER BY p.name DESC LIMIT 3",
    "MATCH (p:P) WHERE p.k = $v WITH p.s AS s, count(*) AS c RETURN s, c",
    # Conjuncts that can fail on the nodes the value would skip: no lookup.
    "MATCH (p:P) WHERE p.k = $v AND p.s - 1 > 0 RETURN p.name AS name",
    "MATCH (p:P) WHERE p.k = $v AND p.s =~ 'x' RETURN p.name AS name",
    "MATCH (p:P) WHERE p.k = $v AND p.k = $missing RETURN p.name AS name",
    "MATCH (p:P)-[r {w: $missing}]->(q) WHERE p.k = $v RETURN p.name AS name",
    "MATCH (p:P)-[r {w: 'a' - 1}]->(q) WHERE p.k = $v RETURN p.name AS name",
    "MATCH (p:P) WHERE NOT p.k = $v RETURN count(*) AS c",
]

VALUES = [1, 2, 1.0, 3.0, "1", True, False, None, math.nan, [1], -0.0, 2**63 - 1]


@pytest.mark.parametrize("graph_class", GRAPH_CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("seed", range(3))
def test_pinned_starts_give_the_reference_answers(graph_class, seed):
    g = make_graph(graph_class, seed)
    for query in QUERIES:
        for v in VALUES:
            params = {"v": v}
            with reference_pipeline():
                expected = outcome(g, query, params)
            assert outcome(g, query, params) == expected, (query, v)
            # A kept plan read again with another value.
            assert outcome(g, query, params) == expected, (query, v)


# A later part of the pattern whose start the WHERE pins (no earlier part binds it).
LATER_PART_QUERIES = [
    "MATCH (a:P {k: 1}) MATCH (b:P) WHERE b.k = $v RETURN a.name AS a, b.name AS b",
    "MATCH (a:P {k: 1}) MATCH (b:P) WHERE b.k = $v RETURN a.name AS a, b.name AS b LIMIT 4",
    "MATCH (a:Q), (b:P) WHERE $v = b.k RETURN a.name AS a, b.name AS b",
    "MATCH (a:P {k: 2}), (b:P) WHERE b.k = 2.0 RETURN a.name AS a, b.name AS b",
    "MATCH (a:P {k: 2}), (b:P) WHERE b.k = 1 AND a.s > 3 RETURN a.name AS a, b.name AS b",
    "MATCH (a:P), (b:P:Q) WHERE a.k = $v AND b.k = $v RETURN a.name AS a, b.name AS b",
    "MATCH (a:P {k: 1})-[:R]->(c), (b:P)-[r]->(d) WHERE b.k = $v AND c.s > 3 "
    "RETURN a.name AS a, c.name AS c, b.name AS b, r.w AS w, d.name AS d",
    "MATCH (a:P {k: 0}), (b:P)-[:S]->(c), (c)-[:R]->(b) WHERE b.k = $v RETURN a.name AS a, b.name AS b, c.name AS c",
    "MATCH (a:P {k: 3}), (b:P)-[:R]->(b) WHERE b.k = $v RETURN a.name AS a, b.name AS b",
    "MATCH (a:P {k: 1}), (b:P) WHERE b.k = $v AND b.s = a.s RETURN a.name AS a, b.name AS b",
    "MATCH (a:P {k: 1}), (b:P) WHERE b.k = $v RETURN b.s AS s, count(*) AS c",
    "UNWIND [1, 2.0, '1'] AS x MATCH (a:P {k: x}), (b:P) WHERE b.k = $v RETURN x, a.name AS a, b.name AS b",
    "MATCH (x:P {k: 2}) WITH x MATCH (a:P {k: 1}), (b:P) WHERE b.k = $v RETURN x.name AS x, a.name AS a, b.name AS b",
    # Pinned to a property of an earlier part's node or relationship, row by row.
    "MATCH (a:Q), (b:P) WHERE b.k = a.k RETURN a.name AS a, b.name AS b",
    "MATCH (a:P {k: 1}) MATCH (b:P) WHERE a.s = b.k AND b.name <> $v RETURN a.name AS a, b.name AS b LIMIT 5",
    "MATCH (a:P)-[r:R]->(c), (b:P)-[:S]->(d) WHERE b.k = r.w AND c.k = $v "
    "RETURN a.name AS a, r.w AS w, b.name AS b, d.name AS d",
    "MATCH (a:Q), (b:P), (c:P) WHERE b.k = a.k AND c.k = b.s RETURN a.name AS a, b.name AS b, c.name AS c",
    "MATCH (a:Q), (b:P) WHERE b.k = a.k AND b.s - 1 > 0 RETURN a.name AS a, b.name AS b",
    # No label to look the later start up by.
    "MATCH (a:P {k: 1}), (b) WHERE b.k = $v RETURN a.name AS a, b.name AS b",
    "MATCH (a:Q), (b) WHERE b.k = a.k RETURN a.name AS a, b.name AS b",
    # Conjuncts that can fail on the nodes the value would skip, or a missing parameter.
    "MATCH (a:P {k: 1}), (b:P) WHERE b.k = $v AND b.s - 1 > 0 RETURN a.name AS a, b.name AS b",
    "MATCH (a:P {k: 1}), (b:P) WHERE b.k = $v AND a.k = $missing RETURN a.name AS a, b.name AS b",
    "MATCH (a:P {k: 1}), (b:P) WHERE b.k = $missing RETURN a.name AS a, b.name AS b",
    "MATCH (a:P {k: 1}), (b:P)-[{w: 'a' - 1}]->(c) WHERE b.k = $v RETURN a.name AS a, b.name AS b",
]


@pytest.mark.parametrize("graph_class", GRAPH_CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("seed", range(scaled(2)))
def test_pinned_later_parts_give_the_reference_answers(graph_class, seed):
    g = make_graph(graph_class, 100 + seed)
    for query in LATER_PART_QUERIES:
        for v in VALUES:
            params = {"v": v}
            with reference_pipeline():
                expected = outcome(g, query, params)
            assert outcome(g, query, params) == expected, (query, v)
            assert outcome(g, query, params) == expected, (query, v)
