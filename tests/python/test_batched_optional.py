"""OPTIONAL MATCH answered over batches of columns: a MATCH followed by an OPTIONAL
MATCH from one of its nodes (directly or through a WITH that passes variables on), or
a part that begins with an OPTIONAL MATCH, gives exactly the row pipeline's answer:
rows, row order, null rows, columns, error type and text, on random graphs of every
class, across batch edges."""

import pytest

from conftest import GRAPH_CLASSES
from test_batched_reads import check, random_graph


@pytest.fixture(scope="module", params=GRAPH_CLASSES, ids=lambda c: c.__name__)
def social(request):
    return random_graph(request.param, seed=7)


# Rows, their order and the null rows of starts that find nothing.
ROWS = [
    "MATCH (a:A) OPTIONAL MATCH (a)-[r:R]->(b) RETURN a.i AS i, r.w AS w, b.i AS j",
    "MATCH (a) OPTIONAL MATCH (a)-[r:S]->(b:B) RETURN a, r, b",
    "MATCH (a:A) WHERE a.k = 3 OPTIONAL MATCH (a)<-[r]-(b) WHERE b.v > 0 RETURN a.i AS i, b.i AS j",
    "MATCH (a) OPTIONAL MATCH (a)-[:R]->(b)-[:S]->(c) RETURN a.i AS i, b.i AS j, c.i AS l",
    "MATCH (a)-[r:R]->(b) OPTIONAL MATCH (b)-[s:R]->(c) RETURN a.i AS i, id(r) AS r, id(s) AS s, c.name AS n",
    "MATCH (a:A) OPTIONAL MATCH (a)-[r]-(b) WHERE r.w > 95 RETURN a.i AS i, type(r) AS t, labels(b) AS l",
    "MATCH (a:B) OPTIONAL MATCH (a)-->(b:A) WHERE b.i < 0 RETURN a.i AS i, b",
    "MATCH (a:A) OPTIONAL MATCH (a)-[r:R]->(b) RETURN a.i AS i, b:A AS la, r:R AS lr, b IS NULL AS none",
    "MATCH (a:A) OPTIONAL MATCH (a)-[r:R]->(b) RETURN a.i AS i, coalesce(b.name, 'none') AS n, id(b) AS j",
    "MATCH (a:A) OPTIONAL MATCH (a)-[r:R]->(b) WHERE b.k IS NULL RETURN a.i AS i, b.k AS k",
    "MATCH (a:A) OPTIONAL MATCH (a)-[r:R]->(b) RETURN a.i AS i, [x IN [b.i, a.i] WHERE x IS NOT NULL] AS l",
    "MATCH (a:A) OPTIONAL MATCH (a)-[r:R]->(b) RETURN a.i AS i, b.v + 1 AS v LIMIT 1500",
    "MATCH (a:A) OPTIONAL MATCH (a)-[r:R]->(b) RETURN a.i AS i, b.i AS j SKIP 1000 LIMIT 100",
    "MATCH (a) OPTIONAL MATCH (a)-[r:R]->(b) RETURN DISTINCT b.k AS k, a.k AS ak",
    "MATCH (a) OPTIONAL MATCH (a)-[r:S]->(b) RETURN DISTINCT b",
    "MATCH (a) OPTIONAL MATCH (a)-[r:R]->(b) RETURN a.i AS i, b.k AS k ORDER BY k, i",
    "MATCH (a) OPTIONAL MATCH (a)-[r:R]->(b) RETURN a.i AS i, b.k AS k ORDER BY b.k DESC LIMIT 30",
    "MATCH (a) OPTIONAL MATCH (a)-[r:R]->(b) RETURN a.k AS ak, b ORDER BY ak SKIP 7 LIMIT 40",
    # A node pattern with properties in the optional chain.
    "MATCH (a:A) OPTIONAL MATCH (a)-[r]->(b {k: 3}) RETURN a.i AS i, b.i AS j",
    "MATCH (a:A) OPTIONAL MATCH (a)-[r {w: 7}]->(b:B {k: 3}) RETURN a.i AS i, b.i AS j",
    "MATCH (a:A {k: 2}) OPTIONAL MATCH (a:B)-[r]->(b) RETURN a.i AS i, b.i AS j",
    "MATCH (a:A) OPTIONAL MATCH (a)-[r]->(b {k: a.k}) RETURN a.i AS i, b.i AS j",
    # The WHERE of the optional match rejects every match: one null row each.
    "MATCH (a:A) OPTIONAL MATCH (a)-[r]->(b) WHERE false RETURN a.i AS i, r, b",
    "MATCH (a:A) OPTIONAL MATCH (a)-[r]->(b) WHERE b.i < 0 RETURN a.i AS i, b.i AS j",
    # A relationship of the optional chain may be one the first MATCH bound.
    "MATCH (a)-[r:R]->(b) OPTIONAL MATCH (b)<-[s:R]-(c) RETURN id(r) AS r, id(s) AS s, r = s AS same",
    "MATCH (a)-[r]-(b) OPTIONAL MATCH (a)-[s]-(c) WHERE s = r RETURN id(r) AS r, id(s) AS s",
    # Through a WITH that passes the variables on.
    "MATCH (a:A) WITH a OPTIONAL MATCH (a)-[r:R]->(b) RETURN a.i AS i, b.i AS j",
    "MATCH (a:A)-[r]->(b) WITH a, b OPTIONAL MATCH (b)-[s:S]->(c) WHERE c.k > a.k RETURN a.i AS i, c.i AS j",
    # UNWIND before the first MATCH.
    "UNWIND [1, 2, 3] AS x MATCH (a:A {k: x}) OPTIONAL MATCH (a)-[:S]->(b) RETURN a.i AS i, b.i AS j",
    "UNWIND [1, 2] AS x MATCH (a:A {k: x}) OPTIONAL MATCH (a)-[:S]->(b {k: x}) RETURN a.i AS i, b.i AS j",
    "UNWIND [1, 2] AS x MATCH (a:A {k: x}) OPTIONAL MATCH (a)-[:S]->(x) RETURN a.i AS i",
    "UNWIND [1, 2] AS x MATCH (a:A {k: x}) OPTIONAL MATCH (a)-[:S]->(b) RETURN x, b.i AS j",
    # A part that begins with an OPTIONAL MATCH.
    "OPTIONAL MATCH (a:A)-[r:R]->(b) WHERE r.w = 3 RETURN a.i AS i, b.i AS j",
    "OPTIONAL MATCH (a:A)-[r:R]->(b) WHERE r.w = 1000 RETURN a, r, b",
    "OPTIONAL MATCH (a:Missing) RETURN a",
    "OPTIONAL MATCH (a:A {i: -1}) RETURN a.i AS i, count(a) AS c",
    "UNWIND [1, -1, 2] AS x OPTIONAL MATCH (a:A {i: x}) RETURN a.i AS i",
    # Anonymous elements only: a match without new variables is still a match.
    "OPTIONAL MATCH (:A)-[:R]->() RETURN count(*) AS c",
    "OPTIONAL MATCH (:A)-[:R]->() WHERE false RETURN count(*) AS c",
    "MATCH (a:A) OPTIONAL MATCH (a)-[:R]->() RETURN count(*) AS c",
    "MATCH ()-[:R]->(a:A) OPTIONAL MATCH (a)-[:R]->() WITH a RETURN count(*) AS c",
    # Forms left to the row pipeline answer all the same.
    "MATCH (a:A) OPTIONAL MATCH (a)-[:R]->(b) OPTIONAL MATCH (b)-[:S]->(c) RETURN a.i AS i, b.i AS j, c.i AS l",
    "MATCH (a:A) OPTIONAL MATCH (a)-[:R]->(b) WITH a, b WHERE b IS NULL RETURN a.i AS i",
    "MATCH (a:A) OPTIONAL MATCH (b)-[:R]->(a) RETURN a.i AS i, b.i AS j",
]

