"""Grouping by whole nodes and relationships (each group keeps its id; the entity's value
is made only for a row that is kept) and by computed keys, on the batched road: the
groups, their order of first appearance, ties in ORDER BY, SKIP and LIMIT, nulls as one
group, 1 / 1.0 / '1' apart, NaN, and errors raised on some groups only are the row
pipeline's, on random graphs of every class with more than one batch of rows."""

import pytest

from conftest import GRAPH_CLASSES
from test_batched_reads import check, random_graph


@pytest.fixture(scope="module", params=GRAPH_CLASSES, ids=lambda c: c.__name__)
def graph(request):
    return random_graph(request.param, seed=23)


PARAMS = {"min": 2, "k": 3, "n": 5}

ANSWERED = [
    # a node key, the WITH's WHERE on its count, then a top-k over the kept rows
    "MATCH (a)-[:R]->(b) WITH a, count(b) AS d WHERE d > $min RETURN a.i AS i, d ORDER BY d DESC, i LIMIT 10",
    "MATCH (a:A)-[r]->(b) WITH a, count(*) AS d, sum(r.w) AS s WHERE d >= 2 "
    "RETURN a.name AS name, d, s ORDER BY s DESC, name SKIP 3 LIMIT 7",
    "MATCH (a)<-[:S]-(b) WITH b, count(*) AS d RETURN b.k AS k, count(*) AS n, sum(d) AS total ORDER BY k",
    # the grouped entity handed to the next stage as its id
    "MATCH (a)-[r]->(b) WITH a, count(*) AS d RETURN a.i AS i, a.v AS v, d ORDER BY d DESC, i LIMIT 20",
    "MATCH (a)-[:R]->(b) WITH b, count(*) AS d MATCH (b)-[:S]->(c) RETURN b.i AS i, d, count(c) AS n "
    "ORDER BY n DESC, d, i LIMIT 15",
    "MATCH (a)-[r]->(b) WITH r, count(*) AS d WHERE r.w > 50 RETURN r.w % 7 AS w, sum(d) AS n ORDER BY w",
    "MATCH (a:B) OPTIONAL MATCH (a)-[:S]->(x:A) WITH x, count(*) AS d RETURN x.k AS k, sum(d) AS n ORDER BY k",
    # whole entities returned, sorted and paged by counts only (ties by first appearance)
    "MATCH (a)-[r]->(b) RETURN a, count(*) AS n ORDER BY n DESC LIMIT $n",
    "MATCH (a)-[r]->(b) RETURN b, count(r) AS n ORDER BY n SKIP 1020 LIMIT 10",
    "MATCH (a)-[r:R]->(b) RETURN r, count(*) AS n SKIP 2040",
    "MATCH (a:B)-[r]->(b) RETURN a, b, count(*) AS n, max(r.w) AS m ORDER BY m DESC, n LIMIT 25",
    "MATCH (a)-[r]->(b) RETURN a.k AS k, b, count(*) AS n ORDER BY k, n DESC LIMIT 30",
    # sorted by the entity itself or DISTINCT: values made before the sort
    "MATCH (a)-[r]->(b) RETURN a, count(*) AS n ORDER BY a.i DESC LIMIT 5",
    "MATCH (a)-[r]->(b) RETURN DISTINCT b, count(*) AS n ORDER BY n DESC LIMIT 5",
    # computed keys of mixed kinds: nulls one group, 1 / 1.0 / '1' apart, NaN
    "MATCH (a) RETURN a.v AS v, count(*) AS n",
    "MATCH (a) RETURN a.v + 0 AS v, a.k % $k AS r, count(*) AS n ORDER BY n DESC, r",
    "MATCH (a) RETURN CASE WHEN a.k IS NULL THEN null WHEN a.k < 5 THEN 'low' ELSE a.k END AS band, "
    "count(*) AS n, min(a.i) AS first",
    "MATCH (a)-[r]->(b) WHERE r.w > 40 RETURN b.name AS name, a.k > 4 AS big, count(*) AS n, avg(r.w) AS w "
    "ORDER BY n DESC, name, big LIMIT 12",
    "MATCH (a) RETURN toString(a.v) AS t, a:A AS isa, count(*) AS n ORDER BY t, isa",
]

FAILING = [
    # an aggregate fails on some groups only
    "MATCH (a)-[r]->(b) RETURN a, sum(b.v) AS s ORDER BY s LIMIT 3",
    "MATCH (a)-[r]->(b) WITH b, sum(a.v) AS s WHERE s > 0 RETURN b.i AS i ORDER BY i LIMIT 3",
    # a computed key fails on some rows only
    "MATCH (a) RETURN a.v - 1 AS x, count(*) AS n",
]


@pytest.mark.parametrize("query", ANSWERED)
def test_grouped_keys_answer_as_the_row_pipeline(graph, query):
    assert check(graph, query, PARAMS)[0] == "rows"


@pytest.mark.parametrize("query", FAILING)
def test_a_group_failing_raises_the_row_pipelines_error(graph, query):
    assert check(graph, query, PARAMS)[0] == "error"
