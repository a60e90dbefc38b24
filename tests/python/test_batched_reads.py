"""Read queries answered over batches of columns (whole entities made only for the rows
returned, ORDER BY and top-k over key columns, DISTINCT, a MATCH whose WITH feeds the rest
of the part) give exactly the row pipeline's answer: rows, order, columns, error type and
text, on random graphs of every class."""

import random

import pytest

from conftest import GRAPH_CLASSES, reference_pipeline

NODES = 2300
RELATIONSHIPS = 5000


def random_graph(graph_class, seed):
    """:A and :B nodes whose `v` mixes integers, floats (NaN too), strings, booleans and
    absence, with a small `k` for ties; :R and :S relationships, most with an integer `w`."""
    rng = random.Random(seed)
    g = graph_class()
    ids = []
    for i in range(NODES):
        props = {"i": i, "name": f"n{rng.randrange(40)}"}
        r = rng.random()
        if r < 0.5:
            props["v"] = rng.randrange(-20, 20)
        elif r < 0.7:
            props["v"] = rng.choice([0.5, -1.5, 2.0, float("nan"), 7.25])
        elif r < 0.8:
            props["v"] = rng.choice(["a", "b", "Z", ""])
        elif r < 0.85:
            props["v"] = rng.choice([True, False])
        if rng.random() < 0.8:
            props["k"] = rng.randrange(10)
        ids.append(g.create_node([rng.choice(["A", "B"])], props))
    for _ in range(RELATIONSHIPS):
        props = {"w": rng.randrange(100)} if rng.random() < 0.9 else {}
        g.create_relationship(rng.choice(ids), rng.choice(ids), rng.choice(["R", "S"]), props)
    return g


@pytest.fixture(scope="module", params=GRAPH_CLASSES, ids=lambda c: c.__name__)
def social(request):
    return random_graph(request.param, seed=33)


def outcome(g, query, params):
    try:
        return "rows", repr(g.execute(query, params))
    except Exception as e:  # the error's type and text are part of the answer
        return "error", type(e).__name__, str(e)


def check(g, query, params=None):
    ours = outcome(g, query, params or {})
    with reference_pipeline():
        theirs = outcome(g, query, params or {})
    assert ours == theirs, query
    return ours


PAGES = [0, 1, 10, 1023, 1024, 1025, 2049, 5000]

# Whole nodes and relationships, made only for the rows that are returned.
WHOLE_ENTITIES = [
    "MATCH (n) RETURN n",
    "MATCH (a:A)-[r:R]->(b) RETURN a, r, b.name AS name",
    "MATCH (a)-[r]-(b:B) WHERE r.w > 50 RETURN r, b",
    "MATCH (a)<-[r:S]-(b) RETURN b, r SKIP 1020 LIMIT 10",
    "MATCH (a:A)-[:R]->(b)-[:S]->(c) RETURN c, a.i AS i",
    "MATCH (a)-[r]->(b) RETURN r.w AS w, count(*) AS c",
    "MATCH (a:A)-[:R]->(b)-[:S]->(c)<-[:R]-(d)-[r]->(e) WHERE r.w < 10 RETURN a.i AS i, e LIMIT 300",
    "MATCH (a)-[:S]->(b)-[:S]->(c)-[:S]->(d)-[:S]->(e)-[:S]->(f) RETURN f.k AS k, count(*) AS c",
    "MATCH (a)-[:S]->(b)-[:S]->(c)-[:S]->(d)-[:S]->(e)-[:S]->(f)-[:S]->(g) RETURN count(*) AS c",
]

