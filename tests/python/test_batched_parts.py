"""Patterns of several comma-separated parts and named paths, answered over batches of
columns (the parts walked as nested loops, a path made from its elements' ids only for
the rows returned), give exactly the row pipeline's answer: rows, order, columns, error
type and text, on random graphs of every class with self loops and parallel
relationships."""

import itertools
import random

import pytest

from conftest import GRAPH_CLASSES
from test_batched_reads import check

NODES = 1500
RELATIONSHIPS = 4000


def random_graph(graph_class, seed):
    """:A and :B nodes with a small `k` (ties, lookups) and a unique `i`; :R and :S
    relationships with an integer `w`, among them self loops, parallel relationships
    both ways and a few hubs, so that probes from either side meet every order."""
    rng = random.Random(seed)
    g = graph_class()
    ids = []
    for i in range(NODES):
        props = {"i": i, "k": rng.randrange(12)}
        if rng.random() < 0.1:
            del props["k"]
        ids.append(g.create_node([rng.choice(["A", "B"])], props))
    hubs = ids[:5]

    def relate(a, b):
        g.create_relationship(a, b, rng.choice(["R", "S"]), {"w": rng.randrange(100)})

    for _ in range(RELATIONSHIPS):
        a, b = rng.choice(ids), rng.choice(ids)
        r = rng.random()
        if r < 0.05:
            b = a  # a self loop
        elif r < 0.15:
            a = rng.choice(hubs)
        elif r < 0.25:
            b = rng.choice(hubs)
        relate(a, b)
        if rng.random() < 0.08:
            relate(a, b)  # parallel, the same way
        if rng.random() < 0.05:
            relate(b, a)  # parallel, the other way
    return g


@pytest.fixture(scope="module", params=GRAPH_CLASSES, ids=lambda c: c.__name__)
def graph(request):
    return random_graph(request.param, seed=42)


# Parts sharing nodes: a later part from its bound start, a hop closing between two
# bound nodes (probed), every order of the parts.
SHARED_NODES = [
    "MATCH (a:A)-[:R]->(b), (b)-[:S]->(c) RETURN a.i AS a, b.i AS b, c.i AS c",
    "MATCH (a:A {k: 3})-[:R]->(b)-[:R]->(c), (a)-[:R]->(c) RETURN b.i AS b, c.i AS c",
    "MATCH (a:A {k: 3})-[:R]->(b)-[:R]->(c), (a)-[:R]->(c) RETURN count(*) AS n",
    "MATCH (a)-[:R]->(c), (a:A {k: 3})-[:R]->(b)-[:R]->(c) RETURN a.i AS a, b.i AS b, c.i AS c",
    "MATCH (a)-[:R]->(c), (a:A {k: 3})-[:R]->(b)-[:R]->(c) RETURN count(*) AS n",
    "MATCH (a {k: 2})-[r1]->(b), (b)-[r2]->(c), (c)-[r3]->(a) RETURN r1.w AS x, r2.w AS y, r3.w AS z",
    "MATCH (b)-[r2]->(c), (a {k: 2})-[r1]->(b), (c)-[r3]->(a) RETURN r1.w AS x, r2.w AS y, r3.w AS z",
    "MATCH (c)-[r3]->(a), (b)-[r2]->(c), (a {k: 2})-[r1]->(b) RETURN r1.w AS x, r2.w AS y, r3.w AS z",
    "MATCH (a:B {k: 7})-[r]-(b), (b)-[s]-(a) RETURN a.i AS a, b.i AS b, r.w AS r, s.w AS s",
    "MATCH (a:A {k: 4})<-[r]-(b), (a)-[s]->(b) RETURN a.i AS a, b.i AS b, r.w AS r, s.w AS s",
    "MATCH (a)-[r]->(b), (b:A {k: 1}) RETURN a.i AS a, r.w AS w",
    "MATCH (a:A {k: 5})-[:R]->(b), (c:B)-[:S]->(b) RETURN a.i AS a, b.i AS b, c.i AS c",
    "MATCH (a:A {k: 5})-[:R]->(b), (c)-[:S]->(d)<-[:R]-(b) RETURN a.i AS a, c.i AS c, d.i AS d",
    "MATCH (a:A {k: 1})-->(b), (b)-->(c), (c)-->(d) RETURN a.i AS a, d.i AS d LIMIT 700",
    "MATCH (h {i: 0})-[r]-(x), (x)-[s]-(h) RETURN x.i AS x, r.w AS r, s.w AS s",
    "MATCH (a:A {k: 3})-[:R]->(b)-[:S]->(c), (c)-[:R]->(a) RETURN b.i AS b, c.i AS c",
    "MATCH (a:A {k: 3})-[r]->(b)-[s]->(c)-[t]-(a) RETURN r.w AS r, s.w AS s, t.w AS t",
    "MATCH (a {i: 0})-[r]-(b)-[s]-(c), (c)-[t]-(a), (b)-[u]-(a) RETURN count(*) AS n",
    "MATCH (x:B {k: 2})-[:S]->(y), (a:A {k: 3})-[:R]->(b)-[:S]->(y) RETURN x.i AS x, a.i AS a, b.i AS b",
]

