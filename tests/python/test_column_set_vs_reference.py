"""A closing SET (or REMOVE) of one variable's properties over the rows of a batched read (label scans,
chains, OPTIONAL MATCH, WHERE, WITH, UNWIND), written a column at a time, against the row
pipeline on every class: random graphs and values of every kind (nulls, 1 and 1.0, texts,
lists), a value that may not be stored or an expression that fails on a row at a random
place, values read from rows that other rows write (a chain's two ends, swaps), relationship
targets, and rows past the batches' edges. The answer, the error and the whole graph after
are compared; a failing statement leaves the graph as it was, and so does Ctrl-C at any
question the statement asks."""

import os
import random

import pytest

import test_planned_vs_reference as planned
from conftest import GRAPH_CLASSES
from kyv import _kyv
from test_interrupted_writes import questions_of
from test_param_list_writes_vs_reference import write_problems

SCALE = int(os.environ.get("KYV_TEST_SCALE", "1"))

# Values a SET writes: constants of every kind, the row's properties and expressions over
# them, nulls, and a few that fail on some rows only.
VALUES = ["1", "1.0", "'t'", "null", "[1, 2.5]", "$p", "true", "{v}.v", "{v}.s", "{v}.v * 2 + 1",
          "coalesce({v}.f, {v}.v)", "{v}.missing", "size({v}.s)", "toString({v}.v) + 'x'",
          "CASE WHEN {v}.v = 3 THEN {{a: 1}} ELSE {v}.v END",  # a map on some rows: refused
          "CASE WHEN {v}.v = 4 THEN {v}.s + 1 ELSE 0 END",  # a string plus a number fails
          "[{v}.v, {v}.s]", "{other}.v", "{other}.v + {v}.v", "id({v})"]


def items(rng, target, other):
    keys = rng.sample(["v", "s", "x", "y", "f"], rng.randrange(1, 4))
    if rng.random() < 0.15:
        keys.append(keys[0])  # a key set twice: the later item wins
    return ", ".join(f"{target}.{k} = {rng.choice(VALUES).format(v=target, other=other)}" for k in keys)


def items_with_labels(rng, target, other):
    # Labels alone, or beside property items, before, between or after them.
    labelled = [f"{target}{rng.choice([':C', ':A', ':C:B', ':D:C:A'])}" for _ in range(rng.randrange(1, 3))]
    if rng.random() < 0.3:
        return ", ".join(labelled)
    parts = items(rng, target, other).split(", ") + labelled
    rng.shuffle(parts)
    return ", ".join(parts)


def gen_query(rng):
    label = rng.choice([":A", ":B", "", ":A:B"])
    where = rng.choice(["", "", " WHERE n.v > 1", " WHERE n.s STARTS WITH 'b'", " WHERE n.v IS NULL"])
    node_set = items(rng, "n", "n")
    shapes = [
        f"MATCH (n{label}){where} SET {node_set}",
        f"MATCH (m)-[r:R]->(n){where} SET {items(rng, 'n', 'm')}",
        f"MATCH (n)-[r]->(m) SET {items(rng, 'n', 'm')}",
        f"MATCH (n)-[r]-(m) SET {items(rng, 'r', 'n')}",
        f"MATCH (n{label}) OPTIONAL MATCH (n)-[:R]->(m) SET {items(rng, 'm', 'n')}",
        f"MATCH (n{label}) OPTIONAL MATCH (n)-[:R]->(m) WITH n, count(m) AS d SET n.d = d, n.x = d + n.v",
        f"MATCH (n{label}) WITH n ORDER BY n.v DESC LIMIT 7 SET {node_set}",
        f"MATCH (n{label}) WITH n AS k, n.v AS v SET k.w = v, k.v = {rng.choice(['1', 'k.s', 'v + 1'])}",
        f"UNWIND [1, 2] AS u MATCH (n{label}) SET n.u = u, {node_set}",
        f"MATCH (a)-[:R]->(b) SET b.v = a.v + 1",
        f"MATCH (a)-[:S]->(b) SET a.v = b.v, a.s = b.s",
        f"MATCH (n{label}){where} SET {items_with_labels(rng, 'n', 'n')}",
        f"MATCH (m)-[r:R]->(n){where} SET {items_with_labels(rng, 'n', 'm')}",
        f"MATCH (n{label}) OPTIONAL MATCH (n)-[:R]->(m) SET {items_with_labels(rng, 'm', 'n')}",
        f"MATCH (n{label}) OPTIONAL MATCH (n)-[:R]->(m) WITH n, count(m) AS d SET n:C, n.d = d",
        f"MATCH (n{label}) WITH n AS k SET {items_with_labels(rng, 'k', 'k')}",
        f"MATCH (n{label}){where} REMOVE {rng.choice(['n.v', 'n.v, n.s', 'n.s, n.v, n.s', 'n:A, n.f', 'n:B:A'])}",
        f"MATCH (n{label}) OPTIONAL MATCH (n)-[:R]->(m) REMOVE m.v, m:B",
        f"MATCH (n)-[r]-(m){where} REMOVE r.w",
    ]
    return rng.choice(shapes)


