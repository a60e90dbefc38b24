"""Nulls through WITH stages and OPTIONAL MATCH after a WITH, over batches of columns:
a WITH passing an OPTIONAL MATCH's null node or relationship on (counted, grouped,
filtered, matched from) and an OPTIONAL MATCH that follows a WITH (from a passed node or
with a new start) give exactly the row pipeline's answer, as OPTIONAL MATCH clauses one
after another do: rows, order, null rows, columns, error type and text, on random graphs
of every class, across batch edges."""

import pytest

from conftest import GRAPH_CLASSES
from test_batched_reads import check, random_graph


@pytest.fixture(scope="module", params=GRAPH_CLASSES, ids=lambda c: c.__name__)
def social(request):
    return random_graph(request.param, seed=11)


# A WITH passes nulls on to a stage that holds them as entities.
NULLS_THROUGH_WITH = [
    "MATCH (a) OPTIONAL MATCH (a)-->(b) WITH a, b RETURN count(b) AS nb, count(*) AS c",
    "MATCH (a) OPTIONAL MATCH (a)-[r:S]->(b) WITH a, r, b RETURN count(DISTINCT b) AS d, count(r) AS nr",
    "MATCH (a:A) OPTIONAL MATCH (a)-[:R]->(b) WITH a, b WHERE b IS NULL RETURN a.i AS i",
    "MATCH (a:A) OPTIONAL MATCH (a)-[:R]->(b) WITH b WHERE b IS NULL RETURN count(*) AS c",
    "MATCH (a) OPTIONAL MATCH (a)-[:S]->(b) WITH a, b RETURN b, count(*) AS c ORDER BY c DESC, b.i LIMIT 20",
    "MATCH (a) OPTIONAL MATCH (a)-[:S]->(b) WITH a.k AS k, b RETURN k, count(b) AS n ORDER BY k",
    "MATCH (a) OPTIONAL MATCH (a)-[r:R]->(b) WITH a, r, b RETURN a.i AS i, r, b, b.k AS k, labels(b) AS l, "
    "type(r) AS t ORDER BY i, k LIMIT 1500",
    "MATCH (a) OPTIONAL MATCH (a)-[:R]->(b) WITH DISTINCT b RETURN b.i AS i ORDER BY i",
    "MATCH (a) OPTIONAL MATCH (a)-[:R]->(b) WITH b, count(*) AS n RETURN b.i AS i, n ORDER BY n DESC, i LIMIT 30",
    "MATCH (a) OPTIONAL MATCH (a)-[:R]->(b) WITH a, b WITH b, a.k AS k WITH b WHERE k > 3 RETURN count(b) AS c",
    "MATCH (a) OPTIONAL MATCH (a)-[:S]->(b) WITH a, b ORDER BY a.i DESC LIMIT 1100 RETURN a.i AS i, b.i AS j",
    # a MATCH of the next stage from a null node matches nothing
    "MATCH (a) OPTIONAL MATCH (a)-[:S]->(b) WITH a, b MATCH (b)-[:R]->(c) RETURN a.i AS i, c.i AS j",
    "MATCH (a) OPTIONAL MATCH (a)-[:S]->(b) WITH a, b MATCH (a)-[:R]->(c) RETURN count(b) AS nb, count(c) AS nc",
    "MATCH (a:A) OPTIONAL MATCH (a)-[:S]->(b) WITH b MATCH (c:B {k: b.k}) RETURN count(*) AS c",
    "MATCH (a:A) OPTIONAL MATCH (a)-[:S]->(b) WITH b, a MATCH (a)-->(c) RETURN count(b) AS nb, count(c) AS c",
    "MATCH (a) OPTIONAL MATCH (a)-[:S]->(b) WITH a, b UNWIND [1, 2] AS x RETURN x, count(b) AS n ORDER BY x",
]

