"""Randomized WITH chains of two to four stages compared with the row pipeline: grouping
with WHERE on the groups, DISTINCT with and without WHERE, ORDER BY with ties and nulls
then SKIP and LIMIT, UNWIND of a collected list, a MATCH continuing from a passed node
(renamed at times), names a WITH drops and binds again, and failures on some rows of a
later stage. Each query runs as the engine plans it and under `reference_pipeline()`; the
answers must agree exactly (rows in order with their columns, or the error type and
text), on random graphs of every class, small and large enough to cross batches."""

import random

import pytest

from test_planned_vs_reference import OVERFLOW, build_graph, check_generated_reads, rel

from conftest import scaled


def stage(rng, values):
    """One WITH stage (and what follows it before the next WITH) over the node `a` and
    the value names in `values`, which it updates; `a` stays a node of every row."""
    passed = "".join(f", {v}" for v in values)
    k = rng.randrange(4)
    form = rng.randrange(9)
    if form == 0:
        values[:] = ["c"]
        return f"WITH a, count(*) AS c WHERE c > {k % 3} "
    if form == 1:
        where = rng.choice(["", "WHERE a.v > 1 ", "WHERE a.s = 'x' OR a.v IS NULL ", f"WHERE {OVERFLOW.format('a.v')} > 0 "])
        values[:] = []
        return f"WITH DISTINCT a {where}"
    if form == 2:
        values[:] = [*values, "x"] if "x" not in values else values
        page = rng.choice(["LIMIT 40 ", "SKIP 1 LIMIT 1100 ", "SKIP 3 ", ""])
        return f"WITH a{''.join(f', {v}' for v in values if v != 'x')}, a.v AS x ORDER BY x DESC, a.s {page}"
    if form == 3:
        values[:] = ["vs", "y"]
        return "WITH a, collect(a.s) AS vs UNWIND vs AS y "
    if form == 4:
        values[:] = ["w", *[v for v in values if v != "w"]]
        return f"MATCH (a){rel(rng, 'q')}(b) WITH b AS a, q.w AS w{''.join(f', {v}' for v in values[1:])} "
    if form == 5:
        return f"MATCH (a){rel(rng)}(b) WHERE b.v >= {k} WITH a{passed} "
    if form == 6:
        values[:] = ["n"]
        return f"MATCH (a){rel(rng)}(b) WITH a, count(DISTINCT b) AS n, size(collect(DISTINCT b.s)) AS m WHERE m >= n - {k} "
    if form == 7:
        if rng.random() < 0.5:
            return f"MATCH (x {{v: a.v}}){rel(rng)}(y) WHERE id(x) < id(a) + {k} WITH x AS a{passed} "
        return f"WITH a{passed} WHERE a:A OR a.v = {k} "
    values[:] = ["t"]
    return f"WITH a, CASE WHEN a.v = {k} THEN a.s ELSE a.v END AS t "


def gen_stage_chains(rng):
    query = f"MATCH (a){rel(rng, 'r')}(b) "
    if rng.random() < 0.4:
        query += rng.choice(["WHERE a.v <> b.v ", "WHERE r.w > 0 ", "WHERE b:B "])
    query += rng.choice(["WITH a ", "WITH DISTINCT a ", "WITH a, r.w AS w ", "WITH b AS a, count(*) AS c "])
    values = ["w"] if "AS w" in query else ["c"] if "AS c" in query else []
    for _ in range(rng.randint(1, 3)):
        query += stage(rng, values)
    shown_values = "".join(f", {v}" for v in values)
    tail = rng.choice([
        f"RETURN id(a) AS a{shown_values}",
        f"RETURN a.v AS v, count(*) AS n ORDER BY n DESC, v LIMIT 5",
        f"RETURN DISTINCT a.s AS s{shown_values} ORDER BY s",
        f"RETURN a{shown_values} ORDER BY a.v, a.s, id(a) SKIP 2 LIMIT 1030",
        f"RETURN count(DISTINCT a) AS n, sum(a.v) AS total",
        f"RETURN a.v - {rng.choice(values) if values else 'a.s'} AS d",
    ])
    return query + tail


