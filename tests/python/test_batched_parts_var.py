"""Patterns of several parts that hold a variable-length hop, answered over batches of
columns (each part's hop walked depth first as in a chain, relationships unique within a
part), give exactly the row pipeline's answer: rows, order, columns, error type and
text, on random graphs of every class with self loops, parallel relationships and hubs,
with results that cross batches of 1,024 rows."""

import pytest

from conftest import GRAPH_CLASSES
from test_batched_parts import random_graph
from test_batched_reads import check


@pytest.fixture(scope="module", params=GRAPH_CLASSES, ids=lambda c: c.__name__)
def graph(request):
    return random_graph(request.param, seed=17)


# Where the hop sits: first, last, in a later part, between two bound nodes, back to
# its own start, zero-length; both directions.
PLACES = [
    "MATCH (a:A {k: 3})-[:R*1..2]->(b), (b)-[:S]->(c) RETURN a.i AS a, b.i AS b, c.i AS c",
    "MATCH (a:A)-[:R*2]->(b), (b)-[:S]->(c) RETURN a.i AS a, c.i AS c",
    "MATCH (a:B {k: 1})-[:S]->(b), (b)-[r:R*1..2]-(c) RETURN b.i AS b, c.i AS c, size(r) AS n",
    "MATCH (a:B {k: 1})-[:S]->(b), (c)<-[r*1..2]-(b) RETURN a.i AS a, c.i AS c, [x IN r | x.w] AS w",
    "MATCH (a:A {k: 2})-[:R]->(b)-[:R]->(c), (a)-[p:R*1..3]->(c) RETURN b.i AS b, c.i AS c, [x IN p | x.w] AS w",
    "MATCH (a {i: 7})-[*1..2]->(b), (a)-[q*1..2]-(b) RETURN b.i AS b, [x IN q | x.w] AS w",
    "MATCH (h {i: 0}), (a:A {k: 3})-[:R]->(b), (b)-[p:R*1..3]->(h) RETURN b.i AS b, size(p) AS n",
    "MATCH (a:B {k: 3})-[:S]->(b), (b)-[p:S*2..5]->(a) RETURN b.i AS b, [x IN p | x.w] AS w",
    "MATCH (a:A {k: 5})-[r:R*1..3]-(a) RETURN a.i AS a, [x IN r | x.w] AS w",
    "MATCH (a:B {k: 0})-[:R]->(b), (b)-[s*2..3]-(b) RETURN a.i AS a, b.i AS b, size(s) AS n",
    "MATCH (a {i: 9})-[*0..2]->(b), (b)-[t*0..1]-(c) RETURN b.i AS b, c.i AS c, size(t) AS n",
    "MATCH (a:A {k: 8})<-[*..2]-(b), (b)-[:S]->(c:B) RETURN a.i AS a, b.i AS b, c.i AS c",
    # A node looked up past the hop: only the starts that reach it are walked.
    "MATCH (a:A)-[r:R*1..2]->(b {i: 17}), (b)-[:S]->(c) RETURN a.i AS a, c.i AS c, size(r) AS n",
    "MATCH (:B)-[*0..2]-(b:A {i: 40}), (b)-->(c) RETURN count(*) AS n",
    "MATCH (x {i: 5})-[:S]->(y), (a:B)-[:R*1..3]->(b:A {k: 2})-[:S]->(c) RETURN y.i AS y, a.i AS a, c.i AS c",
    # A later part that starts elsewhere (found once and replayed), and a product.
    "MATCH (a:A {k: 2})-[:S]->(b), (c:B {k: 1})-[r:R*2]->(b) RETURN a.i AS a, c.i AS c, [x IN r | x.w] AS w",
    "MATCH (a {i: 1}), (c {i: 2})-[r*1..2]-(d) RETURN a.i AS a, d.i AS d, size(r) AS n",
    # Hubs: many rows cross the batch edges.
    "MATCH (h {i: 0})-[r*1..2]-(b), (b)-[:R]->(c) RETURN b.i AS b, c.i AS c, size(r) AS n",
]

# Relationships are unique within a part only: the same relationship may serve a hop
# of the variable-length part and one of another part.
UNIQUENESS = [
    "MATCH (a:A {k: 4})-[r*1..2]->(b), (a)-[s:R]->(c) RETURN b.i AS b, c.i AS c, size(r) AS n",
    "MATCH (a:A {k: 4})-[s:R]->(b)-[r*1..2]-(c), (c)-[t]-(a) RETURN b.i AS b, c.i AS c, t.w AS t",
    "MATCH (a:B {k: 6})-[r*2]-(b), (b)-[s*2]-(a) RETURN a.i AS a, b.i AS b, [x IN r | x.w] AS x, [y IN s | y.w] AS y",
]

