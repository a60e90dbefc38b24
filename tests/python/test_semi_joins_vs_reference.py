"""Randomized comparison of semi-joins, anti-joins, pattern sizes and optional counts with the
row pipeline's answer.

A generator family beside those of test_planned_vs_reference.py (whose graphs, helpers and
comparison it uses): EXISTS subqueries of one hop whose WHERE reads the hop's relationship, its
far node, the row's other names and parameters (and overflows on some rows only, so that the
probe meets an error exactly where the subquery run does or gives up), pattern predicates under
NOT, sizes of pattern comprehensions with and without a WHERE, and OPTIONAL MATCH clauses
counted per row and grouped, on every class."""

import os

import pytest

import test_planned_vs_reference as planned
from test_planned_vs_reference import LABELS, OVERFLOW, compare, node, rel, report

SCALE = int(os.environ.get("KYV_TEST_SCALE", "1"))


def hop_condition(rng, start, far, other):
    """A WHERE over one hop's match: its far node, relationship, start and another name."""
    return rng.choice([
        f"{far}.v > {start}.v", f"{far}.v = $v", f"{far}.s = 'x'", f"r.w > 1", f"{far} <> {other}",
        f"{far}:{rng.choice(LABELS)}", f"{far}.v > {other}.v OR r.w IS NULL",
        f"{OVERFLOW.format(far + '.v')} > 0", f"{OVERFLOW.format('r.w')} > 0 OR {far}.v = 1",
        f"{far}.v > 2 AND {OVERFLOW.format(start + '.v')} > 0", f"{far}.v + {other}.v > 4",
        f"{far}.s STARTS WITH 'x'",
    ])


def semi_join(rng, bound):
    a, b = rng.choice(bound), rng.choice(bound)
    far = rng.choice(["f", "f", f"f:{rng.choice(LABELS)}", b])
    far_name = far.split(":")[0]
    hop = f"({a}){rel(rng, 'r').replace(' {w: 0}', '').replace(' {w: 1}', '').replace(' {w: 2}', '')}({far})"
    where = f" WHERE {hop_condition(rng, a, far_name, b)}" if rng.random() < 0.8 else ""
    plain = f"({a}){rel(rng)}()"
    return rng.choice([
        f"EXISTS {{ MATCH {hop}{where} }}",
        f"EXISTS {{ {hop}{where} }}",
        f"NOT EXISTS {{ {hop}{where} }}",
        f"NOT {plain}", plain, f"NOT ({a}){rel(rng)}({b})",
        f"size([{hop}{where} | {far_name}]) > 1",
        f"size([{hop}{where} | {far_name}.v]) = {rng.randrange(3)}",
    ])


def gen_semi_joins(rng):
    prefix = rng.choice(["", "", "MATCH (a) WITH a ", "UNWIND [1, 2] AS u "])
    text = f"{node(rng, 'a', 0.2)}"
    bound = ["a"]
    if rng.random() < 0.6:
        text += f"{rel(rng)}{node(rng, 'b', 0.1)}"
        bound.append("b")
    optional = ""
    if rng.random() < 0.2:
        optional = f" OPTIONAL MATCH (a){rel(rng)}(o:{rng.choice(LABELS)})"
        bound.append("o")
    where = f" WHERE {semi_join(rng, bound)}" if rng.random() < 0.85 else ""
    if where and rng.random() < 0.2:
        where += f" {rng.choice(['AND', 'OR'])} {semi_join(rng, bound)}"
    x = rng.choice(bound)
    size = f"size([({x}){rel(rng)}(f) | f])"
    tail = rng.choice([
        "RETURN count(*) AS n",
        "RETURN " + ", ".join(f"id({v}) AS {v}" for v in bound),
        f"RETURN id({x}) AS i, {size} AS k ORDER BY k DESC, i LIMIT 9",
        f"RETURN {x}.v AS v, {semi_join(rng, bound)} AS p ORDER BY v, p",
        f"RETURN {semi_join(rng, bound)} AS p, count(*) AS n ORDER BY p",
    ])
    return f"{prefix}MATCH {text}{optional}{where} {tail}"


def gen_optional_counts(rng):
    """OPTIONAL MATCH of one hop from a bound node, aggregated per row and grouped."""
    start = node(rng, "a", 0.2)
    hop = f"(a){rel(rng, 'r')}({rng.choice(['f', 'f:A', 'f:B', ''])})"
    where = f" WHERE {rng.choice(['f.v > a.v', 'r.w > 0', 'f.v = $v', OVERFLOW.format('f.v') + ' > 0'])}" \
        if rng.random() < 0.4 else ""
    before = rng.choice(["", "", f"-[:{rng.choice(['R', 'S'])}]->(b)"])
    agg = rng.choice(["count(r)", "count(f)", "count(*)", "count(DISTINCT f)", "collect(f.v)", "sum(f.v)"])
    tail = rng.choice([
        f"WITH a, {agg} AS d RETURN d, count(*) AS n ORDER BY n, d",
        f"RETURN id(a) AS i, {agg} AS d ORDER BY i",
        f"WITH a, {agg} AS d WHERE d <> 1 RETURN id(a) AS i, d ORDER BY i LIMIT 12",
        f"RETURN a.v AS v, {agg} AS d",
    ])
    return f"MATCH {start}{before} OPTIONAL MATCH {hop}{where} {tail}"


