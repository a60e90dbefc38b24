"""Whole values in results against the row pipeline's: nodes, relationships and paths, alone,
nested in lists and maps, beside nulls, with the same node or relationship met again and
again in one result (path anchors, shared friends, cycles) and with properties that hold
lists and maps. Each answer is compared in full: key order, types (True is not 1), label
order, row by row; and every list and dict of a result is a new object of its own."""

import random

import pytest

import kyv

from conftest import reference_pipeline, scaled

LABELS = ["A", "B", "C"]


def build_graph(cls, seed, nodes, relationships):
    """Small random graph whose nodes hold plain values, lists and maps, with self-loops
    and parallel relationships; a few hubs gather most relationships."""
    rng = random.Random(seed)
    g = cls()
    ids = []
    for i in range(nodes):
        props = {}
        for key in rng.sample(["v", "s", "f", "b", "xs", "m", "n"], rng.randrange(5)):
            props[key] = {
                "v": rng.randrange(-3, 300),
                "s": rng.choice(["x", "yz", "é", ""]),
                "f": rng.choice([0.5, -2.0, float("inf")]),
                "b": rng.random() < 0.5,
                "xs": [rng.randrange(3), "a", [1.5, None]],
                "m": {"k": rng.randrange(3), "in": {"deep": [True]}},
                "n": None,
            }[key]
        ids.append(g.create_node(rng.sample(LABELS, rng.randrange(3)), props))
    hubs = ids[:3]
    for _ in range(relationships):
        a = rng.choice(hubs) if rng.random() < 0.5 else rng.choice(ids)
        b = a if rng.random() < 0.08 else rng.choice(ids)
        props = rng.choice([{}, {"w": rng.randrange(4)}, {"w": 1.5, "t": "q"}, {"l": [1, {"z": 2}]}])
        g.create_relationship(a, b, rng.choice(["R", "S"]), props)
    return g


QUERIES = [
    "MATCH (a) RETURN a",
    "MATCH (a)-[r]->(b) RETURN a, r, b",
    "MATCH p = (a)-[r]->(b) RETURN p",
    "MATCH p = (a)-[:R]->()-[]->(c) RETURN p, a, c",
    "MATCH p = (a)-[]-()-[]-(a) RETURN p",
    "MATCH p = (a)-[*1..3]->(b) WHERE id(a) = $id RETURN p",
    "MATCH (a) WHERE id(a) IN $ids MATCH p = (a)-[*0..2]-(b) RETURN a, p, b",
    "MATCH (a)-[r]->(b) RETURN [a, r, null, b] AS l, {rel: r, end: b, none: null} AS m",
    "MATCH p = (a)-[r]->(b) RETURN [p, [p]] AS ps, {p: p, ns: nodes(p), rs: relationships(p)} AS m",
    "MATCH (a) OPTIONAL MATCH (a)-[r:S]->(b) RETURN a, r, b",
    "MATCH (a) OPTIONAL MATCH p = (a)-[:S]->()-[:R]->() RETURN p",
    "MATCH (a)-[r]->(b) RETURN a, collect(r) AS rs, collect(b) AS bs",
    "MATCH (a)-[r]->(b) WITH a, r, b ORDER BY id(r) LIMIT 40 RETURN a, r, b",
    "MATCH (a)-[r]->(b) WHERE id(a) = $id RETURN a AS x, a AS y, r, r AS again",
    "UNWIND [1, 2, 3] AS k MATCH (a) WHERE id(a) = $id RETURN k, a",
    "MATCH (a) WHERE id(a) IN $ids RETURN a, null AS nothing, [] AS empty, {} AS map",
    "MATCH (a)-[r]->(b) RETURN a.xs AS xs, r.l AS l, b.m AS m, properties(a) AS props",
]


def shape(value):
    """The value in a form that keeps what == forgets: types, key order, float identity."""
    if isinstance(value, dict):
        return ("dict", [(k, shape(v)) for k, v in value.items()])
    if isinstance(value, list):
        return ("list", [shape(v) for v in value])
    return (type(value).__name__, repr(value))


