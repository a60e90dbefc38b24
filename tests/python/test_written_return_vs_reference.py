"""A RETURN right after a SET of looked-up nodes, against the row pipeline.

`[UNWIND $rows AS r] MATCH (x:L {k: ...}) SET x.a = ... RETURN <items>` and
`UNWIND $rows AS r CREATE|MERGE (x:L {k: r.k}) RETURN <items>` and
`MERGE (x:L {k: $k}) RETURN <items>` (and a SET of x's labels or a REMOVE from
it after the MATCH): the RETURN reads the written
nodes by their ids and the list's elements on a plan kept with the statement.
Randomized statements (items of every kind: ids, properties, whole nodes, the element and
its fields, arithmetic, functions, a CASE that overflows on some rows, a pattern
comprehension, parameters; aggregates, DISTINCT, ORDER BY, SKIP and LIMIT; rows missing,
repeated and failing) run on two copies of a random graph of each class, as the engine
plans them and on the row pipeline: the rows with their columns (or the error) and the
graph after must agree, a failed statement leaves the graph as it was, and Ctrl-C at a
random question of the statement leaves it as it was too. One text runs
again and again on one graph while other statements change it between its calls; and
Ctrl-C at every question of a few calls leaves the graph as it was."""

import random

import pytest

import test_planned_vs_reference as planned
from conftest import reference_pipeline, scaled
from test_interrupted_writes import interrupted_at
from test_planned_vs_reference import OVERFLOW, build_graph, dump, same
from test_write_then_read_vs_reference import check_statement, questions_of, used

NODES, RELATIONSHIPS = 40, 70

# (the statement's reading and writing clauses, whether it unwinds $rows)
WRITES = [
    ("MATCH (x {v: $v}) SET x.t = $t", False),
    ("MATCH (x:A {v: $v}) SET x.t = $t, x.v = $v + 1", False),
    ("MATCH (x:B {s: $s}) SET x.t = x.v * 2", False),
    ("UNWIND $rows AS r MATCH (x {v: r.v}) SET x.t = r.s", True),
    ("UNWIND $rows AS r MATCH (x:A {v: r.v}) SET x.t = r.v, x.u = r.s", True),
    ("UNWIND $rows AS r MATCH (x:C {v: r.v, s: 'x'}) SET x.t = $t", True),
    # Maps merged: a parameter's (any kind: only a map writes; a map cannot be stored as x.u,
    # which fails the statement after the merge is read), each row's.
    ("MATCH (x:A {v: $v}) SET x += $t, x.u = $t", False),
    ("UNWIND $rows AS r MATCH (x {v: r.v}) SET x.u = r.v, x += r", True),
]

# Items that read only x, and those that read r too.
NODE_ITEMS = [
    "id(x) AS i", "x.t AS t", "x.v AS v", "x", "x.v + 1 AS w", "labels(x) AS l", "properties(x) AS p",
    "toString(x.t) AS ts", "x.t = $t AS same", "$t AS pt", "x.missing AS m", "size(x.s) AS n",
    f"CASE WHEN x.v = 4 THEN {OVERFLOW.format('x.v')} ELSE 0 END AS big",
    "[(x)-->(m) | m.v] AS out", "exists((x)--()) AS linked", "x.v + x.s AS mixed",
]
ROW_ITEMS = ["r", "r.s AS rs", "r.v * 10 AS rv", "size(r.s) AS rn", "r.s + x.t AS joined"]

# What follows the items: (text, whether the items may be any item).
ENDINGS = [
    "", "", "", " ORDER BY i", " ORDER BY i DESC LIMIT 2", " SKIP 1", " LIMIT 1", " SKIP 1 LIMIT 3",
    " LIMIT $limit",
]


