"""Randomized comparison of every aggregate with the row pipeline's answer.

A generator family beside those of test_planned_vs_reference.py (whose graphs, helpers and
comparison it uses): count, sum, avg, min, max, collect (whole, sliced and indexed), stDev,
stDevP, percentileCont and percentileDisc, each with and without DISTINCT, over values of
mixed kinds (integers and floats in one column, texts, lists, nulls, ids and arithmetic over
two ends) and values that fail on some rows only (a text summed, an overflow, a percentile
out of range or of the wrong kind, given literally or as a parameter), grouped and
ungrouped, in a RETURN or a WITH. Rows, their order, columns, error types and texts, and
float results to the bit must be the row pipeline's."""

import os

import pytest

import test_planned_vs_reference as planned
from test_planned_vs_reference import OVERFLOW, compare, node, rel, report

SCALE = int(os.environ.get("KYV_TEST_SCALE", "1"))


def value(rng, x, y, r):
    return rng.choice([
        f"{x}.v", f"{x}.f", f"{x}.s", f"{r}.w", f"id({x}) - id({y})", f"{x}.v - {y}.v",
        f"coalesce({x}.f, {x}.v)", f"CASE WHEN {x}.v > 2 THEN {x}.f ELSE {x}.v END", f"{x}.v * 1.5",
        f"{x}.f + {y}.f", f"{x}.s + {y}.s", f"toUpper({x}.s)", f"[{x}.v]", f"{x}.v % 2 = 0",
        f"[{x}.v, {y}.v][0]", "null", "1",
        # failing on some rows only
        f"CASE WHEN {x}.v = 4 THEN 'a' ELSE {x}.v END", OVERFLOW.format(f"{x}.v"), f"10 / ({x}.v - 2)",
    ])


def aggregate(rng, e):
    distinct = "DISTINCT " if rng.random() < 0.3 else ""
    p = rng.choice(["0.5", "0", "1", "0.25", "0.9", "$v", "2", "-0.1", "'x'", "null"])
    return rng.choice([
        f"count({distinct}{e})", f"sum({distinct}{e})", f"avg({distinct}{e})", f"min({distinct}{e})",
        f"max({distinct}{e})", f"collect({distinct}{e})", f"collect({distinct}{e})[..3]",
        f"collect({e})[1..2]", f"collect({e})[0]", f"collect({e})[-2..]", f"collect({distinct}{e})[2]",
        f"size(collect({distinct}{e}))", f"stDev({distinct}{e})", f"stDevP({distinct}{e})",
        f"percentileCont({distinct}{e}, {p})", f"percentileDisc({distinct}{e}, {p})",
    ])


def gen_aggregates(rng):
    text = f"{node(rng, 'a', 0.1)}{rel(rng, 'r')}{node(rng, 'b', 0.1)}"
    ends = [("a", "b"), ("b", "a")]
    items = []
    for i in range(rng.choice([1, 1, 2, 3])):
        x, y = rng.choice(ends)
        items.append(f"{aggregate(rng, value(rng, x, y, 'r'))} AS x{i}")
    key = rng.choice(["", "", "a.v", "b.s", "a", "r.w"])
    keys = [f"{key} AS k"] if key else []
    columns = ", ".join(keys + items)
    if rng.random() < 0.25:
        names = ", ".join(["k"] * bool(key) + [f"x{i}" for i in range(len(items))])
        return f"MATCH {text} WITH {columns} RETURN {names}" + (" ORDER BY k" if key and rng.random() < 0.5 else "")
    return f"MATCH {text} RETURN {columns}"


# (generator, writes, cases per graph, (nodes, relationships) of the small graphs)
planned.GROUPS.setdefault("aggregates", (gen_aggregates, False, 150, (14, 40)))


@pytest.mark.parametrize("seed", [11, 23, 37])
def test_small_graphs(graph_class, seed):
    report(compare(graph_class, "aggregates", seed, 14, 40, 150 * SCALE))


def test_batches_of_many_rows(graph_class):
    """Several batches of rows, so that states and DISTINCT sets carry over from batch to batch."""
    report(compare(graph_class, "aggregates", 5, 600, 3_000, 25 * SCALE))


