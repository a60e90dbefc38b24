"""DISTINCT aggregates and percentiles over values chosen to tell apart what a hash of
recent values or a selection of ranks could confuse, compared with the row pipeline.

The values mix integers and floats of equal number (1 and 1.0 stay two values), NaN,
0.0 and -0.0, short and long texts, booleans, lists and nulls; each node holds one of
them, and each start node many relationships, so that a value comes back many times in
a group and in a batch, across several batches. Rows, their order and float results to
the bit (repr) must be the row pipeline's."""

import math
import os
import random

import pytest

import test_planned_vs_reference as planned

SCALE = int(os.environ.get("KYV_TEST_SCALE", "1"))

MIXED = [1, 1.0, 2, 2.0, 0.0, -0.0, math.nan, math.inf, -math.inf, 3, 3.5, "x", "y",
         "a text longer than sixteen bytes", "a text longer than sixteen bytez", True, False,
         None, [1], [1.0], [1, 2]]
NUMBERS = [1, 1.0, 2, 2.0, 0.0, -0.0, 0.5, 7, -3, 2.25, math.nan, None]


def build(graph_class, seed, nodes, per_node):
    """Nodes carrying m (one of MIXED), n (one of NUMBERS), t (a ranked float with
    ties) and g (a group of 3); `per_node` relationships from each node to random ones."""
    rng = random.Random(seed)
    g = graph_class()
    ids = []
    for _ in range(nodes):
        props = {"g": rng.randrange(3), "t": float(rng.randrange(6)) / 4}
        for key, pool in (("m", MIXED), ("n", NUMBERS)):
            v = rng.choice(pool)
            if v is not None:
                props[key] = v
        ids.append(g.create_node(["P"], props))
    for a in ids:
        for _ in range(per_node):
            g.create_relationship(a, rng.choice(ids), "R", {})
    return g


DISTINCT_ITEMS = [
    "count(DISTINCT b.m)", "collect(DISTINCT b.m)", "size(collect(DISTINCT b.m))", "min(DISTINCT b.m)",
    "max(DISTINCT b.m)", "count(DISTINCT b.n)", "sum(DISTINCT b.n)", "avg(DISTINCT b.n)",
    "stDev(DISTINCT b.n)", "percentileCont(DISTINCT b.n, 0.5)", "percentileDisc(DISTINCT b.n, 0.3)",
    "collect(DISTINCT b.n)[..2]", "count(DISTINCT b.n * 1.0)", "collect(DISTINCT toString(b.t) + b.m)",
    "sum(DISTINCT b.m)", "count(DISTINCT [b.n])",
]
KEYS = ["", "a.g AS k, ", "a AS k, ", "b.m AS k, "]
PERCENTILES = ["0", "1", "0.5", "0.1", "0.37", "1.0 / 3", "0.999", "0.75"]
PERCENTILE_VALUES = ["b.t", "b.n", "a.t - b.t", "CASE WHEN b.g = 0 THEN b.t END", "b.g", "1"]


def test_distinct_aggregates(graph_class):
    """Every DISTINCT aggregate over mixed values, ungrouped and grouped, each group meeting
    its values many times."""
    g = build(graph_class, 3, 120, 12)
    rng = random.Random(5)
    failures = []
    for item in DISTINCT_ITEMS:
        for key in KEYS:
            query = f"MATCH (a:P)-[:R]->(b) RETURN {key}{item} AS x, {rng.choice(DISTINCT_ITEMS)} AS y"
            normal, reference, _ = planned.both_roads(g, g, query, {})
            if not planned.same(normal, reference):
                failures.append(f"{query}\n  planned   {planned.shown(normal)}\n  reference {planned.shown(reference)}")
    assert not failures, "\n".join(failures[:5])


def test_percentiles(graph_class):
    """percentileCont and percentileDisc at the ends, the middle and odd fractions, over ties,
    one value per group, nulls and mixed integers and floats, with and without DISTINCT; more
    than a thousand values in all, so that both ways of selecting a rank are taken."""
    g = build(graph_class, 8, 160, 8)
    failures = []
    for p in PERCENTILES:
        for e in PERCENTILE_VALUES:
            for key in ["", "a.g AS k, ", "a AS k, "]:
                for distinct in ["", "DISTINCT "]:
                    query = (f"MATCH (a:P)-[:R]->(b) RETURN {key}percentileCont({distinct}{e}, {p}) AS c, "
                             f"percentileDisc({distinct}{e}, {p}) AS d, stDev({distinct}{e}) AS s")
                    normal, reference, _ = planned.both_roads(g, g, query, {})
                    if not planned.same(normal, reference):
                        failures.append(f"{query}\n  planned   {planned.shown(normal)}\n"
                                        f"  reference {planned.shown(reference)}")
    assert not failures, "\n".join(failures[:5])


@pytest.mark.parametrize("seed", range(2 * SCALE))
def test_random_distinct_and_percentiles(graph_class, seed):
    """Random items of both kinds on a larger graph, several batches of rows."""
    g = build(graph_class, 100 + seed, 400, 10)
    rng = random.Random(seed)
    failures = []
    for _ in range(25):
        items = [rng.choice(DISTINCT_ITEMS),
                 f"percentile{rng.choice(['Cont', 'Disc'])}({rng.choice(['', 'DISTINCT '])}"
                 f"{rng.choice(PERCENTILE_VALUES)}, {rng.choice(PERCENTILES)})"]
        rng.shuffle(items)
        query = (f"MATCH (a:P)-[:R]->(b) RETURN {rng.choice(KEYS)}"
                 + ", ".join(f"{item} AS x{i}" for i, item in enumerate(items)))
        normal, reference, _ = planned.both_roads(g, g, query, {})
        if not planned.same(normal, reference):
            failures.append(f"{query}\n  planned   {planned.shown(normal)}\n  reference {planned.shown(reference)}")
    assert not failures, "\n".join(failures[:5])


def expected_percentiles(xs, p):
    """percentileCont and percentileDisc as defined: the numbers ranked ascending, the
    continuous one interpolating between the ranks around p * (n - 1), the discrete one
    taking the rank nearest it (halves rounded up)."""
    ranked = sorted(float(x) for x in xs)
    c = p * (len(ranked) - 1)
    lower, upper = math.floor(c), math.ceil(c)
    f = c - lower
    cont = f * ranked[upper] + (1.0 - f) * ranked[lower] if lower != upper else ranked[lower]
    return cont, ranked[math.floor(c + 0.5)]


@pytest.mark.parametrize("count", [1, 2, 7, 1500, 5000])
def test_percentiles_against_their_definition(graph_class, count):
    """Both roads share the percentile's own computation, so it is checked against the
    definition: few and many numbers, negatives, infinities, ties and integers beside floats."""
    rng = random.Random(count)
    pools = [[rng.uniform(-1e6, 1e6) for _ in range(count)],
             [rng.choice([-2, -0.5, 0, 1, 1.0, 3.25, 7]) for _ in range(count)],
             [rng.choice([-math.inf, math.inf, 1e300, -1e-300, 5]) for _ in range(count)],
             [rng.randrange(18, 81) for _ in range(count)]]
    g = graph_class()
    for xs in pools:
        for p in [0.0, 1.0, 0.5, 0.1, 0.37, 1 / 3, 0.999, 0.75]:
            rows = list(g.execute("UNWIND $xs AS x RETURN percentileCont(x, $p) AS c, percentileDisc(x, $p) AS d",
                                  {"xs": xs, "p": p}))
            cont, disc = expected_percentiles(xs, p)
            assert repr((rows[0]["c"], rows[0]["d"])) == repr((cont, disc)), (p, xs[:10])
