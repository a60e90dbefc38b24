"""Parts that begin without a MATCH run over batches of values: an UNWIND's elements, or
the one empty row a leading WITH projects, feed the projection and the clauses after a WITH
(WHERE, UNWIND, MATCH from the passed values, further projections); `WITH *` passes on
every bound name; an item over several aggregates is fed batched. Every answer is the row
pipeline's: rows, order, columns, error type and text, on random graphs of every class, with
lists longer than a batch, nulls, ties, DISTINCT, SKIP and LIMIT, and values that fail on
some rows only."""

import random

import pytest

from conftest import GRAPH_CLASSES
from test_batched_reads import check, random_graph
from test_batched_updates import outcome as update_outcome


@pytest.fixture(scope="module", params=GRAPH_CLASSES, ids=lambda c: c.__name__)
def graph(request):
    """:A and :B nodes (`i`, `name` of 40, `v` of mixed kinds or absent, `k` with ties),
    :R and :S relationships, most with `w`."""
    return random_graph(request.param, seed=11)


def _params():
    rng = random.Random(5)
    rows = []
    for i in range(3000):
        row = {"name": f"n{rng.randrange(60)}", "id": i}
        if rng.random() < 0.9:
            row["age"] = rng.randrange(90)
        rows.append(row)
    mixed = [rng.choice([1, 2, 3, None, 2.5, "a", -4]) for _ in range(2500)]
    return {
        "xs": [rng.randrange(-50, 50) for _ in range(3000)],
        "zero_late": [rng.randrange(1, 9) for _ in range(2000)] + [0] + [1] * 500,
        "texts_late": list(range(1500)) + ["x"] + list(range(700)),
        "rows": rows,
        "mixed": mixed,
        "ids": [3, 17, 2299, 99999, 17, None, 0] + list(range(0, 2300, 7)),
        "n": 4000,
        "a": 40,
        "b": 2,
        "none": None,
        "scalar": 7,
        "limit": 1025,
    }


PARAMS = _params()

ANSWERED = [
    # an UNWIND's elements
    "UNWIND $xs AS x RETURN x",
    "UNWIND $mixed AS x RETURN x",
    "UNWIND $none AS x RETURN x",
    "UNWIND [] AS x RETURN count(*) AS n",
    "UNWIND $xs AS x RETURN x * 2 + 1 AS y, x % 7 AS r",
    # grouped and aggregated
    "UNWIND range(1, $n) AS i RETURN i % 7 AS k, count(*)",
    "UNWIND $mixed AS x RETURN x AS k, count(*) AS n, count(x) AS m ORDER BY n DESC, m",
    "UNWIND $xs AS x RETURN sum(x) AS s, avg(x) AS a, min(x) AS lo, max(x) AS hi, count(DISTINCT x) AS d",
    "UNWIND $rows AS r RETURN r.age % 10 AS band, collect(r.id)[0..3] AS first, max(r.name) AS top ORDER BY band",
    # ORDER BY with ties and nulls, DISTINCT, SKIP and LIMIT
    "UNWIND $xs AS x RETURN x ORDER BY x DESC SKIP 10 LIMIT 20",
    "UNWIND $mixed AS x RETURN x ORDER BY x SKIP 1020 LIMIT 10",
    "UNWIND $xs AS x RETURN DISTINCT x % 9 AS k ORDER BY k",
    "UNWIND $rows AS r RETURN r.name AS name, r.age AS age ORDER BY age, name LIMIT $limit",
    "UNWIND $xs AS x RETURN x SKIP 2990",
    # a leading WITH
    "WITH $a AS a, $b AS b RETURN a + b",
    "WITH $a AS a WHERE a > 100 RETURN a",
    "WITH $a AS a WHERE a > 10 UNWIND range(a, a + 2000) AS x RETURN count(*) AS n, max(x) AS m",
    "WITH *, $b AS b UNWIND [b, b] AS x RETURN x",
    "WITH count(*) AS n, $xs AS xs RETURN n, size(xs) AS m",
    "WITH $xs AS xs UNWIND xs AS x RETURN x % 5 AS k, sum(x) AS s ORDER BY k",
    "WITH $a AS a MATCH (n:A {k: a % 10}) RETURN n.i AS i ORDER BY i LIMIT 30",
    # a WITH after the UNWIND, then WHERE, UNWIND or MATCH
    "UNWIND $rows AS r WITH r WHERE r.age > 30 RETURN r.name ORDER BY r.name LIMIT 10",
    "UNWIND $rows AS r WITH r.name AS name, count(*) AS n WHERE n > 45 RETURN name, n ORDER BY n DESC, name",
    "UNWIND $xs AS x WITH x, x * x AS sq WHERE sq > 100 RETURN count(*) AS n, sum(sq) AS s",
    "UNWIND $xs AS x WITH DISTINCT x RETURN x ORDER BY x LIMIT 5",
    "UNWIND $mixed AS x WITH x WHERE x > 1 RETURN x, count(*) AS n ORDER BY x",
    "UNWIND $xs AS x WITH * WHERE x < 0 RETURN x SKIP 1000 LIMIT 5",
    "UNWIND $xs AS x WITH x ORDER BY x DESC LIMIT 1030 RETURN collect(x)[1020..] AS tail",
    "UNWIND $xs AS x WITH x UNWIND [x, -x, null] AS y RETURN count(y) AS n, sum(y) AS s",
    "UNWIND $ids AS id WITH id MATCH (p {i: id})-[:R]->(f) RETURN id, f.i AS f, f.v AS v",
    "UNWIND $ids AS id WITH id, id % 3 AS m MATCH (p:A {i: id}) RETURN m, count(*) AS n ORDER BY m",
    "UNWIND $ids AS id WITH id WHERE id > 100 MATCH (p {i: id}) RETURN p.name AS name, id ORDER BY id LIMIT 40",
    # an UNWIND straight into MATCH
    "UNWIND $ids AS x MATCH (p:A {i: x}) RETURN x, p.name AS name",
]

