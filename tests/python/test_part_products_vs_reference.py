"""Patterns of several parts whose WHERE judges the pairs, compared with the row pipeline.

The WHERE is an AND of random conjuncts: some read one part (comparisons, NOT, OR, XOR,
IS NULL, label tests, IN, a bare property read as a truth), some read two (equalities
of properties and of arithmetic over them), some none (a parameter), and some fail on
some rows only (the size of a number, an integer overflow), at random places in the AND.
The properties hold every kind: integers, floats equal to integers, other floats, texts,
lists, booleans, huge integers and nulls. Each query runs as the engine plans it and
under `reference_pipeline()`; the answers (rows in order with their columns, RETURN
without ORDER BY included, or the error type and text) must agree exactly on every class."""

import random

import pytest

from test_id_lists_vs_reference import check_parameter_queries

from conftest import reference_pipeline, scaled

VALUES = [0, 1, 2, 3, 4, 2.0, 3.5, "x", "2", [1, 2], [2], True, False, 2**62, -1, None]

PATTERNS = [
    ("MATCH (a:A), (b:B)", ["a", "b"]),
    ("MATCH (a:A), (b)", ["a", "b"]),
    ("MATCH (a:A), (b:B), (c:C)", ["a", "b", "c"]),
    ("MATCH (a:A)-[r]->(x), (b:B)", ["a", "x", "b"]),
    ("MATCH (a:C), (b:A)-->(c)", ["a", "b", "c"]),
    ("MATCH (a:A), (b:B)-[r]->(a)", ["a", "b"]),
    ("MATCH (a:B), (b:C), (a)-->(c)", ["a", "b", "c"]),
]

ONE_PART = [
    "{x}.v < 3", "{x}.v = 2", "{x}.v IS NULL", "NOT {x}.v > 1", "({x}.v > 1 OR {x}.s = 'x')",
    "({x}.v > 1 XOR {x}.v < 3)", "{x}.v + 1 > 2", "{x}:B", "{x}.v IN [1, 2.0, null]", "{x}.v",
    "{x}.v <> $p", "NOT ({x}.s STARTS WITH 'x')",
]
# Fail on some rows: the size of a number or boolean, an integer overflow.
FAILING_ONE_PART = ["size({x}.v) > 1", "{x}.v * 4611686018427387904 > 0", "{x}.s + size({x}.v) IS NULL"]
TWO_PARTS = [
    "{x}.v = {y}.v", "{x}.v = {y}.v + 1", "{x}.v < {y}.v", "{x}.s = {y}.s", "id({x}) < id({y})",
    "({x}.v = {y}.v OR {x}.v IS NULL)",
]
FAILING_TWO_PARTS = ["size({x}.v) = {y}.v", "{x}.v + {y}.v > 3"]
NO_PART = ["$p > 1", "$p IS NULL", "size($p) > 0"]
RETURNS = [
    "RETURN count(*) AS c",
    "RETURN id({x}) AS x, id({y}) AS y",
    "RETURN {x}.v AS xv, {y}.v AS yv, {y}.s AS ys LIMIT 7",
]


def build(graph_class, seed, nodes):
    """A random graph: nodes with 0-2 of A, B, C and properties v (of any kind) and s (a
    text or missing), and relationships of R and S."""
    rng = random.Random(seed)
    g = graph_class()
    ids = []
    for _ in range(nodes):
        props = {"v": rng.choice(VALUES)} if rng.random() < 0.85 else {}
        if props.get("v") is None:
            props.pop("v", None)
        if rng.random() < 0.7:
            props["s"] = rng.choice(["x", "xy", "y", "2"])
        ids.append(g.create_node(rng.sample(["A", "B", "C"], rng.choice([0, 1, 1, 2])), props))
    for _ in range(2 * nodes):
        g.create_relationship(rng.choice(ids), rng.choice(ids), rng.choice(["R", "S"]), {"w": rng.randrange(3)})
    return g


def conjunct(rng, names, failing):
    x, y = rng.sample(names, 2) if len(names) > 1 else (names[0], names[0])
    kind = rng.random()
    if kind < 0.45:
        pool = ONE_PART + (FAILING_ONE_PART if failing else [])
    elif kind < 0.85:
        pool = TWO_PARTS + (FAILING_TWO_PARTS if failing else [])
    else:
        pool = NO_PART
    return rng.choice(pool).format(x=x, y=y)


