"""Randomized comparison of shortestPath and allShortestPaths parts with the row pipeline's
answer.

A generator family beside those of test_planned_vs_reference.py (whose graphs, helpers and
comparison it uses): a shortest-path part between two nodes bound by the MATCH clauses
before it or by the other parts of its own MATCH (anchored by property maps, a WHERE, or
neither), every direction, types and length bounds, labels on its ends, the part and its
relationships named or not, a MATCH or an OPTIONAL MATCH, the MATCH's WHERE reading the
path, and the clauses after it: counts, groups, ORDER BY with ties, SKIP, LIMIT, a WITH,
and errors raised on some rows only. Pages of rows are compared over ends that products of
MATCH clauses find as well."""

import pytest

import test_planned_vs_reference as planned
from test_planned_vs_reference import OVERFLOW, compare, node, report


def shortest_part(rng):
    which = rng.choice(["shortestPath", "allShortestPaths"])
    kind = rng.choice(["", ":R", ":S", ":R|S"])
    bounds = rng.choice(["*", "*..2", "*..3", "*0..", "*0..2", "*1..3", "*2..3", "*2", "*3.."])
    name = "r" if rng.random() < 0.2 else ""
    inner = f"[{name}{kind}{bounds}]" if rng.random() < 0.9 else f"[{name}{kind}]"
    arrow = rng.choice([f"-{inner}->", f"<-{inner}-", f"-{inner}-"])
    ends = [rng.choice(["a", "a:A", "a:B"]) if rng.random() < 0.2 else "a",
            rng.choice(["b", "b:C", "b:A"]) if rng.random() < 0.2 else "b"]
    named = rng.random() < 0.8
    return ("p = " if named else "") + f"{which}(({ends[0]}){arrow}({ends[1]}))", named, name


def shortest_reading(rng):
    """The clauses up to the shortest-path MATCH, whether the path is named, and the
    relationship variable's name (or "")."""
    part, named, rels = shortest_part(rng)
    if rng.random() < 0.35:
        # The ends bound by the other parts of the same MATCH.
        where = rng.choice(["", "", " WHERE a.v = $v", " WHERE id(a) < id(b)", " WHERE a.v > b.v OR b.s = 'x'"])
        reading = f"MATCH {node(rng, 'a', 0.5)}, {node(rng, 'b', 0.4)}, {part}{where}"
        optional = False
    else:
        first = rng.choice([
            f"MATCH {node(rng, 'a', 0.5)} MATCH {node(rng, 'b', 0.5)}",
            f"MATCH {node(rng, 'a', 0.5)}, {node(rng, 'b', 0.4)}",
            f"MATCH {node(rng, 'a', 0.5)} MATCH (b) WHERE b.v IN $xs",
            f"MATCH {node(rng, 'a', 0.6)}-[:R]->(b)",
            "UNWIND [0, 1] AS u MATCH (a {v: u}), (b {v: u + 1})",
        ])
        optional = rng.random() < 0.3
        where = ""
        if named and rng.random() < 0.3:
            where = rng.choice([" WHERE length(p) > 1", " WHERE nodes(p)[1].v = $v",
                                f" WHERE {OVERFLOW.format('last(nodes(p)).v')} > 0"])
        reading = f"{first} {'OPTIONAL ' if optional else ''}MATCH {part}{where}"
    return reading, named, rels


def gen_shortest_paths(rng):
    reading, named, rels = shortest_reading(rng)
    length = "length(p)" if named else "0"
    tail = rng.choice([
        f"RETURN id(a) AS a, id(b) AS b, {length} AS n",
        f"RETURN id(a) AS a, id(b) AS b, [x IN {'nodes(p)' if named else '[a, b]'} | id(x)] AS ns",
        f"RETURN {length} AS n, count(*) AS c ORDER BY n",
        f"RETURN id(b) AS b, {length} AS n ORDER BY n DESC SKIP 1 LIMIT 5",
        f"RETURN b.v AS v, {OVERFLOW.format('a.v')} AS o",
        f"WITH a, {length} AS n WHERE n > 0 RETURN id(a) AS a, max(n) AS m ORDER BY a",
        "RETURN count(*) AS c",
        f"RETURN {'p' if named else 'a'} LIMIT 3",
    ])
    if rels and rng.random() < 0.5:
        tail = "RETURN id(a) AS a, id(b) AS b, r ORDER BY a, b"
    return f"{reading} {tail}"


def gen_shortest_paged(rng):
    """SKIP and LIMIT over the rows of a shortest-path MATCH, reached as the rows come (through
    a WITH, a WHERE, an UNWIND, a MATCH, DISTINCT) or after an ORDER BY, some of the rows past
    the page failing."""
    reading, named, _ = shortest_reading(rng)
    return f"{reading} {paged_tail(rng, named)}"


