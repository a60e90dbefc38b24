"""Randomized parts that begin without a MATCH, `WITH *` and items over several aggregates,
compared with the row pipeline (and `WITH *` after a MATCH): an UNWIND of a parameter, a range, a literal with nulls or
null itself, or a leading WITH; then WITH stages (WHERE, DISTINCT, ORDER BY with ties and
nulls, SKIP and LIMIT, `*`, a MATCH from the passed value) and a RETURN of rows or of
groups whose items combine aggregates; some values fail on some rows only (an overflow
where the value is 4, a text where a number is wanted). Each query runs as the engine plans
it and under `reference_pipeline()`; the answers must agree exactly (rows in order with
their columns, or the error type and text), on random graphs of every class, with lists
long enough to cross batches."""

import random

import pytest

from test_planned_vs_reference import OVERFLOW, both_roads, build_graph, node, predicate, rel, report, same, shown
from test_planned_vs_reference import returned as returned_over

from conftest import scaled


def source(rng):
    """The part's first clauses, binding `x`."""
    return rng.choice([
        "UNWIND $xs AS x ",
        "UNWIND range(0, $k) AS x ",
        "UNWIND [2, null, 1, 2, 4, null, 0] AS x ",
        "UNWIND $none AS x ",
        "WITH $xs AS xs UNWIND xs AS x ",
        "UNWIND $rows AS r WITH r.v AS x ",
    ])


def middle(rng):
    """Zero or one WITH stage over `x` (and what follows it), keeping `x` bound."""
    return rng.choice([
        "",
        "WITH x ",
        "WITH * ",
        "WITH *, x * 2 AS y WHERE y > 2 ",
        "WITH x WHERE x > 1 OR x IS NULL ",
        "WITH DISTINCT x ",
        "WITH x ORDER BY x DESC LIMIT 1030 ",
        "WITH x ORDER BY x SKIP 2 ",
        f"WITH x WHERE {OVERFLOW.format('x')} > 0 ",
        "WITH x MATCH (n {v: x}) WITH x, n.s AS s ",
        "WITH x UNWIND [x, 1] AS z WITH x + z AS x ",
    ])


def returned(rng):
    return rng.choice([
        "RETURN x",
        "RETURN x ORDER BY x DESC SKIP 3 LIMIT 20",
        "RETURN DISTINCT x ORDER BY x",
        "RETURN x % 3 AS k, count(*) AS n ORDER BY k",
        "RETURN x % 3 AS k, count(*) + sum(x) AS t, [min(x), max(x)] AS r ORDER BY t DESC, k",
        "RETURN count(*) - count(x) AS nulls, sum(x) / count(x) AS mean",
        "RETURN {n: count(*), m: max(x)} AS m",
        "RETURN collect(x)[0..toInteger(count(*) / 2)][0..5] AS half",
        f"RETURN {OVERFLOW.format('x')} AS o",
        f"RETURN x AS k, count(*) + sum({OVERFLOW.format('x')}) AS t",
        "RETURN x - 'a' AS bad",
    ])


# (cases per graph, nodes, relationships, longest list)
SIZES = {"small": (scaled(60), 12, 26, 12), "large": (scaled(8), 2_600, 3_000, 2_600)}


@pytest.mark.parametrize("size", list(SIZES))
@pytest.mark.parametrize("seed", [3, 17])
def test_sources(graph_class, size, seed):
    cases, nodes, relationships, longest = SIZES[size]
    rng = random.Random(f"sources/{size}/{seed}")
    g = build_graph(graph_class, seed, nodes, relationships)
    failures = []
    for case in range(cases):
        query = source(rng) + middle(rng) + returned(rng)
        length = rng.randrange(longest + 1)
        params = {
            "xs": [rng.choice([0, 1, 2, 3, None]) if rng.random() < 0.999 else 4 for _ in range(length)],
            "k": length,
            "none": None,
            "rows": [{"v": rng.choice([0, 1, 2, 3, None])} for _ in range(length)],
        }
        params = {k: v for k, v in params.items() if "$" + k in query}
        where = f"{graph_class.__name__} seed={seed} size={size} case={case}"
        normal, reference, slow = both_roads(g, g, query, params, where)
        if slow:
            failures.append(slow)
        if not same(normal, reference):
            failures.append(f"{where}\n  query: {query}\n"
                            f"  planned {shown(normal)}\n  reference {shown(reference)}")
    report(failures)


def star_after_match(rng):
    """A MATCH, then one or two `WITH *` (with a WHERE of their own, an item or DISTINCT at
    times), then a RETURN; a WHERE may overflow on some rows."""
    query = f"MATCH {node(rng, 'a')}{rel(rng, 'r')}{node(rng, 'b')} "
    if rng.random() < 0.5:
        query += f"WHERE {predicate(rng, ['a', 'b'], ['r'])} "
    for _ in range(rng.choice([1, 1, 2])):
        query += rng.choice(["WITH * ", "WITH DISTINCT * ", "WITH *, a.v AS av "])
        if rng.random() < 0.7:
            query += rng.choice([f"WHERE {predicate(rng, ['a', 'b'], ['r'])} ", f"WHERE {OVERFLOW.format('b.v')} > 0 "])
    return query + returned_over(rng, ["a", "b"], ["r"])


@pytest.mark.parametrize("size", list(SIZES))
def test_star_after_a_match(graph_class, size):
    cases, nodes, relationships, _ = SIZES[size]
    rng = random.Random(f"stars/{size}")
    g = build_graph(graph_class, 29, nodes, relationships)
    failures = []
    for case in range(cases):
        query = star_after_match(rng)
        params = {"v": rng.randrange(5)} if "$v" in query else {}
        where = f"{graph_class.__name__} size={size} case={case}"
        normal, reference, slow = both_roads(g, g, query, params, where)
        if slow:
            failures.append(slow)
        if not same(normal, reference):
            failures.append(f"{where}\n  query: {query}\n"
                            f"  planned {shown(normal)}\n  reference {shown(reference)}")
    report(failures)