# Shared relationships, the same relationship in two parts (relationships are unique
# within a part only), self loops and parallel relationships.
SHARED_RELATIONSHIPS = [
    "MATCH (a)-[r:R]->(b), (b)<-[r]-(a) RETURN a.i AS a, b.i AS b",
    "MATCH (a:A {k: 0})-[r]->(b), (c)-[r]->(d) RETURN a.i AS a, d.i AS d, c = a AS same",
    "MATCH (a:A {k: 0})-[r1]->(b), (a)-[r2]->(b) RETURN a.i AS a, b.i AS b, r1 = r2 AS same",
    "MATCH (a:A {k: 0})-[r1]-(b), (b)-[r2]-(a) RETURN a.i AS a, b.i AS b, r1.w AS x, r2.w AS y",
    "MATCH (a)-[r]->(a) RETURN a.i AS a, r.w AS w",
    "MATCH (a)-[r]-(a) RETURN a.i AS a, r.w AS w",
    "MATCH (a:A {k: 6})-[r]->(b), (b)-[s]->(b) RETURN a.i AS a, b.i AS b, s.w AS w",
    "MATCH (a:B {k: 6})-[r]->(b)-[s]->(a) RETURN a.i AS a, b.i AS b, r.w AS x, s.w AS y",
    "MATCH (a:B {k: 6})-[r]->(b)<-[s]-(a) RETURN r.w AS x, s.w AS y",
]

# Parts with no shared variable (a product), disconnected and empty parts.
PRODUCTS = [
    "MATCH (a:A {k: 1}), (b:B {k: 2}) RETURN a.i AS a, b.i AS b",
    "MATCH (a:A {k: 1})-[r]->(x), (b:B {k: 2}) RETURN a.i AS a, r.w AS w, b.i AS b LIMIT 50",
    "MATCH (a:A {k: 1}), (b:B {k: 2})-[:R]->(c) RETURN a.i AS a, c.i AS c",
    "MATCH (a:A {k: 1}), (b:B {k: 2}), (c:A {k: 3}) RETURN count(*) AS n",
    "MATCH (a:A {k: 1}), (b:Missing) RETURN a.i AS a",
    "MATCH (a:Missing), (b:A {k: 1}) RETURN b.i AS b",
    "MATCH (a:A {k: 1}), (b {i: 99999}) RETURN a.i AS a",
]

# Projections of every kind, paging, WITH feeding the rest, UNWIND, parameters.
PROJECTIONS = [
    "MATCH (a:A)-[:R]->(b), (b)-[:S]->(c) RETURN a.k AS k, count(*) AS n ORDER BY k",
    "MATCH (a:A)-[:R]->(b), (b)-[:S]->(c) RETURN DISTINCT c.k AS k ORDER BY k DESC",
    "MATCH (a:A)-[:R]->(b), (b)-[:S]->(c) RETURN a, c ORDER BY c.i, a.i LIMIT 20",
    "MATCH (a:A)-[:R]->(b), (b)-[:S]->(c) RETURN a.i AS a, c.i AS c SKIP 1000 LIMIT 30",
    "MATCH (a:A)-[:R]->(b), (b)-[:S]->(c) RETURN a.i AS a LIMIT 3",
    "MATCH (a:A)-[:R]->(b), (b)-[:S]->(c) WHERE c.k > a.k RETURN a.i AS a, c.i AS c",
    "MATCH (a:A)-[:R]->(b), (b)-[:S]->(c) WITH a, count(c) AS n WHERE n > 1 RETURN a.i AS a, n ORDER BY a",
    "MATCH (a:A)-[:R]->(b), (b)-[:S]->(c) WITH a, c LIMIT 40 RETURN a.i AS a, c.i AS c",
    "UNWIND [1, 2, 3] AS x MATCH (a:A {k: x})-[:R]->(b), (b)-[:S]->(c) RETURN a.i AS a, c.i AS c",
    "MATCH (a:A {k: $k})-[:R]->(b)-[:R]->(c), (a)-[:R]->(c) RETURN b.i AS b, c.i AS c",
    "MATCH (a:A)-[:R]->(b)-[:R]->(c), (a)-[:R]->(c) WHERE a.k = $k RETURN b.i AS b, c.i AS c",
    "MATCH (a:A)-[:R]->(b), (b)-[:S]->(c) WHERE a.k = 3 AND c.k > 4 RETURN a.i AS a, c.i AS c",
    "MATCH (a:A)-[:R]->(b), (b)-[:S]->(c) WHERE a.k = 3 AND 9223372036854775804 + c.k > 1 RETURN a.i AS a",
    "MATCH (a:A)-[:R]->(b), (b {k: $k})-[:S]->(c) WHERE a.k = 3 RETURN a.i AS a, c.i AS c",
]