def paged_tail(rng, named):
    """The clauses after a shortest-path MATCH that page its rows."""
    length = "length(p)" if named else "0"
    ends = "a, b, p" if named else "a, b"
    page = rng.choice(["LIMIT 1", "LIMIT 3", "SKIP 2 LIMIT 3", "SKIP $k LIMIT 3", "SKIP 7 LIMIT 2", "LIMIT 0",
                       "SKIP 1"])
    tail = rng.choice([
        f"RETURN id(a) AS a, id(b) AS b, {length} AS n {page}",
        f"WITH {ends} RETURN id(a) AS a, id(b) AS b, {length} AS n {page}",
        f"WITH {ends} {page} RETURN id(a) AS a, id(b) AS b",
        f"UNWIND {'nodes(p)' if named else '[a, b]'} AS x RETURN id(a) AS a, id(x) AS x {page}",
        f"WITH a, b, {length} AS n WHERE n > 0 RETURN id(a) AS a, n {page}",
        f"MATCH (b)-->(c) RETURN id(a) AS a, id(c) AS c {page}",
        f"RETURN DISTINCT id(a) AS a {page}",
        f"RETURN id(a) AS a, {OVERFLOW.format('a.v')} AS o {page}",
        f"RETURN id(a) AS a, id(b) AS b, {length} AS n ORDER BY n, a, b {page}",
    ])
    return tail


def gen_shortest_paged_products(rng):
    """Pages of a shortest-path MATCH whose ends come from a product of MATCH clauses (three
    of them, a WITH between them, a chain among them), judged by WHERE clauses that keep
    few or many rows or fail on some rows only, then the pages above."""
    a, b, c = node(rng, "a", 0.2), node(rng, "b", 0.2), node(rng, "c", 0.1)
    judge = rng.choice(["", "", " WHERE a.v <> b.v", " WHERE id(a) < id(b)", " WHERE b.v >= a.v OR b.s = 'x'",
                        f" WHERE {OVERFLOW.format('b.v')} > 0", " WHERE b.v IN $xs"])
    reading = rng.choice([
        f"MATCH {a} MATCH {b}{judge}",
        f"MATCH {a} MATCH {c} MATCH {b}{judge}",
        f"MATCH {a} MATCH {b}{judge} MATCH {c} WHERE c.v = b.v",
        f"MATCH {a}, {c} MATCH {b}{judge}",
        f"MATCH {a} WITH a WHERE a.v > 0 MATCH {b}{judge}",
        f"MATCH {a} WITH a, a.v AS av MATCH {b} WHERE b.v >= av",
        f"MATCH {a} WITH a WHERE {OVERFLOW.format('a.v')} > 0 MATCH {b}",
        f"MATCH {a} WITH a SKIP 1 MATCH {b}{judge}",
        f"MATCH {a}-[:R]->(x) MATCH {b}{judge}",
        f"UNWIND [0, 2] AS u MATCH {a} MATCH {b} WHERE b.v >= u",
    ])
    part, named, _ = shortest_part(rng)
    optional = "OPTIONAL " if rng.random() < 0.2 else ""
    where = ""
    if named and rng.random() < 0.2:
        where = rng.choice([" WHERE length(p) > 1", f" WHERE {OVERFLOW.format('last(nodes(p)).v')} > 0"])
    return f"{reading} {optional}MATCH {part}{where} {paged_tail(rng, named)}"


# (generator, writes, cases per graph, (nodes, relationships) of the small graphs)
planned.GROUPS.setdefault("shortest_paths", (gen_shortest_paths, False, 120, (14, 30)))
planned.GROUPS.setdefault("shortest_paged", (gen_shortest_paged, False, 80, (14, 30)))
planned.GROUPS.setdefault("shortest_paged_products", (gen_shortest_paged_products, False, 80, (12, 24)))


@pytest.mark.parametrize("seed", [11, 23, 37])
def test_small_graphs(graph_class, seed):
    report(compare(graph_class, "shortest_paths", seed, 14, 30, 120))


@pytest.mark.parametrize("seed", [11, 23])
def test_pages_of_small_graphs(graph_class, seed):
    report(compare(graph_class, "shortest_paged", seed, 14, 30, 80))


@pytest.mark.parametrize("seed", [11, 23])
def test_pages_of_products(graph_class, seed):
    report(compare(graph_class, "shortest_paged_products", seed, 12, 24, 80))


def test_graph_with_hubs(graph_class):
    report(compare(graph_class, "shortest_paths", 5, 24, 60, 60, hubs=True))
