"""A closing FOREACH over the rows of a batched read whose body sets and removes properties and
labels (nested FOREACH too), its writes gathered before the first change, against the row
pipeline on every class: random graphs, lists of mixed kinds with nulls (of the row or constant,
CASE-built, a path's nodes), values of every kind, values that fail or may not be stored at a
random row and element, the same node written from several rows and elements (the later write
wins), statistics, the whole graph after, a failing statement taken back, and Ctrl-C at any
question."""

import os
import random

import pytest

import test_planned_vs_reference as planned
from conftest import GRAPH_CLASSES
from test_column_set_vs_reference import check_interrupts
from test_param_list_writes_vs_reference import write_problems

SCALE = int(os.environ.get("KYV_TEST_SCALE", "1"))

# Lists a FOREACH walks: constants, the row's values, mixed kinds with nulls, a null list, a
# non-list, a CASE-built list (the conditional write), a path's nodes.
LISTS = ["[1, 2]", "[]", "[null, 1, 'a', 2.5]", "range(1, 3)", "$list", "[n.v, n.s, m.v]", "null", "5",
         "CASE WHEN n.v > 1 THEN [1] ELSE [] END", "CASE WHEN n.s = 'x' THEN [n, m] ELSE [m] END",
         "[n, m, n]", "coalesce([n.f], [0])"]

# Values a body item writes, of the loop variable x and the row; some fail or may not be stored
# on some rows or elements only.
VALUES = ["x", "1", "null", "n.v", "coalesce(n.v, 0) + 1", "toString(x) + n.s", "[x, n.v]", "$p",
          "CASE WHEN n.v = 3 THEN {a: 1} ELSE x END",  # a map on some rows: refused
          "CASE WHEN n.v = 4 THEN n.s + 1 ELSE 0 END",  # a text plus a number fails on some rows
          "m.v", "size(n.s)", "id(m)", "CASE WHEN x = 2 THEN x / 0 ELSE x END"]


# Maps a `v += map` item merges: literal, of the element, a node's properties, a null entry, a
# non-map (nothing merged), a map holding a map.
MAPS = ["{k: x, q: 1}", "{}", "$m", "m", "{v: null, s: toString(x)}", "x", "{k: {a: 1}}", "{s: n.v, v: x}"]


def body(rng, depth=0):
    target = rng.choice(["n", "m", "n", "x"])  # x: the element itself, a node on some lists
    parts = []
    for _ in range(rng.randrange(1, 4)):
        kind = rng.random()
        if kind < 0.55:
            items = [f"{rng.choice([target, 'n', 'm'])}.{rng.choice(['v', 'k', 'q', 's'])} = {rng.choice(VALUES)}"
                     for _ in range(rng.randrange(1, 3))]
            if rng.random() < 0.25:
                items.append(f"{rng.choice(['n', 'm', 'x'])}{rng.choice([':C', ':A', ':C:B'])}")
            if rng.random() < 0.25:
                items.append(f"{rng.choice(['n', 'm', 'x'])} += {rng.choice(MAPS)}")
            parts.append("SET " + ", ".join(items))
        elif kind < 0.8:
            parts.append("REMOVE " + ", ".join(rng.choice([f"{target}.v", "n.k", "m:A", "n:B", "n.q", "x.s"])
                                               for _ in range(rng.randrange(1, 3))))
        elif depth == 0:
            parts.append(f"FOREACH (y IN {rng.choice(['[x, 1]', '[n.v, null]', 'range(0, 1)', '$list'])} | "
                         f"SET n.y = y, {rng.choice(['m', 'n'])}.last = x)")
        else:
            parts.append("SET n.k = x")
    return " ".join(parts)


def gen_query(rng):
    label = rng.choice([":A", ":B", ""])
    where = rng.choice(["", " WHERE n.v > 1", " WHERE n.s IS NOT NULL"])
    reading = rng.choice([
        f"MATCH (n{label})-[:R]->(m){where}",
        f"MATCH (n{label}) OPTIONAL MATCH (n)-[:S]->(m)",
        f"MATCH (m)<-[:R]-(n){where}",
        "UNWIND [1, 2] AS u MATCH (n)-[r]->(m) WHERE n.v = u",
    ])
    return f"{reading} FOREACH (x IN {rng.choice(LISTS)} | {body(rng)})"


def compare_case(graph_class, seed, case):
    rng = random.Random(f"foreach-writes/{seed}/{case}")
    query = gen_query(rng)
    params = {"p": rng.choice([1, "x", None, [1, 2]]), "list": rng.choice([[1, None, "b"], [], [2.5, 2]]),
              "m": rng.choice([{"k": 2, "v": None}, {"a": 1, "b": 2, "c": 3, "d": 4, "e": 5}])}
    problems = write_problems(graph_class, seed, 14, 26, query, params)
    if problems:
        return [f"{graph_class.__name__} seed={seed} case={case}: {query} params={params!r}\n  " +
                "\n  ".join(problems)]
    return []


@pytest.mark.parametrize("seed", [2, 9])
def test_random_foreach_bodies(graph_class, seed):
    failures = []
    for case in range(40 * SCALE):
        failures += compare_case(graph_class, seed, case)
    planned.report(failures)


