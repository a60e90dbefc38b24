"""A MATCH of several parts after a WITH, run over batches of the WITH's rows (the
passed nodes and relationships held to their ids, a part from a passed node walked
from it, a hop to one probed), gives exactly the row pipeline's answer: rows, order,
columns, error type and text, on random graphs of every class with self loops,
parallel relationships and hubs."""

import itertools

import pytest

from conftest import GRAPH_CLASSES
from test_batched_parts import random_graph
from test_batched_reads import check


@pytest.fixture(scope="module", params=GRAPH_CLASSES, ids=lambda c: c.__name__)
def graph(request):
    return random_graph(request.param, seed=7)


# Parts from passed nodes: a later part from a node an earlier one bound, a hop
# closing on a passed node, a part that starts elsewhere and reaches one.
FROM_PASSED = [
    "MATCH (a:A {k: 3}) WITH a MATCH (a)-[:R]->(b), (b)-[:S]->(c) RETURN a.i AS a, b.i AS b, c.i AS c",
    "MATCH (a:A {k: 3}) WITH a MATCH (a)-[:R]->(b), (b)-[:S]->(c) WHERE c.k > a.k RETURN a.i AS a, c.i AS c",
    "MATCH (a {i: $x}) WITH a MATCH (a)-[:R]->(b), (b)-[:R]->(c) RETURN b.i AS b, c.i AS c",
    "MATCH (a:B {k: 2}) WITH a MATCH (a)-->(b)<--(c), (c)-->(a) RETURN a.i AS a, b.i AS b, c.i AS c",
    "MATCH (a)-[:R]->(x) WITH a, count(*) AS d WHERE d > 3 MATCH (a)-->(b)<--(c), (c)-->(a) "
    "RETURN a.i AS a, b.i AS b, c.i AS c, d",
    "MATCH (a:A {k: 5}) WITH a MATCH (x)-[:S]->(a) RETURN a.i AS a, x.i AS x",
    "MATCH (a:A {k: 5}) WITH a MATCH (a)-[r]->(b)-[s]->(a) RETURN a.i AS a, r.w AS r, s.w AS s",
    "MATCH (h {i: 0}) WITH h MATCH (h)-[r]-(x), (x)-[s]-(h) RETURN x.i AS x, r.w AS r, s.w AS s",
    "MATCH (a:A {k: 1})-[r]->(b) WITH a, b MATCH (a)-[s]->(c), (c)-[t]->(b) RETURN a.i AS a, c.i AS c, t.w AS w",
    "MATCH (a:A {k: 1})-[r]->(b) WITH a, r MATCH (a)-[r]->(x), (x)-[s]->(y) RETURN x.i AS x, y.i AS y",
    # A passed node that is null matches nothing.
    "MATCH (a:A {k: 4}) OPTIONAL MATCH (a)-[:R]->(b:B {k: 6}) WITH a, b "
    "MATCH (a)-[:S]->(c), (b)-[:R]->(d) RETURN a.i AS a, c.i AS c, d.i AS d",
    # Parts no passed node joins: a product, replayed for each row.
    "MATCH (a:A {k: 8}) WITH a MATCH (a)-[:R]->(b), (c:B {k: 6}) RETURN a.i AS a, b.i AS b, c.i AS c",
]

# The same relationship in two parts is allowed (unique within a part only); within
# a part, never.
RELATIONSHIP_UNIQUENESS = [
    "MATCH (a:A {k: 0}) WITH a MATCH (a)-[r1]->(b), (a)-[r2]->(b) RETURN a.i AS a, b.i AS b, r1 = r2 AS same",
    "MATCH (a:A {k: 0}) WITH a MATCH (a)-[r1]-(b), (b)-[r2]-(a) RETURN a.i AS a, r1.w AS x, r2.w AS y",
    "MATCH (a:A {k: 0}) WITH a MATCH (a)-[r1]-(b)-[r2]-(a) RETURN a.i AS a, r1.w AS x, r2.w AS y",
    "MATCH (a:A {k: 0})-[r]->(b) WITH r, b MATCH (x)-[r]->(b), (b)<-[r]-(y) RETURN x.i AS x, y.i AS y",
]

