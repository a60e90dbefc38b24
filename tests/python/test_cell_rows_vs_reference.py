"""Rows of property reads, ids and constants handed to Python: random reads (UNWIND lookups
of looked-up ids with repeats and ids no node holds, label scans, one-hop matches) whose
RETURN mixes stored properties of every kind (1, 1.0, True, -0.0, NaN, the largest
integers, empty, short, long and non-ASCII texts, lists, maps, temporal values, missing
keys), ids, whole nodes and relationships, constants and computed values, under SKIP and
LIMIT, compared with the row pipeline on all four classes. The answers must agree exactly,
the Python type of every value included; so must errors raised on some rows, conversion
failures, and a kept plan run again after nodes were deleted."""

import datetime
import math
import random

import pytest

from conftest import GRAPH_CLASSES, reference_pipeline, scaled

# Stored values of every kind a cell holds itself, and some it does not.
PLAIN = [0, 1, -1, 2**63 - 1, -2**63, 1.0, -0.0, 0.5, float("nan"), float("inf"), True, False, "", "x",
         "é", "日本語のテキスト", "a" * 14, "b" * 15, "a long text, well past the inline size", "é" * 20,
         [1, "a"], [], [1.0, None], {"k": 1, "t": "v"}]
# Temporal values, written by query (date("+12345-01-01") is refused by the conversion).
TEMPORAL = ["date('2020-02-29')", "datetime('2021-03-04T05:06:07.123456789+02:00')",
            "localdatetime('1999-12-31T23:59:59')", "time('10:11:12-05:00')", "localtime('00:00:01')",
            "duration('P1M2DT3S')", "duration('PT36H')"]

ITEMS = ["n.id", "n.a", "n.b", "n.s", "n.missing", "id(n)", "n", "1", "1.0", "true", "null", "'c'",
         "'a constant beyond fourteen bytes'", "[1, 'x']", "{k: 2}", "date('2000-01-01')", "n.a + 1",
         "toString(n.id)", "n.b IS NULL", "-n.id", "n.s + 'é'"]
LOOKUP_ITEMS = ["i", "i + 1"]
HOP_ITEMS = ["r.w", "m.a", "m.s", "type(r)", "r", "id(m)", "id(r)", "m"]


