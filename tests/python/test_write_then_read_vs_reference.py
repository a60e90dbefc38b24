"""Randomized statements that write and then read or return, against the row pipeline.

Each statement writes (SET, REMOVE, CREATE, MERGE, DELETE, FOREACH; from the one empty row,
after looked-up nodes, from a parameter list or after a MATCH; one write or several in
turn; some failing on a random row) and then returns the written rows, passes them through
a WITH, or matches again from them (MATCH, OPTIONAL MATCH, UNWIND, WITH stages, aggregates,
ORDER BY and LIMIT; some failing on a random row). The rows carry nodes, relationships,
nulls and values of mixed kinds, nodes read before a later write changed them, and nodes
and relationships that the writes deleted. Every statement runs on two copies of a random
graph of each class, as the engine plans it and on the row pipeline: the rows with their
columns (or the error), the whole graph after it, and a failed statement's graph (which
must be the graph before it) must agree. Each statement then runs again with Ctrl-C at a
random one of the questions it asks (`__interrupt_at__`): the call raises KeyboardInterrupt
and leaves the graph as it was. The statistics of these forms are compared by the C++
differential streams (family after_writes)."""

import random

import pytest

from kyv import _kyv

import test_planned_vs_reference as planned
from conftest import reference_pipeline, scaled
from test_interrupted_writes import interrupted_at
from test_planned_vs_reference import OVERFLOW, build_graph, dump, same, shown

NODES, RELATIONSHIPS = 40, 70


def reads_of(rng):
    """What reads the rows after the writes: (text, names of the writes it reads)."""
    return rng.choice([
        # Returned at once.
        ("RETURN id(x) AS i, x.v AS v", "x"),
        ("RETURN x, x.v AS v, labels(x) AS l", "x"),
        ("RETURN x.v AS v, count(*) AS c ORDER BY v", "x"),
        ("RETURN DISTINCT x.s AS s ORDER BY s", "x"),
        ("RETURN id(x) AS i ORDER BY i DESC LIMIT 3", "x"),
        ("RETURN id(x) AS i SKIP 1 LIMIT 2", "x"),
        (f"RETURN id(x) AS i, CASE WHEN x.v = 4 THEN {OVERFLOW.format('x.v')} ELSE 0 END AS big", "x"),
        (f"RETURN id(x) AS i, CASE WHEN x.v = 4 THEN {OVERFLOW.format('x.v')} ELSE 0 END AS big LIMIT 1", "x"),
        ("RETURN x.v + x.s AS mixed", "x"),
        ("RETURN count(*) AS c", None),
        # Through a WITH, then matched again.
        ("WITH x MATCH (x)-[r]->(m) RETURN id(x) AS x, id(m) AS m, r.w AS w ORDER BY x, m, w", "x"),
        ("WITH x MATCH (x)--(m) RETURN id(m) AS m ORDER BY m LIMIT 10", "x"),
        ("WITH x OPTIONAL MATCH (x)-->(m) RETURN id(x) AS x, count(m) AS n ORDER BY x", "x"),
        ("WITH x, x.v AS xv MATCH (m:A) WHERE m.v = xv RETURN id(x) AS x, id(m) AS m", "x"),
        ("WITH x WHERE x.v > 1 MATCH (x)<-[r]-(m) RETURN x.v AS v, m.s AS s, type(r) AS t", "x"),
        ("WITH x ORDER BY id(x) DESC LIMIT 2 MATCH (x)-->(m) RETURN id(x) AS x, m.v AS v", "x"),
        ("WITH collect(x) AS xs UNWIND xs AS y MATCH (y)-->(m) RETURN id(y) AS y, count(m) AS n ORDER BY y", "x"),
        ("WITH x, [x.v, x.s] AS pair UNWIND pair AS p RETURN id(x) AS x, p", "x"),
        (f"WITH x MATCH (x)-->(m) RETURN id(m) AS m, CASE WHEN m.v = 3 THEN {OVERFLOW.format('m.v')} ELSE 1 END AS k",
         "x"),
        ("MATCH (x)-[r]-(m) RETURN id(m) AS m, r.w AS w ORDER BY m, w", "x"),
        ("MATCH (m) WHERE m.v = x.v RETURN id(x) AS x, count(m) AS n ORDER BY x", "x"),
        ("UNWIND [1, 2] AS k MATCH (m {v: k}) RETURN k, count(m) AS n, count(x) AS c", "x"),
        ("WITH 1 AS one MATCH (a:A), (b:B) RETURN count(*) AS n", None),
        ("WITH count(*) AS c MATCH (a) WHERE a.v = c RETURN c, count(a) AS n", None),
        ("MATCH (a:Y) RETURN a.v AS v, a.c AS c, count(*) AS n ORDER BY v, c", None),
        ("WITH x MATCH (x)-->(m) WITH m, count(*) AS c MATCH (m)-->(k) RETURN id(m) AS m, c, count(k) AS n "
         "ORDER BY m", "x"),
    ])


