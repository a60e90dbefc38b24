"""Start nodes pinned by a WHERE on the batched road: `IN` over a list looks the
start's candidates up value by value (each node once, in the label's order), and
the WHERE's conjuncts that read only the start are judged before its hops are
expanded. Rows, their order and errors must be the reference pipeline's."""

import random

import pytest

from conftest import GRAPH_CLASSES, reference_pipeline
from test_where_anchors import outcome


def make_graph(graph_class, seed):
    """1,500 :P nodes (`id` an int, a float every 10th, a few repeated; `v` an int
    but a string on some) among :Q nodes, some deleted so that slots are reused,
    and three :R relationships from each :P."""
    rng = random.Random(seed)
    g = graph_class()
    ids = []
    for i in range(1500):
        key = float(i) if i % 10 == 3 else i
        props = {"id": key, "name": f"n{i}", "k": i % 7, "v": "t" if i % 89 == 5 else rng.randint(0, 9)}
        ids.append(g.create_node(["P"], props))
        if i % 4 == 0:
            g.create_node(["Q"], {"id": i})
    for n in rng.sample(ids, 60):
        g.execute("MATCH (n) WHERE id(n) = $n DETACH DELETE n", {"n": n})
    for i in range(30):
        ids.append(g.create_node(["P"], {"id": rng.randint(0, 40), "name": f"m{i}", "k": 8, "v": i}))
    alive = [r["i"] for r in g.execute("MATCH (n:P) RETURN id(n) AS i")]
    for a in alive:
        for _ in range(3):
            g.create_relationship(a, rng.choice(alive), "R", {"w": rng.randint(0, 5)})
    return g


QUERIES = [
    "MATCH (b:P) WHERE b.id IN $ids RETURN b.name AS name",
    "MATCH (b:P) WHERE b.id IN $ids AND b.k < 5 RETURN b.name AS name, b.id AS id ORDER BY id DESC, name",
    "MATCH (b:P) WHERE b.id IN $ids RETURN b.name AS name SKIP 3 LIMIT 4",
    "MATCH (b:P)-[r:R]->(c) WHERE b.id IN $ids RETURN b.name AS a, r.w AS w, c.name AS c",
    "MATCH (b:P)-[:R*1..2]->(c) WHERE b.id IN $ids AND c.k = 2 RETURN b.id AS a, count(c) AS n",
    "MATCH (b:P) WHERE b.id IN $ids AND b.v > 4 RETURN b.name AS name",
    "MATCH (b:P) WHERE b.id IN $ids WITH b.k AS k, count(*) AS c RETURN k, c ORDER BY k",
    "MATCH (b:P) WHERE NOT b.id IN $ids RETURN count(*) AS c",
    "MATCH (b:P) WHERE b.id IN $ids OR b.k = 1 RETURN count(*) AS c",
    "MATCH (b:P) WHERE b.id IN [3, 3.0, 5, null, 5, 'n', 900] RETURN b.name AS name",
    "MATCH (b:P) WHERE b.id IN [] RETURN count(*) AS c",
    "MATCH (b:P) WHERE b.name IN ['n7', 'm2', 'n7', 'n1499'] RETURN b.id AS id",
    # Conjuncts that read the start only, ahead of fixed and variable hops.
    "MATCH (a:P)-[:R*2]->(f) WHERE a.id < 10 RETURN a.id AS a, count(f) AS n",
    "MATCH (a:P)-[:R]->(b)-[:R]->(c) WHERE a.k > 5 AND b.k = a.k RETURN count(*) AS c",
    "MATCH (a:P)-[:R]->(b)-[:R]->(c) WHERE a.k = 3 RETURN a.id AS a, c.id AS c ORDER BY c DESC, a LIMIT 1200",
    "MATCH (a:P)-[:R*1..2]->(f) WHERE f.k = 1 AND a.name ENDS WITH '7' RETURN a.id AS a, f.id AS f",
    "MATCH (a:P)-[r:R]->(b) WHERE a.id >= $lo RETURN a.id AS a, r.w AS w SKIP 100 LIMIT 1100",
    # Start conjuncts that fail on some rows (a string v), first or after others.
    "MATCH (a:P)-[:R]->(b) WHERE a.v + 1 > 3 RETURN count(*) AS c",
    "MATCH (a:P)-[:R]->(b) WHERE a.k > 6 AND a.v + 1 > 3 RETURN count(*) AS c",
    "MATCH (a:P)-[:R]->(b) WHERE b.k > 8 AND a.v + 1 > 3 RETURN count(*) AS c",
    "MATCH (a:P)-[:R]->(b) WHERE b.v * 2 > 3 AND a.id < 20 RETURN a.id AS a, b.id AS b",
    "MATCH (a:P)-[:R]->(b) WHERE a.id < 20 AND b.v * 2 > 3 RETURN a.id AS a, b.id AS b",
    "MATCH (a:P)-[:R*1..2]->(b) WHERE a.v - 1 < 2 AND b.id IN $ids RETURN a.id AS a, b.id AS b",
]

ID_LISTS = [
    [5, 17, 5, 900, 1.0, 1, 13.0, 13, 1234],  # duplicates, 1 and 1.0, floats of stored ints
    [None, 42, None],
    [],
    [7],
    list(range(0, 1500, 2)),  # 750 starts, their hops well past 1,024 rows
    list(range(1500)) + [3, 3.0],  # more than the lookup is worth: the label's walk
    ["n5", 5.5, True],
    [[1], 2],  # a list element: no lookup
    None,
    12,  # not a list
]


@pytest.mark.parametrize("graph_class", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_pinned_lists_and_start_conjuncts_give_the_reference_answers(graph_class):
    g = make_graph(graph_class, 5)
    for query in QUERIES:
        for ids in ID_LISTS:
            params = {"ids": ids, "lo": 1400}
            with reference_pipeline():
                expected = outcome(g, query, params)
            assert outcome(g, query, params) == expected, (query, ids)
            # A kept plan read again.
            assert outcome(g, query, params) == expected, (query, ids)


@pytest.mark.parametrize("graph_class", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_errors_past_the_starts_judged_early_are_the_reference_errors(graph_class):
    """A missing parameter or a failing property map of a hop raises on the first
    start with a match: judging the start's conjuncts early must not hide it."""
    g = make_graph(graph_class, 6)
    for query in ["MATCH (b:P) WHERE b.id IN $nope RETURN b.name AS name",
                  "MATCH (a:P)-[:R]->(b) WHERE a.id IN $nope AND b.k = 1 RETURN count(*) AS c",
                  "MATCH (a:P)-[:R]->(b) WHERE a.id < 3 AND b.k = $nope RETURN count(*) AS c",
                  "MATCH (a:P)-[:R {w: $nope}]->(b) WHERE a.id = 1499 RETURN count(*) AS c",
                  "MATCH (a:P)-[:R {w: 'nope' - 1}]->(b) WHERE a.id > 1490 RETURN count(*) AS c",
                  "MATCH (a:P)-[:R*1..2 {w: $nope}]->(b) WHERE a.id IN [1499, 1498] RETURN count(*) AS c"]:
        with reference_pipeline():
            expected = outcome(g, query, {})
        assert "nope" in expected or "Error" in expected
        assert outcome(g, query, {}) == expected
