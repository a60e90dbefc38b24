"""Randomized statements that write and then read, compared with the row pipeline.

A part whose first clauses write (CREATE, MERGE, SET, REMOVE, DELETE, from the unit row, from
a MATCH or from an UNWIND; some failing on a row) and whose clauses after a WITH only read:
the WITH passes nodes, values, aggregates, collected lists, sorted and limited or filtered
rows (some failing on a row), and the reading clauses match several parts, from passed nodes
or not, optionally, in WITH chains, with LIMIT, `*` projections and failures on some rows
after the writes. Each statement runs on two copies of a random graph of every class, as the
engine plans it and under `reference_pipeline()`: the rows with their columns (or the error
type and text) and the graph after must agree; the write counts are compared by the C++
differential streams (family after_writes). Both roads are timed (both_roads)."""

import random

import pytest

import test_planned_vs_reference as planned
from test_planned_vs_reference import OVERFLOW, compare, report

from conftest import scaled


def write(rng):
    """A write and the node variable it leaves bound (None: only the unit row goes on)."""
    return rng.choice([
        ("CREATE (y:Y {v: $v})", "y"),
        ("CREATE (y:Y {v: 1})-[:T {w: 2}]->(:Y {v: 2})", "y"),
        ("MATCH (y:A) WHERE y.v > 1 SET y.v = y.v + 1, y.t = 'u'", "y"),
        ("MATCH (y) WHERE y.s = 'x' SET y:D REMOVE y.f", "y"),
        ("UNWIND $rows AS row CREATE (y:Y {v: row.v, s: row.s})", "y"),
        ("MERGE (y:Y {v: $k}) ON CREATE SET y.c = 1 ON MATCH SET y.c = y.c + 1", "y"),
        ("MATCH (a:A), (y:B) WHERE a.v = y.v CREATE (a)-[:NEW {w: a.v}]->(y)", "y"),
        ("MATCH (y) WHERE y.v = 2 SET y.q = CASE WHEN y.s = 'y' THEN -y.s ELSE 1 END", "y"),
        ("MATCH (n) WHERE n.v = 0 DETACH DELETE n", None),
        ("MATCH ()-[r:S]->() WHERE r.w = 1 DELETE r", None),
        ("MATCH (y:C) SET y += {v: 9, k: 'kept'} WITH y MATCH (y)-[r]->() SET r.w = 7", "y"),
    ])


def passing_with(rng, var):
    """The WITH after the writes: its text and the names it passes (nodes, values)."""
    forms = [("WITH 1 AS one", [], ["one"]), ("WITH count(*) AS c", [], ["c"])]
    if var:
        x = var
        forms += [
            (f"WITH {x}", [x], []),
            (f"WITH {x}", [x], []),
            (f"WITH {x}, {x}.v AS xv", [x], ["xv"]),
            (f"WITH DISTINCT {x}.v AS xv", [], ["xv"]),
            (f"WITH {x} ORDER BY id({x}) DESC LIMIT 2", [x], []),
            (f"WITH {x} WHERE {x}.v > 1", [x], []),
            (f"WITH collect({x}) AS xs", [], ["xs"]),
            (f"WITH {x}, CASE WHEN {x}.v = 4 THEN {OVERFLOW.format(x + '.v')} ELSE 0 END AS big", [x], ["big"]),
            (f"WITH {x}.v AS xv, count(*) AS c WHERE c > 0", [], ["xv", "c"]),
        ]
    if rng.random() < 0.15:
        # A reading clause between the writes and the WITH.
        text, nodes, values = rng.choice(forms)
        return "UNWIND [1, 2] AS u " + text, nodes, values
    return rng.choice(forms)


def reading(rng, nodes, values):
    """The reading clauses after the WITH, over the names it passed."""
    forms = [
        "MATCH (a:A), (b:B) RETURN count(*) AS n",
        "MATCH (a)-[r]->(b) WHERE a.v = b.v RETURN id(a) AS a, id(b) AS b, r.w AS w",
        "MATCH (a:Y) RETURN a.v AS v, a.c AS c, count(*) AS n ORDER BY v, c",
        "OPTIONAL MATCH (a:Y)-->(b) RETURN count(b) AS n",
        "MATCH (a) RETURN a ORDER BY id(a)",
        "MATCH (a), (b) WHERE id(a) < id(b) AND a.v = b.v RETURN id(a) AS a, id(b) AS b LIMIT 3",
        "MATCH (a)-[r]-(b) RETURN type(r) AS t, r.w AS w, count(*) AS n ORDER BY t, w",
        f"MATCH (a) RETURN id(a) AS i, CASE WHEN a.v = 3 THEN {OVERFLOW.format('a.v')} ELSE 0 END AS big",
        "MATCH (a) WITH a.v AS v, count(*) AS c MATCH (b) WHERE b.v = v RETURN v, c, count(b) AS n ORDER BY v",
        "UNWIND [1, 2] AS k MATCH (a {v: k}) RETURN k, count(a) AS n",
        "MATCH (a:D) RETURN *",
        "MATCH (a), (b), (c) RETURN count(*) AS n",
        "MATCH (a:A) OPTIONAL MATCH (a)-[:NEW]->(b) RETURN id(a) AS a, id(b) AS b",
    ]
    for x in nodes:
        forms += [
            f"MATCH ({x})-[r]-(m) RETURN id({x}) AS x, id(m) AS m, r.w AS w",
            f"MATCH ({x}), (m:A) WHERE m.v = {x}.v RETURN id({x}) AS x, id(m) AS m",
            f"OPTIONAL MATCH ({x})-->(m) RETURN {x}.v AS v, count(m) AS n",
            f"MATCH ({x})<-[:NEW]-(m) RETURN {x}, m",
            f"MATCH (m) WHERE m.v = {x}.v RETURN count(*) AS n LIMIT 1",
        ]
    for v in values:
        forms += [
            f"MATCH (a) RETURN {v}, count(a) AS n",
            f"MATCH (a) WHERE a.v < size([{v}]) RETURN {v}, id(a) AS i",
            f"MATCH (a) RETURN *",
        ]
    return rng.choice(forms)


