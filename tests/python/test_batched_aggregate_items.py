"""Items that compute over an aggregate (`count(*) * 2`, `collect(x)[0]`,
`avg(x) + 1`, `{n: count(*)}`): the batched path feeds the aggregate and puts its
value back into the item. Every answer is the row pipeline's: rows, order, columns,
error type and text, on random graphs of every class, with more than one batch of
rows, errors on some groups only, no row at all, ties in ORDER BY, SKIP and LIMIT.
Also the rows of an UNWIND carried into updating clauses: the answer and the graph
after the write."""

import pytest

from conftest import GRAPH_CLASSES
from test_batched_reads import check, random_graph
from test_batched_updates import outcome as update_outcome


@pytest.fixture(scope="module", params=GRAPH_CLASSES, ids=lambda c: c.__name__)
def graph(request):
    """:A and :B nodes (`i`, `name` of 40, `v` of mixed kinds or absent, `k` with ties),
    :R and :S relationships, most with `w`."""
    return random_graph(request.param, seed=11)


PARAMS = {"k": 3, "n": 1100, "none": -5}

ANSWERED = [
    # one row: no grouping key
    "MATCH (a)-[:R]->(b) RETURN count(*) * 2 AS c",
    "MATCH (a)-[r]->(b) RETURN count(*) * 2 AS c, avg(r.w) + 1 AS m, {n: count(DISTINCT b)} AS d",
    "MATCH (a:A) RETURN collect(a.i)[0] AS first, size(collect(DISTINCT a.k)) AS ks, -min(a.i) AS m",
    "MATCH (a)-[r:S]->(b) RETURN toInteger(sum(r.w) / 3) AS s, [count(r), 1] AS l, count(*) > 1000 AS big",
    # grouping keys beside computed items, ORDER BY, SKIP and LIMIT over them
    "MATCH (a)-[r:R]->(b) RETURN a.k AS k, collect(b.i)[0] AS first, sum(r.w) % 5 AS s ORDER BY k",
    "MATCH (a) RETURN a.name AS name, count(*) * 3 AS n ORDER BY n DESC, name SKIP 2 LIMIT 10",
    "MATCH (a)-[:R]->(b) RETURN b.k AS k, CASE WHEN count(*) > 100 THEN 'many' ELSE 'few' END AS size "
    "ORDER BY size, k",
    "MATCH (a)-[:R]->(b) RETURN DISTINCT b.k % 2 AS odd, count(*) % 2 AS n ORDER BY odd, n",
    "MATCH (a) RETURN a.k AS k, collect(a.v)[1..3] AS some, toString(max(a.i)) + '!' AS top ORDER BY k",
    "MATCH (a)-[:R]->(b) RETURN b.k AS k, count(*) * 2 AS c ORDER BY count(*) * 2 DESC, k LIMIT 5",
    "MATCH (a) RETURN a.k AS k, max(a.v) + 1 AS m, sum(DISTINCT a.i % 5) * 2 AS s ORDER BY k",
    "MATCH (a) RETURN a.name AS n, min(a.v) IS NULL AS none, 'x' IN collect(a.v) AS hasx ORDER BY n",
    # a WITH of computed items, its WHERE, then later stages
    "MATCH (a)-[:R]->(b) WITH b.k AS k, count(*) * 10 AS n WHERE n > 50 RETURN k, n ORDER BY n DESC, k",
    "MATCH (a) WITH a.k AS k, collect(a)[0] AS first MATCH (first)-[:R]->(c) RETURN k, c.i AS c ORDER BY k, c",
    # an UNWIND's variable inside the aggregate
    "UNWIND range(0, 1500) AS x MATCH (p:A {i: x}) RETURN x % 7 AS r, sum(x) * 2 AS s ORDER BY r",
]

FAILING = [
    # the recombination fails on some groups only
    "MATCH (a) RETURN a.k AS k, collect(a.name)[0] - 1 AS x",
    "MATCH (a) RETURN a.k AS k, sum(a.i) * 9223372036854775 AS x",
    "MATCH (a) RETURN a.k AS k, CASE WHEN max(a.i) > 2290 THEN 'x' - 1 ELSE 1 END AS x",
    # the aggregate itself fails
    "MATCH (a) RETURN a.k AS k, sum(a.name) + 1 AS x",
]

EDGES = [
    # no row at all: the items over an empty group
    "MATCH (a) WHERE a.i < $none RETURN count(*) * 2 AS c, toString(sum(a.i)) AS s, collect(a.i)[0] AS f",
    "MATCH (a) WHERE a.i < $none RETURN avg(a.i) + 1 AS m, {n: count(*)} AS d",
    # a grouping key or a parameter outside the aggregate: the row pipeline answers
    "MATCH (a) RETURN a.k AS k, count(*) + a.k AS x ORDER BY k",
    "MATCH (a) RETURN a.k AS k, count(*) * $k AS x ORDER BY k",
    "MATCH (a) RETURN toFloat(sum(a.i)) / count(*) AS mean",
]


@pytest.mark.parametrize("query", ANSWERED)
def test_computed_items_answer_as_the_row_pipeline(graph, query):
    assert check(graph, query, PARAMS)[0] == "rows"


@pytest.mark.parametrize("query", FAILING)
def test_a_computed_item_failing_raises_the_row_pipelines_error(graph, query):
    assert check(graph, query, PARAMS)[0] == "error"


@pytest.mark.parametrize("query", EDGES)
def test_empty_groups_and_forms_left_to_the_row_pipeline(graph, query):
    check(graph, query, PARAMS)


# The rows of `UNWIND <list> AS r MATCH ...` carry r into the updating clauses: the
# answer and the graph after the write are the row pipeline's.
UNWIND_UPDATES = [
    ("UNWIND $rows AS r MATCH (p:A {i: r.id}) SET p.x = r.v RETURN count(*) AS c, sum(p.x) AS s",
     {"rows": [{"id": i, "v": i % 11} for i in range(0, 2300, 2)]}),
    ("UNWIND $rows AS r MATCH (p {i: r.id}) SET p.x = r.v, p:Seen RETURN r.id AS id, p.x AS x "
     "ORDER BY x DESC, id LIMIT 20",
     {"rows": [{"id": i, "v": None if i % 7 == 0 else i} for i in range(1500)]}),
    ("UNWIND $ids AS i MATCH (a {i: i})-[r:R]->(b) SET r.seen = i, b.from = i", {"ids": list(range(0, 2300, 3))}),
    ("UNWIND $ids AS i MATCH (n {i: i}) SET n.bad = CASE WHEN i = 1800 THEN {a: 1} ELSE i END",
     {"ids": list(range(2300))}),
    ("UNWIND $ids AS i MATCH (n:B {i: i}) DETACH DELETE n RETURN count(*) AS c", {"ids": list(range(0, 2300, 2))}),
    ("UNWIND $ids AS i MATCH (n {i: i}) MERGE (t:Tag {k: i % 13}) ON CREATE SET t.first = i "
     "RETURN t.k AS k, count(*) AS c ORDER BY k", {"ids": list(range(1200))}),
]


@pytest.mark.parametrize("graph_class", GRAPH_CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("query,params", UNWIND_UPDATES, ids=[q for q, _ in UNWIND_UPDATES])
def test_unwind_rows_into_updates_answer_as_the_row_pipeline(graph_class, query, params):
    assert update_outcome(graph_class, query, params, False) == update_outcome(graph_class, query, params, True)
