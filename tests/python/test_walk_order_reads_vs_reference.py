"""Relationship properties read in whole-graph scans, with writes between queries,
against the row pipeline.

A scan that walks the lists of every node reads the relationships' properties
from copies laid out in walk order, made on first read and dropped at the next
change. Each round here changes the graph (relationships created with values of
every kind, deleted, their property set to another kind or removed, nodes
detached and deleted, a failed statement taken back), then runs every query
batched twice (the second run reads the copies the first made) and on the row
pipeline. Rows, their order and the floats' bits (repr) agree, or both fail
alike."""

import random

import pytest

from conftest import GRAPH_CLASSES, reference_pipeline, scaled

KINDS = [1, 2, -3, 2.0, 0.5, -0.0, 0.0, float("nan"), "x", True, [1, 2], None]

QUERIES = [
    "MATCH ()-[k:KNOWS]->() RETURN sum(k.w) AS s, avg(k.w) AS a, count(k.w) AS c",
    "MATCH ()-[k]->() RETURN min(k.w) AS lo, max(k.w) AS hi, count(*) AS n",
    "MATCH ()-[k:KNOWS]->() RETURN stDev(k.w) AS sd, percentileCont(k.w, 0.3) AS pc, percentileDisc(k.w, 0.7) AS pd",
    "MATCH (a:P)-[k:KNOWS]->(b) WHERE k.w > 0.4 RETURN a.city AS c, count(*) AS n, avg(k.w) AS w ORDER BY c",
    "MATCH (a)-[k:KNOWS]->(b) WHERE k.w = 2 RETURN count(*) AS n, sum(k.w) AS s",
    "MATCH (a)<-[k]-(b) RETURN a.city AS c, sum(k.w) AS s ORDER BY c",
    "MATCH (a)-[k]-(b) RETURN sum(k.w) AS s, count(*) AS n",
    "MATCH (a)-[k]->(b) RETURN k.n AS n, k.w AS w",
    "MATCH (a)-[k]->(b) WHERE k.v > 2 RETURN sum(k.v) AS s, min(k.v) AS lo, avg(k.w) AS w",
    "MATCH (a)-[k:LIKES]->(b) RETURN k.v AS v, k.w > 1 AS big",
    "MATCH (a)-[k:KNOWS]->(b)-[j:LIKES]->(c) RETURN sum(k.w) AS s, max(j.w) AS m, count(*) AS n",
    # Integers (k.v) and floats meeting integers, texts, NaN and -0.0 in min,
    # max, stDev and the percentiles, whole and grouped.
    "MATCH ()-[k]->() RETURN min(k.v) AS lo, max(k.v) AS hi, stDevP(k.v) AS sd, percentileCont(k.v, 0.5) AS pc, "
    "sum(k.v) AS s, avg(k.v) AS a",
    "MATCH ()-[k:KNOWS]->() RETURN min(k.w) AS lo, max(k.w) AS hi, stDevP(k.w) AS sd, percentileDisc(k.w, 0.0) AS pd",
    "MATCH (a)-[k:KNOWS]->(b) RETURN a.city AS c, min(k.w) AS lo, max(k.w) AS hi, stDev(k.w) AS sd, "
    "percentileDisc(k.w, 0.2) AS pd, count(DISTINCT k.w) AS d ORDER BY c",
    "MATCH (a)-[k]->(b) WHERE k.v > 0 RETURN count(k.w) AS c, sum(DISTINCT k.w) AS s, avg(k.v) AS a, max(k.v) AS m",
    "MATCH (a:P)<-[k:KNOWS]-(b) WHERE k.w < 2 RETURN a.city AS c, count(*) AS n, sum(k.w) AS s, min(k.v) AS m "
    "ORDER BY c",
]


def outcome(g, query):
    try:
        return "rows", repr(g.execute(query))
    except Exception as e:  # the error's type and text are part of the answer
        return "error", type(e).__name__, str(e)


def numeric_weight(rng):
    """A float: a key whose values are all floats is copied in walk order."""
    return rng.choice([round(rng.random() * 4, 3), float(rng.randrange(5)), rng.random()])