def return_of(rng, unwinds):
    """A RETURN over the written rows."""
    items = NODE_ITEMS + (ROW_ITEMS if unwinds else [])
    kind = rng.random()
    if kind < 0.15:
        return rng.choice(["RETURN count(*) AS c", "RETURN x.v AS v, count(*) AS c ORDER BY v",
                           "RETURN collect(x.t) AS ts, sum(x.v) AS s", "RETURN DISTINCT x.v AS v ORDER BY v"])
    if kind < 0.2:
        return "RETURN *"
    chosen = ["id(x) AS i"] + rng.sample(items, rng.randrange(1, 4))
    chosen = list(dict.fromkeys(chosen))
    return "RETURN " + ", ".join(chosen) + rng.choice(ENDINGS)


def params(rng):
    return {
        "v": rng.randrange(6),
        "s": rng.choice(["x", "y", "z"]),
        # A map cannot be stored: the write fails.
        "t": rng.choice([1, 2.5, "when", None, [1, 2], {"m": 1}, "x"]),
        "limit": rng.choice([0, 1, 2, -1]),
        "rows": [{"v": rng.randrange(6), "s": rng.choice(["x", "y", None, 1.5, 7])}
                 for _ in range(rng.choice([0, 1, 2, 5, 12, 40]))],
    }


def both(text, p, normal_graph, reference_graph):
    normal = planned.outcome(normal_graph, text, p)
    with reference_pipeline():
        reference = planned.outcome(reference_graph, text, p)
    return normal, reference


@pytest.mark.parametrize("seed", [3, 17])
def test_written_returns(graph_class, seed):
    check_random_statements(graph_class, seed, random.Random(f"written-return/{seed}"), scaled(40), WRITES)


def check_random_statements(graph_class, seed, rng, cases, writes):
    """`cases` statements of one of `writes` and a random RETURN, each against the row pipeline."""
    failures = []
    for case in range(cases):
        written, unwinds = rng.choice(writes)
        text = f"{written} {return_of(rng, unwinds)}"
        p = used(text, params(rng))
        problems = check_statement(graph_class, seed, text, p, rng)
        if problems:
            failures.append(f"{graph_class.__name__} seed={seed} case={case}\n  query: {text}\n  params: {p}\n  "
                            + "\n  ".join(problems))
    planned.report(failures)


# A SET of the looked-up node's labels and a REMOVE of its properties or labels hand
# their nodes on the same way (the items read no value: no row fails them).
LABEL_WRITES = [
    ("MATCH (x {v: $v}) SET x:Z", False),
    ("MATCH (x:A {v: $v}) SET x:B:Z, x:C", False),
    ("MATCH (x:B {s: $s}) REMOVE x.v, x:B", False),
    ("MATCH (x {v: $v}) REMOVE x.t", False),
    ("UNWIND $rows AS r MATCH (x {v: r.v}) SET x:Z", True),
    ("UNWIND $rows AS r MATCH (x:A {v: r.v}) REMOVE x:A, x.t", True),
]


@pytest.mark.parametrize("seed", [11, 31])
def test_label_and_remove_returns(graph_class, seed):
    check_random_statements(graph_class, seed, random.Random(f"label-return/{seed}"), scaled(30), LABEL_WRITES)


# A CREATE of one node per element of $rows, and a MERGE of one node per element (each
# of its matches a row, or the node made; a null key fails), hand their nodes on the same way.
CREATES = [
    ("UNWIND $rows AS r CREATE (x:A {v: r.v, s: r.s})", True),
    ("UNWIND $rows AS r CREATE (x {v: r.v, t: $t})", True),
    ("UNWIND $rows AS r CREATE (x:B:C {s: r.s, v: r.v + 1, t: r.missing})", True),
    ("UNWIND $rows AS r MERGE (x:A {v: r.v})", True),
    ("UNWIND $rows AS r MERGE (x {v: r.v}) ON CREATE SET x.t = r.s ON MATCH SET x.t = $t", True),
    ("UNWIND $rows AS r MERGE (x:B {s: r.s}) ON MATCH SET x.u = r.v", True),
]


@pytest.mark.parametrize("seed", [5, 23])
def test_created_and_merged_returns(graph_class, seed):
    check_random_statements(graph_class, seed, random.Random(f"created-return/{seed}"), scaled(30), CREATES)