# The list in the WHERE and the items, aggregates, nulls, ORDER BY with ties, paging,
# DISTINCT, a WITH before and after the pattern, parameters.
PROJECTIONS = [
    "MATCH (a:A {k: 3})-[r:R*1..2]->(b), (b)-[:S]->(c) WHERE all(x IN r WHERE x.w > 30) RETURN a.i AS a, c.i AS c",
    "MATCH (a:A {k: 3})-[r*1..2]->(b), (b)-[:S]->(c) WHERE size(r) = 2 AND c.k IS NULL RETURN a.i AS a, c.i AS c",
    "MATCH (a:A)-[r:R*1..2]->(b), (b)-[:S]->(c) RETURN c.k AS k, count(*) AS n, sum(size(r)) AS s ORDER BY k",
    "MATCH (a:A)-[:R*1..2]->(b), (b)-[:S]->(c) RETURN c.k AS k, a.i AS a ORDER BY k DESC LIMIT 1030",
    "MATCH (a:A)-[:R*1..2]->(b), (b)-[:S]->(c) RETURN a.i AS a, c.i AS c SKIP 1020 LIMIT 10",
    "MATCH (a:B)-[:S*1..2]->(b), (b)-[:R]->(c) RETURN DISTINCT c.k AS k ORDER BY k",
    "MATCH (a:A {k: $k})-[r*1..2]->(b), (b)-[:S]->(c) RETURN a, r, c ORDER BY c.i LIMIT 40",
    "MATCH (a:A {k: 3}) WITH a MATCH (a)-[r:R*1..2]->(b), (b)-[:S]->(c) RETURN a.i AS a, c.i AS c, size(r) AS n",
    "MATCH (a:A {k: 3})-[:S]->(b) WITH a, b MATCH (a)-[:R*1..2]-(c), (c)-[:S]-(b) RETURN a.i AS a, b.i AS b",
    "MATCH (a:A {k: 3}) WITH a MATCH (a)-[r*1..2]->(b), (b)-->(c) WITH b, r WHERE size(r) = 2 "
    "RETURN b.i AS b, [x IN r | x.w] AS w ORDER BY b LIMIT 300",
    "MATCH (a:A)-[r:R*1..2]->(b), (b)-[:S]->(c) WITH c, count(*) AS n WHERE n > 2 RETURN c.i AS c, n ORDER BY n DESC, c",
]

# Failures on some rows only: the row pipeline's error stands.
ERRORS = [
    "MATCH (a:A)-[:R*1..2]->(b), (b)-[:S]->(c) RETURN a.i AS a, 9223372036854775804 + c.k AS q",
    "MATCH (a:A)-[r*1..2]->(b), (b)-[:S]->(c) WHERE 9223372036854775804 + c.k > 1 RETURN a.i AS a",
    "MATCH (a:A)-[:R*1..2]->(b), (b)-[:S]->(c) RETURN a.i AS a, 9223372036854775804 + c.k AS q LIMIT 5",
    "MATCH (a:A {k: 1})-[r*1..2 {w: 9223372036854775807 + 1}]->(b), (b)-->(c) RETURN a.i AS a",
    "MATCH (a:A {k: 1})-[:R]->(b), (b)-[*1..2]->(c {k: 9223372036854775804 + a.k}) RETURN a.i AS a",
    "MATCH (a:A {k: 1}) WITH a MATCH (a)-[:R*1..2]->(b), (b)-[:S]->(c) RETURN 9223372036854775804 + c.k AS q",
]


@pytest.mark.parametrize("query", PLACES + UNIQUENESS + PROJECTIONS + ERRORS)
def test_parts_with_variable_hops_match_the_row_pipeline(graph, query):
    check(graph, query, {"k": 3})


def test_a_row_limit_past_a_batch_edge(graph):
    query = "MATCH (a:A)-[r*1..2]->(b), (b)-[:S]->(c) RETURN size(r) AS n, c.i AS c LIMIT $n"
    for n in [0, 1, 1023, 1024, 1025, 2049]:
        kind, rows = check(graph, query, {"n": n})
        assert kind == "rows" and rows.count("'n':") == n
