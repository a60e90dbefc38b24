"""Variable-length hops answered over batches of columns give exactly the row pipeline's
answer: rows in its order (paths of several lengths from one start, the last candidate
first, each path before its extensions), relationship uniqueness over the whole match,
zero-length paths, cycles and parallel relationships walked both ways, single hops around
a variable-length one, and the errors raised on some rows only, on random graphs of every
class."""

import random

import pytest

from conftest import GRAPH_CLASSES
from test_batched_reads import check

NODES = 1500
RELATIONSHIPS = 3000


def random_graph(graph_class, seed):
    """:A and :B nodes with `i`, a small `k` (ties) and a `v` that is an integer, absent or,
    on a few nodes, a string; :R and :S relationships, most with an integer `w`; a :T ring
    over the first 16 nodes with self-loops, parallel relationships, ones back and chords."""
    rng = random.Random(seed)
    g = graph_class()
    ids = []
    for i in range(NODES):
        props = {"i": i, "k": rng.randrange(6)}
        r = rng.random()
        if r < 0.8:
            props["v"] = rng.randrange(-10, 10)
        elif r < 0.83:
            props["v"] = "s"
        ids.append(g.create_node([rng.choice(["A", "B"])], props))
    for _ in range(RELATIONSHIPS):
        props = {"w": rng.randrange(4)} if rng.random() < 0.9 else {}
        g.create_relationship(rng.choice(ids), rng.choice(ids), rng.choice(["R", "S"]), props)
    ring = ids[:16]
    for a, b in zip(ring, ring[1:] + ring[:1]):
        g.create_relationship(a, b, "T", {"w": 1})
    for a, b in [(0, 0), (3, 3), (1, 2), (1, 2), (4, 3), (6, 5), (7, 12), (2, 9), (10, 10)]:
        g.create_relationship(ring[a], ring[b], "T", {"w": 2})
    return g


@pytest.fixture(scope="module", params=GRAPH_CLASSES, ids=lambda c: c.__name__)
def graph(request):
    return random_graph(request.param, seed=34)


# Paths of several lengths from one start, in the row pipeline's order.
ORDERS = [
    "MATCH (a {i: $x})-[:R*1..3]->(b) RETURN b.i AS i",
    "MATCH (a {i: $x})-[*1..2]-(b) RETURN b.i AS i, b.k AS k",
    "MATCH (a {i: $x})<-[:S*2..3]-(b:B) RETURN b.i AS i",
    "MATCH (a {i: $x})-[:R|S*..2]->(b) RETURN b.i AS i",
    "MATCH (a {i: $x})-[:R*2]-(b) RETURN b.i AS i",
    "MATCH (a {i: $x})-[:S*3..]->(b) RETURN b.i AS i LIMIT 200",
    "MATCH (a {i: $x})-[*0..2]->(b) RETURN b.i AS i",
    "MATCH (a {i: $x})-[:R*0]-(b) RETURN b.i AS i",
    "MATCH (a {i: $x})-[:R*0..0]->(b:B) RETURN b.i AS i",
    "MATCH (a {i: $x})-[:R*3..2]->(b) RETURN b.i AS i",
    "MATCH (a {i: $x})-[r:R|S*1..3 {w: 1}]-(b) RETURN b.i AS i",
    "MATCH (a {i: $x})-[r*1..2 {w: 2}]-(b) RETURN b.i AS i",
    "MATCH (a {i: $x})-[:R*1..2]->(b) RETURN count(DISTINCT b) AS n, count(*) AS c",
    "MATCH (a {i: $x})-[:R*1..2]->(b:A) RETURN count(DISTINCT b) AS n",
]

# Cycles, self-loops, parallel relationships and ones back, on the :T ring.
CYCLES = [
    "MATCH (a {i: $x})-[:T*]-(b) RETURN b.i AS i",
    "MATCH (a {i: $x})-[:T*]->(b) RETURN b.i AS i",
    "MATCH (a {i: $x})<-[:T*2..5]-(b) RETURN b.i AS i",
    "MATCH (a {i: $x})-[:T*0..4]-(b) RETURN b.i AS i",
    "MATCH (a {i: $x})-[:T*1..3 {w: 2}]-(b) RETURN b.i AS i",
    "MATCH (a {i: $x})-[:T*1..3]-(b)-[:T]-(c) RETURN b.i AS b, c.i AS c",
    "MATCH (a {i: $x})-[:T]-(b)-[:T*1..3]-(c)<-[:T*0..2]-(d) RETURN b.i AS b, c.i AS c, d.i AS d",
    "MATCH (a {i: $x})-[:T*2..4]-(a2) WHERE a2.i = a.i RETURN count(*) AS n",
]

