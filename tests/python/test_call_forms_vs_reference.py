"""Forms of the everyday calls give exactly the row pipeline's answer on every graph class:
updating clauses after a MATCH of several parts (looked-up ends, Cartesian products,
repeated variables, anonymous parts, after UNWIND and WITH; errors on some rows), whose rows
the batched road reads; and UNION, whose repeated rows are dropped in place (rows of
entities, lists, maps, nulls, floats and integers of equal value, parts whose rows differ in
layout). Rows, columns, error type and text and the graph after the write are compared."""

import os
import random

import pytest

from conftest import GRAPH_CLASSES, reference_pipeline
from test_batched_updates import outcome, random_graph

SCALE = int(os.environ.get("KYV_TEST_SCALE", "1"))

SEVERAL_PARTS = [
    ("MATCH (a:A {i: $a}), (b {i: $b}) CREATE (a)-[r:LIKES {w: a.i}]->(b) RETURN *", {"a": 2, "b": 5}),
    ("MATCH (b {i: $b}), (a:A {i: $a}) CREATE (a)-[:LIKES]->(b) RETURN id(a) AS a, id(b) AS b",
     {"a": 2, "b": 5}),
    ("MATCH (a {i: $a}), (b {i: $b}) CREATE (a)-[:LIKES]->(b)", {"a": 7, "b": 99999}),
    ("MATCH (a:A {k: 3}), (b:B {k: 4}) WHERE a.i < 300 AND b.i < 200 CREATE (a)-[:P]->(b) "
     "RETURN count(*) AS c", {}),
    ("MATCH (a:A)-[r:R]->(b), (c:B {k: 1}) WHERE a.i < 400 AND c.i < 100 "
     "CREATE (c)-[:Q {w: r.w}]->(b) RETURN *", {}),
    ("MATCH (a {i: 11}), (a)-[r]->(b), () WHERE b.i < 500 CREATE (b)-[:BACK]->(a) "
     "RETURN count(*) AS c", {}),
    ("MATCH (a:A {k: 2}), (b:B {k: 2}) WHERE a.i < 200 AND b.i < 100 SET a.peer = b.i, b.seen = true "
     "RETURN a.i AS a, a.peer AS p ORDER BY a, p LIMIT 10", {}),
    ("MATCH (a {i: 3}), (b:B) WHERE b.i > 2250 SET b.from = a.i", {}),
    ("MATCH (a:A {k: 5}), (b:A {k: 6}) WHERE a.i > 2000 AND b.i > 2000 DETACH DELETE a RETURN b.i AS b "
     "ORDER BY b", {}),
    ("UNWIND [1, 2, 3] AS x MATCH (a {i: x}), (b {i: x * 10}) CREATE (a)-[:U {x: x}]->(b) RETURN *", {}),
    ("MATCH (n:A) WITH n.i AS i WHERE i < 40 MATCH (a {i: i}), (b {i: i + 1}) CREATE (a)-[:N]->(b) "
     "RETURN i ORDER BY i", {}),
    # products of independent lookups read part by part: several matches a part, three parts,
    # one node in two parts, a part with no match first or last, labels only on some parts,
    # a parameter map, literals of other types, then every kind of write
    ("MATCH (a:A {k: 3}), (b:B {k: 4}) CREATE (a)-[:P]->(b) RETURN id(a) AS a, id(b) AS b", {}),
    ("MATCH (a {k: $k}), (b {i: $b}), (c:B {k: 1}) CREATE (a)-[:T]->(b)-[:T]->(c) RETURN count(*) AS c",
     {"k": 2, "b": 5}),
    ("MATCH (a {i: $a}), (b {i: $a}) CREATE (a)-[:SELF]->(b) RETURN *", {"a": 4}),
    ("MATCH (a {i: 99999}), (b:A {k: 1}) CREATE (a)-[:NONE]->(b) RETURN count(*) AS c", {}),
    ("MATCH (a:A {k: 1}), (b {i: -1}) SET a.hit = true", {}),
    ("MATCH (a $props), (b {i: 7.0}) MERGE (a)-[m:M]->(b) ON CREATE SET m.n = 1 RETURN id(m) AS m",
     {"props": {"k": 6}}),
    ("MATCH (a:A {k: 5}), (b:B {k: 5}) DETACH DELETE a RETURN count(*) AS c", {}),
    ("MATCH (a {i: 2}), (b {i: 3}) REMOVE a.k SET b.k = a.i", {}),
    ("MATCH (a {i: 2}), (b {k: 'x'}), (c {i: null}) CREATE (a)-[:X]->(b)", {}),
    # an error on some rows only
    ("MATCH (a:A), (b {i: 7}) WHERE a.i < 600 CREATE (a)-[:E {x: CASE WHEN a.i > 500 THEN {m: 1} "
     "ELSE 1 END}]->(b)", {}),
    ("MATCH (a:A), (b {i: 9}) WHERE a.i < 900 SET a.y = CASE WHEN a.i = 801 THEN b.name - 1 ELSE 2 END", {}),
]


@pytest.mark.parametrize("graph_class", GRAPH_CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("query,params", SEVERAL_PARTS, ids=[q for q, _ in SEVERAL_PARTS])
def test_updates_after_several_parts_as_the_row_pipeline(graph_class, query, params):
    assert outcome(graph_class, query, params, False) == outcome(graph_class, query, params, True)


UNIONS = [
    "MATCH (a {i: $a})-[:R]->(f) RETURN f.k AS k UNION MATCH (a {i: $b})-->(f) RETURN f.k AS k",
    "MATCH (a {i: $a})-->(f) RETURN f UNION MATCH (a {i: $b})<--(f) RETURN f",
    "MATCH (a {i: $a})-[r]-(f) RETURN r, f.v AS v UNION MATCH (a {i: $b})-[r]-(f) RETURN r, f.v AS v",
    "MATCH (n:A) WHERE n.i < $a RETURN n.k AS k, n.v AS v UNION MATCH (n:B) WHERE n.i < $b "
    "RETURN n.k AS k, n.v AS v",
    "UNWIND [1, 1.0, 2, null, null, [1, 2], [1, 2.0], {a: 1}, {a: 1.0}, 'x'] AS x RETURN x "
    "UNION UNWIND [2.0, null, 'x', [1, 2]] AS x RETURN x",
    "MATCH (n {i: $a}) RETURN n.name AS x, n.i AS y UNION RETURN 'n1' AS x, $a AS y "
    "UNION MATCH (m {i: $b}) WITH m.i AS y, m.name AS x RETURN x, y",
    "MATCH (a {i: $a})-->(f) RETURN f.k AS k UNION ALL MATCH (a {i: $b})-->(f) RETURN f.k AS k",
]


@pytest.mark.parametrize("graph_class", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_unions_as_the_row_pipeline(graph_class):
    g = random_graph(graph_class, seed=43)
    rng = random.Random(3)
    for _ in range(6 * SCALE):
        params = {"a": rng.randrange(2300), "b": rng.randrange(2300)}
        for query in UNIONS:
            ours = g.execute(query, params)
            with reference_pipeline():
                reference = g.execute(query, params)
            assert repr(ours) == repr(reference), (query, params)
            assert [list(r) for r in ours] == [list(r) for r in reference]