# SKIP and LIMIT over aggregated rows: one row (ungrouped) or groups, in a RETURN or a WITH,
# literal or given as parameters, past the rows, zero, and bounds that fail.
PAGED_AGGREGATES = [
    ("MATCH (a),(b) RETURN count(*) LIMIT 1", {}),
    ("MATCH (a),(b) RETURN count(*) AS n, sum(a.v) AS s LIMIT 0", {}),
    ("MATCH (a),(b) RETURN count(*) SKIP 1", {}),
    ("MATCH (a),(b) RETURN count(*) SKIP 0 LIMIT 1", {}),
    ("MATCH (a)-[r]->(b) RETURN count(DISTINCT a) AS d, collect(r.w)[..3] AS w SKIP 5 LIMIT 2", {}),
    ("MATCH (a),(b) RETURN count(*) SKIP $s LIMIT $n", {"s": 0, "n": 1}),
    ("MATCH (a),(b) RETURN count(*) SKIP $s LIMIT $n", {"s": 1, "n": 1}),
    ("MATCH (a),(b) RETURN count(*) LIMIT $n", {"n": 0}),
    ("MATCH (a:Nope) RETURN count(*) LIMIT 1", {}),
    ("MATCH (a:Nope) RETURN count(*), max(a.v) SKIP 1", {}),
    ("MATCH (a),(b) RETURN sum(a.s) LIMIT 0", {}),
    ("MATCH (a),(b) RETURN count(*) LIMIT -1", {}),
    ("MATCH (a),(b) RETURN count(*) LIMIT 1.5", {}),
    ("MATCH (a),(b) RETURN count(*) SKIP -2", {}),
    ("MATCH (a),(b) RETURN count(*) LIMIT $n", {"n": -1}),
    ("MATCH (a),(b) RETURN count(*) SKIP $s", {"s": "x"}),
    ("MATCH (a),(b) RETURN count(*) LIMIT $missing", {}),
    ("UNWIND range(1, 3) AS x WITH x MATCH (a),(b) RETURN count(*) LIMIT 1", {}),
    ("MATCH (a),(b) WITH count(*) AS k LIMIT 1 RETURN k", {}),
    ("MATCH (a),(b) WITH count(*) AS k SKIP 1 RETURN k", {}),
    ("MATCH (a),(b) WITH avg(b.v) AS k LIMIT $n RETURN k", {"n": 0}),
    ("MATCH (a)-[r]->(b) RETURN a.v, count(*) LIMIT 3", {}),
    ("MATCH (a)-[r]->(b) RETURN a.s AS k, sum(b.v) AS s SKIP 2 LIMIT 2", {}),
    ("MATCH (a)-[r]->(b) RETURN a, count(*) AS c SKIP 3 LIMIT 4", {}),
    ("MATCH (a)-[r]->(b) RETURN b.v AS k, collect(a.s) AS c SKIP 100", {}),
    ("MATCH (a)-[r]->(b) RETURN r.w AS k, count(*) AS c LIMIT -1", {}),
    ("MATCH (a)-[r]->(b) WITH a.v AS k, count(*) AS c LIMIT 2 RETURN k, c", {}),
    ("MATCH (a),(b),(c) RETURN a.v AS k, count(*) AS c SKIP $s LIMIT $n", {"s": 1, "n": 3}),
]


@pytest.mark.parametrize("query, params", PAGED_AGGREGATES, ids=range(len(PAGED_AGGREGATES)))
def test_paged_aggregates(graph_class, query, params):
    """The same rows, in the same order, or the same error as the row pipeline's."""
    g = planned.build_graph(graph_class, 7, 40, 120)
    normal, reference, slow = planned.both_roads(g, g, query, params, graph_class.__name__)
    assert slow is None, slow
    assert planned.same(normal, reference), f"planned {planned.shown(normal)}\nreference {planned.shown(reference)}"


def test_paged_aggregates_rerun_with_other_bounds(graph_class):
    """One text run again with other SKIP and LIMIT parameters: each run reads its own bounds."""
    g = planned.build_graph(graph_class, 7, 20, 60)
    for query in ["MATCH (a),(b) RETURN count(*) AS c, min(b.v) AS m SKIP $s LIMIT $n",
                  "MATCH (a)-[r]->(b) RETURN a.v AS k, count(*) AS c SKIP $s LIMIT $n"]:
        for s, n in [(0, 1), (1, 1), (0, 0), (0, 5), (1, 2), (0, -1), (-1, 1), (0, 1)]:
            normal, reference, _ = planned.both_roads(g, g, query, {"s": s, "n": n})
            assert planned.same(normal, reference), (query, s, n, normal, reference)