# Values of the WITH read by the property maps or carried past the MATCH.
VALUES = [
    "MATCH (a:A {k: 5}) WITH a.i AS x, (a.i + 1) % 1500 AS y MATCH (p {i: x}), (q {i: y}) "
    "RETURN x, p.k AS pk, q.k AS qk",
    "MATCH (a:A {k: 5}) WITH a, a.k + 1 AS k MATCH (a)-[:R]->(b), (b)-[:S]->(c {k: k}) RETURN a.i AS a, c.i AS c",
    "MATCH (a:A {k: 5}) WITH a, a.k AS k MATCH (a)-[:R]->(b), (b)-[:S]->(c) RETURN a.i AS a, k, c.k AS ck",
    "UNWIND [1, 2, 3] AS x MATCH (a:A {k: x}) WITH a, x MATCH (a)-->(b), (b)-->(c) RETURN x, a.i AS a, c.i AS c",
]

# Projections after it: paging across batch edges, ties in ORDER BY, nulls,
# grouping, a WITH feeding a further stage, named paths.
PROJECTIONS = [
    "MATCH (a:A) WITH a MATCH (a)-[:R]->(b), (b)-[:S]->(c) RETURN a.i AS a, c.i AS c SKIP 1000 LIMIT 30",
    "MATCH (a:A) WITH a MATCH (a)-[:R]->(b), (b)-[:S]->(c) RETURN a.i AS a LIMIT 3",
    "MATCH (a:A) WITH a MATCH (a)-[:R]->(b), (b)-[:S]->(c) RETURN c.k AS k, a.i AS a ORDER BY k LIMIT 40",
    "MATCH (a:A) WITH a MATCH (a)-[:R]->(b), (b)-[:S]->(c) RETURN c.k AS k, count(*) AS n ORDER BY k",
    "MATCH (a:A) WITH a MATCH (a)-[:R]->(b), (b)-[:S]->(c) WITH c, count(*) AS n WHERE n > 1 "
    "RETURN c.i AS c, n ORDER BY n DESC, c LIMIT 10",
    "MATCH (a:A {k: 6}) WITH a MATCH p = (a)-[:R]->(b), q = (b)-[:S]->(c) RETURN p, q ORDER BY c.i LIMIT 20",
    "MATCH (a:A {k: 6}) WITH a MATCH p = (a)-[:R]->(b), (b)-[:S]->(c) RETURN length(p) AS n, nodes(p) AS ns",
    "MATCH (a:A {k: 6}) WITH a ORDER BY a.i DESC LIMIT 40 MATCH (a)-->(b), (b)-->(c) RETURN a.i AS a, c.i AS c",
    "MATCH (a:A {k: 6}) WITH DISTINCT a MATCH (a)-->(b), (b)-->(c) RETURN DISTINCT c.k AS k ORDER BY k",
]

# Errors met on some rows only (the row pipeline raises them where it always would).
ERRORS = [
    "MATCH (a:A) WITH a MATCH (a)-[:R]->(b), (b)-[:S]->(c) RETURN a.i AS a, 9223372036854775804 + c.k AS q",
    "MATCH (a:A) WITH a MATCH (a)-[:R]->(b), (b)-[:S]->(c) WHERE 9223372036854775804 + c.k > 1 RETURN a.i AS a",
    "MATCH (a:A) WITH a, 9223372036854775800 + a.k AS x MATCH (a)-[:R]->(b), (b {k: x + 3})-[:S]->(c) "
    "RETURN a.i AS a",
    "MATCH (a:A) WITH a, a.k AS x MATCH (a)-[:R]->(b), (b {k: 9223372036854775804 + x})-[:S]->(c) "
    "RETURN a.i AS a LIMIT 5",
    "MATCH (a:A {k: 1}) WITH a, 1 AS b MATCH (a)-->(b), (b)-->(c) RETURN a.i AS a",
]