# `WITH *` passes on every bound name (nodes and relationships as ids) and its own items.
STARS = [
    "MATCH (a:A)-[r]->(b) WITH * WHERE a.k = 1 RETURN a.i AS a, r.w AS w, b.i AS b ORDER BY a, b, w",
    "MATCH (a)-[r]->(b) WITH *, a.k + b.k AS s WHERE s > 5 RETURN s, count(*) AS n ORDER BY s",
    "MATCH (a)-[r]->(b) WITH * ORDER BY b.v DESC, a.i SKIP 3 LIMIT $limit RETURN a.i AS a, b.v AS v",
    "MATCH (a)-->() WITH DISTINCT * RETURN count(*) AS n",
    "MATCH (a)-[:R]->(b) WITH * MATCH (b)-[:S]->(c) RETURN a.i AS a, c.i AS c ORDER BY a DESC, c LIMIT 50",
    "MATCH (a:A) OPTIONAL MATCH (a)-[:R]->(b {k: 3}) WITH * RETURN a.i AS a, b.i AS b ORDER BY a, b",
    "MATCH (a) WITH a.k AS k, count(*) AS n WITH * WHERE n > 100 RETURN k, n ORDER BY k",
    "MATCH (a)-[r]->(b) WITH *, a.i AS a RETURN a, b.i AS b ORDER BY a, b LIMIT 30",
    "MATCH (a)-[r]->(b) WITH * RETURN *",
    "UNWIND $ids AS x MATCH (p {i: x}) WITH * RETURN x, p.k AS k",
    "UNWIND $xs AS x WITH * WHERE x % 3 = 0 RETURN sum(x) AS s",
    # a plain WITH * WHERE folded into the MATCH before it, never into an OPTIONAL MATCH
    "MATCH (a) WHERE a.v > 3 WITH * WHERE a.v < 10 RETURN a.k AS k, count(*) AS n ORDER BY k",
    "MATCH (a)-[r]->(b) WITH * WITH * WHERE r.w > 50 RETURN a.k AS k, count(*) AS n ORDER BY k",
    "MATCH (a:A) OPTIONAL MATCH (a)-[:R]->(b {k: 3}) WITH * WHERE b IS NULL RETURN count(*) AS n",
    "MATCH (a) WHERE a.i > 100 WITH * WHERE CASE WHEN a.i = 50 THEN a.i - 'x' ELSE true END RETURN count(*) AS n",
]

# Items over several aggregates, put back together after the groups are fed.
AGGREGATES = [
    "MATCH (a) RETURN count(*) + sum(a.i) AS t, sum(a.i) / count(a.i) AS mean",
    "MATCH (a) RETURN a.k AS k, {n: count(*), m: max(a.i), l: min(a.name)} AS m ORDER BY k",
    "MATCH (a) RETURN a.k AS k, collect(a.i)[0..toInteger(count(*) / 2)][0..3] AS half ORDER BY k",
    "MATCH (a)-[r:R]->(b) RETURN a.name AS n, count(*) - count(r.w) AS missing, max(r.w) - min(r.w) AS spread "
    "ORDER BY missing DESC, n SKIP 3 LIMIT 10",
    "MATCH (a)-[r]->(b) WITH b.k AS k, sum(r.w) * 1.0 / count(*) AS mean WHERE mean > 45 RETURN k, mean ORDER BY k",
    "MATCH (a) WHERE a.i < 0 RETURN count(*) + count(a.v) AS none",
    "MATCH (a) RETURN count(DISTINCT a.k) * 100 + count(*) AS t, [min(a.v), max(a.v)] AS r",
    "UNWIND $xs AS x RETURN x % 4 AS k, count(*) + sum(x) AS t, max(x) - min(x) AS spread ORDER BY k",
]

