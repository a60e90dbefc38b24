"""A closing SET of one variable's whole map (`n += {...}`, `n = {...}`, `n += $m`, `n = $m`,
beside property and label items) over the rows of a batched read (label scans, chains, WHERE,
OPTIONAL MATCH, UNWIND, WITH), against the row pipeline on every class: entries of every kind
(nulls, maps, nodes and lists of maps, which the map form stores, 1 and 1.0), an entry that
fails on a row at a random place, parameter maps of every shape, and an entity's map. The
answer, the error and the whole graph after are compared; a failing statement leaves the
graph as it was, and so does Ctrl-C at any question the statement asks. A replace and the
writes to relationships also on entities holding a few keys in random orders (the map's keys
kept in its order, out of it, none of them), met again on later rows, and in failed scripts."""

import os
import random

import pytest

import test_planned_vs_reference as planned
from conftest import GRAPH_CLASSES
from test_column_set_vs_reference import check_interrupts
from test_param_list_writes_vs_reference import write_problems

SCALE = int(os.environ.get("KYV_TEST_SCALE", "1"))

# A map's entries: constants of every kind, values the map form stores but a property item
# refuses (maps, nodes, lists of maps), the row's properties, and one that fails on a row.
ENTRIES = ["1", "1.0", "'t'", "null", "[1, 2.5]", "$p", "{v}.v", "{v}.s", "{v}.v * 2 + 1",
           "{{a: {v}.v}}", "{v}", "[{{b: 1}}]", "{other}.v", "coalesce({v}.f, {v}.v)",
           "CASE WHEN {v}.v = 4 THEN {v}.s + 1 ELSE 0 END",  # a string plus a number fails
           "CASE WHEN {v}.v = 3 THEN {{a: 1}} ELSE {v}.s END"]
KEYS = ["v", "s", "x", "y", "f"]


def literal_map(rng, target, other):
    keys = rng.sample(KEYS, rng.randrange(0, 4))
    return "{" + ", ".join(f"{k}: {rng.choice(ENTRIES).format(v=target, other=other)}" for k in keys) + "}"


def map_items(rng, target, other):
    # A replace alone (perhaps beside labels), or merges beside property and label items.
    if rng.random() < 0.3:
        source = rng.choice([literal_map(rng, target, other), "$m", other])
        items = [f"{target} = {source}"]
        if rng.random() < 0.3:
            items.append(f"{target}:C")
    else:
        items = [f"{target} += {rng.choice([literal_map(rng, target, other), literal_map(rng, target, other), '$m'])}"
                 for _ in range(rng.randrange(1, 3))]
        if rng.random() < 0.4:
            items.append(f"{target}.{rng.choice(KEYS)} = {rng.choice(['1', '{v}.v + 1', 'null']).format(v=target)}")
        if rng.random() < 0.2:
            items.append(f"{target}:C:A")
        rng.shuffle(items)
    return ", ".join(items)


PARAMETER_MAPS = [{}, {"v": 9, "z": None}, {"s": "p", "m": {"a": [1, 2]}, "v": [1.5]}, None, 3,
                  {"x": [{"a": 1}], "f": 1.0}]


def gen_query(rng):
    label = rng.choice([":A", ":B", "", ":A:B"])
    where = rng.choice(["", "", " WHERE n.v > 1", " WHERE n.s STARTS WITH 'b'", " WHERE n.v IS NULL"])
    shapes = [
        f"MATCH (n{label}){where} SET {map_items(rng, 'n', 'n')}",
        f"MATCH (m)-[r:R]->(n){where} SET {map_items(rng, 'n', 'm')}",
        f"MATCH (n)-[r]->(m) SET {map_items(rng, 'r', 'n')}",
        f"MATCH (n{label}) OPTIONAL MATCH (n)-[:R]->(m) SET {map_items(rng, 'm', 'n')}",
        f"MATCH (n{label}) OPTIONAL MATCH (n)-[:R]->(m) WITH n, count(m) AS d SET n += {{d: d, x: d + n.v}}",
        f"MATCH (n{label}) WITH n AS k, n.v AS v SET {map_items(rng, 'k', 'k')}",
        f"UNWIND [1, 2] AS u MATCH (n{label}) SET n.u = u, {map_items(rng, 'n', 'n')}",
        f"MATCH (a)-[:S]->(b) SET {map_items(rng, 'a', 'b')}",
    ]
    return rng.choice(shapes)


