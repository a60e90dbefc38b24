"""Functions of a named path and the path as a value (length, nodes, relationships,
ORDER BY p, collect(p), comprehensions over the path) answered over batches of columns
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