# An OPTIONAL MATCH as the stage after a WITH.
OPTIONAL_AFTER_WITH = [
    "MATCH (p:A) WITH p ORDER BY p.v, p.i LIMIT 10 OPTIONAL MATCH (p)-[:R]->(f) RETURN p.name AS n, count(f) AS c",
    "MATCH (p) WITH p ORDER BY p.k, p.i LIMIT 1500 OPTIONAL MATCH (p)-[r:S]->(f) WHERE f.k > 4 "
    "RETURN p.i AS i, f.i AS j, r.w AS w",
    "MATCH (p) WITH p, p.k AS k WHERE k < 5 OPTIONAL MATCH (p)<-[:R]-(f) RETURN k, count(f) AS c ORDER BY k",
    "MATCH (p)-[:R]->(q) WITH DISTINCT q OPTIONAL MATCH (q)-[:S]->(x)-[:S]->(y) RETURN q.i AS i, y.i AS j "
    "ORDER BY i, j LIMIT 2000",
    "MATCH (p) WITH p, count(*) AS n OPTIONAL MATCH (p)-[:R]->(f) WHERE f.v > p.v RETURN p.i AS i, n, f",
    "MATCH (p:A) WITH p.k AS k, p LIMIT 1200 OPTIONAL MATCH (p)-->(f) WHERE false RETURN k, f, p.i AS i",
    "MATCH (p:A) WITH p OPTIONAL MATCH (p)-[:R]->(f) WITH p, count(f) AS c WHERE c = 0 RETURN p.i AS i ORDER BY i",
    "MATCH (p:A) WITH p OPTIONAL MATCH (p)-[:R]->(f) WITH f WHERE f IS NOT NULL RETURN count(*) AS c",
    "MATCH (p:A) WITH p.k AS k LIMIT 50 OPTIONAL MATCH (q:B {k: k})-[:S]->(x) RETURN k, count(x) AS c, "
    "count(q) AS cq ORDER BY k",
    "MATCH (p:A) WITH p.i AS i LIMIT 20 OPTIONAL MATCH (q {i: i + 100000})-->(x) RETURN i, q, x",
    "MATCH (p:A) WITH p UNWIND [1, 2] AS x OPTIONAL MATCH (p)-[:S]->(f) WHERE f.k = x RETURN x, count(f) AS c",
    "MATCH (p:A) WITH p LIMIT 1100 OPTIONAL MATCH (p)-[:R]->(f) RETURN p.i AS i, f.i AS j SKIP 900 LIMIT 400",
    # a null start of the OPTIONAL MATCH finds nothing: its null row
    "MATCH (a) OPTIONAL MATCH (a)-[:S]->(b) WITH a, b OPTIONAL MATCH (b)-[:R]->(c) RETURN a.i AS i, b.i AS j, c.i AS l",
    "MATCH (a) OPTIONAL MATCH (a)-[:S]->(b) WITH b OPTIONAL MATCH (b)-->(c) RETURN count(b) AS nb, count(c) AS nc, "
    "count(*) AS n",
]

# OPTIONAL MATCH clauses one after another.
OPTIONAL_CHAINS = [
    "MATCH (a:A) OPTIONAL MATCH (a)-->(b) OPTIONAL MATCH (a)<--(c) RETURN a.i AS i, b.i AS j, c.i AS l",
    "MATCH (a) OPTIONAL MATCH (a)-[:R]->(b) OPTIONAL MATCH (b)-[:S]->(c) RETURN count(b) AS nb, count(c) AS nc",
    "MATCH (a:A) OPTIONAL MATCH (a)-[:R]->(b) OPTIONAL MATCH (b)-[:S]->(c) RETURN a.i AS i, b.i AS j, c.i AS l",
]

ERRORS = [
    "MATCH (a:A) OPTIONAL MATCH (a)-->(b) WITH a, b RETURN a.i AS i, b.i - b.name AS q",
    "MATCH (a:A) OPTIONAL MATCH (a)-->(b) WITH b WHERE CASE b.k WHEN 3 THEN b.i - 'x' ELSE true END "
    "RETURN count(*) AS c",
    "MATCH (p:A) WITH p LIMIT 2000 OPTIONAL MATCH (p)-->(f) WHERE CASE f.k WHEN 4 THEN f.i - 'x' ELSE true END "
    "RETURN count(f) AS c",
    "MATCH (p:A) WITH p OPTIONAL MATCH (p)-->(f) RETURN p.i AS i, f.name + f.i * 'x' AS q",
]


@pytest.mark.parametrize("query", NULLS_THROUGH_WITH + OPTIONAL_AFTER_WITH + OPTIONAL_CHAINS)
def test_optional_stages_answer_as_the_row_pipeline(social, query):
    check(social, query)


@pytest.mark.parametrize("query", ERRORS)
def test_errors_are_the_row_pipelines(social, query):
    assert check(social, query)[0] == "error"


@pytest.mark.parametrize("limit", [0, 1, 1023, 1024, 1025, 3000])
def test_pages_across_batch_edges(social, limit):
    check(social, "MATCH (p) WITH p ORDER BY p.k, p.i LIMIT $n OPTIONAL MATCH (p)-[:R]->(f) "
                  "RETURN p.i AS i, f.i AS j", {"n": limit})
    check(social, "MATCH (a) OPTIONAL MATCH (a)-[:S]->(b) WITH a, b SKIP $n RETURN b.k AS k, count(b) AS c "
                  "ORDER BY k", {"n": limit})


def test_null_rows_on_a_small_graph(graph_class):
    g = graph_class()
    a = g.create_node(["P"], {"n": 1, "age": 30})
    b = g.create_node(["P"], {"n": 2, "age": 20})
    c = g.create_node(["P"], {"n": 3, "age": 40})
    g.create_relationship(a, b, "K", {})
    g.create_relationship(a, c, "K", {})
    g.create_relationship(b, c, "K", {})
    query = ("MATCH (p:P) WITH p ORDER BY p.age LIMIT 2 OPTIONAL MATCH (p)-[:K]->(f) WHERE f.n > 2 "
             "RETURN p.n AS p, count(f) AS c")
    assert g.execute(query) == [{"p": 2, "c": 1}, {"p": 1, "c": 1}]
    check(g, query)
    query = "MATCH (p:P) OPTIONAL MATCH (p)-[:K]->(f) WITH p, f WHERE f IS NULL RETURN p.n AS p"
    assert g.execute(query) == [{"p": 3}]
    check(g, query)
    query = "MATCH (p:P) OPTIONAL MATCH (p)-[:K]->(f) WITH f MATCH (f)-[:K]->(g) RETURN f.n AS f, g.n AS g"
    assert g.execute(query) == [{"f": 2, "g": 3}]
    check(g, query)