def compare_case(graph_class, seed, case):
    rng = random.Random(f"column-map-set/{seed}/{case}")
    query = gen_query(rng)
    params = {"p": rng.choice([1, "x", None, 2.0, [1, 2]]), "m": rng.choice(PARAMETER_MAPS)}
    problems = write_problems(graph_class, seed, 14, 22, query, params)
    if problems:
        return [f"{graph_class.__name__} seed={seed} case={case}: {query} params={params!r}\n  " +
                "\n  ".join(problems)]
    return []


@pytest.mark.parametrize("seed", [4, 23])
def test_closing_map_sets_over_batched_reads(graph_class, seed):
    failures = []
    for case in range(40 * SCALE):
        failures += compare_case(graph_class, seed, case)
    planned.report(failures)


# Rows past the 1,024 of a batch, with a row at a random place whose entry fails.
LARGE_QUERIES = [
    "MATCH (n) SET n += {x: n.v * 2, y: 'y', v: null}",
    "MATCH (n:A) SET n += {v: CASE WHEN id(n) = $bad THEN n.s + 1 ELSE n.v + 1 END, m: {a: n.v}}",
    "MATCH (n) SET n = {v: n.v, s: CASE WHEN id(n) = $bad THEN n.s - 1 ELSE n.s END}",
    "MATCH (a)-[:R]->(b) SET b += $m, b.k = a.v",
    "MATCH (n) OPTIONAL MATCH (n)-[:R]->(m) WITH n, count(m) AS d SET n = {d: d}",
    "MATCH (n)-[r]->() SET r += {w: coalesce(r.w, 0) + 1, t: $bad}",
    "MATCH (n) SET n = $m, n:C",
]


@pytest.mark.parametrize("query", LARGE_QUERIES)
def test_many_rows(graph_class, query):
    nodes = 1500 * SCALE
    bad = random.Random(query).randrange(nodes)
    problems = write_problems(graph_class, 9, nodes, 2 * nodes, query, {"bad": bad, "m": {"q": 1, "v": "w"}})
    assert not problems, problems


@pytest.mark.parametrize("query", ["MATCH (n) SET n += {x: n.v + 1, s: 'w'}", "MATCH (n) SET n = {x: n.v}, n:C",
                                   "MATCH (n) SET n += $m"])