def relationship_ids(g):
    return [r["i"] for r in g.execute("MATCH ()-[k]->() RETURN id(k) AS i")]


def change(g, rng, nodes, serial):
    """One random change to the graph."""
    what = rng.random()
    rels = relationship_ids(g)
    if what < 0.3 or not rels:
        for _ in range(rng.randrange(1, 6)):
            props = {"n": next(serial), "v": rng.randrange(-9, 9)}
            if rng.random() < 0.9:
                props["w"] = numeric_weight(rng) if rng.random() < 0.85 else rng.choice(KINDS)
            if props.get("w", 0) is None:
                del props["w"]
            g.create_relationship(rng.choice(nodes), rng.choice(nodes), rng.choice(["KNOWS", "KNOWS", "LIKES"]), props)
    elif what < 0.45:
        g.execute("MATCH ()-[k]->() WHERE id(k) = $i DELETE k", {"i": rng.choice(rels)})
    elif what < 0.55:
        # A float where a float was.
        g.execute("MATCH ()-[k]->() WHERE id(k) = $i SET k.w = $v", {"i": rng.choice(rels), "v": numeric_weight(rng)})
    elif what < 0.6:
        g.execute("MATCH ()-[k]->() WHERE id(k) = $i SET k.v = $v", {"i": rng.choice(rels), "v": rng.randrange(9)})
    elif what < 0.65:
        # Kind changes: an integer, a text or a list where a float was.
        g.execute("MATCH ()-[k]->() WHERE id(k) = $i SET k.w = $v", {"i": rng.choice(rels), "v": rng.choice(KINDS)})
    elif what < 0.72:
        g.execute("MATCH ()-[k]->() WHERE id(k) = $i REMOVE k.w", {"i": rng.choice(rels)})
    elif what < 0.8:
        # Back to floats everywhere (the key's column emptied first holds one kind again).
        g.execute("MATCH ()-[k]->() REMOVE k.w")
        g.execute("MATCH ()-[k]->() WHERE k.n % 5 <> 0 SET k.w = toFloat(k.n % 7) / 4 - 0.5")
    elif what < 0.88:
        victim = rng.choice(nodes)
        g.execute("MATCH (a) WHERE id(a) = $i DETACH DELETE a", {"i": victim})
        nodes.remove(victim)
        nodes.append(g.create_node(["P"], {"city": rng.choice(["Oslo", "Rome"])}))
    else:
        # A statement that fails after its changes: they are taken back.
        with pytest.raises(Exception):
            g.execute(
                "MATCH (a)-[k]->() WHERE id(k) = $i SET k.w = 'z' DELETE k WITH a "
                "CREATE (a)-[:KNOWS {w: 9.5}]->(a) WITH a RETURN range(1, 2, 0)",
                {"i": rng.choice(rels)},
            )


