"""ORDER BY with a short page (LIMIT, SKIP + LIMIT) keeps only the rows that can still reach
the page, under DISTINCT too, and a whole sort reads first keys of one kind once: rows that come
sorted against the order, sorted with it, at random, with many ties (whose order is the order
they came in), texts long and short, non-ASCII and computed, NaN, -0.0 and nulls, and columns
whose values change kind partway, give exactly the row pipeline's answer on every class."""

import math
import os
import random

import pytest

from conftest import assert_answers_as_the_row_pipeline

NODES = int(os.environ.get("KYV_SHORT_PAGE_NODES", "3000"))

TEXTS = ["", "a", "B", "ab", "é", "日本", "a text longer than sixteen bytes", "a text longer than sixteen bytez",
         "Zz", "zz"]


def arranged_graph(graph_class, arrangement, seed):
    """Nodes whose `o` rises, falls, is random or takes few values; `t` a text, `m` a value
    whose kind changes after the first third (a list, a map, then numbers)."""
    rng = random.Random(seed)
    g = graph_class()
    rows = []
    for i in range(NODES):
        o = {"rising": i, "falling": NODES - i, "random": rng.randrange(10 ** 6), "ties": rng.randrange(4)}[arrangement]
        props = {"i": i, "o": o, "t": rng.choice(TEXTS) + str(rng.randrange(3)), "k": rng.randrange(5)}
        if rng.random() < 0.1:
            del props["o"]
        if rng.random() < 0.05:
            props["o"] = rng.choice([1.5, -2.0, "x", True])
        # Columns of one kind with nulls: integers, floats (NaN, -0.0), texts.
        if rng.random() < 0.9:
            props["z"] = o if isinstance(o, int) else rng.randrange(9)
        if rng.random() < 0.9:
            props["f"] = rng.choice([float("nan"), -0.0, 0.0, 1.5, float("-inf")]) if rng.random() < 0.2 else o / 7
        if rng.random() < 0.9:
            props["s"] = rng.choice(TEXTS)
        if i > NODES // 3 and rng.random() < 0.02:
            props["m"] = rng.choice([[1, 2], [i], {"a": 1}])
        else:
            props["m"] = rng.randrange(50)
        rows.append((["N"], props))
    if hasattr(g, "bulk_create_nodes"):
        g.bulk_create_nodes(rows)
    else:
        for labels, props in rows:
            g.create_node(labels, props)
    return g


QUERIES = [
    "MATCH (n:N) RETURN n.i AS i ORDER BY n.o DESC LIMIT $l",
    "MATCH (n:N) RETURN n.i AS i, n.o AS o ORDER BY o LIMIT $l",
    "MATCH (n:N) RETURN n.i AS i ORDER BY n.o DESC SKIP 7 LIMIT $l",
    "MATCH (n:N) RETURN n.t AS t, n.i AS i ORDER BY t DESC, i LIMIT $l",
    "MATCH (n:N) RETURN toUpper(n.t) AS t ORDER BY t, n.o DESC LIMIT $l",
    "MATCH (n:N) RETURN n ORDER BY n.k, n.o DESC LIMIT $l",
    "MATCH (n:N) RETURN id(n) AS i ORDER BY i DESC LIMIT $l",
    "MATCH (n:N) RETURN n.m AS m, n.i AS i ORDER BY i DESC LIMIT $l",
    "MATCH (n:N) RETURN n.i AS i ORDER BY n.m DESC, i LIMIT $l",
    "MATCH (n:N) RETURN DISTINCT n.k AS k, n.t AS t ORDER BY t DESC, k LIMIT $l",
    "MATCH (n:N) RETURN DISTINCT n.o AS o ORDER BY o DESC LIMIT $l",
    "MATCH (n:N) RETURN n.i AS i ORDER BY n.o + 1 DESC LIMIT $l",
    "MATCH (n:N) WITH n ORDER BY n.o DESC LIMIT $l RETURN n.i AS i",
]


@pytest.mark.parametrize("arrangement", ["rising", "falling", "random", "ties"])
def test_short_pages_answer_as_the_row_pipeline(graph_class, arrangement):
    g = arranged_graph(graph_class, arrangement, seed=len(arrangement))
    for query in QUERIES:
        for limit in [0, 1, 3, 50, 1024, 1025]:
            assert_answers_as_the_row_pipeline(g, query, {"l": limit})


WHOLE_SORTS = [
    "MATCH (n:N) RETURN n.i AS i ORDER BY n.z DESC",
    "MATCH (n:N) RETURN n.i AS i, n.f AS f ORDER BY f",
    "MATCH (n:N) RETURN n.i AS i ORDER BY n.f DESC, n.s",
    "MATCH (n:N) RETURN n.s AS s, n.i AS i ORDER BY s, n.z DESC",
    "MATCH (n:N) RETURN n.i AS i ORDER BY n.s DESC",
    "MATCH (n:N) RETURN n.i AS i ORDER BY n.o",
    "MATCH (n:N) RETURN n.i AS i ORDER BY n.m DESC, n.z",
    "MATCH (n:N) WITH n ORDER BY n.z RETURN collect(n.i) AS is",
    "MATCH (n:N) WITH n, n.f AS f ORDER BY f DESC WITH n.k AS k, collect(n.i)[0] AS first RETURN k, first ORDER BY k",
]


@pytest.mark.parametrize("arrangement", ["rising", "falling", "random", "ties"])
def test_whole_sorts_answer_as_the_row_pipeline(graph_class, arrangement):
    g = arranged_graph(graph_class, arrangement, seed=len(arrangement) + 1)
    for query in WHOLE_SORTS:
        assert_answers_as_the_row_pipeline(g, query)


def order_group(value):
    """The place ORDER BY gives a value of a column of one kind: the values, then NaN,
    then null."""
    if value is None:
        return (2, 0)
    if isinstance(value, float) and math.isnan(value):
        return (1, 0)
    return (0, value)


@pytest.mark.parametrize("key", ["z", "f", "s"])
def test_whole_sorts_follow_the_order_of_values(graph_class, key):
    # The row pipeline sorts with the same routine, so the order is checked against
    # Python's: numbers or texts (by code point), then NaN, then null, ties by `i`.
    g = arranged_graph(graph_class, "random", seed=5)
    rows = g.execute(f"MATCH (n:N) RETURN n.i AS i, n.{key} AS v")
    by_i = sorted(rows, key=lambda r: r["i"])
    for direction in ["", " DESC"]:
        got = [r["i"] for r in g.execute(f"MATCH (n:N) RETURN n.i AS i ORDER BY n.{key}{direction}, i")]
        expected = sorted(by_i, key=lambda r: order_group(r["v"]), reverse=bool(direction))
        assert got == [r["i"] for r in expected], direction
