"""A WITH that neither aggregates nor sorts nor makes its rows DISTINCT hands its rows to
the batched clauses after it a batch at a time: passed and renamed nodes and relationships,
computed items, WHERE over projected and computed names, nulls an OPTIONAL MATCH passed,
SKIP and LIMIT in the WITH and after it. Every answer is the row pipeline's: rows, order,
columns, error type and text, on random graphs of every class, over many batches."""

import pytest

from conftest import GRAPH_CLASSES
from test_batched_reads import check, random_graph


@pytest.fixture(scope="module", params=GRAPH_CLASSES, ids=lambda c: c.__name__)
def graph(request):
    return random_graph(request.param, seed=11)


PARAMS = {"n": 1030, "s": 1021, "k": 4}

PASSING = [
    # passed names, renames, computed items, WHERE on each
    "MATCH (a)-[r:R]->(b) WITH a, r, b WHERE r.w > 50 AND b.k > a.k RETURN a.i AS a, b.i AS b, r.w AS w",
    "MATCH (a)-[r]->(b) WITH a AS x, r AS rel, b AS y WHERE y.k = x.k RETURN x.i AS x, type(rel) AS t, y.i AS y",
    "MATCH (a)-[r]->(b) WITH a, b, r.w * 2 AS w2, a.name + '/' + b.name AS pair WHERE w2 > 100 "
    "RETURN a.i AS i, w2, pair",
    "MATCH (a)-[r]->(b) WITH a.i AS i, r.w AS w, b WHERE w IS NULL OR w < 10 RETURN i, w, b.i AS b",
    "MATCH (a)-[r:S]->(b) WITH r, b, [a.i, b.i] AS l WHERE size(l) = 2 RETURN r, b, l",
    # chains of two and three WITHs
    "MATCH (a)-[r]->(b) WITH a, b, r.w AS w WHERE w > 20 WITH a AS p, w + b.k AS s WHERE s > 40 "
    "RETURN p.i AS i, s",
    "MATCH (a)-[r]->(b) WITH a, r, b WITH b, r, a.k AS k WHERE k > 2 WITH b.i AS i, r.w AS w, k "
    "RETURN i, w, k",
    "MATCH (a:A)-[r]->(b) WITH a, b WITH a, b, a.k + b.k AS s WHERE s > 8 WITH s, b RETURN s, count(b) AS n ORDER BY s",
    "MATCH (a)-[r]->(b) WITH a, b WHERE a.i < b.i WITH b, a.v AS v MATCH (b)-[:R]->(c) "
    "RETURN b.i AS b, v, c.i AS c",
    # aggregates and sorting after a passing WITH
    "MATCH (a)-[r]->(b) WITH a.k AS k, r.w AS w WHERE w > 30 RETURN k, count(*) AS n, sum(w) AS s ORDER BY k",
    "MATCH (a)-[r]->(b) WITH a, b.v AS v WHERE v IS NOT NULL RETURN a.i AS i, v ORDER BY i, v LIMIT 1100",
    "MATCH (a)-[r]->(b) WITH a, r, b WHERE r.w > 50 AND b.k > a.k RETURN count(*) AS n",
    # paths passed on
    "MATCH p = (a)-[r:R]->(b) WITH p, b WHERE b.k > 6 RETURN length(p) AS l, b.i AS b",
    # nulls an OPTIONAL MATCH passes on
    "MATCH (a) OPTIONAL MATCH (a)-[r:R]->(b {k: 3}) WITH a, r, b WHERE a.k > 2 "
    "RETURN a.i AS a, r.w AS w, b.i AS b",
    "MATCH (a) OPTIONAL MATCH (a)-[r:S]->(b) WITH a, b AS c, r WITH c, r, a.i AS i WHERE i % 3 = 0 "
    "RETURN i, c, r",
    "MATCH (a) OPTIONAL MATCH (a)-[:R]->(b:B) WITH a, b RETURN count(b) AS m, count(*) AS n",
    # SKIP and LIMIT in the WITH, LIMIT later in the part
    "MATCH (a)-[r]->(b) WITH a, r.w AS w SKIP $s LIMIT $n RETURN a.i AS i, w",
    "MATCH (a)-[r]->(b) WITH a, b LIMIT 1500 WHERE b.k > 3 RETURN a.i AS a, b.i AS b",
    "MATCH (a)-[r]->(b) WITH a, b SKIP 1025 WITH b.i AS i, a WHERE i > 100 RETURN i, a.i AS a",
    "MATCH (a)-[r]->(b) WITH a, b, r.w AS w WHERE w > 5 RETURN a.i AS a, w LIMIT $n",
    "MATCH (a)-[r]->(b) WITH a, b WITH a, b.k AS k WHERE k = $k RETURN a.i AS a, k LIMIT 7",
    "MATCH (a)-[r]->(b) WITH a, b LIMIT 0 RETURN count(*) AS n",
]

# A value or WHERE that fails on some rows only: the row pipeline's error.
FAILING = [
    "MATCH (a)-[r]->(b) WITH a, b, b.i - a.name AS d RETURN count(*) AS n",
    "MATCH (a)-[r]->(b) WITH a, CASE WHEN b.i = 1500 THEN b.i - 'x' ELSE 1 END AS d WITH a, d RETURN a.i AS i, d",
    "MATCH (a)-[r]->(b) WITH a, b, r WHERE CASE WHEN a.i > 1800 THEN a.name - 1 ELSE true END RETURN count(*) AS n",
    "MATCH (a)-[r]->(b) WITH a, b WITH a.i AS i, b.v AS v, b.name AS s "
    "WHERE CASE WHEN i > 2000 THEN v - s ELSE 1 END > 0 RETURN i, v",
    "MATCH (a)-[r]->(b) WITH a, b.i - a.name AS d SKIP 1100 RETURN a.i AS i",
]

# A failing row past the part's LIMIT: whether it is met is the row pipeline's to say.
STOPPED = [
    "MATCH (a)-[r]->(b) WITH a, CASE WHEN a.i > 1500 THEN a.i - 'x' ELSE a.i END AS d RETURN d LIMIT 10",
    "MATCH (a)-[r]->(b) WITH a, b, r.w AS w LIMIT 20 WITH a, w, b.i - a.name AS d RETURN a.i AS i",
]


@pytest.mark.parametrize("query", PASSING)
def test_passing_withs_answer_as_the_row_pipeline(graph, query):
    assert check(graph, query, PARAMS)[0] == "rows"


@pytest.mark.parametrize("query", FAILING)
def test_a_with_failing_on_some_rows_raises_the_row_pipelines_error(graph, query):
    assert check(graph, query, PARAMS)[0] == "error"


@pytest.mark.parametrize("query", STOPPED)
def test_a_limit_stops_before_a_failing_row_as_the_row_pipeline_does(graph, query):
    check(graph, query, PARAMS)