@pytest.mark.parametrize("cls", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_whole_graph_relationship_reads_with_writes_between(cls):
    rng = random.Random(97)
    g = cls()
    nodes = [
        g.create_node(["P"] if rng.random() < 0.85 else ["Q"], {"city": rng.choice(["Oslo", "Rome", "Lima"])})
        for _ in range(150)
    ]
    serial = iter(range(10**9))
    for _ in range(900):
        props = {"n": next(serial), "w": numeric_weight(rng), "v": rng.randrange(-9, 9)}
        g.create_relationship(rng.choice(nodes), rng.choice(nodes), rng.choice(["KNOWS", "KNOWS", "LIKES"]), props)
    for _ in range(scaled(40)):
        change(g, rng, nodes, serial)
        for query in rng.sample(QUERIES, 4):
            first = outcome(g, query)
            second = outcome(g, query)
            with reference_pipeline():
                theirs = outcome(g, query)
            assert first == theirs, query
            assert second == theirs, query


READ_AND_WRITE = [
    "MATCH ()-[k:KNOWS]->() SET k.w = k.w * 2 + 0.25",
    "MATCH (a)-[k]->(b) WHERE k.w > 3 SET k.w = k.w - 3, k.v = k.v + 1",
    "MATCH ()-[k:LIKES]->() WITH k, k.w AS w REMOVE k.w WITH k, w SET k.w = -w",
    "MATCH (a)-[k]->(b) WHERE k.v < 0 DELETE k",
    "MATCH (a)-[k:KNOWS]->(b) WITH a, sum(k.w) AS s CREATE (a)-[:LIKES {w: s, v: 1}]->(a)",
    "MATCH (a)<-[k]-(b) WHERE k.w < 0.5 SET k.w = toString(k.w)",
    "MATCH ()-[k]->() WHERE NOT k.w > -1000000.0 OR k.w IS NULL SET k.w = 1.5",
]


@pytest.mark.parametrize("cls", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_statements_that_read_and_write_relationship_properties(cls):
    """Statements whose whole-graph scans read relationship properties and change
    them: the graph they leave equals the row pipeline's."""
    graphs = []
    for _ in range(2):
        rng = random.Random(5)
        g = cls()
        nodes = [g.create_node(["P"], {}) for _ in range(60)]
        for n in range(400):
            g.create_relationship(
                rng.choice(nodes), rng.choice(nodes), rng.choice(["KNOWS", "LIKES"]),
                {"n": n, "w": numeric_weight(rng), "v": rng.randrange(-3, 9)},
            )
        graphs.append(g)
    dump = "MATCH (a)-[k]->(b) RETURN id(a) AS a, id(k) AS k, id(b) AS b, type(k) AS t, k.w AS w, k.v AS v ORDER BY k"
    for statement in READ_AND_WRITE * 2:
        mine = outcome(graphs[0], statement)
        with reference_pipeline():
            theirs = outcome(graphs[1], statement)
            expected = outcome(graphs[1], dump)
        assert mine == theirs, statement
        assert outcome(graphs[0], dump) == expected, statement


WEIGHT_LISTS = [
    [0.0, -0.0, 1.5, -0.0],        # ties of 0.0 and -0.0: the first met stays
    [-0.0, 0.0, 2.0, 0.0],
    [2.5, float("nan"), 1.0, 3.0],  # NaN among floats
    [1, 2.5, -3, 0.5],              # integers among floats
    [0.5, None, 0.25, None],        # absent values
    [1.0, "x", 2.0, 0.5],           # a text: the aggregates of numbers fail
    [7, 3, 9, -2],                  # integers only
]

WEIGHT_QUERIES = [
    "MATCH ()-[k:R]->() RETURN min(k.w) AS lo, max(k.w) AS hi, sum(k.w) AS s, avg(k.w) AS a, count(k.w) AS c",
    "MATCH ()-[k:R]->() RETURN stDev(k.w) AS sd, stDevP(k.w) AS sp, percentileCont(k.w, 0.4) AS pc, "
    "percentileDisc(k.w, 0.6) AS pd",
    "MATCH (a)-[k:R]->() RETURN a.g AS g, min(k.w) AS lo, max(k.w) AS hi, avg(k.w) AS a, stDev(k.w) AS sd ORDER BY g",
    "MATCH (a)-[k:R]->() WHERE k.w >= 0 RETURN a.g AS g, count(*) AS n, min(k.w) AS lo, sum(k.w) AS s ORDER BY g",
]


@pytest.mark.parametrize("cls", GRAPH_CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("weights", WEIGHT_LISTS, ids=repr)
def test_relationship_aggregates_of_chosen_values(cls, weights):
    """Values whose order decides a result (ties of 0.0 and -0.0, NaN, kinds
    mixed), repeated over many relationships so that they fill whole batches,
    with a write between two rounds (the walk order dropped and made again)."""
    g = cls()
    nodes = [g.create_node(["P"], {"g": i % 3}) for i in range(40)]
    for i in range(1500):
        w = weights[i % len(weights)]
        g.create_relationship(nodes[i % 40], nodes[(i * 7) % 40], "R", {} if w is None else {"w": w})
    for round in range(2):
        for query in WEIGHT_QUERIES:
            first = outcome(g, query)
            with reference_pipeline():
                theirs = outcome(g, query)
            assert first == theirs, query
            assert outcome(g, query) == theirs, query
        g.create_relationship(nodes[0], nodes[1], "R", {"w": weights[1] if weights[1] is not None else 1.25})
