"""The clauses after a WITH run over batches of the WITH's rows (nodes and relationships
kept as ids, every other value in a column of values): chains of WITH stages, aggregates
then MATCH, DISTINCT, ORDER BY with ties and nulls then LIMIT then MATCH, WITH WHERE,
names a WITH drops, an UNWIND's variable read in WHERE and RETURN, calls over aggregates.
Every answer is the row pipeline's: rows, order, columns, error type and text, on random
graphs of every class, with stages of more than one batch."""

import pytest

from conftest import GRAPH_CLASSES
from test_batched_reads import check, random_graph


@pytest.fixture(scope="module", params=GRAPH_CLASSES, ids=lambda c: c.__name__)
def graph(request):
    """:A and :B nodes (`i`, `name` of 40, `v` of mixed kinds or absent, `k` with ties),
    :R and :S relationships, most with `w`."""
    return random_graph(request.param, seed=7)


PARAMS = {"ids": [3, 17, 2299, 99999, 17, None, 0], "k": 3, "n": 1100}

STAGES = [
    # two to four stages
    "MATCH (a:A)-[:R]->(f) WITH DISTINCT f WHERE f.k > 2 MATCH (f)-[:S]->(ff) "
    "WITH ff.name AS name, count(*) AS n WHERE n > 1 RETURN name, n ORDER BY n DESC, name LIMIT 5",
    "MATCH (a) WITH a.k AS k, count(*) AS n WITH k, n * 2 AS m WHERE k IS NULL OR k <> 3 "
    "WITH m, k ORDER BY k DESC RETURN k, m",
    "MATCH (a) WHERE a.i < 900 WITH a, a.v AS v MATCH (a)-[r]->(b) WITH b, v, r.w AS w "
    "MATCH (b)-[:R]->(c) WITH c.k AS k, sum(w) AS sw, collect(v)[0] AS first RETURN k, sw, first ORDER BY k",
    "MATCH (a)-[r]->(b) WITH a, r WITH r, a.name AS c WITH c, r.w AS w WHERE w > 10 RETURN c, w",
    # aggregates, then MATCH
    "MATCH (a)-[:R]->(b) WITH b, count(*) AS d WHERE d > 1 MATCH (b)-[s]->(c) "
    "RETURN b.i AS i, d, c.i AS c, s.w AS w ORDER BY i, c, w",
    "MATCH (a)-[:R]->(b) WITH b, collect(a.i) AS froms MATCH (b)<-[:S]-(x) "
    "RETURN b.i AS i, size(froms) AS n, count(x) AS back ORDER BY i SKIP 1000 LIMIT 40",
    "MATCH (a:B) WITH count(*) AS n MATCH (b:A)-[:R]->(c) RETURN n, count(c) AS m",
    # ORDER BY with ties and nulls, then LIMIT, then MATCH
    "MATCH (a) WITH a ORDER BY a.v, a.k LIMIT $n MATCH (a)-[:R]->(b) RETURN a.i AS i, b.v AS v",
    "MATCH (a) WITH a, a.k AS k ORDER BY k DESC SKIP 7 LIMIT 1030 MATCH (a)-[r]->(b) RETURN k, a.i AS i, r.w AS w",
    "MATCH (a) WITH a.k AS k, a ORDER BY k LIMIT 10 MATCH (a)--(b) RETURN k, count(b) AS n",
    # DISTINCT, WHERE on projected names, LIMIT and SKIP in later stages
    "MATCH (a)-[:R]->(b) WITH DISTINCT b.k AS k, a.v AS v WHERE v IS NULL OR v > 10 RETURN k, v",
    "MATCH (a)-[:R]->()-[:S]->(c) WITH DISTINCT c WHERE c.v < 3 RETURN c.i AS i ORDER BY i LIMIT 20",
    "MATCH (a) WITH a.name AS s, a.k AS k WHERE k = $k WITH DISTINCT s RETURN s ORDER BY s",
    "MATCH (a)-[r]->(b) WITH a, b WHERE a.k = b.k WITH a LIMIT 1500 MATCH (a)-[:S]->(c) RETURN c.i AS i SKIP 3",
    "MATCH (a)-[r]->(b) WITH b, r.w AS w WHERE w > 25 RETURN DISTINCT b.k AS k ORDER BY k",
    # a MATCH whose variables are all new, its property maps reading the row
    "MATCH (a:A) WHERE a.i < 300 WITH a.k AS k, a MATCH (b:B {k: k}) RETURN a.i AS a, b.i AS b "
    "ORDER BY a, b LIMIT 1500",
    "MATCH (a) WITH a.name AS n, count(*) AS c WHERE c > 60 MATCH (b {name: n})-[r]->(x) "
    "RETURN n, c, count(r) AS m ORDER BY n",
    "MATCH (a:A) WITH a LIMIT 20 MATCH ()-[r:S]->(x) WHERE x.k = a.k RETURN a.i AS a, count(*) AS n ORDER BY a",
    "MATCH (a:A) WITH a.i AS i LIMIT 40 MATCH (b {i: i + 1})-->(c) RETURN i, c.i AS c",
    # nodes and relationships a passing WITH carries past a second MATCH, read whole
    "MATCH (a)-[r:R]->(b) WITH a, b, r MATCH (a)-[:S]->(c) RETURN [b] AS l, coalesce(b) AS x, "
    "labels(b) AS lb, type(r) AS t, r, c.i AS c ORDER BY c LIMIT 1100",
    # a WITH hides names: a later MATCH binds one afresh
    "MATCH (a)-[:R]->(b) WHERE a.i < 600 WITH b MATCH (b)-[:R]->(a) RETURN b.i AS b, a.i AS a",
    "MATCH (a) WHERE a.i < 500 WITH a.i AS i, a MATCH (a)-->(b) WITH i, b RETURN i, b ORDER BY i, b.i",
    # an UNWIND of a list computed from the WITH's rows
    "MATCH (a) WITH a, range(0, a.k) AS l WHERE a.i < 1500 UNWIND l AS x MATCH (a)-[:R]->(b) "
    "RETURN a.i AS i, x, b.k AS k",
    "MATCH (a) WITH a.k AS k, collect(a.v) AS vs UNWIND vs AS v RETURN k, count(*) AS n, count(v) AS m ORDER BY k",
    "MATCH (a) WITH a, CASE WHEN a.i % 9 = 0 THEN null ELSE [a.i, a.v] END AS l UNWIND l AS x "
    "RETURN x ORDER BY x SKIP 1000 LIMIT 100",
    # an UNWIND's variable read past the pattern, calls over aggregates
    "UNWIND $ids AS x MATCH (p {i: x})-[:R]->(f) RETURN x, count(f) AS n, max(f.v) AS top",
    "UNWIND $ids AS x MATCH (p {i: x})-[]->(f) WHERE f.k <> x RETURN x + 1 AS y, f.i AS f",
    "UNWIND range(0, 1500) AS x MATCH (p:A {i: x}) RETURN x % 7 AS r, count(*) AS n ORDER BY r",
    "UNWIND $ids AS x MATCH (p {i: x})-->()-->()-->()-->()-->(f) RETURN x, count(*) AS n",
    "MATCH (p)-[:R]->(f) WHERE p.i < 1800 RETURN p.k AS k, size(collect(DISTINCT f.name)) AS s, "
    "head(collect(f.i)) AS h ORDER BY k",
    "MATCH (p {i: 3})-[:R]->(f) RETURN p.name AS name, size(collect(DISTINCT f.name)) AS cities",
    "MATCH (p {i: -1})-[:R]->(f) RETURN size(collect(f.name)) AS n",
    # aggregates of whole nodes and relationships
    "MATCH (a)-[r:R]->(b) WITH a, collect(b) AS bs, collect(DISTINCT r) AS rs "
    "RETURN a.i AS i, size(bs) AS n, rs[0] AS r ORDER BY n DESC, i LIMIT 30",
    "MATCH (a)-[:S]->(b) RETURN a.k AS k, collect(b) AS bs, min(b) AS m ORDER BY k",
    # count(DISTINCT v) per group
    "MATCH (p)-[r:R]->(f)-[:S]->(g) RETURN p.k AS k, count(DISTINCT g) AS n, count(DISTINCT r) AS m, "
    "count(*) AS c ORDER BY k",
    "MATCH (p:A)-[:R]->(f) WITH f MATCH (f)-[:R]->(g) WITH g.name AS name, count(DISTINCT g) AS n "
    "RETURN name, n ORDER BY n DESC, name LIMIT 4",
]

