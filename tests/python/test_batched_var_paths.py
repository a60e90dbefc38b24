"""Named paths over variable-length hops (`MATCH p = (a)-[:R*1..3]->(b)`), kept as ids
until their rows leave, give exactly the row pipeline's answer: the path itself, its
length, nodes and relationships in RETURN, WHERE, ORDER BY (ties in walk order), DISTINCT,
aggregates and WITH; both directions, zero-length paths, cycles where relationship
uniqueness matters, single hops around the variable one, nulls, SKIP/LIMIT over batch
edges and errors raised on some rows only, on random graphs of every class."""

import pytest

from conftest import GRAPH_CLASSES
from test_batched_reads import check
from test_batched_variable_hops import random_graph


@pytest.fixture(scope="module", params=GRAPH_CLASSES, ids=lambda c: c.__name__)
def graph(request):
    return random_graph(request.param, seed=61)


PATHS = [
    # The path whole: directions, zero length, the ring's cycles and parallel relationships.
    "MATCH p = (a:A)-[:R*1..2]->(b) RETURN p",
    "MATCH p = (a {i: $x})-[*0..2]-(b) RETURN p",
    "MATCH p = (a)<-[:S*1..3]-(b:B) WHERE a.k = 2 RETURN p, b.i AS b",
    "MATCH p = (a)-[:T*1..]->(b) WHERE a.i < 4 RETURN p",
    "MATCH p = (a)-[:T*2..4]-(b) WHERE b = a RETURN p",
    "MATCH p = (a {i: 3})-[:T*0..3]-(b) RETURN nodes(p) AS ns, relationships(p) AS rs",
    # Functions of the path; single hops around the variable one; two variable hops.
    "MATCH p = (a)-[:R*1..3]->(b) RETURN length(p) AS l, count(*) AS c",
    "MATCH p = (a:B)-[:S]->(b)-[:R*1..2]-(c)<-[:S]-(d) RETURN [x IN nodes(p) | x.i] AS xs, length(p) AS l",
    "MATCH p = (a:A {k: 1})-[:R*1..2]->(b)-[:S*0..1]-(c) "
    "RETURN [r IN relationships(p) | type(r)] AS ts, last(nodes(p)).i AS e",
    "MATCH p = (a {k: 4})-[r:R*1..3]->(b) RETURN r, p, size(r) = length(p) AS same",
    # Ordered (ties kept in walk order), paged over batch edges, distinct.
    "MATCH p = (a)-[:R*2]->(b) RETURN p ORDER BY p DESC LIMIT 5",
    "MATCH p = (a)-[:R|S*1..2]->(b) RETURN a.k AS k, p ORDER BY k SKIP 1020 LIMIT 30",
    "MATCH p = (a)-[:R*1..2]-(b) RETURN a.i AS i ORDER BY length(p) DESC, a.k LIMIT 1100",
    "MATCH p = (a)-[:S*1..2]->(b) RETURN p SKIP 1023 LIMIT 3",
    "MATCH p = (a:A)-[*1..2]-(b) WHERE a.i < 200 RETURN DISTINCT last(nodes(p)).k AS k, length(p) AS l "
    "ORDER BY k, l",
    "MATCH p = (a:B)-[:R*1..2]->(b) RETURN DISTINCT nodes(p)[0].k AS k ORDER BY k",
    # Read in the WHERE, aggregated, nulls of the path's entities.
    "MATCH p = (a)-[:R*1..3]->(b) WHERE length(p) = 3 AND last(nodes(p)).k = $k RETURN count(*) AS c",
    "MATCH p = (a:A {k: 2})-[:R*1..2]->(b) RETURN b.k AS k, count(DISTINCT p) AS d, size(collect(p)) AS c "
    "ORDER BY k",
    "MATCH p = (a)-[:S*1..2]->(b) RETURN last(nodes(p)).v AS v, a.i AS a ORDER BY v, a LIMIT 1200",
    "MATCH p = (a)-[:R*1..2]->(b) WHERE head(relationships(p)).w IS NULL RETURN count(*) AS c",
    # Passed on by a WITH, after an UNWIND.
    "MATCH p = (a:A {k: 1})-[:R*1..2]->(b) WITH p, b WHERE b.k > 2 RETURN length(p) AS l, b.i AS i "
    "ORDER BY i, l",
    "MATCH p = (a {k: 5})-[:R*1..2]->(b) WITH p, b MATCH (b)-[:S]->(c) RETURN p, c.i AS c",
    "MATCH p = (a)-[:R*1..2]->(b) WITH length(p) AS l, count(*) AS c WHERE c > 1 RETURN l, c ORDER BY l",
    "UNWIND [1, 2] AS x MATCH p = (a:A {k: x})-[:R*2]->(b) RETURN x, length(p) AS l, b.i AS b",
    # Walked from each node a MATCH before it binds.
    "MATCH (a:A {k: 3}) MATCH p = (a)-[:R*1..3]->(b) RETURN p, b.i AS b",
    "MATCH (a)-[:S]->(c) WHERE a.k = 2 WITH a, c MATCH p = (a)<-[:R*1..2]-(b) "
    "RETURN c.i AS c, length(p) AS l, count(*) AS n ORDER BY c, l",
    "MATCH (a {k: 1}) MATCH p = (a)-[:T|R*0..2]-(b) RETURN a.i AS a, p ORDER BY a LIMIT 40",
    # Walked after a WITH stage, from each of its rows.
    "MATCH (a:A {k: 3}) WITH a, a.i % 2 AS odd MATCH p = (a)-[:R*1..2]->(b) RETURN odd, p",
    "MATCH (a) WITH a ORDER BY a.i DESC LIMIT 30 MATCH p = (a)<-[:R*1..3]-(b) "
    "RETURN a.i AS a, length(p) AS l, nodes(p) AS ns",
    "MATCH (a {k: 2}) WITH a, count(*) AS c MATCH p = (a)-[:R|S*0..2]-(b) WITH p, c "
    "WHERE length(p) > 0 RETURN p LIMIT 1050",
    "MATCH (a:B) WITH a.k AS k, collect(a) AS as UNWIND as AS a MATCH p = (a)-[:S*2]->(b) "
    "RETURN k, length(p) AS l, count(*) AS n ORDER BY k",
    # With the clauses around it: an OPTIONAL MATCH after, `WITH *`, a WITH that sorts and
    # pages, grouped by the path, a shortest path between its ends.
    "MATCH p = (a {k: 1})-[:R*1..2]->(b) OPTIONAL MATCH (b)-[:S]->(c) RETURN p, c.i AS c",
    "MATCH p = (a {k: 3})-[:R*1..2]->(b) WITH * WHERE length(p) > 1 RETURN p, a.i AS a",
    "MATCH p = (a:A {k: 1})-[:R*1..2]->(b) WITH p, b ORDER BY length(p) DESC, b.i LIMIT 20 RETURN p",
    "MATCH p = (a {k: 2})-[:S*1..2]-(b) RETURN p, count(*) AS c ORDER BY c DESC, length(p) LIMIT 10",
    "MATCH p = (a {i: $x})-[:T*2..3]->(b) MATCH q = shortestPath((a)-[*]-(b)) "
    "RETURN length(p) AS l, length(q) AS m",
    # Errors on some rows only: a string `v` among the integers.
    "MATCH p = (a)-[:R*1..2]->(b) RETURN last(nodes(p)).v - 1 AS q",
    "MATCH p = (a)-[:R*1..2]->(b) WHERE last(nodes(p)).v - 1 > 0 RETURN count(*) AS c",
    "MATCH p = (a)-[:R*1..2]->(b) RETURN 9223372036854775804 + length(p) + a.i AS q",
    # Left to the row pipeline: an OPTIONAL MATCH, whose null row holds no path.
    "MATCH (a {i: $x}) OPTIONAL MATCH p = (a)-[:S*1..2]->(b) RETURN a.i AS a, p",
    "OPTIONAL MATCH p = (a {i: $x})-[:T*1..2]->(b) RETURN p",
]


@pytest.mark.parametrize("query", PATHS)
def test_named_variable_paths_match_the_row_pipeline(graph, query):
    check(graph, query, {"x": 3, "k": 2})
