"""Whole-graph scans on the batched road against the row pipeline.

A pattern's last hop goes to the batch a column at a time, the properties a
batch carries for its start nodes and relationships are read once per run of
one entity, sums, averages and counts take a read column in one loop, and
comparisons of read columns decide each row from a table. Every query here runs
batched and on the row pipeline on graphs of every class; rows, their order,
columns, float bits, error type and text agree.

The graph mixes what those loops must pass on exactly: entities that lack a
key, integers beside floats (NaN, -0.0), texts and booleans among numbers (an
aggregate of numbers fails on them), integers whose sum leaves 64 bits, self
loops, both directions and several types, far nodes without the hop's label,
and more rows than one batch holds."""

import random

import pytest

from conftest import GRAPH_CLASSES, reference_pipeline, scaled

MIXED = [1, 2, 2.0, 0.5, -0.0, float("nan"), "x", True, False, -7, 10**12]
BIG = 2**62


@pytest.fixture(scope="module", params=GRAPH_CLASSES, ids=lambda c: c.__name__)
def graph(request):
    """300 nodes (:P on most, :Q on the rest; `i` an integer, `f` a float, `m`
    any kind (NaN among them), `big` near 2**62, `g` one of four texts, each absent on some) and
    3,000 :KNOWS / :LIKES relationships with the same keys, a few self loops."""
    rng = random.Random(97)
    g = request.param()

    def props(extra):
        p = dict(extra)
        if rng.random() < 0.85:
            p["i"] = rng.randrange(-50, 50)
        if rng.random() < 0.85:
            p["f"] = -0.0 if rng.random() < 0.02 else rng.random() * 10 ** rng.randrange(-3, 4)
        if rng.random() < 0.7:
            p["m"] = rng.choice(MIXED)
        if rng.random() < 0.5:
            p["big"] = BIG + rng.randrange(1000)
        if rng.random() < 0.9:
            p["g"] = rng.choice(["n", "e", "s", "w"])
        return p

    ids = [g.create_node(["P"] if rng.random() < 0.8 else ["Q"], props({"n": n})) for n in range(300)]
    for r in range(3000):
        a = rng.choice(ids)
        b = a if rng.random() < 0.02 else rng.choice(ids)
        g.create_relationship(a, b, rng.choice(["KNOWS", "KNOWS", "LIKES"]), props({"r": r}))
    return g


def outcome(g, query):
    try:
        return "rows", repr(g.execute(query))
    except Exception as e:  # the error's type and text are part of the answer
        return "error", type(e).__name__, str(e)


def check(g, query):
    with reference_pipeline():
        expected = outcome(g, query)
    assert outcome(g, query) == expected, query
    return expected


PATTERNS = [
    "(a:P)-[k:KNOWS]->(b)",
    "(a)-[k]->(b:P)",
    "(a:Q)<-[k:LIKES|KNOWS]-(b)",
    "(a)-[k:KNOWS]-(b)",
    "(a:P)-[k]->(b:P)",
    "(a)-[k0]->(c)-[k]->(b)",
]
VALUES = ["a.i", "a.f", "a.m", "a.big", "k.i", "k.f", "k.m", "k.big", "b.i", "b.f", "k.missing"]
AGGREGATES = ["count({})", "sum({})", "avg({})", "min({})", "max({})"]
WHERES = [None, "k.f > 0.5", "a.i < b.i", "k.m = 1", "a.f <= k.f", "k.i >= a.i", "k.m <> k.m", "NOT k.m < 2"]


def query_of(pattern, where, aggregate, value, grouped):
    text = f"MATCH {pattern}"
    if where:
        text += f" WHERE {where}"
    item = aggregate.format(value)
    return text + (f" RETURN a.g AS g, {item} AS x" if grouped else f" RETURN {item} AS x")


FIXED = [
    # Float sums in walk order, to the bit.
    ("(a:P)-[k:KNOWS]->(b)", None, "sum({})", "k.f", False),
    ("()-[k]->()", None, "avg({})", "k.f", False),
    # A start node's property over its run of rows; an end node's by column.
    ("(a:P)-[k:KNOWS]->(b)", None, "sum({})", "a.i", False),
    ("(a:P)-[k:KNOWS]->(b)", None, "sum({})", "b.i", False),
    # Integers beyond 64 bits, and texts and booleans among numbers: errors.
    ("(a)-[k]->(b)", None, "sum({})", "k.big", False),
    ("(a)-[k]->(b)", None, "avg({})", "a.big", False),
    ("(a)-[k]->(b)", None, "sum({})", "k.m", False),
    ("(a)-[k]->(b)", "k.m = 1", "sum({})", "k.m", False),
    # Counts of values that may be absent or of any kind.
    ("(a)-[k:KNOWS]-(b)", None, "count({})", "k.m", False),
    ("(a)-[k]->(b)", "k.f > 0.5", "count({})", "k.missing", False),
    # Comparisons of read columns: integers, floats with NaN, mixed kinds.
    ("(a)-[k]->(b)", "a.i < b.i", "count({})", "k", False),
    ("(a)-[k]->(b)", "k.m <> k.m", "count({})", "k", False),
    ("(a)-[k]->(b)", "k.m >= a.i", "count({})", "k", False),
    ("(a)-[k]->(b)", "a.f <= k.f", "sum({})", "k.f", True),
    ("(a:P)-[k]->(b:P)", "k.f > 0.5", "count({})", "k", True),
    ("(a)-[k0]->(c)-[k]->(b)", "k.i < k0.i", "avg({})", "k.f", True),
]


@pytest.mark.parametrize("case", FIXED, ids=lambda c: query_of(*c))
def test_fixed_forms_answer_as_the_row_pipeline(graph, case):
    check(graph, query_of(*case))


def test_random_forms_answer_as_the_row_pipeline(graph):
    rng = random.Random(11)
    errors = rows = 0
    for _ in range(scaled(60)):
        pattern = rng.choice(PATTERNS)
        value = rng.choice(VALUES)
        answer = check(graph, query_of(pattern, rng.choice(WHERES), rng.choice(AGGREGATES), value, rng.random() < 0.4))
        errors += answer[0] == "error"
        rows += answer[0] == "rows"
    # Both outcomes were met: the draws reach the failing kinds and the typed loops.
    assert errors > 0 and rows > 0


def test_rows_of_a_walk_come_in_the_row_pipelines_order(graph):
    """Rows leave in walk order across batches: every relationship and its ends."""
    for query in [
        "MATCH (a:P)-[k:KNOWS]->(b) RETURN a.n AS a, k.r AS k, b.n AS b",
        "MATCH (a)-[k]-(b:Q) RETURN id(a) AS a, k.r AS k, b.m AS b",
        "MATCH (a)<-[k]-(b) WHERE k.f > 0.3 RETURN k.r AS k, k.f AS f LIMIT 1500",
    ]:
        check(graph, query)
