"""The batched road's shortcuts give the row pipeline's answer exactly: a hop's label test
skipped while every node carries the label (and kept once one does not), groups keyed by
whole entities in a flat array (deleted nodes, ids far beyond the others), grouped keys
read a batch at a time (computed texts long and short, nulls, ties across batch edges),
the typed paths of abs, toUpper, toLower, substring and left, and CASE handing on the
value it chose. Rows, order, columns, error type and text, on all four graph classes."""

import json
import random

import pytest

from conftest import GRAPH_CLASSES
from test_batched_reads import check

NODES = 1500

NAMES = ["ann", "Bob", "", "éva", "ßigrid", "İlker", "日本語の名前", "a name longer than sixteen bytes", "x", None]
AGES = [0, 17, 29, 30, 59, 60, 95, -3, 2.5, -7.25, float("nan"), None, "old"]


def build(graph_class, seed, *, unlabelled=False, min_int=False):
    """:P nodes with a name (non-ASCII, long, empty or absent), an age (integer, float,
    NaN, a text or absent) and a city, each with two :K relationships, most with a
    float `w`. `unlabelled` adds a node without :P that relationships reach;
    `min_int` gives one node the smallest integer as its age."""
    rng = random.Random(seed)
    g = graph_class()
    ids = []
    for i in range(NODES):
        props = {"i": i, "city": rng.choice(["Oslo", "Lima", "Quito", "a city name of some length"])}
        name, age = rng.choice(NAMES), rng.choice(AGES)
        if name is not None:
            props["name"] = name
        if age is not None:
            props["age"] = age
        ids.append(g.create_node(["P"], props))
    if min_int:
        g.execute("MATCH (p:P {i: 7}) SET p.age = $a", {"a": -9223372036854775808})
    if unlabelled:
        ids.append(g.create_node(["Q"], {"i": -1, "name": "q"}))
    for a in ids:
        for _ in range(2):
            props = {"w": rng.choice([0.1, 0.5, 0.95, 1.0])} if rng.random() < 0.9 else {}
            g.create_relationship(a, rng.choice(ids), "K", props)
    return g


@pytest.fixture(scope="module", params=GRAPH_CLASSES, ids=lambda c: c.__name__)
def graph_class(request):
    return request.param


@pytest.fixture(scope="module")
def labelled(graph_class):
    return build(graph_class, 5)


@pytest.fixture(scope="module")
def mixed(graph_class):
    return build(graph_class, 5, unlabelled=True, min_int=True)


HOPS = [
    "MATCH (a:P)-[k:K]->(b:P) WHERE k.w > $w RETURN a.city AS city, count(*) AS n, avg(k.w) AS w",
    "MATCH (a:P)-[:K]->(b:P) WITH a, count(b) AS d WHERE d > 1 RETURN a.i AS i, d ORDER BY d DESC, i LIMIT 10",
    "MATCH (a:P)<-[:K]-(b:P) RETURN a.i AS i, count(*) AS n ORDER BY n DESC, i LIMIT 7",
    "MATCH (a:P)-[:K]->(b:P) RETURN b, count(*) AS n ORDER BY n DESC, b.i LIMIT 5",
    "MATCH (a:P)-[:K]->(b:P)-[:K]->(c:P) RETURN count(*) AS n",
    "MATCH (a)-[r:K]->(b:P) RETURN r, count(*) AS n ORDER BY n, r.w LIMIT 3",
    "MATCH (a:P)-[:K]->(b:P) RETURN b.i AS i SKIP 1020 LIMIT 10",
]


@pytest.mark.parametrize("query", HOPS)
def test_hops_with_and_without_unlabelled_nodes(labelled, mixed, query):
    # In `labelled` every node is :P, so the far node's label is not looked at; in
    # `mixed` one is not, and the relationships reaching it must drop out.
    first = check(labelled, query, {"w": 0.4})
    assert first[0] == "rows"
    second = check(mixed, query, {"w": 0.4})
    assert second[0] == "rows"