def random_query(rng):
    pattern, names = rng.choice(PATTERNS)
    failing = rng.random() < 0.5
    conjuncts = [conjunct(rng, names, failing) for _ in range(rng.randrange(2, 5))]
    if len(conjuncts) > 2 and rng.random() < 0.3:
        conjuncts = [f"({conjuncts[0]} AND {conjuncts[1]})"] + conjuncts[2:]
    x, y = rng.sample(names, 2)
    return f"{pattern} WHERE {' AND '.join(conjuncts)} {rng.choice(RETURNS).format(x=x, y=y)}"


@pytest.mark.parametrize("seed", [5, 12])
def test_products_with_filters(graph_class, seed):
    rng = random.Random(f"part-products/{seed}")
    g = build(graph_class, seed, 60)
    queries = [random_query(rng) for _ in range(scaled(30))]
    check_parameter_queries(g, queries, lambda: {"p": rng.choice([0, 2, 2.0, None, "x", [1]])}, 2,
                            f"{graph_class.__name__} seed={seed}")


# Fixed forms: a one-part conjunct after a join that cannot fail, or before one that fails
# only on rows the first conjunct keeps, and a pattern continued by an OPTIONAL MATCH.
FORMS = [
    "MATCH (a:A), (b:B) WHERE a.v = b.v + 1 AND a.v < 3 RETURN id(a) AS a, id(b) AS b",
    "MATCH (a:A), (b:B) WHERE size(b.v) > 0 AND a.v < 3 RETURN count(*) AS c",
    "MATCH (a:A), (b:B) WHERE a.v = 2 AND size(b.v) > 0 RETURN count(*) AS c",
    "MATCH (a:A), (b:B) WHERE a.v * 4611686018427387904 > 0 AND b.v = a.v RETURN id(a) AS a, id(b) AS b",
    "MATCH (a:A), (b:B) WHERE b.v = 1 AND a.v = b.v AND a.s = 'x' RETURN id(a) AS a, id(b) AS b",
    "MATCH (a:A), (b:B) WHERE a.v = $p AND b.v = a.v OPTIONAL MATCH (b)-[r]->(z) "
    "RETURN id(a) AS a, id(b) AS b, id(z) AS z",
    "MATCH (a:A), (b:B), (c:C) WHERE a.v = b.v AND b.s = c.s AND c.v > 1 AND a.v < $p RETURN count(*) AS c",
]


@pytest.mark.parametrize("seed", [8])
def test_product_forms(graph_class, seed):
    rng = random.Random(f"part-products/forms/{seed}")
    g = build(graph_class, seed, 60)
    check_parameter_queries(g, FORMS, lambda: {"p": rng.choice([0, 2, 3, 2.0, None, "x"])}, scaled(3),
                            f"{graph_class.__name__} seed={seed}")


def test_products_follow_changes(graph_class):
    """A kept plan judges each run's values: the kinds a later write gives make a
    conjunct that could not fail fail, and back."""
    g = build(graph_class, 21, 40)
    query = "MATCH (a:A), (b:B) WHERE a.v = b.v + 1 AND a.v < 3 RETURN id(a) AS a, id(b) AS b"
    for change in ["MATCH (n:B) WITH n LIMIT 1 SET n.v = 9223372036854775807",
                   "MATCH (n:B) WHERE n.v = 9223372036854775807 SET n.v = 1",
                   "MATCH (n:A) SET n.v = 1"]:
        g.execute(change)
        try:
            got = ("rows", g.execute(query))
        except Exception as e:  # noqa: BLE001 - the error is part of the answer
            got = ("error", str(e))
        with reference_pipeline():
            try:
                expected = ("rows", g.execute(query))
            except Exception as e:  # noqa: BLE001
                expected = ("error", str(e))
        assert repr(got) == repr(expected), change