ORDERED = [
    "MATCH (n) RETURN n.i AS i, n.v AS v ORDER BY v, i",
    "MATCH (n) RETURN n.i AS i, n.v AS v ORDER BY n.v DESC",
    "MATCH (n) RETURN n.i AS i ORDER BY n.k",
    "MATCH (n) RETURN n.i AS i ORDER BY n.k DESC, n.name",
    "MATCH (n:A) RETURN n ORDER BY n.v DESC, n.k",
    "MATCH (n) WHERE n.k < 5 RETURN n ORDER BY n.name LIMIT 7",
    "MATCH (n) RETURN n.name AS k, n.i AS i ORDER BY k DESC, i DESC",
    "MATCH (n) RETURN n.k AS k ORDER BY n.k * 2 + 1",
    "MATCH (a)-[r:R]->(b) RETURN a, b, r.w AS w ORDER BY w DESC, b.v",
    "MATCH (n) RETURN n.i AS n ORDER BY n",
    "MATCH (n:A) RETURN n.i AS i ORDER BY n DESC LIMIT 5",
    "MATCH (a)-[:R]->(b) RETURN a.k AS k, collect(b) AS bs ORDER BY k",
]

DISTINCT = [
    "MATCH (n) RETURN DISTINCT n.name AS name, n.k AS k",
    "MATCH (n) RETURN DISTINCT n.v AS v",
    "MATCH (n) RETURN DISTINCT n.k AS k ORDER BY k DESC",
    "MATCH (n) RETURN DISTINCT n.name AS name ORDER BY n.i LIMIT 5",
    "MATCH (a:A)-[:R]->(b) RETURN DISTINCT b",
    "MATCH (a)-[:S]->(b) RETURN DISTINCT b, a.k AS k ORDER BY k SKIP 3 LIMIT 40",
    # Repeats passed over as they come, ahead of the order and the page.
    "MATCH (n) RETURN DISTINCT n.v AS v ORDER BY v",
    "MATCH (a)-->(b) RETURN DISTINCT a.name + '-a-suffix-past-sixteen' AS t, b.k AS k ORDER BY t DESC, k LIMIT 7",
    "MATCH (a)-->(b) RETURN DISTINCT [a.k] AS l, b.k AS k ORDER BY k LIMIT 4",
    "MATCH (a)-->(b) RETURN DISTINCT a.k AS k, b.v AS v ORDER BY v DESC, k SKIP 5 LIMIT 12",
    "MATCH (a)-->(b) RETURN DISTINCT a.k AS k ORDER BY b.i DESC LIMIT 6",
    "MATCH (a)-->(b) RETURN DISTINCT a, b.k AS k ORDER BY k DESC SKIP 2 LIMIT 9",
]

# A MATCH whose WITH feeds the rest of the part row by row.
CHAINS = [
    "MATCH (a)-[:R]->(b) WITH a, count(b) AS d WHERE d > 2 RETURN a.name AS name, d ORDER BY d DESC, a.i LIMIT 10",
    "MATCH (a)-[r]->(b) WITH a.k AS k, sum(r.w) AS s, count(*) AS c RETURN k, s, c ORDER BY k",
    "MATCH (a)-[r]->(b) WITH a.k AS k, count(*) AS c RETURN *",
    "MATCH (a:A) WITH a ORDER BY a.v, a.i LIMIT 30 MATCH (a)-[:R]->(b) RETURN a.i AS i, b.i AS j",
    "MATCH (a) WITH a, a.k AS k MATCH (a)-[:S]->(b) RETURN k, b.name AS name LIMIT 7",
    "MATCH (a) WITH a.k AS k, count(*) AS c WITH k, c WHERE c > 100 RETURN k ORDER BY k",
    "MATCH (a)-[r]->(b) WITH count(*) AS c WHERE c > 0 RETURN c",
    "MATCH (a)-[r]->(b) WITH count(*) AS c WHERE c < 0 RETURN c",
    "MATCH (a)-->(b) WITH DISTINCT b RETURN count(*) AS c",
    "MATCH (a:B) WITH a SKIP 1000 LIMIT 30 RETURN a.i AS i, a",
    "UNWIND [1, 2, 3] AS x MATCH (a {k: x}) WITH a RETURN a.i AS i LIMIT 50",
    "MATCH (a)-[r:R]->(b) WITH r, b RETURN b.i AS i, r ORDER BY r.w LIMIT 20",
    "MATCH (a)-[:R]->(b) WITH b, count(*) AS d MATCH (b)-[:S]->(c) RETURN b.i AS i, d, c.i AS j LIMIT 100",
    "MATCH (a) WITH a.name AS name, collect(a.i) AS is RETURN name, size(is) AS n ORDER BY n DESC, name LIMIT 5",
    "MATCH (a) WITH a RETURN a.i AS i UNION MATCH (a:B) WITH a.k AS i, count(*) AS c RETURN i",
    "MATCH (a:Missing) WITH count(*) AS c RETURN c",
    "MATCH (a:Missing) WITH a.k AS k, count(*) AS c RETURN k, c",
    "MATCH (a:Missing) WITH a RETURN a",
    "MATCH (a)-[:R]->(b) WITH a, count(*) AS c ORDER BY c DESC, a.i LIMIT 3 MATCH (a)-->(b) RETURN a.i AS i, c, b.i AS j",
    "MATCH (a)-[r:S]->(b) WITH DISTINCT a.k AS k, b.k AS l WHERE k > l RETURN k, l",
    "MATCH (a) WITH a.k AS k, count(*) AS c WHERE k IS NULL OR c > 300 RETURN k, c",
]