def writes_of(rng):
    """The writes and what they bind x to (the rows after them read x)."""
    return rng.choice([
        "MATCH (x:A {v: $v}) SET x.seen = $t",
        "MATCH (x {v: $v}) SET x.v = x.v + 1, x.t = 'u'",
        "MATCH (x) WHERE x.v = $v SET x.v = CASE WHEN x.s = 'y' THEN -x.s ELSE x.v END",
        "MATCH (x:B) SET x:D REMOVE x.f",
        "MATCH (x:C) SET x += {v: 9, k: 'kept'}",
        "MATCH (x) WHERE x.v = 1 SET x.v = null",
        "MATCH (x) WHERE x.v = 2 SET x.v = [1, 'two', 3.0]",
        "MATCH (x {s: 'x'}) SET x.s = 'w' SET x.v = x.v * 2",
        "MATCH (x {v: 3}) SET x.v = 30 REMOVE x.s SET x:E",
        "MATCH (x:A), (y:B {v: $v}) CREATE (x)-[:NEW {w: x.v}]->(y)",
        "CREATE (x:Y {v: $v})",
        "CREATE (x:Y {v: 1})-[:T {w: 2}]->(:Y {v: 2})",
        "UNWIND $rows AS row CREATE (x:Y {v: row.v, s: row.s})",
        "UNWIND $rows AS row MATCH (x {v: row.v}) SET x.r = row.s",
        "MERGE (x:Y {v: $v}) ON CREATE SET x.c = 1 ON MATCH SET x.c = x.c + 1",
        "MATCH (x:A) MERGE (x)-[:M]->(:Y {v: x.v})",
        "MATCH (x) WHERE x.v = $v FOREACH (k IN [1, 2] | SET x.f = k)",
        # The rows' x read before FOREACH changes the node.
        "MATCH (x) WHERE x.v = $v FOREACH (k IN [1, 2] | SET x.v = x.v + k)",
        "MATCH (x:C) FOREACH (k IN [1] | REMOVE x.s SET x:Z)",
        "MATCH (x:A) FOREACH (k IN range(1, x.v) | CREATE (x)-[:F {k: k}]->(:Z {k: k}))",
        # A node read before a later write changed it.
        "MATCH (x:A), (y:A) WHERE id(x) < id(y) AND x.v = y.v WITH x, y LIMIT 3 SET y.v = y.v + 10",
        "MATCH (x:B) WITH x, [x] AS held SET x.v = 7 WITH x, held UNWIND held AS x2 SET x2.w = x2.v",
        # Deletes of nodes and relationships that the rows still hold.
        "MATCH (x) WHERE x.v = 0 DETACH DELETE x",
        "MATCH (x)-[r:S]->() WHERE r.w = 1 DELETE r",
        "MATCH (x)-[r]->(m) WHERE m.v = 4 DETACH DELETE m",
        "MATCH (x:C) OPTIONAL MATCH (x)-[:Nothing]->(n) SET x.o = coalesce(n.v, -1)",
    ])


