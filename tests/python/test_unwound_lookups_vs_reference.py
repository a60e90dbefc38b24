"""`UNWIND <list> AS i MATCH (n:L {k: i, ...}) ...`: one labelled node pattern whose map reads
the unwound element, parameters and literals, compared with the row pipeline. The lists mix
values the index looks up (integers, texts, repeats, values no node holds) with values it does
not (floats equal to integers, nulls, lists, maps, booleans), long enough to cross the blocks
of elements looked up together and the batches of rows; the map's first entry is the element
or a fixed value; a WHERE, a LIMIT and aggregates follow. Each query runs as the engine plans
it and under `reference_pipeline()`; the answers must agree exactly (rows in order with their
columns, or the error type and text), on random graphs of every class."""

import random

import pytest

from test_planned_vs_reference import both_roads, build_graph, same, shown

from conftest import scaled

PATTERNS = [
    "(n:{label} {{v: i}})",
    "(n:{label} {{s: i}})",
    "(n:{label} {{v: i, s: $s}})",
    "(n:{label} {{s: $s, v: i}})",
    "(n:{label} {{v: i, s: 'x', f: 0.5}})",
    "(n:{label} {{v: 2, s: i}})",
    "(:{label} {{v: i}})",
    "(n:{label} {{f: i}})",
]

RETURNS = [
    "RETURN id(n) AS n, i",
    "RETURN n.v AS v, n.s AS s, i",
    "RETURN n",
    "RETURN i, count(*) AS c",
    "RETURN count(*) AS c",
    "RETURN n.s AS s, collect(i) AS xs",
    "RETURN id(n) AS n ORDER BY n.s, i LIMIT 7",
    "RETURN id(n) AS n, i LIMIT 5",
    "RETURN DISTINCT n.v AS v",
]


def element(rng):
    return rng.choice([
        lambda: rng.randrange(-1, 6),
        lambda: rng.randrange(-1, 6),
        lambda: rng.choice(["x", "y", "z", "xy", "w", ""]),
        lambda: float(rng.randrange(5)),
        lambda: rng.choice([0.5, -1.25, 3.75, float("nan")]),
        lambda: None,
        lambda: [rng.randrange(5)],
        lambda: {"v": 1},
        lambda: rng.random() < 0.5,
    ])()


def gen_query(rng):
    label = rng.choice(["A", "B", "C", "Missing"])
    pattern = rng.choice(PATTERNS).format(label=label)
    where = rng.choice(["", "", " WHERE n.v > 1", " WHERE i <> 3"])
    if pattern.startswith("(:"):
        back = rng.choice(["RETURN i, count(*) AS c", "RETURN count(*) AS c", "RETURN i"])
        where = " WHERE i <> 3" if where else ""
    else:
        back = rng.choice(RETURNS)
    size = rng.choice([0, 1, 5, 40, 300, 1500])
    plain = rng.random() < 0.7  # values the index looks up only
    xs = [rng.randrange(-1, 6) if rng.random() < 0.7 else rng.choice(["x", "y", "xy", "w"]) for _ in range(size)] \
        if plain else [element(rng) for _ in range(size)]
    source = "$xs" if rng.random() < 0.85 else repr([x for x in xs[:6] if isinstance(x, (int, str))])
    query = f"UNWIND {source} AS i MATCH {pattern}{where} {back}"
    return query, {"xs": xs, "s": rng.choice(["x", "y", "z"])}


@pytest.mark.parametrize("seed", range(scaled(2)))
def test_unwound_lookups_match_the_row_pipeline(graph_class, seed):
    rng = random.Random(seed * 31 + 7)
    g = build_graph(graph_class, seed, nodes=rng.choice([30, 400]), relationships=20)
    failures = []
    for case in range(25):
        query, params = gen_query(rng)
        normal, reference, slow = both_roads(g, g, query, params, f"seed={seed} case={case}")
        if slow:
            failures.append(slow)
        if not same(normal, reference):
            failures.append(f"case={case}\n  query: {query}\n  params: {shown(params, 200)}\n"
                            f"  planned {shown(normal)}\n  reference {shown(reference)}")
    if failures:
        pytest.fail(f"{len(failures)} queries differ:\n\n" + "\n\n".join(failures[:5]), pytrace=False)


# Fixed cases: a missing parameter, an element that fails no lookup but matches nothing, a
# list that is not a list, and repeats keeping the list's order.
FIXED = [
    ("UNWIND $xs AS i MATCH (n:A {v: i, s: $nope}) RETURN id(n) AS n", {"xs": [1, 2]}),
    ("UNWIND $xs AS i MATCH (n:A {v: i}) RETURN id(n) AS n, i", {"xs": [2, 2, 1, 2]}),
    ("UNWIND $xs AS i MATCH (n:A {v: i}) RETURN id(n) AS n", {"xs": 3}),
    ("UNWIND $xs AS i MATCH (n:A {v: i}) RETURN id(n) AS n", {"xs": None}),
    ("UNWIND $xs AS i MATCH (n:A {v: i}) RETURN id(n) AS n, i", {"xs": [1.0, 1, None, [1], "1"]}),
]


@pytest.mark.parametrize("query, params", FIXED)
def test_unwound_lookup_forms(graph_class, query, params):
    g = graph_class()
    for v in [1, 2, 1.0, "1", None, 2]:
        g.create_node(["A"], {} if v is None else {"v": v})
    normal, reference, _ = both_roads(g, g, query, params)
    assert same(normal, reference), (normal, reference)