def compare_case(graph_class, seed, case):
    rng = random.Random(f"column-set/{seed}/{case}")
    query = gen_query(rng)
    params = {"p": rng.choice([1, "x", None, 2.0, [1, 2]])}
    problems = write_problems(graph_class, seed, 14, 22, query, params)
    if problems:
        return [f"{graph_class.__name__} seed={seed} case={case}: {query} p={params['p']!r}\n  " +
                "\n  ".join(problems)]
    return []


@pytest.mark.parametrize("seed", [5, 17])
def test_closing_sets_over_batched_reads(graph_class, seed):
    failures = []
    for case in range(40 * SCALE):
        failures += compare_case(graph_class, seed, case)
    planned.report(failures)


# Reading clauses of other forms before a closing SET: parts joined, hops of variable
# length, a named path, a second MATCH after a WITH, DISTINCT, a relationship's groups,
# values that may not be stored, and items reading what earlier items of the row write.
SHAPES = [
    "MATCH (a:A) WITH a MATCH (a)-[r:R]->(b) SET b.q = a.v, b.r = r.w",
    "MATCH (a:A), (b:B) SET a.x = b.v",
    "MATCH (a)-[:R*1..2]->(b) SET b.h = a.v",
    "MATCH p = (a)-[:R]->(b) SET b.len = length(p), b.n = size(nodes(p))",
    "UNWIND range(1, 3) AS i MATCH (n:A) WHERE n.v = i SET n.i = i * 10",
    "MATCH (a:A) OPTIONAL MATCH (a)-[r:S]->(b) SET r.seen = a.v",
    "MATCH (a) WITH DISTINCT a SET a.d = 1",
    "MATCH (a)-[r]->(b) WITH r, count(*) AS c SET r.c = c",
    "MATCH (a) SET a.y = 1, a.x = a",
    "MATCH (a:A) SET a.v = a.v + 1, a.w = a.v",
    "MATCH (a)-[:R]->(b) SET b.v = a.v, b.s = a.s, b.v = b.s",
    "MATCH (a)-[r:R]->(b) SET r:C",
    "MATCH (a)-[:R]->(b) SET b:C, a:C",
    "MATCH (a:A) WITH a, count(*) AS c SET a:C:A, a.c = c",
]


@pytest.mark.parametrize("query", SHAPES)
def test_reading_shapes(graph_class, query):
    failures = []
    for seed in (1, 2, 3):
        failures += write_problems(graph_class, seed, 30, 60, query, {})
    assert not failures, failures


# Rows past the 1,024 of a batch, with a row at a random place whose value fails.
LARGE_QUERIES = [
    "MATCH (n) SET n.x = n.v * 2, n.y = 'y'",
    "MATCH (n:A) SET n.v = CASE WHEN id(n) = $bad THEN {a: 1} ELSE n.v + 1 END",
    "MATCH (n) SET n.v = CASE WHEN id(n) = $bad THEN n.s + 1 ELSE n.v END, n.z = 1",
    "MATCH (a)-[:R]->(b) SET b.v = a.v + 1",
    "MATCH (n) OPTIONAL MATCH (n)-[:R]->(m) WITH n, count(m) AS d SET n.d = d",
    "MATCH (n)-[r]->() SET r.w = coalesce(r.w, 0) + 1, r.t = $bad",
    "MATCH (n) OPTIONAL MATCH (n)-[:R]->(m) SET m.x = id(n), m.y = n.s",
    "MATCH (a)-[:R]->(b) REMOVE b.v, b:A, b.s",
    "MATCH (n) SET n:C, n.v = CASE WHEN id(n) = $bad THEN {a: 1} ELSE n.v END, n:A",
    "MATCH (a)-[:R]->(b) SET b:D:C",
    # texts joined where they lie, rows with a null, a number or a float among them read as always
    "MATCH (n) SET n.x = n.s + '-' + n.s, n.y = n.s + (n.v + n.s), n.s = 'a text longer than fourteen ' + n.s",
    # lists made from each row's values, one holding a map on the bad row only
    "MATCH (n) SET n.l = [n.v, id(n), n.s, 1.5], n.m = [CASE WHEN id(n) = $bad THEN {a: 1} ELSE n.f END, [n.v]]",
]


