"""Patterns of several parts (and hops to nodes already bound) give exactly the rows,
order, columns and errors of matching every part whole and joining the parts in their
written order, on random small graphs of every class, with the parts written in every
order."""

import itertools
import random

import pytest

from conftest import GRAPH_CLASSES, reference_pipeline

LABELS = [[], ["A"], ["B"], ["A", "B"]]


def random_graph(graph_class, seed):
    """Up to nine nodes and twenty relationships, self-loops and parallel
    relationships included."""
    rng = random.Random(seed)
    g = graph_class()
    ids = [g.create_node(rng.choice(LABELS), {"x": rng.randrange(3)}) for _ in range(rng.randrange(4, 10))]
    for _ in range(rng.randrange(8, 21)):
        a = rng.choice(ids)
        b = a if rng.random() < 0.1 else rng.choice(ids)
        g.create_relationship(a, b, rng.choice(["R", "S"]), {"w": rng.randrange(2)})
    return g


def outcome(graph, query, params):
    try:
        return graph.execute(query, params)
    except Exception as error:  # the error is part of the answer
        return (type(error), str(error))


def assert_answers_of_the_reference(graph, queries, params):
    for query in queries:
        with reference_pipeline():
            expected = outcome(graph, query, params)
        assert outcome(graph, query, params) == expected, query


def ids(*names):
    return ", ".join(f"id({n}) AS {n}" for n in names)


def path_ids(name):
    return f"[n IN nodes({name}) | id(n)] AS {name}_nodes, [r IN relationships({name}) | id(r)] AS {name}_rels"


# (parts, RETURN list): each case runs with its parts in every order.
CASES = [
    (["(a)-[r]->(b)", "(b)-[s]->(c)", "(a)-[t]->(c)"], ids("a", "b", "c", "r", "s", "t")),
    (["(a)-->(b)-->(c)", "(a)-->(c)"], ids("a", "b", "c")),
    (["(a:A)-[r]->(b)", "(a)-[s]->(b)"], ids("a", "b", "r", "s")),
    (["(a)-[r:R]->(b)", "(a)-[r]->(b)"], ids("a", "b", "r")),
    (["(a)-[r]-(b)", "(b)-[r]-(c)"], ids("a", "b", "c", "r")),
    (["(a)-[r]-(b)", "(b)-[s]-(a)"], ids("a", "b", "r", "s")),
    (["(a {x: 1})-->(b)", "(c)-->(b)"], ids("a", "b", "c")),
    (["(a)-[:R*1..2]->(b)", "(b)-[r]->(a)"], ids("a", "b", "r")),
    (["(a)-[v*0..2]->(b)", "(b)<-[s:S]-(c)"], "[x IN v | id(x)] AS v, " + ids("a", "b", "c", "s")),
    (["p = (a)-->(b)", "q = (b)-[:S]->(c)"], path_ids("p") + ", " + path_ids("q")),
    (["p = (a)-[*1..2]-(b)", "(b)-[s]->(a)"], path_ids("p") + ", " + ids("s")),
    (["(a)", "(a)-[r]->(a)"], ids("a", "r")),
    (["(a:B)", "(b:A {x: $x})", "(a)-[r]->(b)"], ids("a", "b", "r")),
    (["(a)-[:S]->(b)", "(a)<-[:R {w: 1}]-(b)"], ids("a", "b")),
    (["(a)-->(b {x: $x})", "(b)-[r {w: $w}]->(c:A)"], ids("a", "b", "c", "r")),
    (["(a:Missing)", "(a)-->(b)"], ids("a", "b")),
    # One part anchored by a property lookup narrows the others' shared nodes.
    (["(b)-[s]->(c)", "(a:A {x: $x})-[r]->(b)", "(a)-[t]->(c)"], ids("a", "b", "c", "r", "s", "t")),
    (["(c)-[s]-(d)", "(a:B {x: $x})-[r]->(b)<-[t:S]-(c)"], ids("a", "b", "c", "d", "r", "s", "t")),
    (["(a)-->(c)", "(a {x: $x})-[r*1..2]->(b)"], ids("a", "b", "c")),
    (["(a:B {x: $x})-[r]->(b)", "(b)-[s:R]->(c:A {x: 1})"], ids("a", "b", "c", "r", "s")),
    (["(a:A {x: $x})<-[r]-(b)", "(b)-[s]->(c)", "(c)-[t]->(a)"], ids("a", "b", "c", "r", "s", "t")),
    (["(a)-->(b)", "(c)-->(d)"], ids("a", "b", "c", "d")),
    # Property maps that raise errors, in different parts and positions.
    (["(a)-->(b {x: 'a' - 1})", "(b)-->(c)"], ids("a", "b", "c")),
    (["(a:A)-->(b)", "(b)-[r {w: toInteger([1])}]->(c)"], ids("a", "b", "c")),
    (["(a:Missing)-->(b)", "(b)-->(c {x: size(5)})"], ids("a", "b", "c")),
    (["(a {x: 2})-->(b)", "(b)-->(c {x: 0, y: 'a' - 1})"], ids("a", "b", "c")),
]

