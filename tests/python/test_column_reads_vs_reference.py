"""Properties and labels of a batch read by column, against the row pipeline.

Every query runs three ways on graphs of every class: batched with the
properties read by column (KYV_READ_BY_COLUMN=1, the far nodes' records left
unread where only their ids and properties are used), batched with them read from
each entity's map (=0), and on the row pipeline. Rows, order, columns, error type
and text agree. The graph holds entities that lack a key, keys of mixed kinds
(integers, floats, NaN, texts, booleans, lists, dates), nodes without the label a
hop asks for, and OPTIONAL MATCH rows whose elements are null; more than one batch
of rows."""

import os
import random

import pytest

from conftest import GRAPH_CLASSES, reference_pipeline

KINDS = [1, 2, 2.0, 2.5, float("nan"), "x", "y", True, False, [1, 2], [], -7]


@pytest.fixture(scope="module", params=GRAPH_CLASSES, ids=lambda c: c.__name__)
def graph(request):
    """1,200 nodes, most :P, some :Q (`i`; `age` an integer on most, any kind or
    absent on the rest; `city` a text or absent; `d` a date on some) and 4,000
    :KNOWS / :LIKES relationships (`w` a float on most, any kind or absent)."""
    rng = random.Random(41)
    g = request.param()
    ids = []
    for i in range(1200):
        props = {"i": i}
        r = rng.random()
        if r < 0.75:
            props["age"] = rng.randrange(60)
        elif r < 0.92:
            props["age"] = rng.choice(KINDS)
        if rng.random() < 0.9:
            props["city"] = rng.choice(["Oslo", "Rome", "Lima", "Kyiv", ""])
        labels = ["P"] if rng.random() < 0.85 else ["Q"]
        if rng.random() < 0.1:
            labels.append("R")
        ids.append(g.create_node(labels, props))
    for n in range(4000):
        props = {"n": n}
        r = rng.random()
        if r < 0.8:
            props["w"] = round(rng.random(), 3)
        elif r < 0.93:
            props["w"] = rng.choice(KINDS)
        g.create_relationship(rng.choice(ids), rng.choice(ids), rng.choice(["KNOWS", "KNOWS", "LIKES"]), props)
    g.execute("MATCH (a) WHERE a.i % 17 = 3 SET a.d = date('2020-01-0' + toString(a.i % 7 + 1))")
    # A few nodes with no property at all, one with no label.
    g.create_node(["P"], {})
    g.create_node([], {"age": 5})
    return g


def outcome(g, query, params):
    try:
        return "rows", repr(g.execute(query, params))
    except Exception as e:  # the error's type and text are part of the answer
        return "error", type(e).__name__, str(e)


def check_three_ways(g, query, params=None):
    params = params or {}
    with reference_pipeline():
        theirs = outcome(g, query, params)
    previous = os.environ.get("KYV_READ_BY_COLUMN")
    try:
        for mode in ("1", "0"):
            os.environ["KYV_READ_BY_COLUMN"] = mode
            assert outcome(g, query, params) == theirs, (mode, query)
    finally:
        if previous is None:
            os.environ.pop("KYV_READ_BY_COLUMN", None)
        else:
            os.environ["KYV_READ_BY_COLUMN"] = previous
    return theirs


PARAMS = {"lo": 20, "w": 0.5, "text": "Rome", "f": 2.0, "nan": float("nan")}