def build(cls, seed, nodes):
    rng = random.Random(seed)
    g = cls()
    for k in range(nodes):
        props = {"id": k}
        for key in ("a", "b"):
            if rng.random() < 0.8:
                props[key] = rng.choice(PLAIN)
        if rng.random() < 0.7:
            props["s"] = rng.choice(["x", "y", "", "ü", "a text longer than fourteen"])
        g.create_node([rng.choice(["P", "P", "Q"])], props)
    for _ in range(nodes // 4):
        g.execute(f"MATCH (n {{id: $id}}) SET n.a = {rng.choice(TEMPORAL)}", {"id": rng.randrange(nodes)})
    for _ in range(nodes):
        g.execute("MATCH (a {id: $a}), (b {id: $b}) CREATE (a)-[:R {w: $w}]->(b)",
                  {"a": rng.randrange(nodes), "b": rng.randrange(nodes), "w": rng.choice(PLAIN[:12])})
    return g


def outcome(g, query, params):
    try:
        return ("rows", g.execute(query, params))
    except Exception as e:  # the error itself is part of the answer
        return ("error", type(e).__name__, str(e))


def typed(value):
    """`value` with the type of every part spelled out (1, 1.0 and True differ; NaN equals NaN)."""
    if isinstance(value, dict):
        return ("dict", [(k, typed(v)) for k, v in value.items()])
    if isinstance(value, list):
        return ("list", [typed(v) for v in value])
    if isinstance(value, tuple):
        return ("tuple", [typed(v) for v in value])
    if isinstance(value, float) and math.isnan(value):
        return ("float", "nan")
    return (type(value).__name__, repr(value))


def check(g, query, params, failures):
    normal = outcome(g, query, params)
    with reference_pipeline():
        reference = outcome(g, query, params)
    if typed(normal) != typed(reference):
        failures.append(f"{query}\n  planned   {repr(normal)[:400]}\n  reference {repr(reference)[:400]}")


def gen_query(rng, nodes):
    form = rng.choice(["lookup", "lookup", "scan", "hop", "where"])
    items = ITEMS + (LOOKUP_ITEMS if form == "lookup" else HOP_ITEMS if form == "hop" else [])
    chosen = rng.sample(items, rng.randint(1, 5))
    back = "RETURN " + ", ".join(f"{item} AS c{k}" for k, item in enumerate(chosen))
    back += rng.choice(["", "", "", " LIMIT 3", " SKIP 2", " SKIP 1 LIMIT 700", " LIMIT 0"])
    label = rng.choice(["P", "Q", "P"])
    if form == "lookup":
        head = f"UNWIND $ids AS i MATCH (n:{label} {{id: i}})"
    elif form == "scan":
        head = f"MATCH (n:{label})" + rng.choice(["", " WHERE n.id % 3 = 0", " WHERE n.b IS NOT NULL"])
    elif form == "hop":
        head = f"MATCH (n:{label})-[r:R]->(m)"
    else:
        head = "MATCH (n) WHERE n.id IN $ids"
    size = rng.choice([0, 1, 7, 300, 1500])
    ids = [rng.randrange(-2, nodes + 3) for _ in range(size)]
    if ids and rng.random() < 0.5:
        ids += ids[: len(ids) // 3]  # repeats
    return f"{head} {back}", {"ids": ids}


@pytest.mark.parametrize("seed", range(scaled(2)))
def test_cell_rows_match_the_row_pipeline(graph_class, seed):
    rng = random.Random(seed * 101 + 5)
    nodes = rng.choice([60, 1200])
    g = build(graph_class, seed, nodes)
    failures = []
    for _ in range(30):
        query, params = gen_query(rng, nodes)
        check(g, query, params, failures)
    assert not failures, f"{len(failures)} differ:\n" + "\n\n".join(failures[:5])


@pytest.mark.parametrize("cls", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_cell_rows_of_fixed_cases(cls):
    g = cls()
    values = {"i": 7, "f": 7.0, "t": True, "e": "", "u": "ünïcödé text beyond fourteen", "l": [1, [2.5, "z"]],
              "m": {"x": None, "y": [True]}}
    g.create_node(["P"], {"id": 1, **values})
    g.create_node(["P"], {"id": 2, "s": "two"})
    g.execute("MATCH (n {id: 2}) SET n.d = date('2024-02-29'), n.z = datetime('2020-01-01T00:00:00Z')")
    rows = g.execute("UNWIND [1, 2, 1, 3] AS i MATCH (n:P {id: i}) "
                     "RETURN n.i AS i, n.f AS f, n.t AS t, n.e AS e, n.u AS u, n.l AS l, n.m AS m, n.d AS d, "
                     "n.z AS z, n.s AS s, id(n) AS id")
    assert len(rows) == 3
    first, second = rows[0], rows[1]
    assert typed(first) == typed({"i": 7, "f": 7.0, "t": True, "e": "", "u": values["u"], "l": [1, [2.5, "z"]],
                                  "m": {"x": None, "y": [True]}, "d": None, "z": None, "s": None, "id": 1})
    assert second["d"] == datetime.date(2024, 2, 29)
    assert second["z"] == datetime.datetime(2020, 1, 1, tzinfo=datetime.timezone.utc)
    assert typed(rows[2]) == typed(first)
    failures = []
    cases = [
        ("UNWIND $ids AS i MATCH (n:P {id: i}) RETURN n.s + 1 AS x", {"ids": [2, 1]}),  # fails on one row
        ("UNWIND $ids AS i MATCH (n:P {id: i}) RETURN n.id AS id, n.u AS u", {"ids": [1, 2] * 700}),
        ("MATCH (n:P) RETURN n.l AS l, n.m AS m, n.id AS id SKIP 1", {}),
        # A script: the rows of its last statement.
        ("MERGE (:Q {id: 9, s: 'new'}); MATCH (n:Q) RETURN n.s AS s, id(n) >= 0 AS ok", {}),
        ("MATCH (n:P) RETURN n.id AS id UNION ALL MATCH (n:P) RETURN n.id + 0.5 AS id", {}),
    ]
    for query, params in cases:
        check(g, query, params, failures)
    # A value the conversion refuses fails the call on both roads, and the graph stays.
    g.execute("MATCH (n {id: 2}) SET n.far = date('+12345-01-01')")
    check(g, "MATCH (n:P) RETURN n.id AS id, n.far AS far", {}, failures)
    assert not failures, "\n\n".join(failures)


@pytest.mark.parametrize("cls", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_a_kept_plan_after_deletes(cls):
    g = build(cls, 3, 200)
    query = "UNWIND $ids AS i MATCH (n:P {id: i}) RETURN n.id AS id, n.a AS a, n.s AS s, id(n) AS node"
    ids = list(range(-1, 205)) + list(range(0, 50))
    failures = []
    for step in range(4):
        check(g, query, {"ids": ids}, failures)
        g.execute("MATCH (n) WHERE n.id % 7 = $k DETACH DELETE n", {"k": step})
        g.execute("CREATE (:P {id: $k, a: 'back', s: ''})", {"k": step * 7})
    assert not failures, "\n\n".join(failures[:3])
