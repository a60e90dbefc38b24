"""Randomized comparison of MERGE, CREATE and SET with the row pipeline's answer.

A generator family beside those of test_planned_vs_reference.py (whose graphs, helpers and
comparison it uses): MERGE of one node by its labels and properties over rows that repeat
keys, mix types that are equal (1 and 1.0) or not, hold nulls, lists and maps, and fail on
some rows only; keys that ON CREATE / ON MATCH change under the later rows; a merged node
bound already, a pattern without labels, several matches per row; rows that later clauses
read or that nothing reads. Besides, CREATE from rows and SET and CREATE after a MATCH of
one or two looked-up parts. Rows, columns, errors and the graph after the write are
compared on every class."""

import os

import pytest

import test_planned_vs_reference as planned
from test_planned_vs_reference import OVERFLOW, compare, report

SCALE = int(os.environ.get("KYV_TEST_SCALE", "1"))

KEYS = ["1", "1.0", "2", "2.5", "'a'", "'b'", "true", "[1, 2]", "[1.0, 2]", "null", "0", "-1"]


def rows_literal(rng):
    """A list of row maps: keys drawn from KEYS (repeats and equal values of two types),
    a second key sometimes missing, a map key on a rare row."""
    rows = []
    for i in range(rng.randrange(1, 14)):
        k = rng.choice(KEYS)
        if rng.random() < 0.03:
            k = "{x: 1}"
        entry = f"k: {k}, i: {i}"
        if rng.random() < 0.7:
            entry += f", s: {rng.choice(['x', 'y', 'x'])!r}"
        rows.append("{" + entry + "}")
    return "[" + ", ".join(rows) + "]"


def merge_pattern(rng):
    var = rng.choice(["m", "m", "m", ""])
    labels = rng.choice([":M", ":M", ":M:A", ":A", ":M:M", ""])
    key = rng.choice(["r.k", "r.k", "r.s", f"CASE WHEN r.i = 5 THEN {OVERFLOW.format(4)} ELSE r.k END",
                      "r.k + 1", "toString(r.k)", "$v"])
    props = rng.choice([f"{{k: {key}}}", f"{{k: {key}, s: r.s}}", f"{{v: {key}}}", f"{{s: r.s, k: {key}}}", ""])
    if not labels and not props:
        props = f"{{k: {key}}}"
    return var, f"({var}{labels} {props})"


def set_items(rng, var):
    return ", ".join(rng.sample([
        f"{var}.c = coalesce({var}.c, 0) + 1", f"{var}.first = r.i", f"{var}.k = r.i + 100",
        f"{var}.k = null", f"{var}:Seen", f"{var} += {{t: r.i}}",
        f"{var}.bad = CASE WHEN r.i = 7 THEN {{x: 1}} ELSE 1 END", f"{var}.last = r.s",
    ], rng.randrange(1, 3)))


def gen_merges(rng):
    source = rng.choice([
        f"UNWIND {rows_literal(rng)} AS r",
        f"UNWIND {rows_literal(rng)} AS r",
        "MATCH (n) WITH {k: n.v, i: id(n), s: n.s} AS r",
        "UNWIND range(0, 12) AS x WITH {k: x % 4, i: x, s: 'x'} AS r",
    ])
    var, pattern = merge_pattern(rng)
    actions = ""
    if var:
        if rng.random() < 0.6:
            actions += f" ON CREATE SET {set_items(rng, var)}"
        if rng.random() < 0.6:
            actions += f" ON MATCH SET {set_items(rng, var)}"
    if var and rng.random() < 0.1:
        # The merged name bound already: matched against its node.
        source += " MATCH (m:A) WITH r, m LIMIT 3"
    name = var or "r"
    tail = rng.choice([
        "", "", "",
        f"RETURN id({name}) AS i" if var else "RETURN r.i AS i",
        f"RETURN {name}.k AS k, {name}.c AS c, count(*) AS n ORDER BY k, c",
        "RETURN count(*) AS n",
        f"WITH {name} MERGE (p:P {{k: {name}.c}}) RETURN count(p) AS n" if var else "RETURN r",
        f"RETURN {name}" if var else "RETURN r.k AS k",
        f"MERGE ({name})-[:X]->(q:P {{k: r.i % 2}}) RETURN id(q) AS q" if var else "RETURN *",
        "RETURN *",
    ])
    return f"{source} MERGE {pattern}{actions} {tail}".strip()