QUERIES = [
    # both ends' properties compared across every relationship
    "MATCH (a:P)-[:KNOWS]->(b:P) WHERE a.age < b.age RETURN count(*) AS n",
    "MATCH (a:P)-[:KNOWS]->(b:P) WHERE a.age <= b.age OR b.age IS NULL RETURN count(*) AS n",
    "MATCH (a)-[:KNOWS]->(b) WHERE a.age = b.age RETURN a.i AS a, b.i AS b ORDER BY a, b",
    "MATCH (a:P)-->(b:P) WHERE a.city = b.city AND a.age > $lo RETURN count(*) AS n",
    "MATCH (a:P)-->(b:Q) WHERE a.age <> b.age RETURN count(*) AS n",
    "MATCH (a:P)-->(b:R) RETURN b.i AS i, b.age AS age ORDER BY i",
    "MATCH (a:P)-->(b:P) WHERE a.d < b.d RETURN count(*) AS n",
    "MATCH (a)-->(b) WHERE a.d = b.d RETURN count(*) AS n",
    # aggregates of one end's or the relationship's property
    "MATCH (a:P)-[:KNOWS]->(b:P) RETURN sum(b.age) AS s",
    "MATCH (a:P)-[:KNOWS]->(b:P) RETURN sum(a.age) AS s, count(b) AS c",
    "MATCH ()-[k:KNOWS]->() RETURN avg(k.w) AS w",
    "MATCH ()-[k]->() RETURN min(k.w) AS lo, max(k.w) AS hi, count(k.w) AS c, collect(k.w)[0..5] AS some",
    "MATCH ()-[k:KNOWS]->() WHERE k.w > $w RETURN count(*) AS n, sum(k.w) AS s",
    # one column against a number of either kind, the number on either side
    "MATCH ()-[k]->() WHERE $w <= k.w RETURN count(*) AS n, sum(k.n) AS s",
    "MATCH ()-[k]->() WHERE k.w <> $nan RETURN count(*) AS n",
    "MATCH (a:P)-->(b) WHERE 30 > b.age RETURN count(*) AS n, sum(b.i) AS s",
    "MATCH (a:P)-->(b) WHERE b.age = $f OR b.age >= 50 RETURN count(*) AS n",
    # a key no entity holds, tested for null
    "MATCH (a:P)-->(b) WHERE a.missing IS NULL AND b.age > 40 OR b.missing IS NOT NULL RETURN count(*) AS n",
    "MATCH (a:Q) OPTIONAL MATCH (a)-[k:LIKES]->(b:R) WHERE k.missing IS NULL RETURN a.i AS i, b.i AS b ORDER BY i, b",
    "MATCH (a)-[k:KNOWS]->(b) RETURN avg(DISTINCT b.age) AS a, count(DISTINCT k.w) AS c",
    "MATCH (a:P)-[k:KNOWS]->(b:P) RETURN stDev(a.age) AS sd, percentileCont(b.age, 0.5) AS p",
    # grouped by both ends' properties
    "MATCH (a:P)-[:KNOWS]->(b:P) RETURN a.city AS x, b.city AS y, count(*) AS n ORDER BY x, y",
    "MATCH (a:P)-[k:KNOWS]->(b:P) WHERE k.w > 0.2 RETURN a.city AS c, count(*) AS n, avg(k.w) AS w ORDER BY c",
    "MATCH (a)-[k]->(b) RETURN b.age AS age, count(*) AS n ORDER BY n DESC, age LIMIT 8",
    "MATCH (a:P)-->(b) RETURN a.d AS d, count(*) AS n ORDER BY d",
    "MATCH (a:P)-->(b:P) RETURN a.city AS c, collect(b.i)[0..3] AS sample ORDER BY c",
    # values computed from properties read by column, texts, ids
    "MATCH (a:P)-[:KNOWS]->(b:P) WHERE a.age + b.age > 60 RETURN count(*) AS n",
    "MATCH (a:P)-[:KNOWS]->(b:P) RETURN toUpper(b.city) AS c, count(*) AS n ORDER BY c",
    "MATCH (a:P)-[k]->(b) WHERE b.city STARTS WITH 'R' RETURN id(b) AS id, k.n AS n ORDER BY n LIMIT 20",
    "MATCH (a:P)-[k]->(b) RETURN CASE WHEN b.age < 20 THEN 'young' WHEN b.age < 40 THEN 'mid' ELSE 'old' END AS band,"
    " count(*) AS n ORDER BY band",
    "MATCH (a:P)-[k]->(b) WHERE b.age IN [1, 2, 'x', [1, 2]] RETURN count(*) AS n",
    "MATCH (a:P)-[k]->(b) RETURN b.age * 2 AS v ORDER BY v, id(b) SKIP 1000 LIMIT 20",
    # errors on some rows only (a text or a list times a number, a list compared)
    "MATCH (a)-[:KNOWS]->(b) WHERE b.age * 2 > 10 RETURN count(*) AS n",
    "MATCH (a)-[:KNOWS]->(b) RETURN sum(b.age) AS s",
    "MATCH ()-[k]->() RETURN avg(k.w) AS w",
    # the whole node beside its properties
    "MATCH (a:P)-[:KNOWS]->(b:P) WHERE a.age < b.age RETURN b ORDER BY b.i LIMIT 5",
    "MATCH (a:P)-[:KNOWS]->(b:P) WHERE a.age < b.age RETURN keys(b) AS k, b.age AS age ORDER BY b.i LIMIT 5",
    # nulls from OPTIONAL MATCH
    "OPTIONAL MATCH (a:Missing)-->(b) RETURN a.age AS x, b.age AS y",
    "MATCH (a:Q) OPTIONAL MATCH (a)-[k:LIKES]->(b:R) RETURN a.i AS i, b.age AS age, k.w AS w ORDER BY i, w, age",
    "MATCH (a:Q) OPTIONAL MATCH (a)-[k:LIKES]->(b) RETURN count(b.age) AS c, sum(k.w) AS s",
    "MATCH (a:R) OPTIONAL MATCH (a)-[:KNOWS]->(b:P) WHERE b.age > a.age RETURN a.i AS i, count(b) AS n ORDER BY i",
]