# A second MATCH from a node that the WITH between them passes on.
SECOND_MATCH = [
    "MATCH (a:A) WITH a MATCH (a)-[:R]->(b) RETURN a.i AS i, b.i AS j",
    "MATCH (a:A)-[r:R]->(b) WITH b, a MATCH (b)-[s:R]->(c) RETURN a.i AS i, c, s ORDER BY c.i, a.i LIMIT 50",
    "MATCH (a)-[r:S]->(b) WHERE r.w > 30 WITH b MATCH (b)-[r:S]->(c) RETURN r.w AS w, count(*) AS n",
    "MATCH (a)-[r:R]->(b) WITH r, b MATCH (b)-[s]->(c:B {k: 3}) RETURN r, s, c.i AS i LIMIT 25",
    "MATCH (a)-[:R]->(b) WITH a, b MATCH (b)<-[:R]-(a2) RETURN count(*) AS n, count(DISTINCT a2) AS d",
    "MATCH (a)-[:R]->(b) WITH b MATCH (b)-[:R]->(a)-[:R]->(b2) WHERE b2.k > a.k RETURN b.i AS i, a.i AS j, b2.i AS l",
    "MATCH (a:B) WITH a MATCH (a) RETURN a.i AS i ORDER BY i DESC LIMIT 3",
    "MATCH (a:A) WITH a MATCH (a:B)-->(b) RETURN count(*) AS n",
    "MATCH (a:A) WITH a MATCH (a)-[:S]->(b) WITH b, count(*) AS c WHERE c > 1 RETURN b.i AS i, c ORDER BY i",
    "MATCH (a:A) WITH a MATCH (a)-[:S]->(b) WITH a, b RETURN a.i AS i, b.i AS j LIMIT 9",
    "MATCH (a:A)-[r:R]->(b) WITH a, b, r MATCH (b)-[:S]->(c) RETURN a, r, c.i AS i LIMIT 30",
    "MATCH (a:A)-[r:R]->(b) WITH a, r, b MATCH (b) RETURN DISTINCT a, r ORDER BY r.w LIMIT 30",
    "MATCH (a:A)-[r:R]->(b) WITH r, a, b MATCH (b)-[s:S]->(c) RETURN a, count(*) AS n",
    "UNWIND [1, 2] AS x MATCH (a {k: x}) WITH a MATCH (a)-->(b) RETURN a.i AS i, b.i AS j",
    "MATCH (a)-[:R]->(b) WITH a, b MATCH (b)-[:R]->(c) WHERE c.v - 1 > 0 RETURN c LIMIT 3",
    "MATCH (a)-[:R]->(b) WITH a, b MATCH (b {k: a.k})-[:R]->(c) RETURN c.i AS i",
    "UNWIND [1, 2] AS x WITH x MATCH (a {k: x}) RETURN count(*) AS n",
    "OPTIONAL MATCH (a:A) WITH a MATCH (a)-->(b) RETURN count(*) AS n",
    "MATCH (a:A) WITH a OPTIONAL MATCH (a)-[:S]->(b) RETURN count(b) AS n",
]