def test_label_skip_follows_changes(graph_class):
    g = build(graph_class, 9)
    query = "MATCH (a:P)-[:K]->(b:P) RETURN count(*) AS n, count(DISTINCT b) AS d"
    check(g, query)
    # A node losing its label, then the label back, between runs of one text.
    g.execute("MATCH (p:P {i: 3}) REMOVE p:P")
    check(g, query)
    g.execute("MATCH (p {i: 3}) SET p:P")
    check(g, query)


GROUPS = [
    # Long computed texts (viewed in the batch) and short ones, across batch edges.
    "MATCH (a:P)-[:K]->(b) RETURN toUpper(b.name) + ' and a longer tail' AS t, count(*) AS n",
    "MATCH (a:P)-[:K]->(b) RETURN a.city + b.city AS t, count(*) AS n",
    "MATCH (a:P)-[:K]->(b) RETURN a.name AS x, b.name AS y, count(*) AS n ORDER BY n DESC, x, y LIMIT 20",
    "MATCH (p:P) RETURN p.age AS age, p.city AS city, count(*) AS n",
    "MATCH (p:P) RETURN p.name AS name, min(p.age) AS m, collect(p.i)[0] AS first",
    "MATCH (a:P)-[k:K]->(b) RETURN k.w AS w, a.city AS c, sum(b.i) AS s",
    "MATCH (a:P)-[:K]->(b) WITH b.city AS city, count(*) AS n WHERE n > 3 RETURN city, n ORDER BY city",
]


@pytest.mark.parametrize("query", GROUPS)
def test_grouped_keys(labelled, query):
    check(labelled, query)


CALLS = [
    ("MATCH (p:P) RETURN abs(p.age) AS a, count(*) AS n", {}),
    ("MATCH (p:P) WHERE abs(p.age - 50) < 20 RETURN p.i AS i ORDER BY i", {}),
    ("MATCH (p:P) RETURN toUpper(p.name) AS u, toLower(p.name) AS l, count(*) AS n", {}),
    ("MATCH (p:P) RETURN toLower(p.age) AS l", {}),
    ("MATCH (p:P) RETURN substring(p.name, 1) AS s, count(*) AS n", {}),
    ("MATCH (p:P) RETURN substring(p.name, $s, $l) AS s, count(*) AS n", {"s": 0, "l": 2}),
    ("MATCH (p:P) RETURN substring(p.name, $s, $l) AS s, count(*) AS n", {"s": -2, "l": 100}),
    ("MATCH (p:P) RETURN substring(p.name, $s, $l) AS s, count(*) AS n", {"s": 40, "l": 1}),
    ("MATCH (p:P) RETURN substring(p.name, $s, $l) AS s, count(*) AS n", {"s": 1, "l": -1}),
    ("MATCH (p:P) RETURN substring(p.name, $s, $l) AS s, count(*) AS n", {"s": 1, "l": None}),
    ("MATCH (p:P) RETURN substring(p.name, $s, $l) AS s, count(*) AS n", {"s": None, "l": 1}),
    ("MATCH (p:P) RETURN substring(p.name, $s, $l) AS s, count(*) AS n", {"s": 1.5, "l": 1}),
    ("MATCH (p:P) RETURN substring(p.name, $s, $l) AS s, count(*) AS n", {"s": 1, "l": "2"}),
    ("MATCH (p:P) RETURN substring(p.age, 0) AS s", {}),
    ("MATCH (p:P) RETURN left(p.name, $n) AS s, count(*) AS n", {"n": 2}),
    ("MATCH (p:P) RETURN left(p.name, $n) AS s, count(*) AS n", {"n": -1}),
    ("MATCH (p:P) RETURN left(p.name, $n) AS s, count(*) AS n", {"n": None}),
    ("MATCH (p:P) WHERE toUpper(substring(p.name, 0, 2)) = $start RETURN abs(p.age - 50) AS d, count(*) AS n",
     {"start": "AN"}),
    ("MATCH (p:P) RETURN size(toUpper(p.name)) AS s, count(*) AS n", {}),
]