FAILING = [
    # a value that fails on some rows only, past the first batch
    "UNWIND $texts_late AS x RETURN x - 1 AS y",
    "UNWIND $texts_late AS x RETURN x % 3 AS k, sum(x) AS s",
    "UNWIND $mixed AS x RETURN x - 1 AS y",
    "UNWIND $xs AS x WITH x WHERE CASE WHEN x = 42 THEN x.a ELSE true END RETURN count(*) AS n",
    "UNWIND $xs AS x WITH x UNWIND CASE WHEN x = 40 THEN x ELSE [x] END AS y RETURN y",
    "UNWIND $rows AS r WITH r.age AS age WHERE age - r.name > 0 RETURN age",
    # an UNWIND of no list, or of a list that cannot be computed
    "UNWIND $scalar AS x RETURN x",
    "UNWIND $missing AS x RETURN x",
    "UNWIND $xs - 'a' AS x RETURN x",
    "MATCH (a) RETURN a.k AS k, count(*) + sum(a.v) AS t",
    "UNWIND $mixed AS x RETURN count(*) + sum(x) AS t",
    "MATCH (a) WITH * WHERE CASE WHEN a.i = 1700 THEN a.i - 'a' ELSE true END RETURN count(*) AS n",
]


@pytest.mark.parametrize("query", ANSWERED)
def test_parts_without_a_match_answer_as_the_row_pipeline(graph, query):
    assert check(graph, query, PARAMS)[0] == "rows"


@pytest.mark.parametrize("query", STARS)
def test_with_star_answers_as_the_row_pipeline(graph, query):
    assert check(graph, query, PARAMS)[0] == "rows"


@pytest.mark.parametrize("query", AGGREGATES)
def test_items_over_several_aggregates_answer_as_the_row_pipeline(graph, query):
    assert check(graph, query, PARAMS)[0] == "rows"


@pytest.mark.parametrize("query", FAILING)
def test_a_value_failing_on_some_rows_raises_the_row_pipelines_error(graph, query):
    assert check(graph, query, PARAMS)[0] == "error"


# The rows of a source carried into updating clauses after its WITH: the answer and the
# graph after the write, or the error with nothing written.
UPDATES = [
    "UNWIND $rows AS r WITH r CREATE (:X {v: r.id})",
    "UNWIND $rows AS r WITH r, r.age * 2 AS w WHERE w > 100 CREATE (x:X {v: w}) RETURN count(x) AS n",
    "UNWIND $texts_late AS t WITH t, t - 1 AS w CREATE (x:X {v: w}) RETURN count(x) AS n",
    "UNWIND $ids AS id WITH * MATCH (p {i: id}) SET p.seen = id RETURN count(p) AS n",
    "WITH $a AS a MATCH (p:A) WHERE p.k = a % 10 DETACH DELETE p",
]


@pytest.mark.parametrize("graph_class", GRAPH_CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("query", UPDATES)
def test_source_rows_into_updates_answer_as_the_row_pipeline(graph_class, query):
    params = {k: v for k, v in PARAMS.items() if "$" + k in query}
    assert update_outcome(graph_class, query, params, False) == update_outcome(graph_class, query, params, True)


def test_division_by_zero_in_the_middle_of_a_list(graph):
    # Integer division and modulo by zero give null rather than an error; the rows around
    # it are unchanged.
    for query in ("UNWIND $zero_late AS x RETURN 10 / x AS y", "UNWIND $zero_late AS x RETURN 10 % x AS k, count(*) AS n"):
        check(graph, query, PARAMS)


def test_a_kept_plan_reads_each_runs_list(graph):
    query = "UNWIND $xs AS x WITH x WHERE x > $a RETURN x ORDER BY x LIMIT 3"
    for xs, a in (([1, 2, 3], 0), ([], 0), (None, 1), (list(range(3000)), 2990), ("no list", 0)):
        check(graph, query, {"xs": xs, "a": a})