# Whole-graph scans crossing batch edges: groups, DISTINCT, ORDER BY with ties, pages.
SCANS = [
    "MATCH (a:A)-[:R*2]->(b) RETURN a.i AS a, b.i AS b",
    "MATCH (a)-[:S*1..2]->(b:B) RETURN b.k AS k, count(*) AS n ORDER BY k",
    "MATCH (a)<-[:R*1..2]-(b) WHERE a.k = 2 RETURN a.i AS a, b.i AS b",
    "MATCH (a:B)-[:R*1..2]-(b) RETURN DISTINCT b.k AS k, a.k AS l",
    "MATCH (a)-[:R*1..2]->(b) RETURN b.i AS i, a.i AS j ORDER BY b.k SKIP 1020 LIMIT 30",
    "MATCH (a)-[:R*1..2]->(b) RETURN b.i AS i ORDER BY b.k DESC LIMIT 1100",
    "MATCH (a)-[:R*1..2]->(b) RETURN a, b SKIP 2040 LIMIT 20",
    "MATCH (a)-[:R]->(b)-[:R*1..2]-(c)-[:S]->(d) RETURN count(*) AS n, count(DISTINCT d) AS m",
    "MATCH (a:A)-[:R*1..2]->(b)-[s:S]->(c) RETURN s, c.i AS i LIMIT 1500",
    "MATCH (a)-[:T*1..2]->(b)-[r]-(c) RETURN a.i AS a, r, c.i AS c",
    "MATCH (a)-[:S*0..1]->(b) RETURN a.i AS i, b.i AS j ORDER BY a.v, b.v LIMIT 50",
    "MATCH (a:A)-[:R*1..2]->(b:B) RETURN a.k AS k, count(DISTINCT b) AS n, avg(b.v) AS v ORDER BY k",
]

# WITH after the hop, a second MATCH, UNWIND, and a later node with a lookup.
CHAINS = [
    "MATCH (a {i: $x})-[:R*1..3]-(b) WITH b, count(*) AS c RETURN b.i AS i, c ORDER BY c DESC, i LIMIT 10",
    "MATCH (a)-[:S*1..2]->(b) WITH b.k AS k, count(*) AS n WHERE n > 5 RETURN k, n ORDER BY k",
    "MATCH (a:A) WITH a MATCH (a)-[:R*1..2]->(b) RETURN a.i AS a, b.i AS b LIMIT 2000",
    "MATCH (a {i: $x})-[:R]->(b) WITH b MATCH (b)-[:S*1..2]-(c) RETURN b.i AS b, c.i AS c",
    "UNWIND [$x, 3, 17, 3] AS x MATCH (a {i: x})-[:R*1..2]->(b) RETURN b.i AS i",
    "MATCH (a:A)-[:R*1..2]->(b:B {k: 3}) RETURN a.i AS a, b.i AS b",
    "MATCH (a)-[:R*1..2]->(b {i: $x}) RETURN a.i AS a",
    "MATCH (a:A)-[:R*1..2]->(b) WHERE a.i = $x RETURN b.i AS i",
]

# A node looked up past a variable-length hop: only the starts that reach it are expanded.
REACHED = [
    "MATCH (a)-[:R*1..2]->(b:A {i: $x}) RETURN a.i AS a",
    "MATCH (a:A)<-[:S*0..2]-(b:B {k: $x})-[:R]->(c) RETURN a.i AS a, b.i AS b, c.i AS c",
    "MATCH (a:B)-[:R]->(b)-[*1..2]-(c:A {i: $x}) RETURN a.i AS a, b.i AS b",
    "MATCH (a)-[:T*]-(b:A {i: $x}) RETURN a.i AS a",
    "MATCH (a:B)-[:R*1..2]-(b)-[:S*0..2]->(c:A {i: $x}) RETURN a.i AS a, b.i AS b",
    "MATCH (a)-[:T*2..]->(b)-[:T]-(c:A {k: $x}) RETURN a.i AS a, b.i AS b, c.i AS c",
    "MATCH (a:B)-[:R|S*2]-(b:A {k: $x}) RETURN count(*) AS n, count(DISTINCT a) AS d",
    "MATCH (a)-[:R*3..2]->(b:A {i: $x}) RETURN a.i AS a",
    "UNWIND [$x, 3] AS u MATCH (a:B)-[:R*1..2]->(b:A {i: u}) RETURN a.i AS a",
    "MATCH (a:A)-[:R*1..2]->(b:A {i: $x}) WHERE a.v - 1 > 0 RETURN a.i AS a",
    "MATCH (a)-[:R*1..2 {w: 'a' - 1}]->(b:A {i: $x}) RETURN a.i AS a",
    "MATCH (a)-[:R*1..2]->(b:A {i: $x})-[:S]->(c {k: 'a' - 1}) RETURN a.i AS a",
]

