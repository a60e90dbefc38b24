"""Randomized comparison of writes from a parameter list with the row pipeline's answer.

`UNWIND $rows AS r` followed by CREATE, MERGE, FOREACH, or by a MATCH of looked-up nodes
and an updating clause (and the same without the UNWIND, or the clause alone), over rows
that repeat keys, mix kinds (1 and 1.0, texts, lists, booleans, nulls), miss keys, hold a
map where a value is stored (a failing row at a random place) or are not maps at all. The
answer, the error and the graph after the statement are compared on every class; a failing
statement leaves the graph as it was."""

import contextlib
import os
import random

import pytest

import test_planned_vs_reference as planned
from conftest import reference_pipeline

SCALE = int(os.environ.get("KYV_TEST_SCALE", "1"))

KEYS = [0, 1, 1.0, 2, 2.5, 3, 4, "a", "b", "x", "y", True, [1, 2], [1.0, 2], None]


def random_rows(rng):
    rows = []
    for i in range(rng.randrange(1, 40)):
        if rng.random() < 0.02:
            rows.append(rng.choice([7, None, "r"]))  # not a map
            continue
        row = {"i": i}
        if rng.random() < 0.9:
            row["k"] = rng.choice(KEYS)
        if rng.random() < 0.8:
            row["v"] = rng.choice([i, float(i), f"t{i}", None, [i, i], False])
        if rng.random() < 0.02:
            row["v"] = {"x": 1}  # cannot be stored
        rows.append(row)
    return rows


