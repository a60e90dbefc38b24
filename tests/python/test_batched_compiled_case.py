"""CASE (simple and searched) and the string functions toUpper, toLower,
substring and left on the batched road: every answer is the row pipeline's
(rows, order, columns, error type and text) on graphs of every class with more
than one batch of rows: null conditions and operands, mixed result types,
non-ASCII case mappings (ß, the dotted capital I, a final sigma), substring
bounds, and functions that fail on some rows only."""

import pytest

from conftest import GRAPH_CLASSES
from test_batched_reads import check

FILL = (
    "UNWIND range(0, 2999) AS i CREATE (:P {i: i, "
    "a: CASE WHEN i % 17 = 0 THEN null ELSE (i * 37) % 100 END, "
    "s: CASE WHEN i % 19 = 0 THEN null WHEN i % 7 = 0 THEN 'Straße' + toString(i) WHEN i % 7 = 1 THEN 'İzmir' "
    "WHEN i % 7 = 2 THEN 'ὈΔΥΣΣΕΎΣ' WHEN i % 7 = 3 THEN '' WHEN i % 7 = 4 THEN 'ﬁx' + toString(i % 4) "
    "ELSE 'ab' + toString(i % 9) + 'Cd' END, "
    "f: CASE i % 5 WHEN 0 THEN true WHEN 1 THEN false WHEN 2 THEN null WHEN 3 THEN 'yes' ELSE i END, "
    "x: CASE WHEN i % 997 = 500 THEN i ELSE 'x' + toString(i) END})"
)


@pytest.fixture(scope="module", params=GRAPH_CLASSES, ids=lambda c: c.__name__)
def graph(request):
    g = request.param()
    g.execute(FILL)
    return g


PARAMS = {"s": "AB", "p": "straß", "c": "İzmir", "n": 3, "one": 1.0}

QUERIES = [
    # searched CASE: comparisons, null conditions taking no branch, tests, a
    # condition that is not a boolean, results of mixed types
    "MATCH (p:P) RETURN CASE WHEN p.a < 30 THEN 'young' WHEN p.a < 60 THEN 'middle' ELSE 'old' END AS b, "
    "count(*) AS n ORDER BY b",
    "MATCH (p:P) RETURN CASE WHEN p.a >= 50 THEN 1 WHEN p.s IS NULL THEN 2.5 WHEN p.s STARTS WITH 'ab' "
    "THEN 'ab' WHEN p.a IN [1, 2, 3] THEN [p.a] END AS b, count(*) AS n ORDER BY n, b",
    "MATCH (p:P) RETURN CASE WHEN p.f THEN 'truthy' WHEN p.f = false THEN 'false' ELSE p.f END AS b, "
    "count(*) AS n ORDER BY n DESC, b",
    "MATCH (p:P) WHERE CASE WHEN p.a < 10 THEN true WHEN p.a > 95 THEN null ELSE false END "
    "RETURN p.i AS i ORDER BY i DESC SKIP 5 LIMIT 20",
    "MATCH (p:P) WHERE p.i > 2950 RETURN p.i AS i, CASE WHEN p.a % 2 = 0 THEN p.s ELSE p.a END AS v ORDER BY i",
    # simple CASE: integers against floats, null equal to null, strings, booleans
    "MATCH (p:P) RETURN CASE p.a % 4 WHEN $one THEN 'one' WHEN 2 THEN 'two' WHEN null THEN 'null' END AS k, "
    "count(*) AS n ORDER BY k",
    "MATCH (p:P) RETURN CASE p.f WHEN true THEN 't' WHEN 'yes' THEN 'y' WHEN null THEN 'n' ELSE 'other' END "
    "AS k, count(*) AS n ORDER BY k",
    "MATCH (p:P) RETURN CASE p.s WHEN $c THEN 'city' WHEN '' THEN 'empty' ELSE left(p.s, 1) END AS k, "
    "count(*) AS n ORDER BY n DESC, k LIMIT 8",
    "MATCH (p:P) RETURN p.i % 3 AS m, CASE WHEN p.a < 50 THEN 'lo' ELSE 'hi' END AS b, count(*) AS n "
    "ORDER BY m, b",
    # case mappings of ASCII and non-ASCII texts, composed with substring and left
    "MATCH (p:P) RETURN toUpper(p.s) AS u, toLower(p.s) AS l, count(*) AS n ORDER BY n DESC, u LIMIT 14",
    "MATCH (p:P) WHERE toUpper(substring(p.s, 0, 2)) = $s RETURN abs(p.a - 50) AS d, count(*) AS n ORDER BY d",
    "MATCH (p:P) WHERE toLower(p.s) STARTS WITH $p RETURN count(*) AS n",
    "MATCH (p:P) WHERE toLower(p.s) = toLower($c) OR toUpper(p.s) CONTAINS 'FI' RETURN count(*) AS n",
    "MATCH (p:P) WHERE toUpper(p.s) ENDS WITH 'ΣΣΕΎΣ' RETURN count(*) AS n",
    "MATCH (p:P) WHERE left(p.s, $n) = 'ab4' RETURN p.i % 5 AS k, count(*) AS n ORDER BY k",
    # substring bounds: past the end, empty texts, long lengths, non-ASCII
    "MATCH (p:P) RETURN substring(p.s, 3) AS t, substring(p.s, 20, 2) AS e, substring(p.s, 1, 100) AS w, "
    "count(*) AS n ORDER BY t, w LIMIT 15",
    "MATCH (p:P) WHERE p.i < 1100 RETURN p.i AS i, left(p.s, 0) AS z, left(p.s, 4) AS l, "
    "toUpper(left(p.s, 2)) AS u, toLower(substring(p.s, 1, 3)) AS m ORDER BY i SKIP 1020 LIMIT 60",
    # label tests in a WHERE and as values, a label no node has
    "MATCH (p) WHERE p.a IS NULL AND p:P AND NOT p:Nothing RETURN p:P AS x, p:Nothing AS y, count(*) AS n",
    # failing on some rows only: toUpper of an integer, a negative length
    "MATCH (p:P) RETURN toUpper(p.x) AS u, count(*) AS n",
    "MATCH (p:P) WHERE toLower(p.x) STARTS WITH 'x1' RETURN count(*) AS n",
    "MATCH (p:P) RETURN substring(p.s, 0, p.a - 50) AS t, count(*) AS n",
    "MATCH (p:P) RETURN left(p.s, p.a - 98) AS t, count(*) AS n",
    "MATCH (p:P) RETURN CASE WHEN p.a < 50 THEN toUpper(p.x) ELSE 'x' END AS t, count(*) AS n",
    "MATCH (p:P) WHERE p.x STARTS WITH 'x' RETURN toUpper(p.x) AS u, count(*) AS n ORDER BY u LIMIT 3",
]


@pytest.mark.parametrize("query", QUERIES)
def test_answers_are_the_row_pipelines(graph, query):
    check(graph, query, PARAMS)


def test_a_label_added_between_runs_is_seen(graph_class):
    """A label test run again after a write adds its label (unknown to the store
    before) counts the nodes that now have it."""
    g = graph_class()
    g.execute("UNWIND range(0, 1199) AS i CREATE (:P {i: i})")
    query = "MATCH (p:P) WHERE p:Later OR p.i < 2 RETURN p:Later AS l, count(*) AS n ORDER BY l"
    assert check(g, query) == ("rows", repr([{"l": False, "n": 2}]))
    g.execute("MATCH (p:P) WHERE p.i % 400 = 7 SET p:Later")
    assert check(g, query) == ("rows", repr([{"l": False, "n": 2}, {"l": True, "n": 3}]))