@pytest.mark.parametrize("query,params", CALLS)
def test_typed_calls(labelled, mixed, query, params):
    check(labelled, query, params)
    # One age is the smallest integer: abs() of it overflows on that row only.
    check(mixed, query, params)


CASES = [
    "MATCH (p:P) RETURN CASE WHEN p.age < 30 THEN 'young' WHEN p.age < 60 THEN 'middle' ELSE 'old' END AS b, "
    "count(*) AS n",
    "MATCH (p:P) RETURN CASE WHEN p.age < 30 THEN p.name WHEN p.age < 60 THEN p.city END AS b, count(*) AS n",
    "MATCH (p:P) RETURN CASE p.city WHEN 'Oslo' THEN p.age WHEN 'Lima' THEN p.i ELSE p.name END AS v "
    "ORDER BY p.i LIMIT 1100",
    "MATCH (p:P) WHERE CASE WHEN p.age > 20 THEN p.age % 2 = 0 ELSE p.name STARTS WITH 'a' END "
    "RETURN p.i AS i ORDER BY i",
    "MATCH (p:P) RETURN CASE WHEN p.i % 3 = 0 THEN p.age + 1 ELSE 1 / 0 END AS v",
    "MATCH (a:P)-[k:K]->(b) RETURN CASE WHEN k.w > 0.5 THEN k.w ELSE b.city END AS v, count(*) AS n",
]


@pytest.mark.parametrize("query", CASES)
def test_case_values(labelled, query):
    check(labelled, query)


COUNT_FILTERS = [
    ("MATCH (a:P)-[:K]->(b) WITH a, count(b) AS d WHERE d > 1 RETURN a.i AS i, d ORDER BY i", {}),
    ("MATCH (a:P)<-[:K]-(b) WITH a, count(*) AS d WHERE 3 <= d RETURN a.i AS i, d", {}),
    ("MATCH (a:P)<-[:K]-(b) WITH a, count(*) AS d WHERE d = $n RETURN count(*) AS c", {"n": 2}),
    ("MATCH (a:P)<-[:K]-(b) WITH a, count(*) AS d WHERE d <> $n RETURN count(*) AS c", {"n": 2.0}),
    ("MATCH (a:P)<-[:K]-(b) WITH a, count(*) AS d WHERE d < $n RETURN count(*) AS c", {"n": None}),
    ("MATCH (a:P)<-[:K]-(b) WITH a, count(*) AS d WHERE d >= $n RETURN count(*) AS c", {"n": "2"}),
    ("MATCH (a:P)<-[:K]-(b) WITH a, count(*) AS d WHERE d > $missing RETURN count(*) AS c", {}),
    ("MATCH (a:P)-[:K]->(b) WITH b.city AS c, count(*) AS d WHERE d > 1.5 RETURN c, d ORDER BY c", {}),
    ("MATCH (a:P)<-[:K]-(b) WITH a, count(*) AS d ORDER BY d DESC, a.i LIMIT 30 WHERE d > 2 "
     "RETURN a.i AS i, d", {}),
    ("MATCH (a:P)<-[:K]-(b) WITH DISTINCT a, count(*) AS d WHERE d > 2 RETURN count(*) AS c", {}),
    ("MATCH (a:P)<-[:K]-(b) WITH a, count(*) AS d, sum(b.i) AS s WHERE s > 2000 RETURN count(*) AS c", {}),
    ("MATCH (a:P)<-[:K]-(b) WITH a, count(*) AS d WHERE (d > 2) RETURN a.i AS i ORDER BY i LIMIT 5", {}),
]


@pytest.mark.parametrize("query,params", COUNT_FILTERS)
def test_with_count_filters(labelled, query, params):
    check(labelled, query, params)