# Errors met on some rows only, in a later part's values or the WHERE, and property
# maps that fail (the row pipeline raises them where it always would).
ERRORS = [
    "MATCH (a:A)-[:R]->(b), (b)-[:S]->(c) RETURN a.i AS a, 9223372036854775804 + c.k AS q",
    "MATCH (a:A)-[:R]->(b), (b)-[:S]->(c) WHERE 9223372036854775804 + c.k > 1 RETURN a.i AS a",
    "MATCH (a:A)-[:R]->(b), (b)-[:S]->(c) RETURN a.i AS a, 9223372036854775804 + c.k AS q LIMIT 5",
    "MATCH (a:A)-[:R]->(b), (b {k: 9223372036854775807 + 1})-[:S]->(c) RETURN a.i AS a",
    "MATCH (a:A)-[:R]->(b), (b)-[:S {w: $missing}]->(c) RETURN a.i AS a",
    "MATCH (a:Missing)-[:R]->(b), (b {k: 9223372036854775807 + 1}) RETURN a.i AS a",
    "MATCH (a:A)-[:R]->(b), (b)-[:S]->(c {k: 9223372036854775804 + a.k}) RETURN a.i AS a",
]

# Named paths: a path of one node, one and several hops, self loops, several parts.
PATHS = [
    "MATCH p = (a:A)-[:R]->(b) RETURN p LIMIT 100",
    "MATCH p = (a:A {k: 1})-[:R]->(b)-[:S]->(c) RETURN p",
    "MATCH p = (a:A {k: 1})-[:R]->()-->(c) RETURN c.i AS c, p",
    "MATCH p = (a)-->() RETURN p SKIP 1000 LIMIT 30",
    "MATCH p = (a)-[r]->(a) RETURN p",
    "MATCH p = (a:A {k: 2}) RETURN p",
    "MATCH p = (a:A {k: 2})<-[:S]-(b), q = (b)-[:R]->(c) RETURN p, q LIMIT 500",
    "MATCH p = (a:A {k: 1})-[:R]->(b) RETURN DISTINCT p ORDER BY b.i",
    "MATCH p = (a:A {k: 1})-[:R]->(b) RETURN b.i AS i, p ORDER BY i DESC",
    "MATCH p = (a:A {k: 1})-[:R]->(b) RETURN count(p) AS n",
    "MATCH p = (a:A {k: 1})-[:R]->(b) RETURN length(p) AS n, nodes(p) AS ns, relationships(p) AS rs",
    "MATCH p = (a:A {k: 1})-[:R]->(b) WITH p LIMIT 10 RETURN p",
    "MATCH p = (a:A {k: 1})-[:R]->(b) RETURN p, 9223372036854775804 + b.k AS q",
]


@pytest.mark.parametrize("query", SHARED_NODES + SHARED_RELATIONSHIPS + PRODUCTS + PROJECTIONS + ERRORS + PATHS)
def test_parts_and_paths_match_the_row_pipeline(graph, query):
    check(graph, query, {"k": 3})


def test_every_order_of_three_parts_gives_the_rows_of_that_order(graph):
    parts = ["(a:A {k: 4})-[r1:R]->(b)", "(b)-[r2]->(c)", "(c)-[r3]-(d:B)"]
    for order in itertools.permutations(parts):
        query = "MATCH " + ", ".join(order) + " RETURN a.i AS a, b.i AS b, c.i AS c, d.i AS d, r3.w AS w"
        check(graph, query)


def test_a_row_limit_past_a_batch_edge(graph):
    query = "MATCH (a)-[r]->(b), (b)-[s]->(c) RETURN r.w AS r, s.w AS s LIMIT $n"
    for n in [0, 1, 1023, 1024, 1025, 2049]:
        kind, rows = check(graph, query, {"n": n})
        assert kind == "rows"