# Counts and groups over rows with null elements.
COUNTS = [
    "MATCH (a:A) OPTIONAL MATCH (a)-[r:R]->(b) RETURN count(*) AS c, count(b) AS nb, count(r) AS nr",
    "MATCH (a) OPTIONAL MATCH (a)-[r:R]->(b) RETURN count(DISTINCT b) AS d, count(DISTINCT a) AS da",
    "MATCH (a) OPTIONAL MATCH (a)-[r:R]->(b) WHERE b.v < a.v RETURN a.i AS i, count(b) AS n",
    "MATCH (a) OPTIONAL MATCH (a)-[r:R]->(b) RETURN a.k AS k, count(b) AS n, count(*) AS c ORDER BY k",
    "MATCH (a) OPTIONAL MATCH (a)-[r:R]->(b) RETURN b, count(*) AS c ORDER BY c DESC, id(b) LIMIT 20",
    "MATCH (a) OPTIONAL MATCH (a)-[r:R]->(b) RETURN b.k AS k, count(*) AS c, sum(r.w) AS w, collect(b.i)[0] AS f",
    "MATCH (a) OPTIONAL MATCH (a)-[r:S]->(b) RETURN a.k AS k, max(b.i) AS m, avg(r.w) AS w ORDER BY k",
    "MATCH (a) OPTIONAL MATCH (a)-[r:S]->(b) WITH a, count(b) AS d WHERE d > 2 RETURN a.i AS i, d ORDER BY d, i",
    "MATCH (a) OPTIONAL MATCH (a)-[r:S]->(b) WITH a.i AS i, b.i AS j WHERE j IS NULL RETURN count(*) AS c",
    "MATCH (a) OPTIONAL MATCH (a)-[r:S]->(b) WITH b LIMIT 2000 RETURN count(b) AS c, count(*) AS n",
]

