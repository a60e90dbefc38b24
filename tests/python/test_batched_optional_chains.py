"""OPTIONAL MATCH clauses one right after another, over batches of columns: from the
MATCH's node or from the node an earlier OPTIONAL MATCH found (a null one giving the next
one's null row), each with or without its WHERE, then RETURN, WITH, ORDER BY, SKIP/LIMIT
and aggregates, give exactly the row pipeline's answer: rows, order, null rows, columns,
error type and text, on random graphs of every class, across batch edges."""

import pytest

from conftest import GRAPH_CLASSES
from test_batched_reads import check, random_graph


@pytest.fixture(scope="module", params=GRAPH_CLASSES, ids=lambda c: c.__name__)
def social(request):
    return random_graph(request.param, seed=29)


IN_A_ROW = [
    # both from the MATCH's node
    "MATCH (a:A) OPTIONAL MATCH (a)-[:R]->(b) OPTIONAL MATCH (a)<-[:S]-(c) "
    "RETURN a.i AS i, count(b) AS nb, count(c) AS nc ORDER BY i",
    "MATCH (a) OPTIONAL MATCH (a)-[r:R]->(b) OPTIONAL MATCH (a)<-[s]-(c) RETURN a, r, b.i AS j, s, c",
    "MATCH (a:B) OPTIONAL MATCH (a)-[:R]->(b) WHERE b.k > 6 OPTIONAL MATCH (a)-[:S]->(c) WHERE c.k < 2 "
    "RETURN a.i AS i, b.i AS j, c.i AS l",
    # the later one from the earlier one's node: null where it found nothing
    "MATCH (a) OPTIONAL MATCH (a)-[:S]->(b) OPTIONAL MATCH (b)-->(c) RETURN count(b) AS nb, count(c) AS nc, "
    "count(*) AS n",
    "MATCH (a:A) OPTIONAL MATCH (a)-[r:R]->(b) WHERE r.w > 40 OPTIONAL MATCH (b)-[s:S]->(c) WHERE s.w < 60 "
    "RETURN a.i AS i, b.i AS j, c.i AS l, s.w AS w",
    "MATCH (a) OPTIONAL MATCH (a)-[:R]->(b) OPTIONAL MATCH (b)-[:S]->(c)-[:R]->(d) RETURN a.i AS i, d ORDER BY i, "
    "d.i LIMIT 1500",
    "MATCH (a:A) OPTIONAL MATCH (a)-[:S]->(b) OPTIONAL MATCH (b)-[:R]->(c) OPTIONAL MATCH (c)<-[:S]-(d) "
    "RETURN a.i AS i, b.i AS j, c.i AS l, d.i AS m",
    # ties in ORDER BY keep the input's order; DISTINCT; groups
    "MATCH (a) OPTIONAL MATCH (a)-[:R]->(b) OPTIONAL MATCH (b)-[:R]->(c) RETURN a.k AS k, c.i AS l ORDER BY k "
    "SKIP 1000 LIMIT 1100",
    "MATCH (a) OPTIONAL MATCH (a)-[:R]->(b) OPTIONAL MATCH (b)-[:S]->(c) RETURN DISTINCT c.k AS k, b IS NULL AS n",
    "MATCH (a) OPTIONAL MATCH (a)-[:S]->(b) OPTIONAL MATCH (b)-[:S]->(c) RETURN c.k AS k, count(*) AS n, "
    "collect(a.i)[0] AS first ORDER BY k",
    # a WITH after them, and more stages after that
    "MATCH (a) OPTIONAL MATCH (a)-->(b) OPTIONAL MATCH (b)-->(c) WITH a, count(c) AS n WHERE n > 3 "
    "RETURN a.i AS i, n ORDER BY n DESC, i",
    "MATCH (a:A) OPTIONAL MATCH (a)-[:R]->(b) OPTIONAL MATCH (b)-[:R]->(c) WITH c, a ORDER BY a.v, a.i LIMIT 1200 "
    "MATCH (c)-[:S]->(d) RETURN a.i AS i, d.i AS j",
    # a part that begins with them, and ones after a WITH
    "OPTIONAL MATCH (a:A {i: 7}) OPTIONAL MATCH (a)-->(b) RETURN a.i AS i, b.i AS j",
    "OPTIONAL MATCH (a:Missing) OPTIONAL MATCH (a)-->(b) RETURN a, b",
    "MATCH (p:A) WITH p ORDER BY p.k, p.i LIMIT 1300 OPTIONAL MATCH (p)-[:R]->(f) OPTIONAL MATCH (f)-[:S]->(g) "
    "RETURN p.i AS i, f.i AS j, g.i AS l",
    "MATCH (p:A) WITH p LIMIT 40 OPTIONAL MATCH (p)-[:S]->(f) OPTIONAL MATCH (q:B {k: p.k}) "
    "RETURN p.i AS i, f.i AS j, count(q) AS c",
    # long runs of them (the longest stay with the row pipeline)
    "MATCH (a:A) WHERE a.i < 40 " + " ".join(f"OPTIONAL MATCH (a)-[:S]->(x{i})" for i in range(8))
    + " RETURN a.i AS i, count(x7) AS n",
    "MATCH (a:A) WHERE a.i < 40 " + " ".join(f"OPTIONAL MATCH (x{i}:Missing)" for i in range(12))
    + " RETURN a.i AS i, x11",
    # forms planned otherwise answer all the same
    "UNWIND [1, 2] AS x MATCH (a:A {k: x}) OPTIONAL MATCH (a)-->(b) OPTIONAL MATCH (b)-->(c) "
    "RETURN x, a.i AS i, count(c) AS n",
    "MATCH (a:A) OPTIONAL MATCH (a)-[:R]->(b) OPTIONAL MATCH (b)-[:S]->(c) RETURN *",
    "MATCH (a:A) OPTIONAL MATCH p = (a)-[:R]->(b) OPTIONAL MATCH (b)-[:S]->(c) RETURN p, c.i AS l",
]

