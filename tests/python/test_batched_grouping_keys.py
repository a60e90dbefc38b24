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


def hub_graph(graph_class):
    """A few hubs whose lists run past a batch (1,024 rows), with long texts (kept
    out of the key itself) and short ones, among many small nodes; some nodes lack
    the keys. Nodes of the same text follow one another."""
    import random

    rng = random.Random(41)
    g = graph_class()
    long_texts = [f"a city whose name runs well past any inline key {i}" for i in range(3)]
    ids = []
    for i in range(300):
        props = {"i": i}
        if i % 11:
            props["city"] = long_texts[(i // 7) % 3] if i % 2 else f"c{(i // 5) % 4}"
        if i % 13:
            props["k"] = (i // 3) % 5
        ids.append(g.create_node(["P"], props))
    for a in ids[:4]:
        for _ in range(1500 + a % 700):
            g.create_relationship(a, rng.choice(ids), rng.choice(["R", "S"]), {"w": rng.randrange(50)})
    for _ in range(3000):
        g.create_relationship(rng.choice(ids), rng.choice(ids), "R", {"w": rng.randrange(50)})
    return g


@pytest.fixture(scope="module", params=GRAPH_CLASSES, ids=lambda c: c.__name__)
def hubs(request):
    return hub_graph(request.param)


# Keys read from one element (the start node, the far node, a relationship), so
# that a row of the same element as the row before is in its group, beside keys
# of two elements and computed ones.
ONE_ELEMENT_KEYS = [
    "MATCH (a)-[r]->(b) RETURN a.city AS c, count(*) AS n, sum(r.w) AS s, max(b.i) AS m",
    "MATCH (a)-[r:R]->(b) RETURN a.city AS c, a.k AS k, count(DISTINCT b) AS d, collect(b.i)[..3] AS f",
    "MATCH (a)-[:R]->(b) RETURN a.k + 1 AS k, id(a) % 3 AS m, count(*) AS n",
    "MATCH (a)-[r]->(b) RETURN a, a.city AS c, count(*) AS n ORDER BY n DESC, c LIMIT 20",
    "MATCH (a)<-[r]-(b) RETURN a.city AS c, count(*) AS n, avg(r.w) AS w",
    "MATCH (a)-[r]->(b) RETURN b.city AS c, count(*) AS n",
    "MATCH (a)-[r]->(b) RETURN r.w AS w, count(*) AS n",
    "MATCH (a)-[r]->(b) WHERE r.w > 20 RETURN a.city AS c, b.k AS k, count(*) AS n",
    "MATCH (a)-[r]->(b) RETURN toUpper(a.city) AS c, count(*) AS n",
    "MATCH (a)-[r]->(b) RETURN a.city AS c, count(*) AS n ORDER BY n DESC, c SKIP 1",
    "MATCH (a) OPTIONAL MATCH (a)-[:S]->(x) WHERE x.k = 2 RETURN x.city AS c, count(*) AS n",
    "MATCH (a)-[r]->(b) WITH a, r WHERE r.w < 40 RETURN a.city AS c, count(r) AS n, min(r.w) AS lo",
]


@pytest.mark.parametrize("query", ONE_ELEMENT_KEYS)
def test_keys_of_one_element_over_long_lists(hubs, query):
    assert check(hubs, query)[0] == "rows"