@pytest.mark.parametrize("query", QUERIES)
def test_column_reads_match_the_row_pipeline(graph, query):
    check_three_ways(graph, query, PARAMS)


def test_column_reads_after_writes(graph_class):
    """Readers are made again for each run: a change between runs is seen."""
    g = graph_class()
    a = g.create_node(["P"], {"age": 1})
    b = g.create_node(["P"], {"age": 2})
    g.create_relationship(a, b, "KNOWS", {"w": 0.5})
    query = "MATCH (a:P)-[k:KNOWS]->(b:P) WHERE a.age < b.age RETURN sum(b.age) AS s, avg(k.w) AS w"
    assert check_three_ways(g, query) == ("rows", repr([{"s": 2, "w": 0.5}]))
    g.execute("MATCH (n:P) WHERE n.age = 2 SET n.age = 'two'")
    check_three_ways(g, query)
    g.execute("MATCH (n:P) WHERE n.age = 'two' SET n.age = 9")
    g.execute("MATCH ()-[k:KNOWS]->() REMOVE k.w")
    assert check_three_ways(g, query) == ("rows", repr([{"s": 9, "w": None}]))
    g.execute("MATCH (n:P) WHERE n.age = 9 REMOVE n:P")
    assert check_three_ways(g, query) == ("rows", repr([{"s": 0, "w": None}]))


LIMIT = 2 ** 63 - 1

# Integers of both ends (and ids) combined, each near a limit on some rows: the
# rows that overflow raise the row pipeline's error, the others give its sums.
OVERFLOW_QUERIES = [
    "MATCH (a:P)-->(b:P) RETURN sum(a.v - b.v) AS s",
    "MATCH (a:P)-->(b:P) WHERE a.v + b.v > 0 RETURN count(*) AS n",
    "MATCH (a:P)-->(b:P) RETURN a.v * b.v AS m ORDER BY m",
    "MATCH (a:P)-->(b:P) RETURN a.k AS k, sum(id(a) - b.v) AS s ORDER BY k",
    "MATCH (a:P)-->(b:P) WHERE a.k = 'small' RETURN sum(a.v * b.v + id(b)) AS s",
]


@pytest.mark.parametrize("query", OVERFLOW_QUERIES)
def test_integer_arithmetic_over_read_columns_overflows_as_the_row_pipeline(graph_class, query):
    g = graph_class()
    values = [3, -7, 1000, LIMIT, -LIMIT - 1, LIMIT // 2 + 1, 2.5, None]
    ids = [g.create_node(["P"], {"k": "small" if isinstance(v, int) and abs(v) < 2 ** 20 else "big",
                                 **({} if v is None else {"v": v})}) for v in values]
    for i, a in enumerate(ids):
        for b in ids[i % 3::3]:
            g.create_relationship(a, b, "E", {})
    check_three_ways(g, query)