# The relationships of a variable-length hop read as a list past a first MATCH and
# in a later stage.
VARIABLE_LISTS = [
    "MATCH (a {i: $x}) WITH a MATCH (a)-[r:R*1..2]->(b) RETURN size(r) AS n, [x IN r | x.w] AS ws",
    "MATCH (a:A {k: 2}) WITH a MATCH (a)-[r*1..3]-(b) RETURN a.i AS a, b.i AS b, r",
    "MATCH (a:A {k: 2}) WITH a MATCH (a)-[r:R*0..2]->(b) RETURN a.i AS a, r ORDER BY a DESC LIMIT 40",
    "MATCH (a:A) WITH a MATCH (a)-[r:R*1..2]->(b) RETURN a.i AS a, r SKIP 1000 LIMIT 50",
    "MATCH (a:A {k: 2}) WITH a, a.i AS i MATCH (a)-[r:R*1..2]->(b) WITH i, r, b WHERE size(r) = 2 "
    "RETURN i, b.i AS b, [x IN r | x.w] AS ws",
    "MATCH (a:A {k: 2}) WITH a, count(*) AS c MATCH (a)-[r:S*1..2]->(b)-[s:R]->(d) RETURN a.i AS a, r, s.w AS w",
    "MATCH (a:A {k: 2}) WITH a, count(*) AS c MATCH (a)-[r:R*1..2]->(b) RETURN size(r) AS n, count(*) AS m "
    "ORDER BY n",
    "MATCH (a:A {k: 2}) WITH a MATCH (a)-[r:R*1..2]->(b) RETURN a.i AS a, [x IN r | 9223372036854775804 + x.w] AS q",
]


# Named paths over variable-length hops beside them (left to the row pipeline).
NAMED_VARIABLE_PATHS = [
    "MATCH p = (a {i: $x})-[:R*1..3]->(b) RETURN length(p) AS n, nodes(p) AS ns LIMIT 50",
    "MATCH p = (a {i: $x})-[*0..2]-(b) RETURN p",
    "MATCH p = (a:A {k: 3})-[:R*1..2]->(b) RETURN p SKIP 1000 LIMIT 40",
    "MATCH p = (a:A {k: 3})-[:R]->(b)-[:S*1..2]->(c) RETURN p ORDER BY length(p) DESC, c.i LIMIT 30",
    "MATCH p = (a:B {k: 1})-[*1..2]-(a) RETURN p",
    "MATCH p = (a:A {k: 3})-[:R*1..2]->(b) WITH p, b WHERE b.k > 5 RETURN p, b.i AS b",
    "MATCH p = (a:A {k: 3})-[:R*1..2]->(b) RETURN length(p) AS n, count(*) AS m ORDER BY n",
    "MATCH p = (a:A {k: 3})-[:R*1..2]->(b) RETURN p, 9223372036854775804 + b.k AS q",
]


@pytest.mark.parametrize("query",
                         FROM_PASSED + RELATIONSHIP_UNIQUENESS + VALUES + PROJECTIONS + ERRORS + VARIABLE_LISTS +
                         NAMED_VARIABLE_PATHS)
def test_parts_after_a_with_match_the_row_pipeline(graph, query):
    check(graph, query, {"x": 3})


def test_every_order_of_the_parts_gives_the_rows_of_that_order(graph):
    parts = ["(a)-[r1:R]->(b)", "(b)-[r2]->(c)", "(c)-[r3]-(d:B)"]
    for order in itertools.permutations(parts):
        query = ("MATCH (a:A {k: 4}) WITH a MATCH " + ", ".join(order) +
                 " RETURN a.i AS a, b.i AS b, c.i AS c, d.i AS d, r3.w AS w")
        check(graph, query)


def test_a_row_limit_past_a_batch_edge(graph):
    query = "MATCH (a) WITH a MATCH (a)-[r]->(b), (b)-[s]->(c) RETURN r.w AS r, s.w AS s LIMIT $n"
    for n in [0, 1, 1023, 1024, 1025, 2049]:
        kind, rows = check(graph, query, {"n": n})
        assert kind == "rows"