# One hop from a new start that reaches the MATCH's node: the rows of each node in the order
# of a walk over every start.
REACHING = [
    "MATCH (b:A) WHERE b.i < 700 OPTIONAL MATCH (a:B)-[r:R]->(b) RETURN b.i AS i, a.i AS j, r.w AS w",
    "MATCH (b) WHERE b.k = 3 OPTIONAL MATCH (a)-[r]-(b) WHERE r.w > 50 RETURN b.i AS i, a.i AS j, r.w AS w",
    "MATCH (b {i: 5}) OPTIONAL MATCH (a)<-[r:S]-(b) RETURN b.i AS i, a, r",
    "MATCH (b:A) WHERE b.k < 4 OPTIONAL MATCH (a)-[r:R]->(b) WHERE a.v > b.v RETURN b.i AS i, count(a) AS n "
    "ORDER BY n DESC, i LIMIT 30",
    "MATCH (b:A) WITH b ORDER BY b.i LIMIT 1200 OPTIONAL MATCH ()-[r:R]->(b) RETURN b.i AS i, r.w AS w "
    "SKIP 5 LIMIT 1500",
    "MATCH (b) WHERE b.k = 1 OPTIONAL MATCH (a)-[:S]->(b) OPTIONAL MATCH (a)-[:R]->(c) "
    "RETURN b.i AS i, a.i AS j, c.i AS l ORDER BY l LIMIT 2000",
    "MATCH (b) WHERE b.k = 2 OPTIONAL MATCH (a:A)-[:R]->(b) WITH b, count(a) AS n RETURN n, count(*) AS c "
    "ORDER BY n",
    "MATCH (b:A) WHERE b.i < 50 OPTIONAL MATCH (a {k: 1})-[:R]->(b) RETURN b.i AS i, a.i AS j",
    "MATCH (b) WHERE b.k = 4 OPTIONAL MATCH (a:B {k: $k})-[r]-(b) RETURN b.i AS i, a.i AS j, r.w AS w",
    # two hops, or a property map that can fail: planned otherwise, answered all the same
    "MATCH (b:A) WHERE b.i < 50 OPTIONAL MATCH (a {k: b.k})-[:R]->(b) RETURN b.i AS i, a.i AS j",
    "MATCH (b:A) WHERE b.i < 50 OPTIONAL MATCH (a)-[:R]->()-[:S]->(b) RETURN b.i AS i, a.i AS j",
]

