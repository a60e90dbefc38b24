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
    # Lists made from a path's elements, whole or one field of each.
    "MATCH p = (a)-[:R]->()-[]->(c) RETURN [x IN nodes(p) | x] AS ns, [x IN relationships(p) | x] AS rs",
    "MATCH p = (a)-[]->(b) RETURN [x IN nodes(p) | id(x)] AS ns, [y IN relationships(p) | id(y)] AS rs, "
    "[z IN nodes(p) WHERE true] AS zs",
    "MATCH p = (a)-[]->()-[]->(c) RETURN [x IN nodes(p) | x.v] AS vs, [x IN relationships(p) | x.w] AS ws, "
    "[x IN nodes(p) | (x).missing] AS none, [x IN relationships(p) | x.l] AS ls, [x IN nodes(p) | x.m] AS ms",
    "MATCH p = (a)-[*1..2]->(b) WHERE id(a) = $id RETURN [n IN nodes(p) | n.s] AS ss, "
    "[r IN relationships(p) | r] AS rs, [n IN nodes(p) | id(n)] AS ids",
    "MATCH p = (a)-[]->(b) RETURN [p IN nodes(p) | p.v] AS shadowed, [b IN nodes(p) | b] AS bs, b",
    "MATCH p = (a)-[]->(b) RETURN [x IN nodes(p) WHERE x.v > 3 | x] AS big, [x IN nodes(p) | a] AS as",
    "MATCH p = (a)-[]->(b) WITH p, [x IN nodes(p) | x] AS ns ORDER BY id(b) LIMIT 30 RETURN ns, p",
    "MATCH (a) OPTIONAL MATCH p = (a)-[:S]->(b) RETURN a, [x IN nodes(p) | x.v] AS vs, "
    "[x IN relationships(p) | x] AS rs, [x IN nodes(p) | id(x)] AS ids",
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


def test_whole_values_after_deletes_match_reference(graph_class):
    """Nodes and relationships deleted before the query leave gaps in the ids; what
    remains reads as the row pipeline reads it."""
    g = build_graph(graph_class, 29, 24, 70)
    rng = random.Random(29)
    ids = [row["i"] for row in g.execute("MATCH (n) RETURN id(n) AS i")]
    for gone in rng.sample(ids, 5):
        g.execute("MATCH (n) WHERE id(n) = $id DETACH DELETE n", {"id": gone})
    g.execute("MATCH ()-[r:S]->() WITH r LIMIT 6 DELETE r")
    ids = [row["i"] for row in g.execute("MATCH (n) RETURN id(n) AS i")]
    failures = []
    for query in QUERIES:
        params = {"id": rng.choice(ids), "ids": rng.sample(ids, 5)}
        params = {k: v for k, v in params.items() if "$" + k in query}
        normal = g.execute(query, params)
        with reference_pipeline():
            reference = g.execute(query, params)
        if sorted(map(repr, map(shape, normal))) != sorted(map(repr, map(shape, reference))):
            failures.append(f"{query} {params}\n  planned   {normal[:3]}\n  reference {reference[:3]}")
    assert not failures, "\n".join(failures[:5])


WRITES_AFTER_PATH_LISTS = [
    # The lists are taken before the write: they hold what the elements were then.
    "MATCH p = (a)-[r]->(b) WHERE id(a) = $id WITH p, r, [x IN relationships(p) | x] AS rs DELETE r RETURN rs",
    "MATCH p = (a)-[r]->(b) WHERE id(a) = $id WITH p, b, [x IN nodes(p) | x] AS ns SET b.v = -1 RETURN ns, p",
    "MATCH p = (a)-[r]->(b) WHERE id(a) = $id WITH nodes(p) AS ns, [x IN nodes(p) | x.v] AS vs, b "
    "SET b:Z RETURN ns, vs",
]


@pytest.mark.parametrize("query", WRITES_AFTER_PATH_LISTS)
def test_path_lists_before_a_write_match_reference(graph_class, query):
    failures = []
    for seed in range(scaled(3)):
        ids = [row["i"] for row in build_graph(graph_class, seed, 12, 40).execute("MATCH (n) RETURN id(n) AS i")]
        params = {"id": random.Random(seed).choice(ids[:3])}
        g = build_graph(graph_class, seed, 12, 40)
        normal = g.execute(query, params)
        reference_graph = build_graph(graph_class, seed, 12, 40)
        with reference_pipeline():
            reference = reference_graph.execute(query, params)
        if sorted(map(repr, map(shape, normal))) != sorted(map(repr, map(shape, reference))):
            failures.append(f"{seed} {params}\n  planned   {normal[:3]}\n  reference {reference[:3]}")
    assert not failures, "\n".join(failures[:5])


# Lists of nodes built from a path or by collect, unwound and matched from.
LIST_SOURCES = [
    "WITH [x IN nodes(p) | x] AS ns",
    "WITH nodes(p) AS ns",
    "WITH [x IN nodes(p) WHERE x IS NOT NULL] AS ns",
    "WITH a, nodes(p)[1..] AS ns",
    "WITH [x IN nodes(p) WHERE x.v > 10 | x] AS ns",
    "WITH [x IN relationships(p) | startNode(x)] AS ns",
    "WITH collect(b) AS ns",
    "WITH a, collect(DISTINCT b) AS ns",
    "WITH [a, null, b] AS ns",
]
PATHS = ["p = (a)-[:R]->(b)", "p = (a)-[]->(b)-[]->()", "p = (a)-[*1..2]-(b)", "p = (a)<-[:S]-(b)"]
ANCHORS = ["WHERE id(a) = $id", "WHERE a:A", "WHERE id(a) IN $ids"]
SECOND = ["MATCH (n)-[:S]->(m)", "MATCH (n)<-[]-(m)", "OPTIONAL MATCH (n)-[:R]->(m)", "MATCH (n)-[]-(m:B)"]
RESULTS = ["RETURN count(*) AS c", "RETURN n, m", "RETURN id(n) AS i, m.v AS v", "RETURN n, collect(m) AS ms",
           "RETURN DISTINCT n ORDER BY id(n) LIMIT 5"]


@pytest.mark.parametrize("seed", [5, 23])
def test_unwound_node_lists_match_reference(graph_class, seed):
    g = build_graph(graph_class, seed, 30, 90)
    ids = [row["i"] for row in g.execute("MATCH (n) RETURN id(n) AS i")]
    rng = random.Random(seed)
    failures = []
    for _ in range(scaled(30)):
        query = (f"MATCH {rng.choice(PATHS)} {rng.choice(ANCHORS)} {rng.choice(LIST_SOURCES)} "
                 f"UNWIND ns AS n {rng.choice(SECOND)} {rng.choice(RESULTS)}")
        params = {"id": rng.choice(ids), "ids": rng.sample(ids, 4)}
        params = {k: v for k, v in params.items() if "$" + k in query}
        try:
            normal = g.execute(query, params)
        except RuntimeError as e:
            normal = str(e)
        with reference_pipeline():
            try:
                reference = g.execute(query, params)
            except RuntimeError as e:
                reference = str(e)
        if isinstance(normal, str) or isinstance(reference, str):
            same = normal == reference
        else:
            same = sorted(map(repr, map(shape, normal))) == sorted(map(repr, map(shape, reference)))
        if not same:
            failures.append(f"{query} {params}\n  planned   {normal[:3]}\n  reference {reference[:3]}")
    assert not failures, "\n".join(failures[:5])