def assert_many_rows_agree(graph_class, query):
    """`query` over 1,500 nodes (times the scale), its `$bad` row at a place drawn from the text."""
    nodes = 1500 * SCALE
    bad = random.Random(query).randrange(nodes)
    problems = write_problems(graph_class, 9, nodes, 2 * nodes, query, {"bad": bad})
    assert not problems, problems


@pytest.mark.parametrize("query", LARGE_QUERIES)
def test_many_rows(graph_class, query):
    assert_many_rows_agree(graph_class, query)


# Values over many rows that the column write holds as one constant or as a typed column:
# constants and parameters of every kind (a null among them), integer arithmetic whose rows
# turn to a text, a float or a null partway through a batch, an overflow on some rows only,
# and a constant that may not be stored (refused at the first row, none at all without one).
CONSTANT_QUERIES = [
    "MATCH (n) SET n.a = 1, n.b = 2.5, n.c = true, n.d = 'd', n.e = [1, 2], n.f = null, n.g = $p",
    "MATCH (n:A) SET n.v = $p, n.w = -3",
    "MATCH (n) OPTIONAL MATCH (n)-[:R]->(m) SET m.g = $p, m.h = 7",
    "MATCH (n) SET n.x = CASE WHEN id(n) = $bad THEN 'x' ELSE id(n) * 2 + 1 END",
    "MATCH (n) SET n.x = CASE WHEN id(n) > $bad THEN 1.5 ELSE id(n) - n.v END",
    "MATCH (n) SET n.x = n.v * 3 - id(n), n.y = n.v + n.f",
    "MATCH (n) SET n.x = id(n) + $big",
    "MATCH (n) SET n.x = (id(n) - $bad) * $big",
    "MATCH (n) SET n.x = {a: 1}",
    "MATCH (n:A) OPTIONAL MATCH (n)-[:S]->(m) WHERE m.v > 10 SET m.x = {a: 1}",
    "MATCH (n:A) WHERE n.v > 10 SET n.x = {a: 1}",
]


# Constants of every kind (texts short and long, lists, temporal values written out, values
# made of parameters alone, one that fails and one that may not be stored) over columns of
# every kind: typed (v), general (s), sparse floats (f), a key no node holds, and one of mixed
# kinds written just before; then integers over every holder of a general column, which
# turns it typed again partway through the writes.
EVERY_KIND_CONSTANTS = [
    "'t'", "'a text longer than fourteen bytes'", "[1, 'a text longer than fourteen bytes']", "[]",
    "datetime($t)", "date('2024-02-29')", "localdatetime('2024-02-29T10:00')", "time('10:00+01:00')",
    "localtime('10:00:01')", "duration('P1DT2H')", "datetime({year: 2024, month: $m})",
    "toString($m) + 'x'", "$m * 2", "1.5", "true", "null", "[$m, datetime($t)]",
    "datetime($bad)",  # fails at the first row, and nowhere without rows
    "{a: 1}",  # may not be stored
]
EVERY_KIND_KEYS = ["v", "s", "f", "new", "mixed"]


def test_constants_of_every_kind_over_columns_of_every_kind(graph_class):
    rng = random.Random("every-kind")
    params = {"t": "2024-01-01T10:00:00.5+02:00", "m": 3, "bad": "not a date"}
    problems = []
    for _ in range(10 * SCALE):
        items = ", ".join(f"n.{key} = {rng.choice(EVERY_KIND_CONSTANTS)}"
                          for key in rng.sample(EVERY_KIND_KEYS, rng.randint(1, 3)))
        head = rng.choice(["MATCH (n)", "MATCH (n:A)", "MATCH (n) WHERE n.v > 2", "MATCH (n) WHERE n.v > 9"])
        script = (f"MATCH (n) SET n.mixed = CASE WHEN id(n) % 3 = 0 THEN 'm' ELSE id(n) END; {head} SET {items}; "
                  f"MATCH (n) SET n.{rng.choice(EVERY_KIND_KEYS)} = {rng.choice(['2', '-0.0', 'false'])}")
        problems += [f"{script}: {p}" for p in write_problems(graph_class, 6, 1500 * SCALE, 100, script, params)]
    assert not problems, problems