# A relationship list that is read stays with the row pipeline; errors on some rows.
LEFT_AND_ERRORS = [
    "MATCH (a {i: $x})-[r:R*1..2]->(b) RETURN r",
    "MATCH (a {i: $x})-[r:R*1..3]-(b) RETURN size(r) AS n, b.i AS i",
    "MATCH (a {i: $x})-[r:R*1..3]-(b) WHERE size(r) > 2 RETURN b.i AS i",
    "MATCH (a {i: $x})-[r*1..2]-(b) RETURN count(DISTINCT r) AS n",
    "MATCH (a)-[:R*1..2]->(b) WHERE b.v - 1 > 0 RETURN b.i AS i",
    "MATCH (a)-[:R*1..2]->(b) RETURN b.i AS i, b.v * 2 AS v",
    "MATCH (a)-[:S*1..2]->(b) RETURN b.i AS i ORDER BY b.v - 1 LIMIT 5",
    "MATCH (a)-[:R*1..2]->(b) WITH b, b.v - 1 AS x RETURN count(*) AS n",
    "MATCH (a)-[:R*1..2]->(b) WHERE b.v - 1 > 0 RETURN b.i AS i LIMIT 1",
    "MATCH (a {i: $x})-[:R*1..2 {w: 'a' - 1}]->(b) RETURN b.i AS i",
    "MATCH (a {i: $x})-[:R*1..2]->(b {k: 'a' - 1}) RETURN b.i AS i",
    "MATCH (a {i: $x})-[:R*0..1]->(b {k: 'a' - 1}) RETURN b.i AS i",
]

STARTS = [0, 1, 2, 5, 44, 700]


@pytest.mark.parametrize("query", ORDERS + CYCLES + CHAINS + REACHED + LEFT_AND_ERRORS)
def test_paths_from_starts_answer_as_the_row_pipeline(graph, query):
    for x in STARTS:
        check(graph, query, {"x": x})


@pytest.mark.parametrize("query", SCANS)
def test_scans_answer_as_the_row_pipeline(graph, query):
    check(graph, query)


def test_a_path_found_reversed_is_dropped(graph_class):
    # Two nodes joined both ways (a->b first): from a, both ways round, the rows are
    # the path over b->a, the cycle back to a (found twice, kept once) and a->b.
    g = graph_class()
    a = g.create_node(["P"], {"name": "a"})
    b = g.create_node(["P"], {"name": "b"})
    g.create_relationship(a, b, "K", {})
    g.create_relationship(b, a, "K", {})
    query = "MATCH (x:P {name: 'a'})-[:K*]-(y) RETURN y.name AS y"
    assert check(g, query) == ("rows", repr([{"y": "b"}, {"y": "a"}, {"y": "b"}]))
    query = "MATCH (x:P {name: 'a'})-[*]->(y) RETURN y.name AS y"
    assert check(g, query) == ("rows", repr([{"y": "b"}, {"y": "a"}]))


def test_a_long_path_uses_no_relationship_twice(graph_class):
    # A line of 300 nodes with one relationship back to the middle: every path is
    # long, and the walk must not take the line's relationships a second time.
    g = graph_class()
    ids = [g.create_node(["L"], {"i": i}) for i in range(300)]
    for a, b in zip(ids, ids[1:]):
        g.create_relationship(a, b, "N", {})
    g.create_relationship(ids[-1], ids[150], "N", {})
    check(g, "MATCH (a:L {i: 0})-[:N*]->(b) RETURN b.i AS i")
    check(g, "MATCH (a:L {i: 0})-[:N*]-(b) RETURN count(*) AS n, count(DISTINCT b) AS d")
    check(g, "MATCH (a:L {i: 0})-[:N*100..]->(b)-[:N]->(c) RETURN b.i AS b, c.i AS c")


def test_a_parameter_as_the_property_map(graph):
    # A map tests each relationship of the paths; anything else imposes nothing.
    for m in [{"w": 1}, {"w": 2, "z": None}, {}, 3, None]:
        for x in [0, 2]:
            check(graph, "MATCH (a {i: $x})-[:R|S*1..2 $m]-(b) RETURN b.i AS i", {"x": x, "m": m})
            check(graph, "MATCH (a)-[:R*1..2 $m]->(b:A {i: $x}) RETURN a.i AS a", {"x": x, "m": m})
    check(graph, "MATCH (a {i: 0})-[:R*1..2 $m]->(b) RETURN b.i AS i")