# (cases per graph, nodes, relationships)
SIZES = {"small": (scaled(60), 12, 26), "large": (scaled(8), 2_600, 3_200)}


@pytest.mark.parametrize("size", list(SIZES))
@pytest.mark.parametrize("seed", [5, 19])
def test_stage_chains(graph_class, size, seed):
    cases, nodes, relationships = SIZES[size]
    rng = random.Random(f"stages/{size}/{seed}")
    g = build_graph(graph_class, seed, nodes, relationships)
    check_generated_reads(g, lambda: gen_stage_chains(rng), cases, f"{graph_class.__name__} seed={seed} size={size}")


def gen_unread_names(rng):
    """A MATCH from a passed node after a WITH (or an UNWIND of node ids) that passes
    names some later clauses read and some none do: read in the MATCH's WHERE, its
    property maps, an EXISTS, ORDER BY, a `WITH *` or a later stage, or in none (a
    value that fails on some rows fails there even when nothing reads it)."""
    head = rng.choice([
        "UNWIND [3, 3, null, 99999, 0, 7, 1, 3] AS i MATCH (a) WHERE id(a) = i ",
        f"MATCH (a){rel(rng, 'r')}(b) WITH a, b.v AS i, r.w AS w ",
        f"MATCH p = (b){rel(rng, 'r')}(c) WITH [x IN nodes(p) | x] AS ns, r.w AS w, b.v AS i UNWIND ns AS a ",
        "MATCH (a) WITH a, a.v AS i, a.s AS w ORDER BY w, i ",
        "MATCH (b) WITH collect(b) AS ns, count(*) AS i UNWIND ns AS a WITH a, i, a.v AS w ",
        "MATCH (a) OPTIONAL MATCH (a)-[:S]->(b) WITH a, b.v AS i, b AS w ",
        f"MATCH (a) WITH a, {OVERFLOW.format('a.v')} AS i, 'x' AS w ",
    ])
    names = ["i", "w"] if "AS w" in head else ["i"]
    read = rng.choice(names)
    step = rng.choice([
        f"MATCH (a){rel(rng)}(m) ",
        f"MATCH (a){rel(rng)}(m) WHERE m.v >= {read} OR {read} IS NULL ",
        f"MATCH (a){rel(rng)}(m {{v: {read}}}) ",
        f"MATCH (a){rel(rng)}(m) WHERE EXISTS {{ MATCH (m)-->(q) WHERE q.v = {read} }} ",
        f"MATCH (a){rel(rng)}(m)-[:R]->(z) WHERE z <> a ",
    ])
    tail = rng.choice([
        "RETURN count(*) AS n",
        f"RETURN {read} AS x, count(*) AS n ORDER BY x",
        "RETURN id(m) AS m, a.v AS v ORDER BY m, v",
        f"RETURN m.v AS v ORDER BY {read}, v LIMIT 7",
        f"WITH * MATCH (m)-->(z) RETURN count(*) AS n, count({read}) AS k",
        f"WITH m, {read} AS x MATCH (m)-[:R]-(z) RETURN z.v AS v, x ORDER BY v, x",
        "WITH m MATCH (m)-->(z) RETURN count(*) AS n",
        f"WITH DISTINCT m, {read} AS x ORDER BY x MATCH (m)<--(z) RETURN count(z) AS n",
    ])
    return head + step + tail


@pytest.mark.parametrize("size", list(SIZES))
def test_unread_names(graph_class, size):
    cases, nodes, relationships = SIZES[size]
    rng = random.Random(f"unread/{size}")
    g = build_graph(graph_class, 11, nodes, relationships)
    check_generated_reads(g, lambda: gen_unread_names(rng), cases, f"{graph_class.__name__} size={size}")