AGGREGATES = [
    "MATCH (p:P) RETURN min(p.age) AS lo, max(p.age) AS hi, count(p.age) AS n",
    "MATCH (p:P) WHERE p.age IS NOT NULL AND NOT p.age = 'old' RETURN p.city AS c, min(p.age) AS lo, "
    "max(p.age) AS hi, sum(p.age) AS s, avg(p.age) AS a ORDER BY c",
    "MATCH (p:P) WHERE p.i % 4 = 0 RETURN max(p.i * 1.5) AS m, min(p.i - 700) AS n, sum(p.i) AS s",
    "MATCH (p:P) RETURN p.city AS c, sum(CASE WHEN p.i % 5 = 3 THEN 0.5 ELSE p.i END) AS s, "
    "avg(CASE WHEN p.i % 7 = 1 THEN p.i ELSE 0.25 END) AS a",
    "MATCH (p:P) RETURN sum(p.age) AS s",
    "MATCH (p:P) RETURN p.city AS c, avg(p.age) AS a",
    "MATCH (p:P) RETURN p.city AS c, collect(p.age)[..3] AS l, count(DISTINCT p.age) AS d, min(DISTINCT p.age) AS m",
    "MATCH (a:P)-[k:K]->(b) RETURN a.city AS c, sum(k.w) AS s, avg(k.w) AS a, min(k.w) AS lo, max(b.name) AS hi",
    "MATCH (p:P) RETURN min(CASE WHEN p.i % 2 = 0 THEN p.i ELSE toFloat(p.i) END) AS m, "
    "max(CASE WHEN p.i % 3 = 0 THEN 0.0 / 0.0 ELSE p.i END) AS x",
]


@pytest.mark.parametrize("query", AGGREGATES)
def test_aggregates(labelled, query):
    check(labelled, query)


def test_entity_groups_with_deleted_nodes(graph_class):
    g = build(graph_class, 11)
    g.execute("MATCH (p:P) WHERE p.i % 7 = 0 DETACH DELETE p")
    for i in range(30):  # new nodes take ids after the deleted ones
        g.execute("MATCH (a:P {i: $a}) CREATE (a)-[:K {w: 0.2}]->(:P {i: $b, city: 'New'})",
                  {"a": i + 1, "b": 5000 + i})
    for query in ["MATCH (a:P)-[:K]->(b:P) RETURN b, count(*) AS n ORDER BY n DESC, b.i LIMIT 12",
                  "MATCH (a:P)-[r:K]->(b) RETURN a.i AS i, count(r) AS n ORDER BY i DESC LIMIT 40",
                  "MATCH (a:P)-[:K]->(b:P) WITH a, count(*) AS d RETURN a.i AS i, d ORDER BY i LIMIT 1100"]:
        assert check(g, query)[0] == "rows"


def test_entity_groups_of_ids_far_apart(tmp_path, graph_class):
    # Ids beyond what the flat array of groups holds go to the hash table beside
    # the small ones, in the order they first come.
    nodes = [{"id": i, "labels": ["P"], "properties": {"i": {"Integer": i % 5}}}
             for i in list(range(1, 1200)) + [2 ** 25 + 3, 2 ** 40, 2 ** 25]]
    edges = [{"edge": {"id": k + 1, "rel_type": "K", "properties": {}},
              "start_id": nodes[k % len(nodes)]["id"], "end_id": nodes[(k * 7 + 1) % len(nodes)]["id"]}
             for k in range(3000)]
    path = tmp_path / "far.json"
    path.write_text(json.dumps({"format_version": 1, "kyv_version": "0.4.1", "backend": "PropertyGraph",
                                "created_at": "2026-01-01T00:00:00+00:00", "nodes": nodes, "edges": edges}))
    g = graph_class.load(str(path))
    for query in ["MATCH (a:P)-[:K]->(b:P) RETURN b, count(*) AS n ORDER BY id(b) DESC LIMIT 5",
                  "MATCH (a:P)-[:K]->(b:P) RETURN id(a) AS a, count(*) AS n",
                  "MATCH (a:P)-[:K]->(b:P) WITH a, count(*) AS d WHERE d > 2 RETURN id(a) AS a, d"]:
        assert check(g, query)[0] == "rows"