# Errors raised mid-batch by a WHERE, a key, an item or what follows the prefix.
ERRORS = [
    "MATCH (n) WHERE n.v + 1 > 0 RETURN n LIMIT 5",
    "MATCH (n) WHERE n.v + 1 > 0 RETURN n ORDER BY n.i LIMIT 5",
    "MATCH (n) RETURN n ORDER BY n.v * 2 LIMIT 3",
    "MATCH (n) RETURN n.i AS i ORDER BY n.v - 1",
    "MATCH (n) RETURN DISTINCT n.v - 1 AS v",
    "MATCH (a)-->(b) RETURN DISTINCT b.v - 1 AS v ORDER BY v LIMIT 3",
    "MATCH (a)-[:R]->(b) WITH a, count(b) AS d RETURN a.v - d AS x",
    "MATCH (a)-[:R]->(b) WITH a, count(b) AS d WHERE a.v - d > 0 RETURN a",
    "MATCH (a) WITH a.v * 2 AS x RETURN x LIMIT 3000",
    "MATCH (a) WITH a, a.v * 2 AS x RETURN a.i AS i LIMIT 1",
    "MATCH (n) RETURN n ORDER BY n.i SKIP -1",
    "MATCH (n) RETURN n ORDER BY n.i LIMIT 'x'",
]


@pytest.mark.parametrize("query", WHOLE_ENTITIES + ORDERED + DISTINCT)
def test_projection_forms_answer_as_the_row_pipeline(social, query):
    check(social, query)


@pytest.mark.parametrize("page", PAGES)
def test_pages_across_batch_edges(social, page):
    for query in [
        "MATCH (n) RETURN n ORDER BY n.v DESC, n.k LIMIT $p",
        "MATCH (n) RETURN n.i AS i, n.v AS v ORDER BY v SKIP $p LIMIT 3",
        "MATCH (n) RETURN n.name AS name ORDER BY name SKIP $p",
        "MATCH (a)-[r]->(b) RETURN r ORDER BY r.w LIMIT $p",
        "MATCH (n) RETURN DISTINCT n.name AS name, n.k AS k ORDER BY k LIMIT $p",
        "MATCH (n) RETURN n SKIP $p LIMIT 2",
        "MATCH (a) WITH a ORDER BY a.k DESC SKIP $p RETURN a.i AS i LIMIT 5",
        "MATCH (a) WITH a LIMIT $p RETURN count(*) AS c",
    ]:
        check(social, query, {"p": page})


@pytest.mark.parametrize("query", CHAINS + SECOND_MATCH)
def test_with_chains_answer_as_the_row_pipeline(social, query):
    check(social, query)


@pytest.mark.parametrize("query", ERRORS)
def test_errors_are_the_row_pipelines(social, query):
    check(social, query)


def test_a_reached_limit_after_the_prefix_stops_before_a_later_error(graph_class):
    # Every node but the last fails `n.v - 1`; a LIMIT after the WITH stops the scan at
    # the first row, as the row pipeline does, so no error is raised.
    g = graph_class()
    for i in range(3000):
        g.create_node(["N"], {"i": i, "v": 1 if i == 0 else "s"})
    query = "MATCH (n:N) WITH n, n.i AS i RETURN n.v - 1 AS x LIMIT 1"
    assert check(g, query) == ("rows", repr([{"x": 0}]))


def test_returned_entities_are_snapshots_of_the_match(graph_class):
    # A write after the batched prefix sees the rows the row pipeline would hand it, and
    # the nodes returned read as the row pipeline's, on two copies of one graph.
    def fresh():
        g = graph_class()
        for i in range(1100):
            g.create_node(["N"], {"i": i})
        return g

    ours, theirs = fresh(), fresh()
    for query in [
        "MATCH (n:N) WITH n ORDER BY n.i DESC LIMIT 3 SET n.i = n.i + 1 RETURN n",
        "MATCH (n:N) WITH n, count(*) AS c WHERE n.i > 1095 SET n.c = c RETURN n ORDER BY n.i",
        "MATCH (n:N) RETURN n ORDER BY n.i DESC LIMIT 2",
    ]:
        got = outcome(ours, query, {})
        with reference_pipeline():
            assert got == outcome(theirs, query, {}), query