def statement(rng):
    writes = writes_of(rng)
    reads, _ = reads_of(rng)
    return f"{writes} {reads}"


def params(rng):
    return {
        "v": rng.randrange(5),
        # A map cannot be stored: the write fails.
        "t": rng.choice([1, 2.5, "when", None, [1, 2], {"m": 1}]),
        "rows": [{"v": rng.randrange(5), "s": rng.choice(["x", "y", None, 1.5, {"m": 1}])}
                 for _ in range(rng.randrange(4))],
    }


def used(query, values):
    return {k: v for k, v in values.items() if "$" + k in query}


def questions_of(call):
    """The questions `call` asks when nothing stops it, whether it answers or fails."""
    _kyv.__interrupt_at__(0)
    try:
        call()
    except Exception:  # a failing statement asks its questions too
        pass
    finally:
        asked = _kyv.__interrupt_at__(0)
    return asked


def check_statement(graph_class, seed, query, p, rng):
    """The problems of one statement: its answer and graph on both roads, the graph
    after a failure, and Ctrl-C at a random question."""
    normal_graph = build_graph(graph_class, seed, NODES, RELATIONSHIPS)
    reference_graph = build_graph(graph_class, seed, NODES, RELATIONSHIPS)
    before = dump(normal_graph)
    normal = planned.outcome(normal_graph, query, p)
    with reference_pipeline():
        reference = planned.outcome(reference_graph, query, p)
    problems = []
    if not same(normal, reference):
        problems.append(f"answer: planned {shown(normal)}\n         reference {shown(reference)}")
    after = dump(normal_graph)
    if not same(after, dump(reference_graph)):
        problems.append("graph after the statement differs from the row pipeline's")
    if normal[0] == "error" and not same(after, before):
        problems.append("a failed statement left changes behind")
    # Ctrl-C at a random question of the same statement on a fresh copy.
    g = build_graph(graph_class, seed, NODES, RELATIONSHIPS)
    total = questions_of(lambda: g.execute(query, p))
    g = build_graph(graph_class, seed, NODES, RELATIONSHIPS)
    if total > 0:
        question = rng.randrange(1, total + 1)
        if not interrupted_at(question, lambda: g.execute(query, p)):
            problems.append(f"Ctrl-C at question {question} of {total} did not interrupt")
        elif not same(dump(g), before):
            problems.append(f"Ctrl-C at question {question} of {total} left changes behind")
    return problems


@pytest.mark.parametrize("seed", [2, 13])
def test_write_then_read_statements(graph_class, seed):
    rng = random.Random(f"write-then-read/{seed}")
    failures = []
    for case in range(scaled(30)):
        query = statement(rng)
        p = used(query, params(rng))
        problems = check_statement(graph_class, seed, query, p, rng)
        if problems:
            failures.append(f"{graph_class.__name__} seed={seed} case={case}\n  query: {query}\n  params: {p}\n  "
                            + "\n  ".join(problems))
    planned.report(failures)