PREFIXES = ["MATCH ", "MATCH (a {x: $x}) MATCH ", "MATCH (b:A) MATCH "]


def queries():
    for parts, returned in CASES:
        for order in itertools.permutations(parts):
            pattern = ", ".join(order)
            for prefix in PREFIXES:
                yield f"{prefix}{pattern} RETURN {returned}"
            yield f"MATCH {pattern} RETURN {returned} LIMIT 3"
            yield f"MATCH (a) OPTIONAL MATCH {pattern} RETURN {returned.replace('id(a) AS a', 'id(a) AS a0')}"


QUERIES = list(queries())


@pytest.mark.parametrize("graph_class", GRAPH_CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("seed", range(6))
def test_planned_parts_give_the_reference_answer(graph_class, seed):
    g = random_graph(graph_class, seed)
    assert_answers_of_the_reference(g, QUERIES, {"x": seed % 3, "w": seed % 2})


# Hops whose target is already bound: from an earlier clause, with parallel
# relationships between the two nodes, both directions, and self-loops.
BOUND_TARGETS = [
    "MATCH (a {x: $x}), (b) MATCH (a)-[r]->(b) RETURN " + ids("a", "b", "r"),
    "MATCH (a), (b {x: $x}) MATCH (a)-[r]-(b) RETURN " + ids("a", "b", "r"),
    "MATCH (b) MATCH (a:A)<-[r:S]-(b) RETURN " + ids("a", "b", "r"),
    "MATCH (a) MATCH (a)-[r]-(a) RETURN " + ids("a", "r"),
    "MATCH (a)-[r]->(b) WITH a, b MATCH (a)-[s]->(b) RETURN " + ids("a", "b", "s"),
    "MATCH (a)-[r]->(b) WITH a, b MATCH (b)-[s]-(a)-[t]->(b) RETURN " + ids("a", "b", "s", "t"),
    "MATCH (b {x: $x}) MATCH (a)-[r]->(b {x: 'a' - 1}) RETURN " + ids("a", "b", "r"),
    "MATCH (b) MATCH p = (a)-[r]->(b) RETURN " + path_ids("p"),
    # Chains whose selective node is not the first.
    "MATCH (a)-[r]->(b:A {x: $x}) RETURN " + ids("a", "b", "r"),
    "MATCH (a:B)-[r]-(m)<-[s:R]-(b:A {x: $x}) RETURN " + ids("a", "m", "b", "r", "s"),
    "MATCH (a {x: 'a' - 1})-->(b:A {x: $x}) RETURN " + ids("a", "b"),
    "MATCH (a)-->(b:A {x: $x})-[:S {w: 'a' - 1}]->(c) RETURN " + ids("a", "b", "c"),
    "MATCH (b:A {x: $x}) MATCH (a)-[r]->(m)-[s]->(b) RETURN " + ids("a", "m", "b", "r", "s"),
    "MATCH (a)-[r]->(b), (b:A {x: $x}) RETURN " + ids("a", "b", "r"),
    "MATCH (a)-[r]-(b:B {x: $x})-[s]->(c:A {x: 2}) RETURN " + ids("a", "b", "c", "r", "s"),
    "MATCH (b:A) MATCH (b)-[r]->(c:B {x: $x}) RETURN " + ids("b", "c", "r"),
    "MATCH (b:A) MATCH (b)-[r]->(c:B {x: $x, y: 'a' - 1}) RETURN " + ids("b", "c", "r"),
    # The hub is the one node of its lookup, with parallel relationships both ways.
    "MATCH (b) MATCH (b)-[r]-(h:A {hub: 1}) RETURN " + ids("b", "h", "r"),
    "MATCH (b) MATCH (b)<-[r:R]-(h:A {hub: 1}) RETURN " + ids("b", "h", "r"),
    "MATCH (a)-[r]->(m)<-[s]-(h:A {hub: 1}) RETURN " + ids("a", "m", "h", "r", "s"),
    "MATCH (a)-[r]->(m), (m)<-[s]-(h:A {hub: 1}) RETURN " + ids("a", "m", "h", "r", "s"),
    # The hub's targets that another part knows: found from their side.
    "MATCH (h:A {hub: 1})-[r]->(m), (m)-[s]->(y {x: $x}) RETURN " + ids("h", "m", "y", "r", "s"),
    "MATCH (m)-[s]->(y {x: $x}), (h:A {hub: 1})-[r]-(m) RETURN " + ids("h", "m", "y", "r", "s"),
    "MATCH (h:A {hub: 1})<-[r:S]-(m), (m)-[s:R]-(y:B {x: $x}) RETURN " + ids("h", "m", "y", "r", "s"),
    "MATCH (h:A {hub: 1})-[r]->(m), (m)-[s]->(y:B {leaf: 1}) RETURN " + ids("h", "m", "y", "r", "s"),
    "MATCH (h:A {hub: 1})-[r]-(m), (m)-[s]->(y:B {leaf: 1}) RETURN " + ids("h", "m", "y", "r", "s"),
]


@pytest.mark.parametrize("graph_class", GRAPH_CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("seed", range(6))
def test_hops_to_bound_nodes_give_the_reference_answer(graph_class, seed):
    rng = random.Random(seed)
    g = random_graph(graph_class, 100 + seed)
    # Parallel relationships between hubs and a few leaves, both ways.
    nodes = [row["i"] for row in g.execute("MATCH (n) RETURN id(n) AS i")]
    hub = g.create_node(["A"], {"x": 1, "hub": 1})
    for n in nodes:
        for _ in range(rng.randrange(1, 4)):
            g.create_relationship(hub, n, "R", {})
            if rng.random() < 0.5:
                g.create_relationship(n, hub, "S", {})
    # A leaf that two nodes point to: what a part knows of those two is small
    # next to the hub's relationships.
    leaf = g.create_node(["B"], {"x": 0, "leaf": 1})
    for n in rng.sample(nodes, 2):
        g.create_relationship(n, leaf, "R", {})
    assert_answers_of_the_reference(g, BOUND_TARGETS, {"x": seed % 3})


# MATCH and OPTIONAL MATCH with a WHERE on both ends: the rows kept, the null
# rows and the first WHERE error, as the reference gives them.
OPTIONAL_WHERE = [
    "MATCH (a) OPTIONAL MATCH (a)-[r]->(b) WHERE b.x > a.x RETURN " + ids("a", "b", "r"),
    "MATCH (a) OPTIONAL MATCH (a)-[r:R]-(b:A) WHERE a.x < 2 AND b.x <> $x RETURN id(a) AS a, count(b) AS n",
    "MATCH (a) WITH a, 1 AS k OPTIONAL MATCH (a)-[r]->(b) WHERE b.x = k RETURN id(a) AS a, k, id(b) AS b",
    "MATCH (a) OPTIONAL MATCH p = (a)-[*1..2]->(b) WHERE length(p) > a.x RETURN id(a) AS a, " + path_ids("p"),
    "MATCH (a) OPTIONAL MATCH (a)-[r]->(b) WHERE b.x - 'a' > 0 RETURN " + ids("a", "b"),
    "MATCH (a) OPTIONAL MATCH (a)-[r]->(b) WHERE a.x = 0 OR b.x - 'a' > 0 RETURN " + ids("a", "b"),
    # The same judgement in MATCH.
    "MATCH (a) MATCH (a)-[r]->(b) WHERE b.x > a.x RETURN " + ids("a", "b", "r"),
    "MATCH (a) WITH a, 1 AS k MATCH (a)-[r]->(b) WHERE b.x = k RETURN id(a) AS a, k, id(b) AS b",
    "MATCH (a) MATCH (a)-[r]->(b), (b)-[s]->(c) WHERE a.x = c.x RETURN " + ids("a", "b", "c", "r", "s"),
    "MATCH (a) MATCH (a)-[r]->(b) WHERE a.x = 1 OR b.x - 'a' > 0 RETURN " + ids("a", "b"),
    "MATCH (a) MATCH (a)-[r]->(b), (c:B) WHERE c.x - a.x > 'a' RETURN " + ids("a", "b", "c"),
    "MATCH (a) MATCH () WHERE a.x > 0 RETURN id(a) AS a, count(*) AS n",
    "MATCH (a) MATCH (a)-[r]->(b) WHERE a.x = 0 RETURN " + ids("a", "b") + " LIMIT 2",
]


@pytest.mark.parametrize("graph_class", GRAPH_CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("seed", range(4))
def test_match_with_where_gives_the_reference_answer(graph_class, seed):
    g = random_graph(graph_class, 200 + seed)
    assert_answers_of_the_reference(g, OPTIONAL_WHERE, {"x": seed % 3})


# After another clause, for each of its rows: a first part that finds nothing (the row ends
# there), or something; a later part that names the same node with a property map, or a
# node bound or looked up, unlabelled lookups (a walk of every node) among them.
AFTER_A_CLAUSE = [
    "MATCH (x:B) MATCH (a:A {k: 5})<-[:R]-(:D), (a {name: 'ann'})-->(b) RETURN id(x) AS x",
    "MATCH (x:B) MATCH (a:A {k: 5})<-[:R]-(:D), (a {name: 'ann'})-[r]-()-[r]->(b) RETURN id(x) AS x",
    "MATCH (x:B) MATCH (a:D)<-[:R]-(y), (a {name: 'ann'})-->(b) RETURN id(x) AS x",
    "MATCH (x:C) MATCH (a:A)<-[:R]-(c:C), (a {name: 'ann'})-->(b) RETURN " + ids("x", "a", "b", "c"),
    "MATCH (x:C) MATCH (a:A {k: 70})<-[:R]-(c), (b {name: 'ann'})<--(a) RETURN " + ids("x", "b", "c"),
    "MATCH (x:C) MATCH (c)<-[:R]-(a:C), (b)<--(a {name: 'ann'}) RETURN " + ids("x", "a", "b", "c"),
    "MATCH (x:B) WHERE x.k < 12 MATCH (a)-[:R]->(c), (a {name: 'ann'})-->(b) RETURN count(*) AS n",
    "MATCH (x:C) MATCH (a:A {k: x.k})<-[:R]-(c), (a {name: 'ann'})-->(b) RETURN " + ids("x", "a", "b", "c"),
    "MATCH (x:C) OPTIONAL MATCH (a:A {k: x.k})<-[:R]-(:C), (a {name: 'ann'})-->(b) RETURN " + ids("x", "a", "b"),
    "MATCH (x:C) WITH x MATCH (a:A {k: 5})<-[:R]-(:D), (a {name: 'ann'})-->(b) RETURN id(x) AS x",
    "UNWIND range(1, 30) AS i MATCH (a:A {k: i})<-[:R]-(c:C), (a {name: 'ann'})-->(b) RETURN i, " + ids("a", "b", "c"),
]


@pytest.mark.parametrize("graph_class", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_parts_after_a_clause_give_the_reference_answer(graph_class):
    g = graph_class()
    g.execute("UNWIND range(0, 299) AS i CREATE (:A:B {k: i, name: CASE WHEN i % 10 = 0 THEN 'ann' ELSE 'bob' END})")
    g.execute("MATCH (a:A) WHERE a.k % 7 = 0 SET a:C")
    g.execute("MATCH (a:A) MATCH (b:A {k: (a.k * 7 + 1) % 300}) CREATE (a)-[:R]->(b)")
    assert_answers_of_the_reference(g, AFTER_A_CLAUSE, {})
    assert any(outcome(g, q, {}) for q in AFTER_A_CLAUSE[3:])
