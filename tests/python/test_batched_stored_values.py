"""Stored values read on the batched road: relationship properties filtered,
grouped and aggregated over all relationships; searched CASE bands over one stored
property (integers and floats compared at once, every other kind as the operator
compares it); named paths returned as Python values. Every answer is the row
pipeline's: rows, order, columns, error type and text, on graphs of every class
with more than one batch of rows, values of every kind (null, absent, NaN, an
integer against a float, texts, lists), errors raised on some rows only, ties in
ORDER BY, SKIP and LIMIT."""

import random

import pytest

from conftest import GRAPH_CLASSES
from test_batched_reads import check

KINDS = [None, 0.5, float("nan"), "x", 1, 29, 30, 30.0, 29.5, 60, -3, True, [1, 2]]


@pytest.fixture(scope="module", params=GRAPH_CLASSES, ids=lambda c: c.__name__)
def graph(request):
    """2,500 :P nodes (`i`; `a` an integer 0..99 on most, any kind or absent on some)
    and 6,000 :K relationships between them (`n`; `w` a float on most, any kind or
    absent on some), a few :L relationships with no property."""
    rng = random.Random(5)
    g = request.param()
    ids = []
    for i in range(2500):
        props = {"i": i}
        r = rng.random()
        if r < 0.8:
            props["a"] = rng.randrange(100)
        elif r < 0.95:
            props["a"] = rng.choice(KINDS)
        ids.append(g.create_node(["P"], props))
    for n in range(6000):
        props = {"n": n}
        r = rng.random()
        if r < 0.8:
            props["w"] = round(rng.random(), 2)
        elif r < 0.95:
            props["w"] = rng.choice(KINDS)
        g.create_relationship(rng.choice(ids), rng.choice(ids), "K", props)
    for _ in range(50):
        g.create_relationship(rng.choice(ids), rng.choice(ids), "L", {})
    return g


PARAMS = {"w": 0.9, "lo": 30, "hi": 60.0, "id": 7, "text": "x"}

RELATIONSHIP_PROPERTIES = [
    "MATCH (a:P)-[k:K]->(b:P) WHERE k.w > $w RETURN a.a AS a, count(*) AS n, avg(k.w) AS w ORDER BY a",
    "MATCH (a)-[k:K]->(b) WHERE k.w > 0.5 RETURN count(*) AS n, sum(k.w) AS s",
    "MATCH ()-[k:K]->() WHERE k.w >= 1 RETURN count(*) AS n",
    "MATCH ()-[k]->() WHERE k.w = 30 RETURN k.n AS n ORDER BY n",
    "MATCH ()-[k]->() WHERE k.w <> $text RETURN count(*) AS n",
    "MATCH ()-[k:K]->() WHERE k.w < $lo RETURN min(k.w) AS lo, max(k.w) AS hi, count(k.w) AS c",
    "MATCH (a)-[k]->(b) RETURN k.w AS w ORDER BY w DESC LIMIT 10",
    "MATCH (a)-[k]->(b) RETURN k.w AS w, k.n AS n ORDER BY w, n SKIP 1020 LIMIT 10",
    "MATCH (a)-[k:K]->(b) WHERE k.w IS NULL OR k.w > 0.95 RETURN b.a AS a, count(*) AS n ORDER BY n DESC, a",
    "MATCH (a)-[k:K]->(b) WHERE k.w > 0.5 AND a.a < 50 RETURN collect(k.n)[0..3] AS first",
    # the filter fails on some rows only (a text or a list times a number)
    "MATCH (a)-[k:K]->(b) WHERE k.w * 2 > 1.5 RETURN count(*) AS n",
    "MATCH (a)-[k:K]->(b) WHERE k.w > 0.5 RETURN a.i AS i, k.w * 2 AS w ORDER BY w, i LIMIT 20",
]

CASE_BANDS = [
    "MATCH (p:P) RETURN CASE WHEN p.a < 30 THEN 'young' WHEN p.a < 60 THEN 'middle' ELSE 'old' END AS band, "
    "count(*) AS n ORDER BY band",
    "MATCH (p:P) RETURN CASE WHEN p.a < $lo THEN 1 WHEN p.a < $hi THEN 2 END AS band, count(*) AS n ORDER BY band",
    "MATCH (p:P) RETURN CASE WHEN p.a >= 30.0 THEN 'f' WHEN p.a = 29 THEN 'i' WHEN p.a <> 0.5 THEN 'n' END AS b, "
    "count(*) AS n ORDER BY b",
    "MATCH (p:P) RETURN CASE WHEN p.a > 90 THEN 'top' WHEN p.a < $text THEN 'text' WHEN p.i % 2 = 0 THEN 'even' "
    "ELSE p.a END AS b, count(*) AS n ORDER BY n DESC, b",
    "MATCH (p:P) RETURN p.i AS i, CASE WHEN p.a < 10 THEN p.a WHEN p.a < 20 THEN -p.i END AS v ORDER BY v, i "
    "SKIP 1000 LIMIT 30",
    "MATCH (a)-[k:K]->(b) RETURN CASE WHEN k.w < 0.3 THEN 'low' WHEN k.w < 0.7 THEN 'mid' ELSE 'high' END AS b, "
    "count(*) AS n, avg(k.n) AS m ORDER BY b",
    # the chosen THEN fails on some rows only
    "MATCH (p:P) RETURN CASE WHEN p.a < 99 THEN p.a WHEN p.a >= 99 THEN p.i ELSE p.a END * 2 AS v, count(*) AS n "
    "ORDER BY v",
    "MATCH (p:P) RETURN CASE p.a WHEN 1 THEN 'one' WHEN 30.0 THEN 'thirty' ELSE 'other' END AS k, count(*) AS n "
    "ORDER BY k",
]

PATHS = [
    "MATCH path = (a:P {i: $id})-[:K]->(b:P)-[:K]->(c:P) RETURN path LIMIT 100",
    "MATCH path = (a:P)-[:K]->(b:P) WHERE a.i < 400 RETURN path ORDER BY b.i, a.i LIMIT 1100",
    "MATCH path = (a:P)-[k:K]->(b)-[:L]->(c) RETURN path, k.w AS w",
    "MATCH path = (a:P)-[:K]->(b:P) RETURN path SKIP 5000 LIMIT 1030",
    "MATCH path = (a:P)<-[:K]-(b:P) WHERE a.i = $id RETURN path, length(path) AS n",
]


@pytest.mark.parametrize("query", RELATIONSHIP_PROPERTIES + CASE_BANDS + PATHS)
def test_answers_are_the_row_pipelines(graph, query):
    check(graph, query, PARAMS)


def test_band_constants_follow_each_runs_parameters(graph):
    # A kept plan's bands compare with the parameters of the run at hand, of any kind.
    query = "MATCH (p:P) RETURN CASE WHEN p.a < $lo THEN 'a' WHEN p.a < $hi THEN 'b' END AS b, count(*) AS n ORDER BY b"
    for lo, hi in [(30, 60.0), (29.5, 30), (float("nan"), 1), (None, "x"), ("x", [1]), (0, 100)]:
        check(graph, query, {"lo": lo, "hi": hi})