# A lone node looked up from each row, its matches only counted: the counts of
# values of every kind (1 and 1.0 alike, texts, lists, nulls), a map value that
# fails on some rows, and changes between the runs of a kept plan.
LOOKUP_COUNTS = [
    "MATCH (p:A) WHERE p.v <> 0 MATCH (f:B {v: p.v}) RETURN count(f) AS c",
    "MATCH (p:A) MATCH (f:B {v: p.v}) RETURN p.s AS s, count(*) AS c",
    "MATCH (p:A) WITH p MATCH (f {v: p.v, s: p.s}) RETURN count(f) AS c",
    "MATCH (p) WITH p.v AS x MATCH (f:B {v: x}) RETURN x, count(f) AS c",
    "MATCH (p:C) MATCH (f:A {v: p.v + 1}) RETURN p.v AS v, count(f) AS c ORDER BY c DESC, v LIMIT 3",
    "MATCH (p:B) MATCH (f:A {v: size(p.v)}) RETURN count(*) AS c",
    "MATCH (p:A) MATCH (f:B {v: p.v}) RETURN count(DISTINCT f) AS c, count(f) AS n",
    "MATCH (p:A) MATCH (f:B {v: $p}) RETURN p.v AS v, count(f) AS c",
]
LOOKUP_CHANGES = [
    "MATCH (n:B) WHERE id(n) % 4 = $k SET n.v = 2.0",
    "MATCH (n:B) WHERE id(n) % 5 = $k SET n.v = [1, 2]",
    "MATCH (n) WHERE id(n) % 6 = $k REMOVE n.v",
    "UNWIND range(1, 4) AS i CREATE (:A:B {v: i % 3, s: 'x'})",
    "MATCH (n:B) WHERE id(n) % 7 = $k DETACH DELETE n",
    "MATCH (n:A) WHERE id(n) % 3 = $k SET n.v = '2'",
]


def test_lookup_counts_follow_changes(graph_class):
    rng = random.Random("part-products/lookup-counts")
    g = build(graph_class, 31, 70)
    for step in range(scaled(6)):
        if step:
            g.execute(rng.choice(LOOKUP_CHANGES), {"k": rng.randrange(3)})
        check_parameter_queries(g, LOOKUP_COUNTS, lambda: {"p": rng.choice([1, 2.0, "x", None, [1, 2]])}, 1,
                                f"{graph_class.__name__} step={step}")


# Errors that only a late pair raises, where the pairs before it are many: a
# conjunct that reads both parts fails on the last pair only, so a row or pair
# skipped there would hide it. `{f}` fails (the size of a number) on that pair.
LATE_FAILURE = "size(CASE WHEN a.v = 59 AND b.v = {b} THEN 1 ELSE 'x' END) > 0"
LATE_FAILURES = [
    "MATCH (a:A), (b:B) WHERE " + LATE_FAILURE.format(b=59) + " AND a.v < 3 RETURN count(*) AS c",
    "MATCH (a:A), (b:B) WHERE a.v < 3 AND " + LATE_FAILURE.format(b=59) + " RETURN count(*) AS c",
    "MATCH (a:A), (b:B) WHERE a.w > 1 AND " + LATE_FAILURE.format(b=59) + " RETURN count(*) AS c",
    "MATCH (a:A), (b:B) WHERE " + LATE_FAILURE.format(b=59) + " AND a.w > 1 RETURN count(*) AS c",
    "MATCH (a:A), (b:B) WHERE " + LATE_FAILURE.format(b=58) + " AND a.v = b.v RETURN id(a) AS a, id(b) AS b",
    "MATCH (a:A), (b:B) WHERE a.v = b.v AND " + LATE_FAILURE.format(b=58) + " RETURN id(a) AS a, id(b) AS b",
    "MATCH (a:A), (b:B) WHERE " + LATE_FAILURE.format(b=59) + " AND b.v < 3 RETURN count(*) AS c",
    "MATCH (a:A), (b:B), (c:A) WHERE c.v = 59 AND " + LATE_FAILURE.format(b=59) + " AND a.v < 2 RETURN count(*) AS c",
]


def test_late_failures(graph_class):
    g = graph_class()
    for i in range(60):
        g.create_node(["A"], {"v": i, "w": None if i % 2 else i})
        g.create_node(["B"], {"v": i})
    check_parameter_queries(g, LATE_FAILURES, dict, 1, graph_class.__name__)