def gen_bound_ends(rng):
    """Semi- and anti-joins whose two ends are bound, over rows that give one end again and
    again (an anchor's friends of friends, every node against a hub), and EXISTS subqueries
    returning listed items (some of which fail on some rows)."""
    anchor = rng.choice(["(a {v: $v})", "(a)", "(a:A)", "(a)"])
    walk = rng.choice([f"{rel(rng)}(m){rel(rng)}(c)", f"{rel(rng)}(c)", f"{rel(rng)}()<-[]-(c)",
                       ", (c)", f"{rel(rng)}(c) WITH a, c MATCH (c){rel(rng)}(m)"])
    hop = rel(rng, rng.choice(["", "", "r"])).replace(" {w: 0}", "").replace(" {w: 1}", "").replace(" {w: 2}", "")
    first, second = rng.choice([("a", "c"), ("c", "a"), ("a", "a")])
    item = rng.choice(["*", "1", "f", "r", "f.v", "a.s", "c", "'x', f.s", "f.v + 1",
                       f"{OVERFLOW.format('f.v')}", "count(*)", "a, f", "(f.v)"])
    if "r" not in hop and item == "r":
        item = "f"
    cond = rng.choice(["", " WHERE f.v > $v", f" WHERE {OVERFLOW.format('f.v')} > 0", " WHERE f <> c",
                       " WHERE f:B"])
    # Property maps on either end: known values, a list, null, a missing parameter.
    maps = ["", "", "", " {v: 1}", " {v: $v}", ":A {v: $k}", " {s: 'x', v: 2}", " {v: $xs}", " {v: null}",
            " {v: $nope}"]
    far = "f" + rng.choice(maps)
    first += rng.choice(maps) if rng.random() < 0.3 else ""
    second += rng.choice(maps) if rng.random() < 0.3 else ""
    test = rng.choice([
        f"({first}){hop}({second})", f"NOT ({first}){hop}({second})",
        f"EXISTS {{ ({first}){hop}({second}) }}", f"NOT EXISTS {{ MATCH ({first}){hop}({second}) RETURN 1 }}",
        f"EXISTS {{ MATCH ({first}){hop}({far}){cond} RETURN {item} }}",
        f"NOT EXISTS {{ MATCH ({first}){hop}({far}){cond} RETURN {item} }}",
        f"size([({first}){hop}({second}) | {second.split(' ')[0].split(':')[0]}]) > 1",
        f"size([({first}){hop}({far}) | f]) = 1",
    ])
    where = f" WHERE {test}" if "WITH" not in walk else f" AND {test}"
    if "WITH" in walk:
        where = f" WHERE c.v <> 9{where}"
    tail = rng.choice([
        "RETURN count(*) AS n", "RETURN id(c) AS c, count(*) AS n ORDER BY n DESC, c LIMIT 7",
        "RETURN id(a) AS a, id(c) AS c", f"RETURN id(c) AS c, {test} AS t",
    ])
    return f"MATCH {anchor}{walk}{where} {tail}"


planned.GROUPS.setdefault("bound_ends", (gen_bound_ends, False, 120, (14, 40)))
planned.GROUPS.setdefault("semi_joins", (gen_semi_joins, False, 120, (14, 32)))
planned.GROUPS.setdefault("optional_counts", (gen_optional_counts, False, 80, (12, 30)))


@pytest.mark.parametrize("seed", [3, 19, 41])
@pytest.mark.parametrize("group", ["semi_joins", "optional_counts", "bound_ends"])
def test_small_graphs(graph_class, group, seed):
    _, _, cases, (nodes, relationships) = planned.GROUPS[group]
    report(compare(graph_class, group, seed, nodes, relationships, cases * SCALE))


@pytest.mark.parametrize("group", ["semi_joins", "optional_counts", "bound_ends"])
def test_graph_with_hubs(graph_class, group):
    # Hubs of hundreds of relationships: probes that stop early, counts by type.
    report(compare(graph_class, group, 7, 60, 1500, 30 * SCALE, hubs=True))


def test_large_scan_crosses_batches(graph_class):
    # Thousands of rows: the probes run over several batches.
    report(compare(graph_class, "semi_joins", 13, 2500, 5000, 8 * SCALE))
