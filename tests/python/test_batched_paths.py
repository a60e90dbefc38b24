"""Functions of a named path and the path as a value (length, nodes, relationships,
ORDER BY p, collect(p), comprehensions over the path), and the relationship list of a
variable-length hop (size(r), RETURN r, comprehensions, count(DISTINCT r)), answered
over batches of columns
give exactly the row pipeline's answer: rows, order, columns, error type and text, on
random graphs of every class with self loops and parallel relationships."""

import pytest

from conftest import GRAPH_CLASSES
from test_batched_parts import random_graph
from test_batched_reads import check


@pytest.fixture(scope="module", params=GRAPH_CLASSES, ids=lambda c: c.__name__)
def graph(request):
    return random_graph(request.param, seed=7)


PATH_VALUES = [
    # Functions of the path, over one node, one and several hops, self loops.
    "MATCH p = (a:A)-[:R]->(b) RETURN length(p) AS n, nodes(p) AS ns, relationships(p) AS rs",
    "MATCH p = (a)-->()-->(c) RETURN a.i AS a, c.i AS c, length(p) AS n SKIP 1020 LIMIT 10",
    "MATCH p = (a:B {k: 2}) RETURN length(p) AS n, nodes(p) AS ns, relationships(p) AS rs",
    "MATCH p = (a)-[r]->(a) RETURN Length(p) AS n, [x IN nodes(p) | x.i] AS xs",
    "MATCH p = (a:A {k: 1})-[:R]->(b)<-[:S]-(c) RETURN [r IN relationships(p) | r.w] AS ws, nodes(p)[2].i AS c",
    # Ordered (ties broken by the scan's order), grouped, collected, distinct.
    "MATCH p = (a:A)-[:R]->(b) RETURN p ORDER BY p LIMIT 5",
    "MATCH p = (a)-[:R]->(b) RETURN a.k AS k, b.k AS bk ORDER BY p DESC SKIP 1000 LIMIT 30",
    "MATCH p = (a:A)-[:R]->(b) RETURN a.i AS a ORDER BY length(p), b.k DESC LIMIT 1100",
    "MATCH p = (a:A {k: 3})-[:S]->(b) RETURN b.k AS k, collect(p) AS ps ORDER BY k",
    "MATCH p = (a)-[:R]->(b) RETURN length(p) AS n, count(*) AS c",
    "MATCH p = (a)-[:R]->(b) RETURN nodes(p)[1].k AS k, count(DISTINCT p) AS c ORDER BY k",
    "MATCH p = (a:A)-[:R]->(b) RETURN DISTINCT length(p) AS n, b.k AS k ORDER BY k",
    # Several paths, a path read in the WHERE.
    "MATCH p = (a:A {k: 4})-[:R]->(b), q = (b)-[:S]->(c) RETURN p = q AS same, nodes(q)[1].i AS c",
    "MATCH p = (a)-[:R]->(b)-[:R]->(c) WHERE last(nodes(p)).k = $k AND length(p) = 2 RETURN count(*) AS n",
    "MATCH p = (a)-[:R]->(b) WHERE head(relationships(p)).w > 90 RETURN a.i AS a, b.i AS b",
    "MATCH p = (a)-[:R]->(b) WHERE any(x IN nodes(p) WHERE x.k IS NULL) RETURN count(*) AS n",
    # Nulls of the path's entities, errors on some rows only.
    "MATCH p = (a)-[:S]->(b) RETURN last(nodes(p)).k AS k, a.i AS a ORDER BY k, a LIMIT 1200",
    "MATCH p = (a)-[:S]->(b) RETURN 9223372036854775804 + last(nodes(p)).k AS q",
    "MATCH p = (a)-[:S]->(b) WHERE 9223372036854775804 + head(relationships(p)).w > 0 RETURN a.i AS a",
    "MATCH p = (a)-[:S]->(b) RETURN toInteger(nodes(p)[0].k) + length(p) * 2 AS x LIMIT 1500",
]


@pytest.mark.parametrize("query", PATH_VALUES)
def test_path_values_match_the_row_pipeline(graph, query):
    check(graph, query, {"k": 3})


HOP_LISTS = [
    "MATCH (a:A {k: 2})-[r:R*1..3]->(b) RETURN a.i AS a, size(r) AS s, [x IN r | x.w] AS ws",
    "MATCH (a {k: 1})-[r*0..2]-(b) RETURN r ORDER BY a.i DESC, size(r) LIMIT 1100",
    "MATCH (a:B)-[r:S*2]->(b) RETURN count(DISTINCT r) AS c, count(r) AS n",
    "MATCH (a)-[r:R*1..2]->(b) WHERE size(r) = 2 AND r[0].w < 10 RETURN a.i AS a, b.i AS b",
    "MATCH (a:A)-[r:R*1..2]->(b)-[s:S]->(c) RETURN a.i AS a, r, s.w AS w SKIP 1020 LIMIT 10",
    "MATCH (a:A {k: 5})-[r:R*1..2]->(b)-[s*1..2]-(c) RETURN [x IN r | id(x)] AS rs, [x IN s | x.w] AS ss",
    "MATCH (a)-[r:R*1..2]->(b) RETURN size(r) AS s, count(*) AS c",
    "MATCH (a)<-[r:S*1..2]-(b) WHERE b.k = $k RETURN last(r).w AS w, head(r) = last(r) AS one",
    "UNWIND [1, 2] AS x MATCH (a:A {k: x})-[r:R*1..2]->(b) RETURN x, size(r) AS s, b.i AS b",
    "MATCH (a)-[r:R*1..2]->(b) RETURN 9223372036854775804 + size(r) + a.k AS q",
    "MATCH (a)-[r:R*1..2]->(b) WHERE 9223372036854775805 + head(r).w > 0 RETURN a.i AS a",
    "MATCH (a)-[r:R*1..2]->(b) WITH r, b WHERE b.k = 3 RETURN size(r) AS s, b.i AS b",
]


@pytest.mark.parametrize("query", HOP_LISTS)
def test_hop_relationship_lists_match_the_row_pipeline(graph, query):
    check(graph, query, {"k": 3})