@pytest.mark.parametrize("query", CONSTANT_QUERIES)
def test_constants_and_typed_columns(graph_class, query):
    nodes = 1500 * SCALE
    rng = random.Random(query)
    bad = rng.randrange(nodes)
    problems = []
    for p in [1, 2.5, True, "x", None, [1, 2]]:
        params = {"p": p, "bad": bad, "big": 2 ** 63 - 1 - rng.randrange(nodes)}
        problems += write_problems(graph_class, 9, nodes, nodes, query, params)
        if "$p" not in query:
            break
    assert not problems, problems


# Scripts of column writes over several batches (whole chunks of a column and parts of
# them), each then failing in a last statement: the script is taken back whole, each
# key's values, kinds and place among the node's keys and each node's labels as they were.
SCRIPTS = [
    "MATCH (n) SET n.x = n.v * 2; MATCH (n) SET n.x = n.v + 1, n.v = n.x",
    # integers, then texts among them (the column turns general), then floats
    "MATCH (n) SET n.v = n.v + 1; MATCH (n:A) SET n.v = n.s; MATCH (n) SET n.v = 1.5",
    "MATCH (n) SET n.b = n.v > 3, n.f = toFloat(n.v); MATCH (n:B) SET n.b = null, n.f = 'f'",
    "MATCH (a)-[:R]->(b) SET b.v = a.v + 1, b.t = 't'; MATCH (n) SET n.t = [n.v]",
    "MATCH (n) SET n:C, n:A; MATCH (n:A) REMOVE n:A, n:C; MATCH (n) SET n:D:C, n.y = 2",
    "MATCH (n) SET n.v = null; MATCH (n) SET n.v = 2, n.s = 3",
    # constants over typed columns, then of other kinds, then integer arithmetic again
    "MATCH (n) SET n.x = 1, n.y = true; MATCH (n:A) SET n.x = 2.5, n.y = 'y'; MATCH (n) SET n.x = id(n) * 3 - 1",
    "MATCH (n) SET n.v = 7; MATCH (n:B) SET n.v = null, n.f = 1.5; MATCH (n) SET n.f = n.v - 1",
    # texts turned to integers over every holder (the column typed again), then floats, lists
    # and temporal values over them, shared by every row
    "MATCH (n) SET n.s = 1; MATCH (n) SET n.s = 2.5, n.v = 'a text longer than fourteen bytes'; "
    "MATCH (n:A) SET n.v = [n.v], n.s = datetime('2024-01-01T10:00Z')",
    "MATCH (n) SET n.t = duration('P1D'), n.u = [1, 'a text longer than fourteen bytes']; "
    "MATCH (n) SET n.t = 3, n.u = localtime('10:00'); MATCH (n:B) SET n.t = 'x', n.u = 2",
]


@pytest.mark.parametrize("script", SCRIPTS)
def test_failed_scripts_of_column_writes_are_taken_back(graph_class, script):
    nodes = 1200 * SCALE
    problems = write_problems(graph_class, 4, nodes, 2 * nodes, script, {})
    problems += write_problems(graph_class, 4, nodes, 2 * nodes, script + "; MATCH (n) SET n.z = {a: n.v}", {})
    assert not problems, problems


@pytest.mark.parametrize("query", ["MATCH (n) SET n.x = n.v + 1, n.s = 'w'", "MATCH (n) REMOVE n.v, n:A",
                                   "MATCH (n) SET n:C, n.x = 1, n:A",
                                   "MATCH (n) SET n.v = 2.5, n.x = id(n) * 2 + 1, n.s = null"])