@pytest.mark.parametrize("graph_class", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_interrupt_at_any_question_leaves_the_graph(graph_class, query):
    check_interrupts(graph_class, query, {"m": {"a": 1, "v": None}})


# Values of mixed kinds (stored nulls among them), which nodes and relationships hold under a random few of VARIED_KEYS
# in a random order.
VARIED_KEYS = ["a", "b", "c", "d"]
VARIED_VALUES = [1, 2.5, "t", True, [1, 2], ["x"], -3, 0.0, None]


def varied_graph(cls, seed, nodes, relationships):
    rng = random.Random(seed)
    g = cls()

    def properties():
        return {k: rng.choice(VARIED_VALUES) for k in rng.sample(VARIED_KEYS, rng.randrange(0, 5))}
    ids = [g.create_node(rng.sample(["A", "B"], rng.randrange(0, 2)), properties()) for _ in range(nodes)]
    for _ in range(relationships):
        g.create_relationship(rng.choice(ids), rng.choice(ids), rng.choice(["R", "S"]), properties())
    return g


VARIED_QUERIES = [
    "MATCH (n) SET n = {a: n.b, b: 1, x: null}",
    "MATCH (n) SET n = {d: n.a, c: n.b, b: 'w'}",
    "MATCH (n:A) SET n = {}, n:C",
    "MATCH (n) SET n = $m",
    "UNWIND [0, 1, 2] AS c MATCH (n) SET n = {c: c, a: n.a}",
    "MATCH (n) SET n = {a: CASE WHEN id(n) = $bad THEN toString(id(n)) - 1 ELSE n.b END, b: 2}",
    "MATCH (n) WITH n, count(*) AS c SET n = {c: c, a: n.a}",
    "MATCH (a)-[r]->(b) SET r = {b: r.a, a: [r.b], c: null}",
    "MATCH (a)-[r:R]->(b) SET r = $m",
    "MATCH (a)-[r]->(b) SET r += {d: a.a, a: null}, r.x = b.b",
    "MATCH (a)-[r]->(b) SET r.b = r.a, r.a = r.b, r.b = 1",
    "MATCH (a)-[r]->(b) SET r += $m, r.c = 1.5",
    "UNWIND [0, 1, 2] AS c MATCH (a)-[r]->(b) SET r = {c: c, b: r.b}",
    "MATCH (n) OPTIONAL MATCH (n)-[r:S]->() SET r = {a: id(n)}",
    "MATCH (a)-[r]->(b) SET r = {a: CASE WHEN id(r) = $bad THEN toString(id(r)) - 1 ELSE 1 END}",
    "MATCH (a)-[r]->(b) SET r.a = CASE WHEN id(r) = $bad THEN {a: 1} ELSE r.b END",
]
PARAMETER_MAPS_VARIED = [{"d": 1, "a": None, "b": [1.5]}, {}, {"b": "x", "c": 2}]


@pytest.mark.parametrize("query", VARIED_QUERIES)
def test_replaces_and_relationship_writes_on_keys_in_any_order(graph_class, query):
    nodes = 1500 * SCALE
    rng = random.Random(query)
    problems = []
    for m in PARAMETER_MAPS_VARIED if "$m" in query else PARAMETER_MAPS_VARIED[:1]:
        params = {"m": m, "bad": rng.randrange(nodes)}
        problems += write_problems(graph_class, 6, nodes, 2 * nodes, query, params, build=varied_graph)
    assert not problems, problems


# Scripts of replaces and relationship writes over several batches, then failing in a last
# statement: the script is taken back whole.
VARIED_SCRIPTS = [
    "MATCH (n) SET n = {d: n.a, c: 1}; MATCH (a)-[r]->(b) SET r = {b: r.a}; MATCH (n) SET n += {a: 2}",
    "MATCH (a)-[r]->(b) SET r += {a: 1, z: b.a}; MATCH (a)-[r]->(b) SET r.a = 'x', r = {}",
    "MATCH (a)-[r]->(b) SET r.a = 1.5; MATCH (a)-[r:R]->(b) SET r.a = 't', r.b = r.a",
]


@pytest.mark.parametrize("script", VARIED_SCRIPTS)
def test_failed_scripts_of_replaces_are_taken_back(graph_class, script):
    nodes = 1200 * SCALE
    problems = write_problems(graph_class, 4, nodes, 2 * nodes, script + "; MATCH (n) SET n.z = {a: 1}", {},
                              build=varied_graph)
    assert not problems, problems


@pytest.mark.parametrize("query", ["MATCH (n) SET n = {d: n.a, c: 1}", "MATCH (a)-[r]->(b) SET r = {b: r.a, x: 1}",
                                   "MATCH (a)-[r]->(b) SET r += {a: 1, z: b.a}, r.c = a.b"])
@pytest.mark.parametrize("graph_class", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_interrupted_replaces_and_relationship_writes_leave_the_graph(graph_class, query):
    check_interrupts(graph_class, query, relationships=2600, build=varied_graph)