def test_statements_run_again(graph_class):
    """The kept plans of a statement serve its later runs, whatever the rows then hold:
    one text run again and again on one graph, its parameters changing the kinds of the
    written values, the rows (none, one, several) and the nodes deleted."""
    texts = [
        "MATCH (x {v: $v}) SET x.t = $t WITH x MATCH (x)-->(m) RETURN id(x) AS x, id(m) AS m ORDER BY x, m",
        "MATCH (x {v: $v}) SET x.t = $t RETURN id(x) AS i, x.t AS t",
        # A RETURN over a few rows projected one by one keeps its columns from run to run.
        "MATCH (x:A {v: $v}) SET x.t = $t RETURN x.t, id(x), x.v + 1 AS w, x",
        "MATCH (x {v: $v}) WHERE x.s = 'y' SET x.t = $t RETURN x.t * 2 AS d, $t AS t, x.t",
        "MATCH (x {v: $v}) SET x.t = $t RETURN *",
        "UNWIND $rows AS row MATCH (x:B {v: row.v}) SET x.r = row.s RETURN row.s AS s, x.r, row",
        "UNWIND $rows AS row MATCH (x {v: row.v}) SET x.r = row.s WITH x OPTIONAL MATCH (x)<--(m) "
        "RETURN id(x) AS x, count(m) AS n ORDER BY x",
        "MATCH (x) WHERE x.v = $v WITH x LIMIT 1 DETACH DELETE x WITH x MATCH (m) RETURN count(m) AS n",
        "CREATE (x:Y {v: $t}) WITH x MATCH (m:Y) RETURN count(m) AS n, collect(x.v) AS vs",
    ]
    rng = random.Random("again")
    for text in texts:
        normal_graph = build_graph(graph_class, 4, NODES, RELATIONSHIPS)
        reference_graph = build_graph(graph_class, 4, NODES, RELATIONSHIPS)
        for run in range(scaled(12)):
            p = used(text, params(rng))
            normal = planned.outcome(normal_graph, text, p)
            with reference_pipeline():
                reference = planned.outcome(reference_graph, text, p)
            assert same(normal, reference), (text, p, run, normal, reference)
        assert same(dump(normal_graph), dump(reference_graph)), text


@pytest.mark.parametrize("query, rows", [
    # The rows hold the node as the write left it, and its relationships.
    ("MATCH (n:N {i: 1}) SET n.k = 5 WITH n MATCH (n)-->(m) RETURN n.k AS k, m.i AS i", [{"k": 5, "i": 2}]),
    ("MATCH (n:N {i: 1}) SET n.k = 5 RETURN n.k AS k, properties(n) AS p", [{"k": 5, "p": {"i": 1, "k": 5}}]),
    # A node read before a later write changed it keeps what it held when read.
    ("MATCH (a:N {i: 1}), (b:N {i: 1}) WITH a, b, [a] AS held SET b.k = 9 WITH held UNWIND held AS h "
     "RETURN h.k AS k", [{"k": None}]),
    # A deleted node keeps its id and matches nothing; its properties are not there to read.
    ("MATCH (n:N {i: 1}) DETACH DELETE n WITH n OPTIONAL MATCH (n)-->(m) RETURN id(n) AS i, m", [{"i": 1, "m": None}]),
    ("MATCH (n:N {i: 2}) DETACH DELETE n RETURN id(n) AS i", [{"i": 2}]),
    ("MATCH (n:N {i: 2}) DETACH DELETE n RETURN n.i AS i", RuntimeError("Query execution error: Node not found: 2")),
    ("FOREACH (k IN [1, 2] | CREATE (:F {k: k})) WITH 1 AS one MATCH (f:F) RETURN sum(f.k) AS s", [{"s": 3}]),
])
def test_rows_after_writes(graph_class, query, rows):
    g = graph_class()
    g.execute("CREATE (:N {i: 1})-[:R]->(:N {i: 2})")
    if isinstance(rows, Exception):
        with pytest.raises(type(rows)) as raised:
            g.execute(query)
        assert str(raised.value) == str(rows)
        assert g.node_count() == 2
        return
    assert g.execute(query) == rows