# A MERGE of one node keyed by parameters and literals hands on the node it made or each of
# its matches (several share a key; a null or a map key fails), also
# where ON CREATE items change the key; with ON MATCH items it stays with the row pipeline.
POINT_MERGES = [
    ("MERGE (x:A {v: $v})", False),
    ("MERGE (x {v: $v})", False),
    ("MERGE (x:B {s: $s, v: 3})", False),
    ("MERGE (x:C {v: $t})", False),
    ("MERGE (x:D {s: $s}) ON CREATE SET x.s = 'made', x.t = $t", False),
    ("MERGE (x:B {v: $v}) ON CREATE SET x:C ON MATCH SET x.t = $t", False),
]


@pytest.mark.parametrize("seed", [7, 29])
def test_point_merge_returns(graph_class, seed):
    check_random_statements(graph_class, seed, random.Random(f"point-merge-return/{seed}"), scaled(30),
                            POINT_MERGES)


# Texts run again and again on one graph, and the statements run between their calls:
# the kept plan of the RETURN must serve every later run, whatever the graph and the
# parameters then hold (no row, a row, many; values of other kinds; nodes changed,
# relabelled or deleted between the calls).
AGAIN = [
    "MATCH (x {v: $v}) SET x.t = $t RETURN id(x) AS i, x.t AS t, x",
    "MATCH (x:A {v: $v}) SET x.t = $t RETURN x.t + 1 AS t1, labels(x) AS l, [(x)-->(m) | m.v] AS out",
    "UNWIND $rows AS r MATCH (x {v: r.v}) SET x.t = r.s RETURN r, x.t AS t, id(x) AS i",
    "UNWIND $rows AS r MATCH (x:B {v: r.v}) SET x.t = r.v RETURN x.t AS t, count(*) AS c ORDER BY t",
    "UNWIND $rows AS r MATCH (x {v: r.v}) SET x.t = r.s RETURN id(x) AS i, x.new AS n ORDER BY i LIMIT $limit",
    "UNWIND $rows AS r MATCH (x {v: r.v}) SET x.t = r.s RETURN r.s AS s, x.t AS t, x.v AS v LIMIT $limit",
    "MATCH (x {v: $v}) SET x += $t RETURN x.m AS m, x.t AS t, id(x) AS i",
    "UNWIND $rows AS r CREATE (x:A {v: r.v, t: r.s}) RETURN id(x) AS i, x.t AS t, r, x.new AS n",
    "UNWIND $rows AS r MERGE (x:A {v: r.v, s: r.s}) ON CREATE SET x.t = r.v RETURN id(x) AS i, x.t AS t, x.new AS n",
    "MERGE (x:A {v: $v}) ON CREATE SET x.t = $s RETURN id(x) AS i, x.t AS t, x.new AS n, x ORDER BY i",
]
LABELS_AGAIN = [
    "MATCH (x:A {v: $v}) SET x:Z RETURN labels(x) AS l, id(x) AS i, x, x.t AS t",
    "UNWIND $rows AS r MATCH (x {v: r.v}) REMOVE x.t, x:B RETURN r, x.t AS t, labels(x) AS l, id(x) AS i",
    "MATCH (x {v: $v}) SET x:Z WITH x MATCH (x)-->(m) RETURN id(x) AS i, m.v AS mv ORDER BY i, mv",
    "MATCH (x {v: $v}) REMOVE x.new RETURN x.v AS v, x.t AS t SKIP $limit + 1 LIMIT $limit",
]
BETWEEN = [
    "MATCH (x {v: $v}) SET x.new = $s",
    "MATCH (x:A {v: $v}) REMOVE x:A SET x:B",
    "MATCH (x {v: $v}) WITH x LIMIT 1 DETACH DELETE x",
    "CREATE (:A:B {v: $v, s: $s})",
    "MATCH (x:B) REMOVE x.t",
]