def gen_query(rng):
    label = rng.choice([":A", ":A", ":B", "", ":A:B"])
    key = rng.choice(["v", "v", "s"])
    value = rng.choice(["r.v", "r.i", "$p", "r.k", "1.5", "r.missing", "r"])
    items = ", ".join(rng.sample([f"n.x = {value}", "n.y = r.i", "n.v = r.v", "n.z = $p", "n.s = null"],
                                 rng.randrange(1, 3)))
    node_key = rng.choice(["r.k", "r.k", "$p", "r.i"])
    return rng.choice([
        f"UNWIND $rows AS r MATCH (n{label} {{{key}: {node_key}}}) SET {items}",
        f"UNWIND $rows AS r MATCH (n{label} {{{key}: {node_key}}}) SET {items}",
        f"UNWIND $rows AS r CREATE (c:M {{k: r.k, v: r.v, i: r.i}})",
        f"UNWIND $rows AS r CREATE (:M{label} {{k: r.k, s: $p}})",
        "UNWIND $rows AS r CREATE (a:M {k: r.k})-[:L {w: r.v}]->(b:N {i: r.i})",
        f"UNWIND $rows AS r MERGE (m:M {{k: r.k}}) ON CREATE SET m.c = 1, m.v = {value} ON MATCH SET m.c = m.c + 1",
        "UNWIND $rows AS r MERGE (m:A {v: r.k})",
        "UNWIND $rows AS r MERGE (:M {k: r.k})",
        f"UNWIND $rows AS r MERGE (m{label} {{v: r.k}}) ON CREATE SET m.made = r.i ON MATCH SET m.v = {value}",
        "UNWIND $rows AS r MERGE (m:M {k: r.k, t: $p}) ON MATCH SET m.c = coalesce(m.c, 0) + r.i, m.last = r.v",
        "UNWIND $rows AS r MERGE (m:M:N {k: r.k}) ON CREATE SET m.c = r.i, m.w = m.c "
        "ON MATCH SET m.w = m.c, m.c = m.k, m.k = r.v",
        f"UNWIND $rows AS r MERGE (m:M {{k: {value}}}) ON CREATE SET m.n = 1 ON MATCH SET m.n = m.n + 1",
        "UNWIND $rows AS r MERGE (m:M {k: r.k}) ON MATCH SET m += {c: r.i}, m.d = 1",
        "UNWIND $rows AS r FOREACH (x IN [r.k, r.i] | CREATE (:F {x: x}))",
        f"UNWIND $rows AS r MATCH (a{label} {{v: r.k}}), (b {{v: r.i}}) CREATE (a)-[:L {{w: r.v}}]->(b)",
        "UNWIND $rows AS r MATCH (a {v: r.k}), (b:B {v: r.i}) MERGE (a)-[e:M]->(b) "
        "ON CREATE SET e.c = 1 ON MATCH SET e.c = e.c + 1",
        f"UNWIND $rows AS r MATCH (n{label} {{{key}: {node_key}}}) DETACH DELETE n",
        f"UNWIND $rows AS r MATCH (n{label} {{{key}: {node_key}}}) REMOVE n.s, n:A",
        f"UNWIND $rows AS r MATCH (n{label} {{{key}: {node_key}}}) SET n:T, n:A:T",
        f"UNWIND $rows AS r MATCH (n{label} {{{key}: {node_key}}}) REMOVE n.v, n.missing, n.v",
        f"UNWIND $rows AS r MATCH (n{label} {{{key}: {node_key}}}) REMOVE n:A:B, n.s, n:Q",
        f"MATCH (n{label} {{{key}: $p}}) SET n:T",
        f"MATCH (n{label} {{{key}: $p}}) REMOVE n.v, n:A",
        f"UNWIND $rows AS r MATCH (n{label} {{{key}: {node_key}}}) SET n += {{t: r.i}}, n:T, n.c = n.v",
        f"UNWIND $rows AS r MATCH (n{label} {{{key}: {node_key}}}) SET n += r, {items}",
        f"UNWIND $rows AS r MATCH (n{label} {{{key}: {node_key}}}) SET n.z = r.i, n += $q, n += r",
        f"MATCH (n{label} {{{key}: $p}}) SET n += $q, n.z = $p",
        f"MATCH (n{label} {{{key}: $p}}) SET {items.replace('r.', '$q.')}",
        f"MATCH (n{label} {{{key}: $p}}) SET n.x = n.v + 1, n.y = $q",
        f"MATCH (a{label} {{v: $p}}), (b {{s: $q}}) CREATE (a)-[:L]->(b)",
        "MATCH (a {v: $p}), (b {v: $missing}) CREATE (a)-[:L]->(b)",
        "CREATE (:M {k: $p, q: $q})",
        f"MERGE (m{label} {{v: $p}}) ON CREATE SET m.new = $q ON MATCH SET m.seen = coalesce(m.seen, 0) + 1",
        "FOREACH (x IN $q | CREATE (:F {x: x}))",
    ])


def write_problems(graph_class, seed, nodes, relationships, query, params, build=None):
    """How a write on the planned road differs from the row pipeline's, each on a fresh
    random graph (`build`: planned.build_graph's arguments): the answer, the graph after,
    and a failing statement that changed it."""
    build = build or planned.build_graph
    normal_graph = build(graph_class, seed, nodes, relationships)
    reference_graph = build(graph_class, seed, nodes, relationships)
    before = planned.dump(normal_graph)
    normal, reference, _ = planned.both_roads(normal_graph, reference_graph, query, params)
    problems = []
    if not planned.same(normal, reference):
        problems.append(f"answer: {planned.shown(normal)}\n  reference {planned.shown(reference)}")
    after = planned.dump(normal_graph)
    if not planned.same(after, planned.dump(reference_graph)):
        problems.append("graph after the write differs")
    if normal[0] == "error" and not planned.same(after, before):
        problems.append("a failing statement changed the graph")
    return problems