def gen_writes_after_lookups(rng):
    """SET and CREATE after a MATCH of one or two parts looked up by a property, and
    CREATE from rows."""
    a = rng.choice(["(a:A {v: $v})", "(a {v: $v})", "(a:B {s: 'x'})", "(a:A)"])
    b = rng.choice(["(b:B {v: $k})", "(b {s: 'y'})", "(b:C)", "(b)-[:R]->(c)"])
    where = rng.choice(["", "", " WHERE a <> b", f" WHERE {OVERFLOW.format('a.v')} > 0"])
    create = rng.choice(["CREATE (a)-[r:L {w: a.v}]->(b)", "CREATE (b)-[r:L]->(a)", "CREATE (a)-[r:L]->(:N {v: b.v})"])
    tail = rng.choice(["", "RETURN id(r) AS r", "RETURN *", "RETURN count(*) AS n"])
    return rng.choice([
        f"MATCH {a}, {b}{where} {create} {tail}",
        f"MATCH {a} SET a.x = $k, a.y = a.v {rng.choice(['', 'RETURN a', 'RETURN a.x AS x, a.y AS y'])}",
        f"MATCH {a}, {b}{where} SET a.x = b.v RETURN count(*) AS n",
        f"UNWIND {rows_literal(rng)} AS r CREATE (c:M {{k: r.k, s: r.s}}) "
        f"{rng.choice(['', 'RETURN id(c) AS i', 'RETURN c.k AS k'])}",
    ]).strip()


def gen_merged_hops(rng):
    """MERGE of one relationship between two bound nodes, on a dense graph where pairs share
    several relationships of a type: either direction, ends that are the same node, a node
    deleted before, rows with null or non-node ends, ON MATCH items that fail on some
    relationships, and rows read after or not."""
    a = rng.choice(["(a:A {v: $v})", "(a {v: $v})", "(a:B)", "(a)"])
    b = rng.choice(["(b {s: 'x'})", "(b:C)", "(b:A {v: $k})", "(b)"])
    source = rng.choice([
        f"MATCH {a}, {b}",
        f"MATCH {a}, {b}",
        f"MATCH {a} WITH a, a AS b",
        f"MATCH {a} OPTIONAL MATCH (a)-[:S]->(b:C)",
        f"MATCH {a} WITH a, 1 AS b",
        f"MATCH {a}, {b} DETACH DELETE b WITH a, b",
    ])
    rel = rng.choice(["r:R", "r:R", "r:S", ":R", "r:T"])
    pattern = rng.choice([f"(a)-[{rel}]->(b)", f"(a)<-[{rel}]-(b)", f"(b)-[{rel}]->(a)", f"(a)-[{rel}]-(b)"])
    actions = ""
    if rel.startswith("r"):
        if rng.random() < 0.6:
            actions += rng.choice([" ON CREATE SET r.n = 1", " ON CREATE SET r.n = a.v, a.made = true"])
        if rng.random() < 0.7:
            actions += rng.choice([" ON MATCH SET r.n = coalesce(r.n, 0) + 1",
                                   f" ON MATCH SET r.w = {OVERFLOW.format('r.w')}",
                                   " ON MATCH SET r.w = r.w + 10, b.seen = id(r)"])
    name = "r" if rel.startswith("r") else "a"
    tail = rng.choice(["", "", f"RETURN id({name}) AS i", "RETURN count(*) AS n",
                       f"RETURN {name}", "RETURN *"])
    return f"{source} MERGE {pattern}{actions} {tail}".strip()


planned.GROUPS.setdefault("merges", (gen_merges, True, 60, (10, 16)))
planned.GROUPS.setdefault("writes_after_lookups", (gen_writes_after_lookups, True, 30, (10, 16)))
planned.GROUPS.setdefault("merged_hops", (gen_merged_hops, True, 40, (6, 40)))


@pytest.mark.parametrize("seed", [5, 29])
@pytest.mark.parametrize("group", ["merges", "writes_after_lookups", "merged_hops"])
def test_small_graphs(graph_class, group, seed):
    _, _, cases, (nodes, relationships) = planned.GROUPS[group]
    report(compare(graph_class, group, seed, nodes, relationships, cases * SCALE))


def test_many_rows(graph_class):
    # Thousands of rows merging into a few hundred keys, with both actions, as the bench does.
    failures = []
    for tail in ["", "RETURN count(*) AS n, sum(c.n) AS s"]:
        query = ("UNWIND range(0, 2999) AS i WITH {city: 'c' + toString(i * 7 % 311), i: i} AS r "
                 "MERGE (c:City {name: r.city}) ON CREATE SET c.n = 1, c.first = r.i "
                 "ON MATCH SET c.n = c.n + 1 " + tail)
        normal_graph = planned.build_graph(graph_class, 3, 20, 30)
        reference_graph = planned.build_graph(graph_class, 3, 20, 30)
        normal, reference, _ = planned.both_roads(normal_graph, reference_graph, query, {})
        if not planned.same(normal, reference) or not planned.same(planned.dump(normal_graph),
                                                                   planned.dump(reference_graph)):
            failures.append(f"{graph_class.__name__}: {query}\n  planned {planned.shown(normal)}\n"
                            f"  reference {planned.shown(reference)}")
    report(failures)
