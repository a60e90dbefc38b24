"""Counts and groups over a chain whose last hop is read only by the counts: the scan
hands on one weighted row per row of the earlier hops. Every answer is the row
pipeline's (rows, row order, columns), on random graphs of every class with self
loops, parallel relationships, nodes of no relationship, deleted nodes and nodes
without the far node's label, across batch edges."""

import random

import pytest

from conftest import GRAPH_CLASSES
from test_batched_reads import check


def counted_graph(graph_class, seed, every_labelled):
    """1,500 :P nodes (and, unless `every_labelled`, 100 :Q ones) with :R and :S
    relationships: heavy-tailed starts, a self loop on every 40th node, repeated
    pairs, some nodes of none, and every 60th node deleted afterwards."""
    rng = random.Random(seed)
    g = graph_class()
    ids = [g.create_node(["P"], {"i": i, "k": i % 7}) for i in range(1500)]
    if not every_labelled:
        ids += [g.create_node(["Q"], {"i": 1500 + i, "k": i % 3}) for i in range(100)]
    for _ in range(9000):
        a = ids[int(len(ids) * rng.random() ** 3)]
        b = rng.choice(ids)
        g.create_relationship(a, b, rng.choice(["R", "R", "S"]), {})
        if rng.random() < 0.1:
            g.create_relationship(a, b, "R", {})
    for i in range(0, len(ids), 40):
        g.create_relationship(ids[i], ids[i], "R", {})
    g.execute("MATCH (n) WHERE n.i % 60 = 7 DETACH DELETE n")
    return g


@pytest.fixture(scope="module", params=[(c, e) for c in GRAPH_CLASSES for e in (True, False)],
                ids=lambda p: f"{p[0].__name__}-{'labelled' if p[1] else 'mixed'}")
def graph(request):
    graph_class, every_labelled = request.param
    return counted_graph(graph_class, seed=11, every_labelled=every_labelled)


QUERIES = [
    "MATCH (p:P)-[:R]->(f:P) WITH p, count(f) AS d WHERE d > $n RETURN p.i AS i, d ORDER BY d DESC, i LIMIT 10",
    "MATCH (p:P)-[:R]->(f:P) WITH p, count(*) AS d WHERE d >= 1 RETURN p.i AS i, d",
    "MATCH (p:P)-[:R]->(f:P) RETURN p, count(*) AS d",
    "MATCH (p)-[:R]->(f) RETURN p.i AS i, count(*) AS d SKIP 1000 LIMIT 40",
    "MATCH (p:P)<-[:R]-(f) RETURN p.k AS k, count(*) AS n ORDER BY k",
    "MATCH (p:P)-[:R]-(f:P) RETURN p.i AS i, count(f) AS d ORDER BY d DESC, i LIMIT 20",
    "MATCH (p:P)-[:R|S]->() RETURN p.i AS i, count(*) AS d ORDER BY d, i SKIP 100 LIMIT 30",
    "MATCH (p:P {k: 3})-[:R]->() RETURN p.i AS i, count(*) AS d ORDER BY d DESC, i LIMIT 5",
    "MATCH (p:P)-[r:R]->(f:P) WHERE p.k > 2 RETURN count(*) AS n, count(f) AS m, count(r) AS c",
    "MATCH (p:P)-[:S]->(f:Q) RETURN count(*) AS n",
    "MATCH (p:P)-[:R]->(f:P)-[:R]->(g:P) RETURN f.i AS i, count(g) AS n ORDER BY n DESC, i LIMIT 12",
    "MATCH (p:P)-[:R]->(f)-[:R]-(g) RETURN p.k AS k, count(*) AS n ORDER BY k",
    "MATCH (p)-[r:R]->(f)-[:R]->(g) WITH r, count(*) AS n RETURN count(r) AS rs, sum(n) AS s",
    "MATCH (p:P)-[:R]->(f:P) WITH p.k AS k, count(*) AS n WHERE n > 100 RETURN k, n ORDER BY n",
    "MATCH (p:P)-[:R]->(f:P) WITH p, count(f) AS d RETURN d, count(*) AS c ORDER BY d",
    "UNWIND [1, 3, 3] AS x MATCH (p:P {k: x})-[:S]->() RETURN x, p.i AS i, count(*) AS d ORDER BY x, i",
    # The second chain after a first MATCH, counted from each of its rows.
    "MATCH (p:P) WHERE p.k = 2 MATCH (p)-[:R]->(f) RETURN p.i AS i, count(f) AS d ORDER BY d DESC, i LIMIT 15",
    "MATCH (p:P) WHERE id(p) IN $ids MATCH (p)-[:R]->(f:P) RETURN p.i AS i, count(*) AS d",
    "MATCH (p:P)-[:S]->(q) WITH p, q MATCH (q)-[:R]-(f) RETURN p.k AS k, count(*) AS n ORDER BY k",
    "MATCH (p:P)-[:S]->(q:P) WHERE q.k < 3 MATCH (q)-[:R]->()-[:S]->(g) RETURN count(*) AS n",
    "MATCH (p:P) MATCH (p)-[:R|S]->(f) WHERE p.k > 4 RETURN p.k AS k, count(*) AS n ORDER BY k",
    # The last hop read: a row per match.
    "MATCH (p:P)-[:R]->(f:P) RETURN p.i AS i, count(DISTINCT f) AS d ORDER BY d DESC, i LIMIT 10",
    "MATCH (p:P)-[:R]->(f) RETURN p.k AS k, sum(f.i) AS s ORDER BY k",
]


@pytest.mark.parametrize("query", QUERIES)
def test_counted_last_hop_answers_as_the_row_pipeline(graph, query):
    # Listed ids with repeats, a null, negative and deleted ones (every 60th node).
    check(graph, query, {"n": 3, "ids": [7, 3, 3, None, -1, 67, 2, 1500, 1, 5, 120, 7, 4]})
