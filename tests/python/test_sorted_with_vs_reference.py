"""A WITH that sorts its rows (ORDER BY, SKIP, no LIMIT) and hands them to the clauses after
it: passed nodes and relationships (null ones from an OPTIONAL MATCH too), computed values,
keys that are items and keys that are not, ties, failing items and keys on random rows, and
what follows reading the passed maps, matching from the passed nodes, collecting in order or
stopping at a later LIMIT, give exactly the row pipeline's answer on every class."""

import os
import random

import pytest

from conftest import assert_answers_as_the_row_pipeline

NODES = int(os.environ.get("KYV_SORTED_WITH_NODES", "1500"))


def random_graph(graph_class, seed):
    """:A and :B nodes with a small `k` (many ties), a `v` of mixed kinds (a text on a few:
    `v + 1` fails there), and :R relationships with a float `w` (NaN, nulls)."""
    rng = random.Random(seed)
    g = graph_class()
    ids = []
    for i in range(NODES):
        props = {"i": i, "k": rng.randrange(6)}
        r = rng.random()
        if r < 0.8:
            props["v"] = rng.randrange(-50, 50)
        elif r < 0.9:
            props["v"] = rng.choice([0.5, -2.0, float("nan")])
        elif r < 0.93:
            props["v"] = "text"
        ids.append(g.create_node([rng.choice(["A", "B"])], props))
    for _ in range(NODES * 3):
        props = {"w": rng.choice([rng.random(), rng.random(), float("nan")])} if rng.random() < 0.9 else {}
        g.create_relationship(rng.choice(ids), rng.choice(ids), "R", props)
    return g


QUERIES = [
    "MATCH (a)-[r:R]->(b) WITH a, r ORDER BY r.w DESC RETURN count(*) AS n",
    "MATCH (a)-[r:R]->(b) WITH a, r ORDER BY r.w DESC WITH a, collect(r.w)[0] AS best RETURN a.i AS i, best ORDER BY i",
    "MATCH (a)-[r:R]->(b) WITH a, r ORDER BY r.w, a.i WITH a.k AS k, collect(id(r)) AS rs RETURN k, rs ORDER BY k",
    "MATCH (a:A) WITH a ORDER BY a.k DESC, a.i MATCH (a)-[:R]->(b) RETURN a.i AS i, b.i AS j",
    "MATCH (a:A) WITH a ORDER BY a.k SKIP 40 MATCH (a)-[:R]->(b) WHERE b.k > a.k RETURN a.i AS i, b.i AS j",
    "MATCH (a) WITH a, a.v AS v ORDER BY v WHERE a.k > 2 RETURN a.i AS i, v",
    "MATCH (a) WITH a.k AS k, a.i AS i ORDER BY k DESC WITH k, collect(i) AS is RETURN k, is",
    "MATCH (a) WITH a ORDER BY a.v + 1 RETURN a.i AS i LIMIT 20",
    "MATCH (a) WITH a, a.v + 1 AS w ORDER BY a.i RETURN a.i AS i, w",
    "MATCH (a:B) OPTIONAL MATCH (a)-[r:R]->(b:A) WITH a, b ORDER BY a.k, b.i DESC RETURN a.i AS i, b.i AS j",
    "MATCH (a:B) OPTIONAL MATCH (a)-[r:R]->(b:A) WITH a, b ORDER BY b DESC, a.i MATCH (a)-[:R]->(c) RETURN a.i AS i, b.i AS j, c.i AS l",
    "MATCH (a)-[r:R]->(b) WITH b, r ORDER BY r.w DESC, id(r) RETURN b.i AS i, r.w AS w LIMIT 30",
    "MATCH (a)-[r:R]->(b) WITH r, a ORDER BY a.k SKIP 100 RETURN count(r) AS n, sum(r.w) AS s",
    "MATCH (a) WITH a ORDER BY a.k WITH a ORDER BY a.i DESC RETURN a.i AS i LIMIT 10",
    "MATCH (a) WITH a ORDER BY a.k SKIP $s MATCH (a)-->(b) RETURN count(*) AS n",
]


@pytest.mark.parametrize("seed", [1, 2])
def test_sorted_withs_answer_as_the_row_pipeline(graph_class, seed):
    g = random_graph(graph_class, seed)
    for query in QUERIES:
        assert_answers_as_the_row_pipeline(g, query, {"s": 7 * seed})


def test_a_sorted_with_stops_at_every_ctrl_c_check(graph_class):
    # The sort and the hand-off ask whether to stop: a Ctrl-C at any of the run's
    # questions stops it, and the same call then answers as before.
    import kyv._kyv as K

    g = random_graph(graph_class, 3)
    query = "MATCH (a)-[r:R]->(b) WITH a, r ORDER BY r.w DESC WITH a, collect(r.w)[0] AS best RETURN count(best) AS n"
    answer = g.execute(query)
    K.__interrupt_at__(0)
    g.execute(query)
    total = K.__interrupt_at__(0)
    assert total > 1
    for at in sorted({1, total // 3, total // 2, total}):
        K.__interrupt_at__(at)
        try:
            with pytest.raises(KeyboardInterrupt):
                g.execute(query)
        finally:
            K.__interrupt_at__(0)
        assert g.execute(query) == answer