# Forms of everyday use, and cases whose order matters: a path's nodes marked, one node written
# from many rows (the last row's last element wins), labels added and taken away in turn, keys
# first written in the body's order, values read from a row that earlier elements wrote (the row
# keeps what it read), a statement failing on a late row after many writes.
SHAPES = [
    "MATCH p = (a)-[:R*1..3]->(b) WHERE a.v = 1 FOREACH (n IN nodes(p) | SET n.marked = true)",
    "MATCH (a)-[:R]->(b) FOREACH (x IN [a.v, b.v, 7] | SET b.last = x, b.seen = coalesce(b.seen, 0) + 1)",
    "MATCH (n) FOREACH (x IN [1, 2] | SET n:C REMOVE n:C SET n:C, n.k = x REMOVE n.v)",
    "MATCH (n) FOREACH (x IN [1, 2] | SET n.z = x, n.a = x, n.v = n.v + x)",
    "MATCH (n) FOREACH (_ IN CASE WHEN n.v >= 2 THEN [1] ELSE [] END | SET n.big = true, n:B)",
    "MATCH (n) FOREACH (x IN [1, 2] | FOREACH (y IN range(1, x) | SET n.p = x * 10 + y))",
    "MATCH (n) FOREACH (x IN [n.v, 'a'] | SET n.t = x + 1)",
    "MATCH ()-[r:S]->() FOREACH (x IN [r.w, 1] | SET r.w2 = x REMOVE r.w)",
    "MATCH (n:A) FOREACH (x IN [1] | SET n.k = CASE WHEN id(n) > 40 THEN {bad: 1} ELSE x END)",
    "MATCH (n) FOREACH (x IN [n, null] | SET x.tag = 'seen')",
    "MATCH (n) FOREACH (x IN [1, 2] | SET n.u = $rows[x])",
    # maps merged: fewer keys than the node holds and more, into relationships too
    "MATCH (n)-[r]->(m) FOREACH (x IN [1, 2] | SET n += {k: x}, m += {a: x, b: 2, c: 3, d: 4, v: null}, r += {t: x})",
    "MATCH (n)-[:R]->(m) FOREACH (x IN [n, m] | SET m += x, x.z = 1)",
    # rows of a parameter list: looked-up nodes, the list of each row, a repeated key
    "UNWIND $keys AS k MATCH (n:A {v: k}) FOREACH (t IN [k, n.s, null] | SET n.last = t, n.k = k)",
    "UNWIND $keys AS k MATCH (n {v: k}), (m:B {v: k}) FOREACH (t IN [n, m] | SET t.seen = k REMOVE t.f)",
    "UNWIND $keys AS k FOREACH (x IN [k] | SET x.v = 1)",
    "FOREACH (x IN $rows | SET x.v = 1)",
]


@pytest.mark.parametrize("query", SHAPES)
def test_foreach_shapes(graph_class, query):
    failures = []
    for seed in (1, 2, 3):
        failures += write_problems(graph_class, seed, 60, 120, query, {"rows": [1, "b", [2]], "keys": [3, 1, 3, None, 2]})
    assert not failures, failures


# A closing write after a MATCH that names its path: the path read with the other names.
PATH_SHAPES = [
    "MATCH p = (a)-[:R*1..3]->(b) WHERE a.v = $v FOREACH (n IN nodes(p) | SET n.marked = length(p))",
    "MATCH p = (a:A)-[r:R]->(b) FOREACH (x IN relationships(p) | SET x.seen = a.v, b.s = x.w)",
    "MATCH p = (a)-[:S*0..2]-(b) SET b.len = length(p), a.n = size(nodes(p))",
    "MATCH p = (a)-[:R*1..2]->(b) WHERE b.v > 2 DETACH DELETE p",
    "MATCH p = (a)-[:R]->(b)<-[:S]-(c) CREATE (c)-[:T {n: length(p)}]->(a)",
    "MATCH p = (a)-[:R]->(a) SET a.loop = true",
    "MATCH p = (a)-[:R*1..2]->(b) FOREACH (n IN nodes(p) | SET n.v = CASE WHEN id(n) = $bad THEN {x: 1} ELSE 0 END)",
    # Clauses before the MATCH that names its path: not a lone MATCH.
    "UNWIND [1, 2] AS x MATCH p = (a)-[:R]->(b) SET a.x = x + length(p)",
    "WITH $v AS v MATCH p = (a)-[:R]->(b) WHERE a.v = v CREATE (b)-[:T]->(a)",
]


@pytest.mark.parametrize("query", PATH_SHAPES)
def test_closing_writes_after_named_paths(graph_class, query):
    failures = []
    for seed in (1, 2, 3):
        failures += write_problems(graph_class, seed, 40, 90, query, {"v": seed % 4, "bad": 7 + seed})
    assert not failures, failures


# Rows past many batches, with one row whose value fails somewhere in the middle.
LARGE_QUERIES = [
    "MATCH (n) FOREACH (x IN [1, 2] | SET n.fx = x, n.fy = n.v)",
    "MATCH (n) FOREACH (x IN [1, 2] | SET n.fx = CASE WHEN id(n) = $bad AND x = 2 THEN {a: 1} ELSE x END)",
    "MATCH (n)-[:R]->(m) FOREACH (x IN [n, m] | SET x.hit = coalesce(x.hit, 0) + 1)",
]


@pytest.mark.parametrize("query", LARGE_QUERIES)
def test_many_rows(graph_class, query):
    nodes = 2500 * SCALE
    rng = random.Random(query)
    problems = write_problems(graph_class, 6, nodes, 2 * nodes, query, {"bad": rng.randrange(nodes)})
    assert not problems, problems


@pytest.mark.parametrize("query", ["MATCH (n) FOREACH (x IN [1, 2] | SET n.fx = x, n:C REMOVE n.v)",
                                   "MATCH (n) FOREACH (x IN [n.v, 1] | FOREACH (y IN [x] | SET n.y = y))"])
@pytest.mark.parametrize("graph_class", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_interrupt_at_any_question_leaves_the_graph(graph_class, query):
    check_interrupts(graph_class, query)