# Later stages that fail on some rows, and WHERE clauses that read what the WITH drops.
FAILING = [
    "MATCH (a) WITH a, a.name AS s MATCH (a)-[:R]->(b) RETURN b.i - s AS x",
    "MATCH (a)-[:R]->(b) WITH b, count(*) AS d WITH b, d WHERE b.i > 2000 RETURN b.i - b.v AS x",
    "MATCH (a) WITH a.k AS k, count(*) AS n WHERE k - 'x' > 0 RETURN k",
    "MATCH (a) WITH a.i AS i ORDER BY i LIMIT 1500 WITH i WHERE i > 1200 RETURN i - a.i AS x",
    "MATCH (a) WITH a, CASE WHEN a.i = 2000 THEN 5 ELSE [a.i, null] END AS l UNWIND l AS x RETURN x",
    "MATCH (a) WITH a.name AS s UNWIND [1, s] AS x RETURN x - 1 AS y",
    "UNWIND $ids AS x MATCH (p {i: x})-[:R]->(f) RETURN CASE WHEN f.i % 3 = 0 THEN x - f.name ELSE x END AS d",
]
RELATED = [
    "MATCH (a) WITH a.i AS i WHERE a.k = 2 RETURN i ORDER BY i LIMIT 3",
    "MATCH (a) WITH DISTINCT a.k AS k LIMIT 3 WHERE k > 1 RETURN k",
    "MATCH (a) WITH a.k AS k, a WHERE any(a IN [1, 2] WHERE a = k) RETURN count(*) AS n",
    "MATCH (a) WITH a.k AS k, a.i AS i ORDER BY i LIMIT 1200 WITH DISTINCT k ORDER BY k WHERE k > 2 RETURN k",
]


@pytest.mark.parametrize("query", STAGES)
def test_stages_answer_as_the_row_pipeline(graph, query):
    assert check(graph, query, PARAMS)[0] == "rows"


@pytest.mark.parametrize("query", FAILING)
def test_a_stage_failing_on_some_rows_raises_the_row_pipelines_error(graph, query):
    assert check(graph, query, PARAMS)[0] == "error"


@pytest.mark.parametrize("query", RELATED)
def test_where_beside_dropped_names_and_paged_distinct(graph, query):
    check(graph, query, PARAMS)


def test_a_kept_plan_reads_each_runs_parameters(graph):
    query = "MATCH (a) WITH a.k AS k, count(*) AS n WHERE n > $n WITH k, n MATCH (b {k: k}) RETURN k, n LIMIT $n"
    for n in (0, 150, 100000):
        check(graph, query, {"n": n})