@pytest.mark.parametrize("graph_class", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_interrupt_at_any_question_leaves_the_graph(graph_class, query):
    check_interrupts(graph_class, query)


# Constants that share one box over every row, over a text column that turns typed partway.
@pytest.mark.parametrize("graph_class", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_interrupt_at_any_question_leaves_the_graph_of_shared_constants(graph_class):
    check_interrupts(graph_class, "MATCH (n) SET n.s = 1, n.v = datetime($t), "
                     "n.l = [1, 'a text longer than fourteen bytes'], n.f = 'a text longer than fourteen bytes'",
                     {"t": "2024-01-01T10:00Z"})


def check_interrupts(graph_class, query, params=None, relationships=100, nodes=2600, build=None):
    # Ctrl-C at the first, a middle, the last and random questions of a write of
    # several batches: KeyboardInterrupt, and the graph is as it was. `build` makes
    # the graph (planned.build_graph's arguments).
    params = params or {}
    build = build or planned.build_graph
    rng = random.Random(graph_class.__name__)
    g = build(graph_class, 4, nodes, relationships)
    before = planned.dump(g)
    # The plan kept, as for g's runs.
    build(graph_class, 4, nodes, relationships).execute(query, params)
    counted = build(graph_class, 4, nodes, relationships)
    total = questions_of(lambda: counted.execute(query, params))
    assert total > 1
    for question in sorted({1, total // 2, total, *(rng.randrange(1, total + 1) for _ in range(3))}):
        _kyv.__interrupt_at__(question)
        try:
            with pytest.raises(KeyboardInterrupt):
                g.execute(query, params)
        finally:
            _kyv.__interrupt_at__(0)
        assert planned.same(planned.dump(g), before), question
    g.execute(query, params)
    reference = build(graph_class, 4, nodes, relationships)
    with planned.reference_pipeline():
        reference.execute(query, params)
    assert planned.same(planned.dump(g), planned.dump(reference))



# Reads whose rows pass a WITH and the stages after it (a grouping, ORDER BY, SKIP and
# LIMIT, a later MATCH from a passed node or by a map or WHERE reading the WITH's names,
# two MATCH clauses, an UNWIND of a list with repeats and a null before a lookup, a WITH
# after the later MATCH), each as (reading clauses, target, a name to read values from).
# `n` is a value the read binds on every row; {k} a LIMIT.
STAGED_READS = [
    ("MATCH (p{label}) WITH p.v AS c, count(*) AS n MATCH (t {{v: c}})", "t", "t"),
    ("MATCH (p{label}) WITH count(*) AS n, min(p.v) AS c MATCH (t:B) WHERE t.v >= c", "t", "t"),
    ("MATCH (p{label}) WITH p.s AS c, count(*) AS n MATCH (t:A) WHERE t.s = c", "t", "t"),
    ("MATCH (p{label}) WITH p, p.v AS n ORDER BY n DESC, id(p) LIMIT {k} MATCH (p)-[:R]->(t)", "t", "p"),
    ("MATCH (p{label}) WITH p, p.v AS n SKIP 2 LIMIT {k} MATCH (p)-[r]-(t)", "t", "p"),
    ("MATCH (p) OPTIONAL MATCH (p)-[:R]->(m) WITH p, count(m) AS n WHERE n > 0 MATCH (p)-[:S]->(t)", "t", "p"),
    ("MATCH (p) OPTIONAL MATCH (p)-[:R]->(m) WITH p, count(m) AS n MATCH (t)-[:S]->(p)", "p", "t"),
    ("UNWIND $list AS n MATCH (t{label} {{v: n}})", "t", "t"),
    ("UNWIND $list AS n MATCH (t) WHERE t.v = n", "t", "t"),
    ("MATCH (p{label}) WITH p LIMIT {k} MATCH (p)-[:R]->(t) WITH t, p.v AS n", "t", "t"),
    ("MATCH (p) WITH p.v AS c, count(*) AS n MATCH (t {{v: c}}) WITH t, n ORDER BY n, id(t) LIMIT {k}", "t", "t"),
    ("MATCH (p:A) WITH p, count(*) AS n MATCH (p)-[:R]->(q) MATCH (q)-[:S]->(t)", "t", "q"),
    ("MATCH (p{label}) WITH p, p.v AS n LIMIT {k} MATCH (p)-[:R]->(t), (q)-[:S]->(t)", "t", "q"),
    ("MATCH (p) WITH p.v AS c, count(*) AS n MATCH (t) WHERE t.v = c AND t.s IS NOT NULL", "t", "t"),
    ("MATCH (p{label}) WITH p, p.v AS n LIMIT {k} OPTIONAL MATCH (p)-[:R]->(t)", "t", "p"),
    ("MATCH (p{label}) WITH p, p.v AS n LIMIT {k} MATCH (p)-[t:R]->(q)", "t", "q"),  # a relationship
    # an UNWIND of a list of nodes (with a null, and nodes twice), of relationships
    ("MATCH (p{label}) WITH p.v AS n, collect(p) AS ps UNWIND ps AS t", "t", "t"),
    ("MATCH (p{label}) WITH p, p.v AS n LIMIT {k} OPTIONAL MATCH (p)-[:R]->(m) UNWIND [m, p, m] AS t", "t", "t"),
    ("MATCH (p{label}) OPTIONAL MATCH (p)-[:R]->(m) WITH p.v AS n, collect(m) + collect(p) AS ps "
     "UNWIND ps + [null] AS t", "t", "t"),
    ("MATCH (p{label})-[r:R]->() WITH p.v AS n, collect(r) AS rs UNWIND rs AS t", "t", "t"),
]


def staged_read(rng, read=None):
    """A random read of STAGED_READS (or `read`, one of them), its target, the other name and
    whether the target is a relationship."""
    text, target, other = read or rng.choice(STAGED_READS)
    text = text.format(label=rng.choice([":A", ":B", ""]), k=rng.choice([1, 3, 7]))
    return text, target, other, "-[t:" in text or "collect(r)" in text


def staged_write(rng):
    text, target, other, relationship = staged_read(rng)
    extra = rng.choice(["", f", {target}.k = n", f", {target}.k = n * 2 + {target}.v", f", {target}.k = {other}.v"])
    writes = [f"SET {items(rng, target, other)}{extra}",
              f"REMOVE {rng.choice([f'{target}.v', f'{target}.v, {target}.s', f'{target}.w'])}"]
    if not relationship:
        writes += [f"SET {items_with_labels(rng, target, other)}{extra}",
                   f"REMOVE {rng.choice([f'{target}:A, {target}.f', f'{target}:B:A'])}"]
    return f"{text} {rng.choice(writes)}"


def random_write_failures(graph_class, seed, name, make_query):
    """The differences from the row pipeline of 40 * SCALE queries `make_query(rng)` makes,
    each with a parameter $p and a short $list, on graphs of 14 nodes."""
    failures = []
    for case in range(40 * SCALE):
        rng = random.Random(f"{name}/{seed}/{case}")
        query = make_query(rng)
        params = {"p": rng.choice([1, "x", None]),
                  "list": [rng.choice([0, 1, 2, 3, 4, None]) for _ in range(rng.randrange(0, 6))]}
        problems = write_problems(graph_class, seed, 14, 22, query, params)
        if problems:
            failures.append(f"{graph_class.__name__} seed={seed} case={case}: {query} {params}\n  " +
                            "\n  ".join(problems))
    return failures


@pytest.mark.parametrize("seed", [8, 23])
def test_writes_over_reads_through_a_with(graph_class, seed):
    planned.report(random_write_failures(graph_class, seed, "staged-write", staged_write))


# Many rows through a WITH's stages: batches of the later MATCH past 1,024 rows, a value that
# fails (or may not be stored) at a row at a random place, nodes named by many rows.
STAGED_LARGE = [
    "MATCH (p) WITH p.v AS c, count(*) AS n MATCH (t {v: c}) "
    "SET t.k = n, t.x = CASE WHEN id(t) = $bad THEN {a: 1} ELSE t.v + n END",
    "MATCH (p) WITH p.v AS c, count(*) AS n MATCH (t) WHERE t.v = c "
    "SET t.x = CASE WHEN id(t) = $bad THEN t.s + 1 ELSE n END",
    "MATCH (p) WITH p ORDER BY p.v, id(p) LIMIT 1300 MATCH (p)-[:R]->(t) SET t.r = p.v, t:C",
    "UNWIND [4, 1, null, 1, 3] AS c MATCH (t {v: c}) SET t.c = c, t.y = id(t) * 2",
    "MATCH (p) WITH p.s AS c, count(*) AS n MATCH (t) WHERE t.s = c REMOVE t.v, t:A",
    "MATCH (p) WITH p SKIP 10 LIMIT 1200 MATCH (p)-[t:S]->() SET t.w = coalesce(t.w, 0) + 1",
    "MATCH (p) WITH p.v AS n, collect(p) AS ps UNWIND ps AS t SET t.n = n, t:C, t.x = id(t) - n",
    "MATCH (p) WITH p.v AS n, collect(p) AS ps UNWIND ps AS t "
    "SET t.n = n, t.x = CASE WHEN id(t) = $bad THEN {a: 1} ELSE n END",
]


@pytest.mark.parametrize("query", STAGED_LARGE)
def test_many_rows_through_a_with(graph_class, query):
    assert_many_rows_agree(graph_class, query)


def test_failed_scripts_through_a_with_are_taken_back(graph_class):
    nodes = 1200 * SCALE
    script = ("MATCH (p) WITH p.v AS c, count(*) AS n MATCH (t {v: c}) SET t.k = n, t:C; "
              "MATCH (p) WITH p LIMIT 900 MATCH (p)-[:R]->(t) REMOVE t.s, t:A; "
              "UNWIND [2, 3] AS c MATCH (t) WHERE t.v = c SET t.v = t.v * 10")
    problems = write_problems(graph_class, 4, nodes, 2 * nodes, script, {})
    problems += write_problems(graph_class, 4, nodes, 2 * nodes, script + "; MATCH (n) SET n.z = {a: n.v}", {})
    assert not problems, problems


@pytest.mark.parametrize("query", [
    "MATCH (p) WITH p.v AS c, count(*) AS n MATCH (t {v: c}) SET t.k = n, t:C",
    "MATCH (p) WITH p ORDER BY p.v, id(p) LIMIT 2000 MATCH (p)-[:R]->(t) REMOVE t.v, t:A",
])
@pytest.mark.parametrize("graph_class", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_interrupt_through_a_with_leaves_the_graph(graph_class, query):
    check_interrupts(graph_class, query, relationships=2600)


# Reads after the write: the rows the write's read made go on to a RETURN (or a WITH and the
# clauses after it) that reads written and unwritten values, counts, pages, matches again from
# the written nodes, returns whole entities, and meets a failing value on some rows only, each
# as (text, reading the target {t}, another name {o}, a value of every row {n}).
READS_AFTER = [
    "RETURN count(*) AS c",
    "RETURN {t}.v AS v, {t}.k AS k, {t}.x AS x, {o}.s AS s",
    "RETURN {t} AS t, {o}.v AS o",
    "RETURN id({t}) AS i, {n} AS n LIMIT 3",
    "WITH {t} AS w, count(*) AS c RETURN w.v AS v, w.k AS k, c ORDER BY v, k, c",
    "WITH {t} AS w, {n} AS n WHERE w.v IS NOT NULL RETURN w.v + n AS a, w.s AS s",
    "WITH DISTINCT {o} AS w MATCH (w)-[:R]->(x) RETURN x.v AS v, x.k AS k",
    "WITH {t} AS w SKIP 1 RETURN w.k AS k, w.f AS f",
    "RETURN 10 / ({t}.v - 2) AS q",  # fails where v is 2, after the write
    "UNWIND [{t}.v, {o}.v] AS u RETURN u, count(*) AS c ORDER BY u",
    "RETURN *",  # left to the other roads
    # clauses the stages do not take: the rows go to the row pipeline after the write
    "WITH {o} AS w, {t} AS u MATCH (x:A), (y:B) WHERE x.v = w.v RETURN count(*) AS c, u.k AS k",
    "OPTIONAL MATCH (z)-[:R]->()-[:R]->({o}) RETURN {t}.k AS k, z.v AS z",
]

# Reads that need no WITH before the write, as (text, target, other name, relationship target).
PLAIN_READS = [
    ("MATCH (t{label})", "t", "t", False),
    ("MATCH (o)-[:R]->(t{label}) WHERE o.v > 0", "t", "o", False),
    ("MATCH (o{label}) OPTIONAL MATCH (o)-[:R]->(t)", "t", "o", False),  # null targets
    ("MATCH (o)-[t:S]->(x)", "t", "o", True),
]


def write_then_read(rng):
    if rng.random() < 0.4:
        text, target, other, relationship = rng.choice(PLAIN_READS)
        text = text.format(label=rng.choice([":A", ":B", ""]))
        n = "1"
    else:
        text, target, other, relationship = staged_read(rng)
        n = "n"
    values = [f"SET {items(rng, target, other)}, {target}.k = {rng.choice(['1', 'id(' + target + ')', other + '.v'])}",
              f"REMOVE {rng.choice([f'{target}.v', f'{target}.v, {target}.s'])}"]
    if not relationship:
        values.append(f"SET {items_with_labels(rng, target, other)}")
    read = rng.choice(READS_AFTER).format(t=target, o=other, n=n)
    if relationship:
        read = read.replace("MATCH (w)-[:R]->(x)", "MATCH (x)")
    return f"{text} {rng.choice(values)} {read}"


@pytest.mark.parametrize("seed", [6, 31])
def test_reads_after_writes(graph_class, seed):
    planned.report(random_write_failures(graph_class, seed, "read-after", write_then_read))


# Many rows, past the batches' edges, with a failing value at a random row in the write or in
# the read after it; nodes deleted before the read by nothing, read again by later rows.
READS_AFTER_LARGE = [
    "MATCH (n) SET n.x = n.v + 1 RETURN count(*) AS c, sum(n.x) AS s",
    "MATCH (n) SET n.x = CASE WHEN id(n) = $bad THEN {a: 1} ELSE 1 END RETURN count(*) AS c",
    "MATCH (n) SET n.x = id(n) RETURN n.x AS x, n.v AS v, 1 / (id(n) - $bad) AS q",
    "MATCH (p) WITH p.v AS c, count(*) AS n MATCH (t {v: c}) SET t.k = n, t:C "
    "WITH t, n RETURN t.k = n AS same, labels(t) AS l, count(*) AS c ORDER BY c, same",
    "MATCH (p) WITH p ORDER BY p.v, id(p) LIMIT 1300 MATCH (p)-[:R]->(t) SET t.r = p.v "
    "RETURN t.r AS r, p.v AS v LIMIT 1100",
    "MATCH (p) OPTIONAL MATCH (p)-[:R]->(t) SET t.o = 1 RETURN count(t) AS c, count(*) AS a",
    "MATCH (n) REMOVE n.v, n:A WITH n MATCH (n)-[:S]->(m) RETURN count(m.v) AS c, count(*) AS a",
]


@pytest.mark.parametrize("query", READS_AFTER_LARGE)
def test_many_rows_read_after_writes(graph_class, query):
    assert_many_rows_agree(graph_class, query)


def test_failed_scripts_with_reads_after_writes_are_taken_back(graph_class):
    nodes = 1200 * SCALE
    script = ("MATCH (p) WITH p.v AS c, count(*) AS n MATCH (t {v: c}) SET t.k = n, t:C RETURN count(*) AS c; "
              "MATCH (t) REMOVE t.s RETURN t.v AS v LIMIT 2; "
              "MATCH (t:A) SET t.v = 1 RETURN 1 / (t.v - 1) AS q")
    problems = write_problems(graph_class, 4, nodes, 2 * nodes, script, {})
    assert not problems, problems


@pytest.mark.parametrize("query", [
    "MATCH (n) SET n.x = n.v + 1, n:C RETURN count(*) AS c",
    "MATCH (p) WITH p ORDER BY p.v, id(p) LIMIT 2000 MATCH (p)-[:R]->(t) SET t.k = 1 RETURN t.v AS v",
])
@pytest.mark.parametrize("graph_class", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_interrupt_of_reads_after_writes_leaves_the_graph(graph_class, query):
    check_interrupts(graph_class, query, relationships=2600)


# Long parameter lists of plain values before a lookup and a SET that reads only the element,
# parameters and literals (the column road is asked first): repeats, nulls, floats and texts
# among the elements, label items, a value that may not be stored, and a list holding a map.
UNWOUND_WRITES = [
    "UNWIND $list AS n MATCH (t {v: n}) SET t.k = 1",
    "UNWIND $list AS n MATCH (t:A {v: n}) SET t.k = n, t.x = $p",
    "UNWIND $list AS n MATCH (t) WHERE t.s = n SET t:C",
    "UNWIND $list AS n MATCH (t {v: n}) SET t:C:B, t.k = [n, 1]",
    "UNWIND $list AS n MATCH (t {v: n}) SET t.k = CASE WHEN n = 3 THEN {a: 1} ELSE n END",
    "UNWIND $list AS n MATCH (t) WHERE id(t) = n SET t.k = n * 2",
]


@pytest.mark.parametrize("query", UNWOUND_WRITES)
def test_long_unwound_lists_before_a_set(graph_class, query):
    failures = []
    for case in range(4 * SCALE):
        rng = random.Random(f"unwound/{query}/{case}")
        elements = [0, 1, 2, 3, 4, None, 2.0, "a", "b", 7]
        values = [rng.choice(elements) for _ in range(rng.randrange(16, 40))]
        if case == 3:
            values[rng.randrange(len(values))] = {"v": 1}  # a map: the parameter-list road
        params = {"list": values, "p": rng.choice([1, "x", None])}
        problems = write_problems(graph_class, case, 30, 50, query, params)
        if problems:
            failures.append(f"{graph_class.__name__} case={case}: {query} {params}\n  " + "\n  ".join(problems))
    planned.report(failures)
