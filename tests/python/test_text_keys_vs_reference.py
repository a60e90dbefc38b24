"""Text keys and text tests on the batched road, against the row pipeline.

ORDER BY with SKIP and LIMIT keeps only the rows that can reach the page, their
keys compared where they lie (texts in the stored bytes); STARTS WITH, ENDS WITH
and CONTAINS of a property read by column against a constant text are judged in
the stored texts. Both must give the row pipeline's rows in its order, on graphs
of every class, with the properties read by column and from each entity's map.

The names hold texts with equal prefixes (short ones kept inside the value, long
ones beside it), texts beyond ASCII, repeats (ties at every page edge), nulls and
values of other kinds in the same key (numbers, NaN, booleans, lists, dates);
a second key mixes integers, floats, NaN and texts."""

import random

import pytest

from conftest import GRAPH_CLASSES, scaled
from test_column_reads_vs_reference import check_three_ways as check

TEXTS = ["", "a", "ab", "abc", "abd", "abcd", "b", "B", "Z", "z", "é", "éa", "e\u0301", "Ω", "日本", "日本語",
         "\U0001F600", "a\x00b", "aaaaaaaaaaaaaa", "aaaaaaaaaaaaaaa", "aaaaaaaaaaaaaaab", "aaaaaaaaaaaaaaaa" * 2,
         "aaaaaaaaaaaaaaaa" * 2 + "é", "p1", "p10", "p100", "p2"]
OTHERS = [1, 2.5, -3, float("nan"), True, False, [1, "a"], ["a"], 0]


@pytest.fixture(scope="module", params=GRAPH_CLASSES, ids=lambda c: c.__name__)
def graph(request):
    """4,000 :P nodes (`i`; `name` mostly a text from a small set, so that most
    names repeat, else another kind or absent; `k` a small integer) and some :Q
    nodes, more than one batch of rows."""
    rng = random.Random(29)
    g = request.param()
    for i in range(4000):
        props = {"i": i, "k": rng.randrange(7),
                 "num": rng.choice([rng.randrange(-5, 5), rng.randrange(-5, 5) + 0.5, float("nan"), 2.0, None, "2"])}
        if props["num"] is None:
            del props["num"]
        r = rng.random()
        if r < 0.8:
            props["name"] = rng.choice(TEXTS)
        elif r < 0.9:
            props["name"] = rng.choice(OTHERS)
        g.create_node(["P"] if rng.random() < 0.9 else ["Q"], props)
    g.execute("MATCH (a:P) WHERE a.i % 97 = 5 SET a.name = date('2021-03-0' + toString(a.i % 7 + 1))")
    return g


ORDERED = [
    "MATCH (p:P) RETURN p.name, p.i ORDER BY p.name SKIP $skip LIMIT $limit",
    "MATCH (p:P) RETURN p.name AS n ORDER BY n DESC SKIP $skip LIMIT $limit",
    "MATCH (p:P) WHERE p.k >= 2 RETURN p.name, p.i ORDER BY p.name, p.i DESC SKIP $skip LIMIT $limit",
    "MATCH (p:P) RETURN p.i ORDER BY p.name DESC, p.k SKIP $skip LIMIT $limit",
    "MATCH (p:P) RETURN p.i, p.k ORDER BY toLower(p.name), p.k DESC SKIP $skip LIMIT $limit",
    "MATCH (p:P) WHERE p.name IS NOT NULL RETURN p.name + '!' AS n, p.i ORDER BY n SKIP $skip LIMIT $limit",
    "MATCH (p:P) RETURN p ORDER BY p.name, p.k SKIP $skip LIMIT $limit",
    "MATCH (p:P) RETURN p.k, p.name ORDER BY p.k, p.name DESC LIMIT $limit",
    "MATCH (p) WITH p.name AS n, p.i AS i ORDER BY n DESC, i SKIP $skip LIMIT $limit RETURN n, i",
    "MATCH (p:P) RETURN p.name AS n, p.i AS i ORDER BY n IS NULL, n SKIP $skip LIMIT $limit",
    "MATCH (p:P) RETURN p.num, p.i ORDER BY p.num SKIP $skip LIMIT $limit",
    "MATCH (p:P) RETURN p.i ORDER BY p.num DESC, p.name SKIP $skip LIMIT $limit",
    "MATCH (p:P) WHERE p.num IS NOT NULL RETURN p.i, p.num ORDER BY p.num DESC SKIP $skip LIMIT $limit",
]


@pytest.mark.parametrize("query", ORDERED)
def test_text_order_pages(graph, query):
    """Pages at the start, inside runs of equal names (ties at both edges), past
    the end, LIMIT 0, and random ones."""
    rng = random.Random(hash(query) % 1000)
    pages = [(0, 1), (0, 7), (3, 40), (100, 1), (499, 2), (800, 30), (1200, 5), (2400, 500), (5000, 3), (0, 0), (10, 0)]
    pages += [(rng.randrange(4000), rng.randrange(1, 300)) for _ in range(scaled(4))]
    for skip, limit in pages:
        check(graph, query, {"skip": skip, "limit": limit})


def test_text_order_fails_as_the_row_pipeline(graph):
    """A key that fails on some row gives the row pipeline's error, though the
    row could never reach the page."""
    check(graph, "MATCH (p:P) RETURN p.i ORDER BY p.name, 1 / (p.i - 2000) LIMIT 3")
    check(graph, "MATCH (p:P) RETURN p.i ORDER BY p.name + 1 LIMIT 3")


TESTS = [
    "MATCH (p:P) WHERE p.name CONTAINS $s RETURN count(*)",
    "MATCH (p:P) WHERE p.name STARTS WITH $s RETURN p.i ORDER BY p.i",
    "MATCH (p:P) WHERE p.name ENDS WITH $s RETURN p.name, p.i",
    "MATCH (p) WHERE NOT p.name CONTAINS $s RETURN count(*)",
    "MATCH (p:P) WHERE p.name CONTAINS $s OR p.k = 3 RETURN count(*)",
    "MATCH (p:P) WHERE (p.name STARTS WITH $s) IS NULL RETURN count(*)",
    "MATCH (p:P) WHERE p.k = 1 AND p.name ENDS WITH $s RETURN p.i",
    "MATCH (p:P) WHERE p.name CONTAINS $s XOR p.name ENDS WITH $s RETURN count(*)",
]


@pytest.mark.parametrize("query", TESTS)
def test_text_tests(graph, query):
    """Constant texts that are empty, a prefix of others, beyond ASCII, inside a
    long text, absent from every name; and a number and a null (every row null)."""
    rng = random.Random(hash(query) % 1000)
    parts = ["", "a", "ab", "b", "é", "\u0301", "日", "本", "\U0001F600", "\x00", "aaaaaaaaaaaaaaab", "aé",
             "q", "p1", "0", 1, None]
    for _ in range(scaled(4)):
        text = rng.choice([t for t in TEXTS if t])
        start = rng.randrange(len(text))
        parts.append(text[start:start + rng.randrange(1, 4)])
    for part in parts:
        check(graph, query, {"s": part})