def compare_case(graph_class, seed, case):
    rng = random.Random(f"param-writes/{seed}/{case}")
    query = gen_query(rng)
    params = {"rows": random_rows(rng), "p": rng.choice([1, "x", None, 2.0]),
              "q": rng.choice([2, "x", {"i": 3, "v": "w"}, [1]])}
    problems = write_problems(graph_class, seed, 12, 18, query, params)
    if problems:
        return [f"{graph_class.__name__} seed={seed} case={case}: {query}\n  rows={params['rows']!r} "
                f"p={params['p']!r} q={params['q']!r}\n  " + "\n  ".join(problems)]
    return []


@pytest.mark.parametrize("seed", [3, 11])
def test_writes_from_parameter_lists(graph_class, seed):
    failures = []
    for case in range(40 * SCALE):
        failures += compare_case(graph_class, seed, case)
    planned.report(failures)


def test_many_rows_by_key(graph_class):
    # Thousands of rows: lookups by key with repeats and misses, then a CREATE of as many.
    rng = random.Random(5)
    rows = [{"k": rng.randrange(8), "v": i} for i in range(3000)]
    failures = []
    for query in ["UNWIND $rows AS r MATCH (n:A {v: r.k}) SET n.last = r.v, n.k = r.k",
                  "UNWIND $rows AS r CREATE (:M {k: r.k, v: r.v})",
                  "UNWIND $rows AS r MERGE (c:City {k: r.k}) ON CREATE SET c.n = 1 ON MATCH SET c.n = c.n + 1",
                  # keys that several stored nodes hold, and a second label and entry that tell
                  # the nodes of one key apart
                  "UNWIND $rows AS r MERGE (m:A {v: r.k}) ON CREATE SET m.made = r.v "
                  "ON MATCH SET m.seen = coalesce(m.seen, 0) + 1",
                  "UNWIND $rows AS r MERGE (m:B:A {v: r.k, f: 2}) ON MATCH SET m.hits = coalesce(m.hits, 0) + 1"]:
        normal_graph = planned.build_graph(graph_class, 3, 20, 30)
        reference_graph = planned.build_graph(graph_class, 3, 20, 30)
        normal, reference, _ = planned.both_roads(normal_graph, reference_graph, query, {"rows": rows})
        if not planned.same(normal, reference) or not planned.same(planned.dump(normal_graph),
                                                                   planned.dump(reference_graph)):
            failures.append(f"{graph_class.__name__}: {query}")
    planned.report(failures)