def containers(value, found):
    if isinstance(value, (dict, list)):
        found.append(value)
        for item in value.values() if isinstance(value, dict) else value:
            containers(item, found)


@pytest.mark.parametrize("seed", [3, 17])
def test_whole_values_match_reference(graph_class, seed):
    g = build_graph(graph_class, seed, 24, 70)
    ids = [row["i"] for row in g.execute("MATCH (n) RETURN id(n) AS i")]
    rng = random.Random(seed)
    failures = []
    for _ in range(scaled(3)):
        for query in QUERIES:
            params = {"id": rng.choice(ids), "ids": rng.sample(ids, 5)}
            params = {k: v for k, v in params.items() if "$" + k in query}
            normal = g.execute(query, params)
            with reference_pipeline():
                reference = g.execute(query, params)
            got, want = sorted(map(repr, map(shape, normal))), sorted(map(repr, map(shape, reference)))
            if got != want:
                failures.append(f"{query} {params}\n  planned   {normal[:3]}\n  reference {reference[:3]}")
            # Every list and dict is an object of its own: changing one changes nothing else.
            found = []
            containers(normal, found)
            if len({id(c) for c in found}) != len(found):
                failures.append(f"{query} {params}: a list or dict appears twice in the result")
    assert not failures, "\n".join(failures[:5])


def test_changing_one_dict_leaves_the_others(graph_class):
    """The same node and relationship in many rows and paths: each row's dicts are new."""
    g = graph_class()
    a = g.create_node(["A", "B"], {"v": 1, "s": "x"})
    b = g.create_node(["C"], {"v": 2})
    for _ in range(3):
        g.create_relationship(a, b, "R", {"w": 1})
    rows = g.execute("MATCH p = (a:A)-[r]->(b) RETURN p, a, r")
    assert len(rows) == 3
    first = rows[0]
    first["a"]["labels"].append("Z")
    first["a"]["properties"]["v"] = 99
    first["p"]["nodes"][0]["properties"].clear()
    first["p"]["relationships"][0]["properties"]["w"] = 7
    first["r"]["type"] = "changed"
    for row in rows[1:]:
        assert row["a"] == {"id": a, "labels": ["A", "B"], "properties": {"v": 1, "s": "x"}}
        assert row["p"]["nodes"][0] == row["a"]
        assert list(row["r"]) == ["id", "start_node_id", "end_node_id", "type", "properties"]
        assert row["r"]["type"] == "R" and row["r"]["properties"] == {"w": 1}
        assert row["p"]["relationships"][0]["properties"] == {"w": 1}


LONE_RETURNS = [
    "RETURN 1 AS x", "RETURN 1", "RETURN 1 AS x, 2 AS x", "RETURN 1 AS x, 2 AS y, 1 AS x", "RETURN $p AS p, $p.k AS k",
    "RETURN 1 + 1, 'a' + 'b'", "RETURN [x IN range(1, 3) | x * 2] AS l, {a: [null]} AS m", "RETURN 1/0 AS x",
    "RETURN 9223372036854775807 + 1 AS o", "RETURN x", "RETURN $missing AS m", "RETURN date('2020-01-01') AS d",
    "RETURN count(*) AS c", "RETURN DISTINCT 1 AS x", "RETURN 1 AS x ORDER BY x", "RETURN 1 AS x SKIP 1",
    "RETURN 1 AS a UNION RETURN 2 AS a", "RETURN 1 AS a UNION ALL RETURN 1 AS b",
    "CREATE (:T) RETURN 1 AS x", "MATCH (n) RETURN 1 AS x LIMIT 1",
]


@pytest.mark.parametrize("query", LONE_RETURNS)
def test_lone_return_matches_reference(query):
    """A RETURN alone: the same row, columns and error as the row pipeline, run after run."""
    def outcome(g):
        try:
            return [shape(row) for row in g.execute(query, {"p": {"k": 5}})]
        except Exception as e:  # noqa: BLE001 - the error is part of the answer
            return (type(e).__name__, str(e))

    g, reference_graph = kyv.Graph(), kyv.Graph()
    answers = [outcome(g) for _ in range(3)]
    with reference_pipeline():
        want = outcome(reference_graph)
    assert answers == [want] * 3
