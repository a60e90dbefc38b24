"""A MATCH that follows another MATCH with no WITH between them and starts at a node
the first one bound, answered over batches of columns: every match of the first
MATCH that its WHERE keeps is followed by the second chain's matches from its node.
The answer is the row pipeline's: rows, row order, columns, error type and text, on
random graphs of every class, across batch edges."""

import pytest

from conftest import GRAPH_CLASSES
from test_batched_reads import check, random_graph


@pytest.fixture(scope="module", params=GRAPH_CLASSES, ids=lambda c: c.__name__)
def social(request):
    return random_graph(request.param, seed=11)


ROWS = [
    "MATCH (a:A) MATCH (a)-[r:R]->(b) RETURN a.i AS i, r.w AS w, b.i AS j",
    "MATCH (a:A) WHERE a.k = 3 MATCH (a)<-[r]-(b) WHERE b.v > 0 RETURN a.i AS i, b.i AS j",
    "MATCH (a) WHERE a.k < 2 MATCH (a)-[:R]->(b)-[:S]->(c) RETURN a.i AS i, b.i AS j, c.i AS l",
    "MATCH (a)-[r:R]->(b) MATCH (b)-[s:R]->(c) RETURN a.i AS i, id(r) AS r, id(s) AS s, c.name AS n",
    "MATCH (a:A) MATCH (a)-[r]-(b) WHERE r.w > 95 RETURN a.i AS i, type(r) AS t, labels(b) AS l",
    "MATCH (a:B) MATCH (a)-->(b:A) WHERE b.k > a.k RETURN a, b",
    "MATCH (a:A) MATCH (a)-[r]->(b {k: 3}) RETURN a.i AS i, b.i AS j",
    "MATCH (a:A) MATCH (a)-[r]->(b {k: a.k}) RETURN a.i AS i, b.i AS j",
    "MATCH (a:A) MATCH (a:B)-[r]->(b) RETURN a.i AS i, b.i AS j",
    "MATCH (a:A) MATCH (a)-[:R]->(b) RETURN a.i AS i, b.i AS j LIMIT 1500",
    "MATCH (a:A) MATCH (a)-[:R]->(b) RETURN a.i AS i, b.i AS j SKIP 1000 LIMIT 100",
    "MATCH (a) MATCH (a)-[:R]->(b) RETURN DISTINCT b.k AS k, a.k AS ak",
    "MATCH (a) MATCH (a)-[:R]->(b) RETURN a.i AS i, b.k AS k ORDER BY k, i",
    "MATCH (a) MATCH (a)-[:R]->(b) RETURN a.k AS ak, b ORDER BY ak SKIP 7 LIMIT 40",
    # A relationship of the second chain may be one the first MATCH bound: two
    # clauses do not keep each other's relationships apart.
    "MATCH (a)-[r:R]->(b) MATCH (b)<-[s:R]-(c) RETURN id(r) AS r, id(s) AS s, r = s AS same",
    "MATCH (a)-[r]-(b) MATCH (a)-[s]-(c) WHERE s = r RETURN id(r) AS r, id(s) AS s",
    # Variable-length hops in the second chain.
    "MATCH (a:A) WHERE a.i < 40 MATCH (a)-[:R*2]->(f) RETURN a.i AS i, f.i AS j",
    "MATCH (a:A) WHERE a.i < 60 MATCH (a)-[:R*1..2]-(f:B) RETURN a.i AS i, count(*) AS c",
    "MATCH (a) WHERE a.k = 1 MATCH (a)-[:S*0..2]->(f) RETURN a.i AS i, f.i AS j",
    # UNWIND before the first MATCH: the second chain sees its variable too.
    "UNWIND [1, 2, 3] AS x MATCH (a:A {k: x}) MATCH (a)-[:S]->(b) RETURN a.i AS i, b.i AS j",
    "UNWIND [1, 2] AS x MATCH (a:A {k: x}) MATCH (a)-[:S]->(b {k: x}) RETURN a.i AS i, b.i AS j",
    "UNWIND [1, 2] AS x MATCH (a:A {k: x}) MATCH (a)-[:S]->(b) RETURN x, b.i AS j",
    # A first MATCH whose WHERE pins its start to a property value: its nodes are
    # looked up, in the label's order, before the second chain walks from them.
    "MATCH (a:A) WHERE a.i = 17 MATCH (a)-[r]-(b) RETURN a.i AS i, id(r) AS r, b.i AS j",
    "MATCH (a:A) WHERE a.k = 3 AND a.v > 0 MATCH (a)-[:R]->(b) RETURN a.i AS i, b.i AS j",
    "MATCH (a:B) WHERE a.name = 'n7' MATCH (a)-[:S*1..2]->(b) RETURN a.i AS i, b.i AS j",
    "MATCH (a:A) WHERE a.k = 2 OPTIONAL MATCH (a)-[:R]->(b) RETURN a.i AS i, b.i AS j",
    "MATCH (a:A) WHERE a.k = 4 WITH a MATCH (a)<-[:S]-(b) RETURN a.i AS i, b.i AS j",
    "MATCH (a:A)-[r:R]->(c) WHERE a.k = 1 MATCH (c)-[:S]->(b) RETURN a.i AS i, id(r) AS r, b.i AS j",
    "MATCH (a:A) WHERE a.v = 'a' MATCH (a)-->(b) RETURN a.i AS i, b.i AS j",
    # Forms left to the row pipeline answer all the same.
    "MATCH (a:A)-[:R]->(b) MATCH (a)-[:S]->(b) RETURN a.i AS i, b.i AS j",
    "MATCH (a:A) MATCH (b)-[:R]->(a) RETURN a.i AS i, b.i AS j",
    "MATCH (a:A) MATCH (b:B) WHERE a.k = b.k AND a.i < 20 RETURN a.i AS i, b.i AS j",
    "MATCH (a:A)-[r:R*1..2]->(b) MATCH (b)-[:S]->(c) RETURN size(r) AS s, c.i AS j",
    "MATCH (a:A) MATCH (a)-[:R]->(b) MATCH (b)-[:S]->(c) RETURN a.i AS i, c.i AS j",
]