@pytest.mark.parametrize("seed", [1, 2])
def test_long_lists_with_a_failing_row(graph_class, seed):
    # Lists longer than the batches the writes take, keys of every kind (1 and 1.0, texts,
    # lists, null), rows missing keys, and a row at a random place that fails (not a map, or
    # a map value to be stored): the answer and the graph are the row pipeline's, and a
    # failing statement leaves the graph as it was.
    rng = random.Random(f"long-lists/{seed}")
    failures = []
    for query in ["UNWIND $rows AS r MATCH (n:A {v: r.k}) SET n.last = r.v, n.k = r.k",
                  "UNWIND $rows AS r MATCH (n:A {v: r.k}) SET n.w = r.w",
                  "UNWIND $rows AS r CREATE (m:M:A {k: r.k, v: r.v, gone: r.missing, p: $p})",
                  "UNWIND $rows AS r MATCH (a:A {v: r.k}), (b:B {v: r.k}) CREATE (a)-[:L {w: r.v}]->(b)",
                  "UNWIND $rows AS r MERGE (c:City {k: r.k}) ON CREATE SET c.n = 1 ON MATCH SET c.n = c.n + 1",
                  # several stored matches of one key, every one of them set
                  "UNWIND $rows AS r MERGE (m:A {v: r.k}) ON CREATE SET m.made = r.w "
                  "ON MATCH SET m.seen = coalesce(m.seen, 0) + 1, m.last = r.w",
                  "UNWIND $rows AS r MERGE (:A {v: r.k})",
                  # labels and removals on the looked-up nodes, repeats of one node among them
                  "UNWIND $rows AS r MATCH (n:A {v: r.k}) SET n:T:A",
                  "UNWIND $rows AS r MATCH (n:A {v: r.k}) REMOVE n.v, n:A, n.w"]:
        for _ in range(2 * SCALE):
            rows = [{"k": rng.choice(KEYS), "v": rng.choice([i, float(i), f"t{i}", None]), "w": i}
                    for i in range(rng.randrange(300, 2500))]
            for row in rng.sample(rows, len(rows) // 10):
                del row["v"]
            if rng.random() < 0.7:
                at = rng.randrange(len(rows))
                rows[at] = rng.choice([7, {"k": 1, "w": {"x": 1}}])
            normal_graph = planned.build_graph(graph_class, seed, 20, 30)
            reference_graph = planned.build_graph(graph_class, seed, 20, 30)
            before = planned.dump(normal_graph)
            normal, reference, _ = planned.both_roads(normal_graph, reference_graph, query, {"rows": rows, "p": 2})
            after = planned.dump(normal_graph)
            if not planned.same(normal, reference) or not planned.same(after, planned.dump(reference_graph)):
                failures.append(f"{graph_class.__name__}: {query} ({len(rows)} rows)")
            elif normal[0] == "error" and not planned.same(after, before):
                failures.append(f"{graph_class.__name__}: {query}: a failing statement changed the graph")
    planned.report(failures)


@pytest.mark.parametrize("road", ["default", "reference"])
@pytest.mark.parametrize("query, rows", [
    # one node per row, rows repeating nodes, past the few pairs told apart by a look
    ("UNWIND $rows AS r MATCH (n:A {i: r}) REMOVE n.x, n:A, n.y, n.x", [0, 1, 1, 2, 3, 4, 0, 5, 6, 7, 8, 9, 9]),
    ("UNWIND $rows AS r MATCH (n:A {i: r}) REMOVE n:B, n.y", list(range(10)) * 3),
    # several nodes per key, without an UNWIND and through the rows of a MATCH
    ("MATCH (n:A {k: 1}) REMOVE n.x, n:A, n:B, n.y", None),
    ("MATCH (n:A) WHERE n.k = 1 REMOVE n.x, n:A, n:B, n.y", None),
])
def test_removals_reach_every_named_node(graph_class, query, rows, road):
    # Expected from the query's own terms rather than from another road: every node the
    # rows name loses each named property and label once, the others keep theirs.
    g = graph_class()
    ids = [g.create_node(["A", "B"], {"i": i, "k": i % 2, "x": i, "y": -i}) for i in range(12)]
    named = set(rows) if rows is not None else {i for i in range(12) if i % 2 == 1}
    items = query.split("REMOVE")[1]
    removed_labels = {label for label in ("A", "B") if f"n:{label}" in items}
    removed_keys = {key for key in ("x", "y") if f"n.{key}" in items}
    params = {"rows": rows} if rows is not None else {}
    if road == "reference":
        with reference_pipeline():
            g.execute(query, params)
    else:
        g.execute(query, params)
    for i, node in enumerate(ids):
        props = g.execute("MATCH (n) WHERE id(n) = $id RETURN properties(n) AS p, labels(n) AS l", {"id": node})[0]
        gone_labels = removed_labels if i in named else set()
        gone_keys = removed_keys if i in named else set()
        assert set(props["l"]) == {"A", "B"} - gone_labels, (i, props)
        assert set(props["p"]) == {"i", "k", "x", "y"} - gone_keys, (i, props)


@pytest.mark.parametrize("query, params", [
    # present (several stored nodes of one key, each one matched), absent, a second label
    ("MERGE (m:A {v: $p})", {"p": 1}),
    ("MERGE (m:A {v: $p}) ON MATCH SET m.seen = coalesce(m.seen, 0) + 1, m.w = m.v", {"p": 2}),
    ("MERGE (m:A {v: $p}) ON CREATE SET m.made = $q ON MATCH SET m.seen = true", {"p": 99, "q": "x"}),
    ("MERGE (m:A:B {v: $p, s: 'x'}) ON CREATE SET m.c = 1 ON MATCH SET m.c = m.v + 1", {"p": 3}),
    ("MERGE (:Z {v: 1.0, s: $q})", {"q": [1, 2]}),
    ("MERGE (m {v: $p}) ON MATCH SET m.v = m.v * 10", {"p": 0}),
    # a null key value, an unstorable one, a failing item on the second of several matches
    ("MERGE (m:A {v: $p})", {"p": None}),
    ("MERGE (m:A {v: $missing}) ON CREATE SET m.x = 1", {}),
    ("MERGE (m:A {v: $p})", {"p": {"x": 1}}),
    ("MERGE (m:A {v: $p}) ON MATCH SET m.x = $q", {"p": 1, "q": {"x": 1}}),
    ("MERGE (m:A {v: $p}) ON MATCH SET m.x = 1 / (m.f - m.f)", {"p": 1}),
    # an expression naming a variable the clause never binds is the row pipeline's error
    ("MERGE (m:A {v: ``})", {}),
    ("MERGE (m:A {v: 1}) ON MATCH SET m.x = ``", {}),
    ("MERGE (m:Q {v: 1}) ON CREATE SET m.x = [`` IN [1] | ``]", {}),
])
def test_lone_merges(graph_class, query, params):
    # MERGE of one node alone in its statement, without an UNWIND before it: the answer,
    # the error and the graph after are the row pipeline's, and a failure changes nothing.
    failures = []
    for seed in (4, 8):
        problems = write_problems(graph_class, seed, 20, 20, query, params)
        if problems:
            failures.append(f"{graph_class.__name__} seed={seed}: {query} {params!r}\n  " + "\n  ".join(problems))
    planned.report(failures)


# MERGE at a point: a node alone, or a relationship between two nodes looked up by key.
POINT_MERGES = [
    "MERGE (m:A {v: $p})",
    "MERGE (m:A {v: $p}) ON CREATE SET m.made = $q ON MATCH SET m.seen = coalesce(m.seen, 0) + 1, m:Seen",
    "MERGE (m:A:B {v: $p, s: 'x'}) ON CREATE SET m.c = 1, m:N ON MATCH SET m.c = coalesce(m.c, 0) + m.v",
    "MERGE (m {v: $p}) ON MATCH SET m += {w: $q}, m.f = m.f * 2",
    "MERGE (:C {v: $q})",
    "MERGE (m:C {s: $q, v: 1}) ON CREATE SET m.x = $w ON MATCH SET m.x = $w, m.y = 1 / m.v",
    "MATCH (a:A {v: $p}), (b:B {s: $s}) MERGE (a)-[r:R]->(b) ON CREATE SET r.n = 1 ON MATCH SET r.n = r.n + 1",
    "MATCH (a:A {v: $p}), (b {v: $q}) MERGE (b)<-[r:S]-(a) ON CREATE SET r.n = $q, a.t = b.v "
    "ON MATCH SET r.n = coalesce(r.n, 0) + 1, b:Hit",
    "MATCH (a {v: $p}), (b:B {v: $q}) MERGE (a)-[:R]->(b)",
    "MATCH (a:A {v: $p}), (b:C {v: $q}) MERGE (a)-[r:S]->(b) ON MATCH SET r.x = $w ON CREATE SET r += {x: $w}",
    "MATCH (a:A {v: $p}), (b:A {v: $p}) MERGE (a)-[r:R]->(b) ON MATCH SET r.w = coalesce(r.w, 0) + 1",
    # ends written by an earlier row or match and read by a later one
    "MATCH (a:A {v: $p}), (b {v: $q}) MERGE (a)-[r:S]->(b) ON CREATE SET a.c = coalesce(a.c, 0) + 1, b.c = a.c "
    "ON MATCH SET a.c = coalesce(a.c, 0) + 10, r.k = a.c + b.f",
]
# Writes between the merges, which the next run of a merge must see.
POINT_CHANGES = [
    "MATCH (n:A {v: 2}) SET n.v = 3",
    "CREATE (:A:B {v: 2, s: 'x'})",
    "MATCH ()-[r:R]->() DELETE r",
    "MATCH (n:C) DETACH DELETE n",
    "MATCH (a:A {v: 1}), (b {v: 2}) CREATE (a)-[:S]->(b)",
]


def point_value(rng):
    return rng.choice([0, 1, 2, 3, 1.0, "x", "y", None, [1, 2], {"x": 1}, 2 ** 62])

def step_failures(step, normal, reference, query, params):
    """What one call of `query` on both roads got wrong: a different answer, a different
    graph after it, or a failing call that changed the graph."""
    failures = []
    before = planned.dump(normal)
    mine, theirs, _ = planned.both_roads(normal, reference, query, params)
    after = planned.dump(normal)
    if not planned.same(mine, theirs):
        failures.append(f"step {step}: {query} {params!r}\n  {planned.shown(mine)}\n  reference "
                        f"{planned.shown(theirs)}")
    if not planned.same(after, planned.dump(reference)):
        failures.append(f"step {step}: {query} {params!r}\n  the graph after differs")
    if mine[0] == "error" and not planned.same(after, before):
        failures.append(f"step {step}: {query} {params!r}\n  a failing call changed the graph")
    return failures


@pytest.mark.parametrize("seed", [5, 6])
def test_point_merges_called_again(graph_class, seed):
    # Each statement runs again and again on one graph, other writes in between: every
    # answer or error and the graph after it are the row pipeline's, and a failing call
    # changes nothing.
    rng = random.Random(f"point-merges/{seed}")
    normal = planned.build_graph(graph_class, seed, 16, 24)
    reference = planned.build_graph(graph_class, seed, 16, 24)
    failures = []
    for step in range(60 * SCALE):
        query = rng.choice(POINT_CHANGES) if rng.random() < 0.1 else rng.choice(POINT_MERGES)
        params = {"p": rng.choice([0, 1, 2, 3]) if rng.random() < 0.8 else point_value(rng),
                  "q": rng.choice([0, 1, 2, 3]) if rng.random() < 0.7 else point_value(rng),
                  "s": rng.choice(planned.STRINGS)}
        if rng.random() < 0.8:
            params["w"] = point_value(rng)
        failures += step_failures(step, normal, reference, query, params)
        if failures:
            break
    planned.report(failures)


@pytest.mark.parametrize("query, params", [
    ("MERGE (m:A {v: $p}) ON MATCH SET m.seen = 1", {"p": 1}),
    ("MERGE (m:A {v: $p}) ON CREATE SET m.made = 1, m:N", {"p": 77}),
    ("MATCH (a:A {v: $p}), (b {v: $q}) MERGE (a)-[r:R]->(b) ON CREATE SET r.n = 1 ON MATCH SET r.n = r.n + 1",
     {"p": 1, "q": 2}),
])
def test_point_merges_interrupted(graph_class, query, params):
    # Ctrl-C at the first, a middle and the last question of a point MERGE (creating, then
    # matching what the first call made): KeyboardInterrupt and the graph as it was.
    from test_interrupted_writes import interrupted_at, moments, questions_of
    g = planned.build_graph(graph_class, 9, 16, 24)
    twin = planned.build_graph(graph_class, 9, 16, 24)  # one call ahead, counting the questions
    for _ in range(2):
        before = planned.dump(g)
        total = questions_of(lambda: twin.execute(query, params))
        for question in moments(total) if total else []:  # a call that writes nothing may ask nothing
            assert interrupted_at(question, lambda: g.execute(query, params)), (query, question)
            assert planned.same(planned.dump(g), before), (query, question)
        g.execute(query, params)
        # The interrupted calls used up ids: the graphs agree on all else.
        assert contents(g) == contents(twin), query


def contents(g):
    """The graph without its ids, in a fixed order."""
    with reference_pipeline():
        nodes = g.execute("MATCH (n) RETURN labels(n) AS l, properties(n) AS p")
        rels = g.execute("MATCH (a)-[r]->(b) RETURN properties(a) AS a, type(r) AS t, properties(r) AS p, "
                         "properties(b) AS b")
    return sorted(repr((sorted(n["l"]), sorted(n["p"].items()))) for n in nodes) + sorted(
        repr((sorted(r["a"].items()), r["t"], sorted(r["p"].items()), sorted(r["b"].items()))) for r in rels)


def test_point_merge_reads_the_ends_as_its_rows_hold_them(graph_class):
    # One node a, three nodes b, each pair merged in turn: every row holds a as it was before
    # the clause's first write, so a later row reads the a.c of then, as on the row pipeline.
    query = ("MATCH (a:A {v: $p}), (b {v: $q}) MERGE (a)-[r:S]->(b) ON CREATE SET a.c = coalesce(a.c, 0) + 1 "
             "ON MATCH SET a.c = coalesce(a.c, 0) + 10, r.k = a.c")
    answers = []
    for road in ("default", "reference"):
        g = graph_class()
        g.execute("CREATE (:A {v: 1}), (:B {v: 2}), (:B {v: 2}), (:C {v: 2})")
        with reference_pipeline() if road == "reference" else contextlib.nullcontext():
            for _ in range(2):
                g.execute(query, {"p": 1, "q": 2})
        answers.append(g.execute("MATCH (a:A)-[r]->() RETURN a.c AS c, collect(r.k) AS k"))
    assert answers[0] == answers[1] == [{"c": 11, "k": [1, 1, 1]}]


# Point writes of labels on a looked-up node, run again and again with new parameters:
# labels the graph carries, labels no node has carried yet (a fresh name per step), the
# same label twice in one clause, the looked-up label itself, missing nodes and keys
# shared by several nodes; scripts whose later statement fails take them back.
POINT_LABEL_WRITES = [
    "MATCH (p:A {v: $p}) SET p:{L}",
    "MATCH (p:A {v: $p}) SET p:{L}:B, p:{L}",
    "MATCH (p {s: $s}) SET p:A:{L}",
    "MATCH (p:B {v: $p}) REMOVE p:{L}, p.f",
    "MATCH (p:A {v: $p}) REMOVE p:A",
    "MATCH (p:C {v: $p}) SET p:{L}; MATCH (q:{L}) RETURN count(q) AS n",
    "MATCH (p:A {v: $p}) SET p:{L}; MERGE (q:{L} {v: $q}); RETURN 1 / $z AS x",
    "MERGE (m:{L} {v: $p}) ON MATCH SET m:B ON CREATE SET m:{L}:C",
    "MATCH (p:{L} {v: $p}) RETURN p.v AS v, labels(p) AS l",
]


@pytest.mark.parametrize("seed", [11, 12])
def test_point_label_writes_called_again(graph_class, seed):
    rng = random.Random(f"point-labels/{seed}")
    normal = planned.build_graph(graph_class, seed, 24, 20)
    reference = planned.build_graph(graph_class, seed, 24, 20)
    failures = []
    for step in range(60 * SCALE):
        label = rng.choice(["A", "B", "C", "T", f"New{step}"])
        query = rng.choice(POINT_LABEL_WRITES).replace("{L}", label)
        params = {"p": rng.choice([0, 1, 2, 3, 4, 9]) if rng.random() < 0.9 else point_value(rng),
                  "q": rng.choice([0, 1, 7]), "s": rng.choice(planned.STRINGS), "z": rng.choice([0, 1, 1, 2])}
        failures += step_failures(step, normal, reference, query, params)
        if failures:
            break
    planned.report(failures)