# Errors raised on some rows only: the row pipeline's error.
ERRORS = [
    "MATCH (a:A) OPTIONAL MATCH (a)-[r]->(b) RETURN a.i AS i, CASE b.k WHEN 3 THEN b.i - 'x' END AS q",
    "MATCH (a:A) OPTIONAL MATCH (a)-[r]->(b) WHERE CASE b.k WHEN 3 THEN b.i - 'x' ELSE true END RETURN b.i AS j",
    "MATCH (a:A) WHERE CASE a.k WHEN 9 THEN a.i - 'x' ELSE true END OPTIONAL MATCH (a)-->(b) RETURN b.i AS j",
    "MATCH (a) OPTIONAL MATCH (a)-[r:R]->(b) RETURN a.k AS k, sum(b.v) AS s",
    "MATCH (a:A) OPTIONAL MATCH (a)-[r]->(b) WITH a, b RETURN a.i AS i, b.i - b.name AS q",
    "MATCH (a:A) OPTIONAL MATCH (a)-[r]->(b) WITH a, b LIMIT 3000 RETURN a.i AS i, b.i - b.name AS q",
    "OPTIONAL MATCH (a:A)-[r]->(b) RETURN a.i - b.name AS q",
]


@pytest.mark.parametrize("query", ROWS + COUNTS)
def test_optional_forms_answer_as_the_row_pipeline(social, query):
    check(social, query)


@pytest.mark.parametrize("query", ERRORS)
def test_errors_are_the_row_pipelines(social, query):
    assert check(social, query)[0] == "error"


@pytest.mark.parametrize("limit", [0, 1, 1023, 1024, 1025, 3000])
def test_pages_across_batch_edges(social, limit):
    check(social, "MATCH (a) OPTIONAL MATCH (a)-[r:R]->(b) WHERE b.k > 4 RETURN a.i AS i, b.i AS j LIMIT $n",
          {"n": limit})
    check(social, "MATCH (a) OPTIONAL MATCH (a)-[r:R]->(b) RETURN a.k AS k, b.i AS j "
                  "ORDER BY k SKIP $n LIMIT 25", {"n": limit})


def test_parameters_change_from_run_to_run(social):
    query = "MATCH (a:A) WHERE a.k = $k OPTIONAL MATCH (a)-[:R]->(b) WHERE b.v > $v RETURN a.i AS i, count(b) AS n"
    for k, v in [(1, 0), (2, 5), (3, 100), (1, -100)]:
        check(social, query, {"k": k, "v": v})


def test_null_rows_on_a_small_graph(graph_class):
    g = graph_class()
    a = g.create_node(["P"], {"n": 1})
    b = g.create_node(["P"], {"n": 2})
    c = g.create_node(["P"], {"n": 3})
    g.create_relationship(a, b, "K", {})
    g.create_relationship(a, c, "K", {})
    query = ("MATCH (p:P) OPTIONAL MATCH (p)-[:K]->(f) WHERE f.n > 2 "
             "RETURN p.n AS p, f.n AS f, f IS NULL AS none")
    assert g.execute(query) == [
        {"p": 1, "f": 3, "none": False},
        {"p": 2, "f": None, "none": True},
        {"p": 3, "f": None, "none": True},
    ]
    check(g, query)
    assert g.execute("OPTIONAL MATCH (p:Q)-->(f) RETURN p, f") == [{"p": None, "f": None}]