def gen_after_writes(rng):
    text, var = write(rng)
    with_text, nodes, values = passing_with(rng, var)
    return f"{text} {with_text} {reading(rng, nodes, values)}"


planned.GROUPS.setdefault("after_writes", (gen_after_writes, True, scaled(40), (12, 20)))


@pytest.mark.parametrize("seed", [3, 17])
def test_small_graphs(graph_class, seed):
    _, _, cases, (nodes, relationships) = planned.GROUPS["after_writes"]
    report(compare(graph_class, "after_writes", seed, nodes, relationships, cases))


def test_larger_graphs(graph_class):
    # Rows past a batch: reads after the writes over a few thousand nodes.
    report(compare(graph_class, "after_writes", 7, 1200, 1500, scaled(6)))


@pytest.mark.parametrize("query, rows", [
    ("CREATE (:Y) WITH 1 AS one MATCH (a:N), (b:N), (c:N) RETURN count(*) AS n", [{"n": 27000}]),
    ("CREATE (y:Y) WITH y MATCH (a:N), (b:N) RETURN count(*) AS n, count(DISTINCT y) AS y", [{"n": 900, "y": 1}]),
    ("MATCH (n:N) SET n.k = n.i % 3 WITH count(*) AS c MATCH (a:N {k: 1}) RETURN c, count(a) AS n",
     [{"c": 30, "n": 10}]),
    ("MATCH (n:N {i: 0}) DETACH DELETE n WITH 1 AS one MATCH (a:N) RETURN count(*) AS n", [{"n": 29}]),
])
def test_reads_after_writes_see_the_changed_graph(graph_class, query, rows):
    g = graph_class()
    g.execute("UNWIND range(0, 29) AS i CREATE (:N {i: i})")
    assert g.execute(query) == rows


def test_a_failure_after_the_writes_takes_them_back(graph_class):
    g = graph_class()
    g.execute("UNWIND range(0, 29) AS i CREATE (:N {i: i})")
    with pytest.raises(Exception) as raised:
        g.execute(f"CREATE (:Y) WITH 1 AS one MATCH (a:N) RETURN {OVERFLOW.format('a.i')} AS big")
    assert "overflow" in str(raised.value).lower()
    assert g.execute("MATCH (y:Y) RETURN count(*) AS n") == [{"n": 0}]
    assert g.node_count() == 30


@pytest.mark.parametrize("query", [
    # The LIMIT stops the rows before the third one fails its WITH item: no error.
    "UNWIND [1, 2, 3] AS i CREATE (y:Y {i: i}) "
    f"WITH y, CASE WHEN y.i = 3 THEN {OVERFLOW.format('y.i')} ELSE 1 END AS x MATCH (a:N) RETURN x LIMIT 1",
    "UNWIND [1, 2, 3] AS i CREATE (y:Y {i: i}) WITH y WHERE "
    f"CASE WHEN y.i = 3 THEN {OVERFLOW.format('y.i')} ELSE 1 END > 0 MATCH (a:N) RETURN id(a) AS a LIMIT 2",
    # Every row of the WITH is made either way.
    "UNWIND [1, 2, 3] AS i CREATE (y:Y {i: i}) WITH y MATCH (a:N) RETURN id(y) AS y, id(a) AS a LIMIT 4",
    "UNWIND [1, 2, 3] AS i CREATE (y:Y {i: i}) WITH count(y) AS c MATCH (a:N) RETURN c, id(a) AS a LIMIT 2",
    # Rows the WITH passes on that hold a deleted node, a relationship, a list and a map.
    "MATCH (n:N {i: 0}) DETACH DELETE n WITH n MATCH (a:N) RETURN count(a) AS c",
    "MATCH (a:N {i: 1}), (b:N {i: 2}) CREATE (a)-[r:R {w: 1}]->(b) "
    "WITH r, [a, b] AS ends, {a: a} AS m MATCH (x)-[q]->(y) RETURN r, ends, m.a AS a, id(q) AS q",
])
def test_rows_stopped_early_or_holding_entities(graph_class, query):
    graphs = []
    for _ in range(2):
        g = graph_class()
        g.execute("UNWIND range(0, 5) AS i CREATE (:N {i: i})")
        graphs.append(g)
    normal, reference, _ = planned.both_roads(graphs[0], graphs[1], query, {})
    assert planned.same(normal, reference), (normal, reference)
    assert planned.same(planned.dump(graphs[0]), planned.dump(graphs[1]))