@pytest.mark.parametrize("text", AGAIN + LABELS_AGAIN)
def test_written_returns_run_again(graph_class, text):
    rng = random.Random(text)
    normal_graph = build_graph(graph_class, 5, NODES, RELATIONSHIPS)
    reference_graph = build_graph(graph_class, 5, NODES, RELATIONSHIPS)
    for run in range(scaled(14)):
        p = used(text, params(rng))
        before = dump(normal_graph)
        normal, reference = both(text, p, normal_graph, reference_graph)
        assert same(normal, reference), (text, p, run, normal, reference)
        if normal[0] == "error":
            assert same(dump(normal_graph), before), (text, p, run)
        other = BETWEEN[run % len(BETWEEN)]
        q = used(other, params(rng))
        assert same(*both(other, q, normal_graph, reference_graph))
        assert same(dump(normal_graph), dump(reference_graph)), (text, p, run)


def test_written_returns_over_many_rows(graph_class):
    """More rows than one batch holds: the rows, their order and a failure on a late row."""
    g = graph_class()
    reference = graph_class()
    for graph in (g, reference):
        graph.execute("UNWIND range(0, 599) AS k CREATE (:P {k: k})")
    rows = [{"k": k % 600, "s": f"s{k}"} for k in range(1500)]
    text = "UNWIND $rows AS r MATCH (x:P {k: r.k}) SET x.t = r.s RETURN id(x) AS i, x.t AS t, r.s AS s"
    normal, expected = both(text, {"rows": rows}, g, reference)
    assert normal[0] == "rows" and len(normal[1]) == 1500 and same(normal, expected)
    created = "UNWIND $rows AS r CREATE (x:Q {k: r.k, s: r.s}) RETURN id(x) AS i, x.s AS s, x.k + 1 AS k"
    normal, expected = both(created, {"rows": rows}, g, reference)
    assert normal[0] == "rows" and len(normal[1]) == 1500 and same(normal, expected)
    merged = "UNWIND $rows AS r MERGE (x:M {k: r.k}) ON CREATE SET x.c = 1 RETURN id(x) AS i, x.c AS c, r.s AS t"
    normal, expected = both(merged, {"rows": [dict(r, k=r["k"] % 700) for r in rows]}, g, reference)
    assert normal[0] == "rows" and len(normal[1]) == 1500 and same(normal, expected)
    # The overflow on the 1,400th row fails the statement; nothing is left changed.
    failing = "UNWIND $rows AS r MATCH (x:P {k: r.k}) SET x.t = r.k RETURN 9223372036854775000 + r.n AS big"
    late = [dict(r, n=1000 if i == 1400 else 0) for i, r in enumerate(rows)]
    before = dump(g)
    normal, expected = both(failing, {"rows": late}, g, reference)
    assert normal[0] == "error" and same(normal, expected)
    assert same(dump(g), before)


@pytest.mark.parametrize("text", AGAIN[:3] + AGAIN[-3:-1] + LABELS_AGAIN[:2] + [
    "UNWIND $rows AS r MATCH (x {v: r.v}) SET x += r, x.t = $t RETURN r, x.t AS t, id(x) AS i"])
def test_written_returns_interrupted(graph_class, text):
    """Ctrl-C at each question of a call, on a fresh graph and again with what the text
    kept from an earlier run, leaves the graph as it was."""
    p = used(text, {"v": 2, "t": "w", "limit": 2, "rows": [{"v": k % 5, "s": "a"} for k in range(6)]})
    g = build_graph(graph_class, 5, NODES, RELATIONSHIPS)
    before = dump(g)
    total = questions_of(lambda: g.execute(text, p))
    assert total > 0
    for question in range(1, total + 1):
        g = build_graph(graph_class, 5, NODES, RELATIONSHIPS)
        for _ in range(2):
            if interrupted_at(question, lambda: g.execute(text, p)):
                assert same(dump(g), before), (text, question)
            else:
                g = build_graph(graph_class, 5, NODES, RELATIONSHIPS)