# Counts, groups and the WITH that follows the second MATCH.
COUNTS = [
    "MATCH (a:A) MATCH (a)-[r:R]->(b) RETURN count(*) AS c, count(DISTINCT b) AS d",
    "MATCH (a) MATCH (a)-[r:R]->(b) WHERE b.v < a.v RETURN a.i AS i, count(b) AS n",
    "MATCH (a) MATCH (a)-[r:R]->(b) RETURN a.k AS k, count(*) AS c, sum(r.w) AS w ORDER BY k",
    "MATCH (a:A) WHERE a.i < 100 MATCH (a)-[:R*2]->(f) WITH a, max(f.i) AS m RETURN a.i AS i, m",
    "MATCH (a) MATCH (a)-[r:S]->(b) WITH a, count(b) AS d WHERE d > 2 RETURN a.i AS i, d ORDER BY d, i",
    "MATCH (a) MATCH (a)-[r:S]->(b) WITH b LIMIT 2000 RETURN count(b) AS c, count(*) AS n",
    "MATCH (a) MATCH (a)-[r:S]->(b) WITH a, b MATCH (b)-[:R]->(c) RETURN a.i AS i, c.i AS j",
]

# Errors raised on some rows only: the row pipeline's error.
ERRORS = [
    "MATCH (a:A) MATCH (a)-[r]->(b) RETURN a.i AS i, CASE b.k WHEN 3 THEN b.i - 'x' END AS q",
    "MATCH (a:A) MATCH (a)-[r]->(b) WHERE CASE b.k WHEN 3 THEN b.i - 'x' ELSE true END RETURN b.i AS j",
    "MATCH (a:A) WHERE CASE a.k WHEN 9 THEN a.i - 'x' ELSE true END MATCH (a)-->(b) RETURN b.i AS j",
    "MATCH (a) MATCH (a)-[r:R]->(b) RETURN a.k AS k, sum(b.v) AS s",
    "MATCH (a:A) MATCH (a)-[r]->(b) WITH a, b RETURN a.i AS i, b.i - b.name AS q",
    "MATCH (a:A) MATCH (a)-[r]->(b {k: a.i - a.name}) RETURN b.i AS j",
]


@pytest.mark.parametrize("query", ROWS + COUNTS)
def test_second_match_answers_as_the_row_pipeline(social, query):
    check(social, query)


@pytest.mark.parametrize("query", ERRORS)
def test_errors_are_the_row_pipelines(social, query):
    assert check(social, query)[0] == "error"


@pytest.mark.parametrize("limit", [0, 1, 1023, 1024, 1025, 3000])
def test_pages_across_batch_edges(social, limit):
    check(social, "MATCH (a) WHERE a.k > 2 MATCH (a)-[r:R]->(b) RETURN a.i AS i, b.i AS j LIMIT $n", {"n": limit})
    check(social, "MATCH (a) MATCH (a)-[r]-(b) RETURN a.k AS k, b.i AS j ORDER BY k SKIP $n LIMIT 25",
          {"n": limit})


def test_an_anchored_first_match_takes_each_runs_parameters(social):
    for query in ["MATCH (a:A) WHERE a.i = $i MATCH (a)-[r]->(b) RETURN a.i AS i, b.i AS j",
                  "MATCH (a:B) WHERE $i = a.i AND a.k >= 0 MATCH (a)<-[r]-(b) RETURN a.i AS i, b.i AS j"]:
        for i in [0, 5, 1024, 2299, -1, 3.0, "5", None, float("nan")]:
            check(social, query, {"i": i})
        # A missing parameter: the row pipeline's error.
        assert check(social, query)[0] == "error"


def test_parameters_change_from_run_to_run(social):
    query = "MATCH (a:A) WHERE a.k = $k MATCH (a)-[:R]->(b) WHERE b.v > $v RETURN a.i AS i, count(b) AS n"
    for k, v in [(1, 0), (2, 5), (3, 100), (1, -100)]:
        check(social, query, {"k": k, "v": v})