# Point calls run again and again on one graph, the graph changed between them by
# other statements: what a text keeps from one run to the next (resolved function
# names, compiled patterns, the looked-up parts' label and key numbers, the kept
# RETURN) must give each run the row pipeline's answer. Each entry: the text and
# the statements run between its calls in turn.
POINT_CALLS = [
    ("MATCH (p:P {k: $k}) SET p:Tagged", ["MATCH (p:Tagged {k: $k}) REMOVE p:Tagged", "CREATE (:P {k: $k})"]),
    ("MATCH (p:P {k: $k}) SET p:Tagged:Other RETURN labels(p) AS l, p.k AS k",
     ["MATCH (p {k: $k}) REMOVE p:Other", "MATCH (p {k: $k}) SET p:Tagged"]),
    # A label and a key that no node carries on the first runs.
    ("MATCH (p:Later {later: $k}) SET p.x = $v RETURN p.x AS x, id(p) AS i",
     ["CREATE (:Later {later: $k})", "MATCH (p:Later {later: $k}) REMOVE p:Later", "MATCH (p {later: $k}) SET p:Later"]),
    ("MATCH (p:P {k: $k}) SET p.x = $v RETURN ID(p) AS i, toUpper(p.s) AS u, TOUPPER(p.s) AS U, size(p.s) AS n",
     ["MATCH (p:P {k: $k}) SET p.s = $s", "MATCH (p:P {k: $k}) REMOVE p.s"]),
    # An unknown function fails on every run, wherever it is resolved.
    ("MATCH (p:P {k: $k}) SET p.x = $v RETURN noSuchFunction(p.x) AS f", ["CREATE (:P {k: $k})"]),
    ("MATCH (p:P {k: $k}) SET p.x = $v RETURN p.s =~ $pattern AS m, p.s =~ 'a.*' AS a",
     ["MATCH (p:P {k: $k}) SET p.s = $s"]),
    ("MATCH (p:P {k: $k}) SET p.x = $v REMOVE p:Tagged RETURN p.x AS x, labels(p) AS l",
     ["MATCH (p:P {k: $k}) SET p:Tagged"]),
    # A failing value after a label: the label goes back only where the node lacked it.
    ("MATCH (p:P {k: $k}) SET p:Tagged SET p.x = $v RETURN p.x AS x", ["MATCH (p:P {k: $k}) SET p:Tagged"]),
]


def point_params(rng):
    return {
        "k": rng.randrange(4),
        "v": rng.choice([1, 2.5, "s", None, [1, 2], {"m": 1}]),
        "s": rng.choice(["abc", "ABC", "", "xyz", 7]),
        "pattern": rng.choice(["a.*", "(", "[a-z]+", ".*"]),
    }


def point_graph(graph_class):
    g = graph_class()
    for k in range(3):
        g.execute("CREATE (:P {k: $k, s: $s})", {"k": k, "s": "abc"[k:]})
    g.execute("MATCH (p:P {k: 1}) SET p:Tagged")
    return g


@pytest.mark.parametrize("text, between", POINT_CALLS)
def test_point_calls_run_again(graph_class, text, between):
    rng = random.Random(text)
    normal_graph, reference_graph = point_graph(graph_class), point_graph(graph_class)
    for run in range(scaled(16)):
        p = used(text, point_params(rng))
        before = dump(normal_graph)
        normal = planned.outcome(normal_graph, text, p)
        with reference_pipeline():
            reference = planned.outcome(reference_graph, text, p)
        assert same(normal, reference), (text, p, run, normal, reference)
        if normal[0] == "error":
            assert same(dump(normal_graph), before), (text, p, run)
        other = between[run % len(between)]
        q = used(other, point_params(rng))
        assert same(planned.outcome(normal_graph, other, q), planned.outcome(reference_graph, other, q))
        assert same(dump(normal_graph), dump(reference_graph)), (text, p, run)


@pytest.mark.parametrize("text, _", POINT_CALLS)
def test_point_calls_interrupted(graph_class, text, _):
    """Ctrl-C at each question of a point call, twice over (with what the text kept
    from its earlier runs), leaves the graph as it was."""
    rng = random.Random(text)
    p = used(text, point_params(rng))
    g = point_graph(graph_class)
    before = dump(g)
    total = questions_of(lambda: g.execute(text, p))
    for question in range(1, total + 1):
        g = point_graph(graph_class)
        for _ in range(2):
            if interrupted_at(question, lambda: g.execute(text, p)):
                assert same(dump(g), before), (text, p, question)
            g = point_graph(graph_class)