# Each fails on some rows only: the row pipeline's error.
ERRORS = [
    "MATCH (a:A) OPTIONAL MATCH (a)-->(b) OPTIONAL MATCH (b)-->(c) RETURN a.i AS i, CASE c.k WHEN 3 THEN "
    "c.i - 'x' END AS q",
    "MATCH (a) OPTIONAL MATCH (a)-->(b) WHERE CASE b.k WHEN 4 THEN b.i - 'x' ELSE true END "
    "OPTIONAL MATCH (b)-->(c) RETURN count(c) AS n",
    "MATCH (a) OPTIONAL MATCH (a)-->(b) OPTIONAL MATCH (b)-->(c) WHERE CASE c.k WHEN 5 THEN c.i - 'x' ELSE true END "
    "RETURN count(c) AS n",
    "MATCH (a) OPTIONAL MATCH (a)-->(b) OPTIONAL MATCH (b)-->(c) WITH a, c.i - c.name AS q RETURN count(q) AS n",
    "MATCH (b) OPTIONAL MATCH (a)-[r:R]->(b) WHERE CASE a.k WHEN 6 THEN a.i - 'x' ELSE true END RETURN count(a) AS n",
]


# An UNWIND right after a MATCH or OPTIONAL MATCH, then a WITH or RETURN: the unwound
# values in the match's order, nulls and non-lists as the row pipeline unwinds them.
UNWOUND = [
    "MATCH (a:A) UNWIND [a.i, a.k] AS x RETURN x, count(*) AS n ORDER BY x",
    "MATCH (a)-[r:R]->(b) UNWIND [a, b] AS n RETURN n.i AS i, r.w AS w SKIP 10 LIMIT 1500",
    "MATCH (a:A) UNWIND range(0, a.k) AS x RETURN a.i AS i, x SKIP 1000 LIMIT 1100",
    "MATCH (a) OPTIONAL MATCH (a)-[:S]->(b) UNWIND [b.i, a.i] AS x RETURN count(x) AS c, count(*) AS n",
    "MATCH (a:A) UNWIND CASE WHEN a.k > 3 THEN [a.i] ELSE null END AS x RETURN a.i AS i, x",
    "MATCH (a:B) UNWIND a.k AS x RETURN x, a.i AS i",
    "MATCH (a) UNWIND [CASE a.k WHEN 3 THEN a.i - 'x' ELSE a.i END] AS x RETURN count(x) AS n",
    "MATCH (a:A) UNWIND [1, 2] AS x WITH a, sum(x) AS s RETURN a.i AS i, s ORDER BY i LIMIT 5",
    "MATCH (a:A) UNWIND [a.i, a.i] AS x RETURN DISTINCT x ORDER BY x LIMIT 30",
    "MATCH (a)-[r]->(b) UNWIND [r] AS x RETURN type(x) AS t, count(*) AS n ORDER BY t",
    "MATCH (a:A)-[:R]->(b) UNWIND [a, b] AS x MATCH (x)-[:S]->(c) RETURN count(c) AS n",
    "MATCH (a:A) UNWIND [a.i * 2] AS x SET a.u = x RETURN count(*) AS n",
    "MATCH (a:A) UNWIND [1, 2] AS x RETURN *",
]


# A MATCH or OPTIONAL MATCH from a new start whose map or WHERE reads the rows' names:
# each row's matches in the row pipeline's order, null rows, failing values.
READING_BEFORE = [
    "MATCH (a:A) WHERE a.i < 300 MATCH (b:B {k: a.k}) RETURN a.i AS i, b.i AS j",
    "MATCH (a:A) WHERE a.i < 300 MATCH (b) WHERE b.k = a.k AND b.i > a.i RETURN count(*) AS n",
    "MATCH (a:A) MATCH (b:B {k: a.k})-[r:R]->(c) RETURN a.i AS i, count(c) AS n ORDER BY i LIMIT 50",
    "MATCH (a:A) WHERE a.i < 100 OPTIONAL MATCH (b:B {k: a.k}) WHERE b.i > a.i RETURN a.i AS i, b.i AS j",
    "MATCH (a)-[:R]->(x) MATCH (b:A {k: x.k}) RETURN count(*) AS n",
    "MATCH (a:A) WHERE a.i < 50 MATCH (b {k: a.v}) RETURN a.i AS i, b.i AS j ORDER BY i, j",
    "MATCH (a:A) MATCH (b:B {k: CASE a.k WHEN 3 THEN a.i - 'x' ELSE a.k END}) RETURN count(*) AS n",
    "MATCH (a:A) WHERE a.i < 40 MATCH (b:B {k: a.k}) MATCH (c:A {k: b.k}) RETURN count(*) AS n",
    "MATCH (a:A) WHERE a.i < 40 MATCH (b:B {k: a.k}) WITH a, count(b) AS n RETURN a.i AS i, n ORDER BY n DESC, i",
    "MATCH (a:A) WHERE a.i < 40 MATCH p = (b:B {k: a.k})-->() RETURN count(p) AS n",
    "MATCH (a:A) WHERE a.i < 40 MATCH (b:B {k: a.k}) RETURN *",
]


