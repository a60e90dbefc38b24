"""A node or relationship value is a snapshot of the store when it was read.

The engine reads an entity's labels, type and properties only when a query asks
for them; these cases change or delete entities after the values were taken and
check that every value still shows the state it was read in, on every class.
"""

import pytest

import kyv

CLASSES = [kyv.Graph, kyv.GraphrsGraph, kyv.NetworKitGraph, kyv.RustworkxGraph]
SETUP = "CREATE (a:X {v: 1})-[:R {w: 1}]->(b:X {v: 2}), (c:X {v: 0})"

CASES = [
    (
        "collected nodes keep their properties across a later SET",
        "MATCH (n:X) WITH n ORDER BY n.v WITH collect(n) AS ns MATCH (m:X) SET m.v = m.v + 10 "
        "RETURN [x IN ns | x.v] AS old, [x IN ns | properties(x)] AS props LIMIT 1",
        [{"old": [0, 1, 2], "props": [{"v": 0}, {"v": 1}, {"v": 2}]}],
    ),
    (
        "collected relationships keep their properties across a later SET",
        "MATCH ()-[r:R]->() WITH collect(r) AS rs MATCH ()-[s:R]->() SET s.w = 5 "
        "RETURN [x IN rs | x.w] AS ws, [x IN rs | type(x)] AS ts",
        [{"ws": [1], "ts": ["R"]}],
    ),
    (
        "a deleted relationship keeps its type and properties",
        "MATCH (a:X)-[r]->(b) DELETE r RETURN type(r) AS t, properties(r) AS p",
        [{"t": "R", "p": {"w": 1}}],
    ),
    (
        "labels of nodes read before a label change",
        "MATCH (n:X) WITH collect(n) AS ns MATCH (m:X) SET m:Y "
        "RETURN [x IN ns | labels(x)] AS before LIMIT 1",
        [{"before": [["X"], ["X"], ["X"]]}],
    ),
    (
        "nodes returned whole",
        "MATCH (n:X) RETURN n ORDER BY n.v",
        [
            {"n": {"id": 3, "labels": ["X"], "properties": {"v": 0}}},
            {"n": {"id": 1, "labels": ["X"], "properties": {"v": 1}}},
            {"n": {"id": 2, "labels": ["X"], "properties": {"v": 2}}},
        ],
    ),
]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("case", CASES, ids=[c[0] for c in CASES])
def test_values_are_snapshots(cls, case):
    _, query, expected = case
    g = cls()
    g.execute(SETUP)
    rows = g.execute(query)
    for row in rows:  # ids differ between classes; compare everything else
        for value in row.values():
            if isinstance(value, dict) and "id" in value:
                value.pop("id")
    for row in expected:
        for value in row.values():
            if isinstance(value, dict):
                value.pop("id", None)
    assert rows == expected


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
def test_deleted_nodes_read_before_are_returned_as_they_were(cls):
    g = cls()
    g.execute(SETUP)
    rows = g.execute("MATCH (n:X) WITH collect(n) AS ns MATCH (m:X) DETACH DELETE m RETURN ns LIMIT 1")
    nodes = sorted(rows[0]["ns"], key=lambda n: n["properties"]["v"])
    assert [(n["labels"], n["properties"]) for n in nodes] == [(["X"], {"v": v}) for v in (0, 1, 2)]
    assert g.execute("MATCH (n) RETURN count(n) AS c") == [{"c": 0}]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
def test_a_path_read_before_a_change_keeps_its_entities(cls):
    g = cls()
    g.execute(SETUP)
    rows = g.execute("MATCH p=(a)-[r]->(b) WITH p MATCH (m:X) SET m.v = 7 REMOVE m:X RETURN p LIMIT 1")
    path = rows[0]["p"]
    assert [(n["labels"], n["properties"]) for n in path["nodes"]] == [(["X"], {"v": 1}), (["X"], {"v": 2})]
    assert [(r["type"], r["properties"]) for r in path["relationships"]] == [("R", {"w": 1})]


# Values of one node taken before and after a SET are different keys of DISTINCT,
# count(DISTINCT) and grouping (their texts differ), while values taken at the same
# state are one key, however they reached the row.
BEFORE_AND_AFTER = (
    "MATCH (a:A) WITH collect(a) AS before MATCH (b:A) SET b.v = b.v + 1 WITH DISTINCT before "
    "MATCH (c:A) WITH before + collect(c) + collect(c) AS all UNWIND all AS x "
)
DISTINCT_CASES = [
    ("count(DISTINCT)", "RETURN count(DISTINCT x) AS n, count(x) AS m", [{"n": 4, "m": 6}]),
    ("WITH DISTINCT", "WITH DISTINCT x RETURN count(*) AS n", [{"n": 4}]),
    ("grouping by the node", "RETURN x.v AS v, count(*) AS n ORDER BY v", [{"v": 1, "n": 2}, {"v": 2, "n": 4}]),
    ("grouping keys are whole nodes",
     "WITH x, count(*) AS n RETURN x.v AS v, n ORDER BY v, n", [{"v": 1, "n": 1}, {"v": 1, "n": 1},
                                                                {"v": 2, "n": 2}, {"v": 2, "n": 2}]),
    ("collect(DISTINCT)", "RETURN size(collect(DISTINCT x)) AS n", [{"n": 4}]),
]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("case", DISTINCT_CASES, ids=[c[0] for c in DISTINCT_CASES])
def test_distinct_tells_snapshots_of_one_node_apart(cls, case):
    _, tail, expected = case
    g = cls()
    g.execute("CREATE (:A {v: 1}), (:A {v: 1})")
    assert g.execute(BEFORE_AND_AFTER + tail) == expected