@pytest.mark.parametrize("query", READING_BEFORE)
def test_matches_reading_the_rows_answer_as_the_row_pipeline(social, query):
    check(social, query)


@pytest.mark.parametrize("query", UNWOUND)
def test_unwinds_after_a_match_answer_as_the_row_pipeline(social, query):
    check(social, query)


@pytest.mark.parametrize("query", IN_A_ROW)
def test_optional_matches_in_a_row_answer_as_the_row_pipeline(social, query):
    check(social, query)


@pytest.mark.parametrize("query", REACHING)
def test_reaching_a_bound_node_answers_as_the_row_pipeline(social, query):
    check(social, query, {"k": 2})


@pytest.mark.parametrize("query", ERRORS)
def test_errors_are_the_row_pipelines(social, query):
    assert check(social, query)[0] == "error"


@pytest.mark.parametrize("limit", [0, 1, 1023, 1024, 1025, 4000])
def test_pages_across_batch_edges(social, limit):
    check(social, "MATCH (a) OPTIONAL MATCH (a)-[:R]->(b) OPTIONAL MATCH (b)-[:S]->(c) "
                  "RETURN a.i AS i, b.i AS j, c.i AS l SKIP $n LIMIT $n", {"n": limit})


def test_null_rows_on_a_small_graph(graph_class):
    g = graph_class()
    a = g.create_node(["P"], {"n": 1})
    b = g.create_node(["P"], {"n": 2})
    c = g.create_node(["P"], {"n": 3})
    g.create_relationship(a, b, "K", {})
    g.create_relationship(b, c, "K", {})
    query = ("MATCH (p:P) OPTIONAL MATCH (p)-[:K]->(f) OPTIONAL MATCH (f)-[:K]->(g) "
             "RETURN p.n AS p, f.n AS f, g.n AS g")
    assert g.execute(query) == [{"p": 1, "f": 2, "g": 3}, {"p": 2, "f": 3, "g": None},
                                {"p": 3, "f": None, "g": None}]
    check(g, query)
    query = ("MATCH (p:P) OPTIONAL MATCH (p)-[:K]->(f) OPTIONAL MATCH (p)<-[:K]-(e) WHERE e.n > 1 "
             "RETURN p.n AS p, count(f) AS f, count(e) AS e")
    assert g.execute(query) == [{"p": 1, "f": 1, "e": 0}, {"p": 2, "f": 1, "e": 0}, {"p": 3, "f": 0, "e": 1}]
    check(g, query)


def test_parallel_relationships_and_loops_reached_in_the_starts_order(graph_class):
    """Relationships between the same two nodes come in the start's own adjacency order,
    which the reached node's lists need not share (both directions, loops, a removed one)."""
    g = graph_class()
    a1 = g.create_node(["P"], {"n": 1})
    b = g.create_node(["P"], {"n": 2})
    a2 = g.create_node(["P"], {"n": 3})
    for x, y, w in [(b, a1, 1), (a2, b, 2), (a1, b, 3), (b, b, 4), (a1, b, 5), (b, a2, 6), (a1, b, 7), (b, a1, 8)]:
        g.create_relationship(x, y, "K", {"w": w})
    g.execute("MATCH ()-[r:K {w: 3}]->() DELETE r")
    g.create_relationship(a1, b, "K", {"w": 9})
    for query in [
        "MATCH (b:P {n: 2}) OPTIONAL MATCH (a)-[r:K]-(b) RETURN a.n AS a, r.w AS w",
        "MATCH (b:P {n: 2}) OPTIONAL MATCH (a)-[r:K]->(b) RETURN a.n AS a, r.w AS w",
        "MATCH (b:P {n: 2}) OPTIONAL MATCH (a)<-[r:K]-(b) RETURN a.n AS a, r.w AS w",
        "MATCH (b:P) OPTIONAL MATCH (a:P)-[r:K]-(b) WHERE r.w > 4 RETURN b.n AS b, a.n AS a, r.w AS w",
    ]:
        check(g, query)
    rows = g.execute("MATCH (b:P {n: 2}) OPTIONAL MATCH (a)-[r:K]-(b) RETURN a.n AS a, r.w AS w")
    assert sorted(r["w"] for r in rows) == [1, 2, 4, 5, 6, 7, 8, 9]
