"""Column writes over many rows whose targets rise by one (a label's scan of a graph that only
grew) and values a WITH hands on in its value slots, against the row pipeline on every class:
constants and typed values of every kind written over keys every target holds (the column
written a chunk's stretch at a time) or only some hold, on graphs that only grew and on graphs
whose deleted nodes left slots that later nodes took; counts, sums, extremes and expressions of
a WITH's values (nulls from OPTIONAL MATCH, floats, integers that overflow, a value failing on
one row after the WITH). The answer, the error and the whole graph after are compared; a
script failing in its last statement is taken back whole, and so is Ctrl-C at any question."""

import os
import random

import pytest

import test_planned_vs_reference as planned
from conftest import GRAPH_CLASSES
from test_column_set_vs_reference import check_interrupts
from test_param_list_writes_vs_reference import write_problems

SCALE = int(os.environ.get("KYV_TEST_SCALE", "1"))


def held_graph(cls, seed, nodes, relationships):
    """planned.build_graph's graph with keys h (integer), b (boolean), g (float) and t (text)
    on every node and label :H on all but a few."""
    g = planned.build_graph(cls, seed, nodes, relationships)
    g.execute("MATCH (n) SET n.h = id(n) % 7, n.b = id(n) % 2 = 0, n.g = id(n) / 4.0, n.t = 't' + id(n), n:H")
    g.execute("MATCH (n) WHERE id(n) % 97 = 5 REMOVE n:H")
    return g


def reused_graph(cls, seed, nodes, relationships):
    """held_graph after a stretch of its nodes was deleted and as many made again, which take
    the freed slots under new ids."""
    g = held_graph(cls, seed, nodes, relationships)
    ids = g.execute("MATCH (n) RETURN id(n) AS i ORDER BY i")
    first = [row["i"] for row in ids][nodes // 3: nodes // 3 + nodes // 4]
    g.execute("UNWIND $ids AS i MATCH (n) WHERE id(n) = i DETACH DELETE n", {"ids": first})
    g.execute("UNWIND range(1, $k) AS k CREATE (:H {h: k, b: true, g: 0.5, t: 'n'})", {"k": len(first)})
    return g


RUN_QUERIES = [
    "MATCH (n:H) SET n.h = 3",
    # a float over the integers turns the column general
    "MATCH (n) SET n.h = 1.5, n.b = false, n.g = 2.5, n.t = 'u'",
    "MATCH (n:H) SET n.h = n.h * 3 + 1, n.g = n.g * 2",
    "MATCH (n) SET n.b = n.h > 2, n.t = n.h",
    "MATCH (n) SET n.h = $p, n.new = $p",
    "MATCH (n) WHERE n.v > 1 SET n.h = 9, n.b = true",
    "MATCH (n:H) SET n.h = CASE WHEN id(n) = $bad THEN {a: 1} ELSE 4 END",
    "MATCH (n) SET n.h = 5; MATCH (n:H) SET n.h = 6, n.b = true; MATCH (n) SET n.h = n.h + id(n)",
]


@pytest.mark.parametrize("query", RUN_QUERIES)
@pytest.mark.parametrize("build", [held_graph, reused_graph], ids=["grown", "reused"])
def test_writes_over_rising_targets(graph_class, build, query):
    # Past a batch and a column chunk (1,024 rows and slots).
    nodes = 1100 * SCALE
    rng = random.Random(query)
    problems = []
    for p in [7, "x"]:
        params = {"p": p, "bad": rng.randrange(nodes)}
        problems += write_problems(graph_class, 6, nodes, nodes // 4, query, params, build=build)
        if "$p" not in query:
            break
    # The same statements, then a failing one: the whole script taken back.
    problems += write_problems(graph_class, 6, nodes, nodes // 4, query + "; MATCH (n) SET n.z = {a: 1}",
                               {"p": None, "bad": -1}, build=build)
    assert not problems, problems


# A WITH's values in its value slots, written from there: its groups' aggregates and its rows'
# own values, integers while they are, anything else as always.
WITH_QUERIES = [
    "MATCH (n) OPTIONAL MATCH (n)-[:R]->(m) WITH n, count(m) AS d SET n.d = d",
    "MATCH (n) OPTIONAL MATCH (n)-[:R]->(m) WITH n, sum(m.v) AS d SET n.d = d, n.e = d * 2 - id(n)",
    "MATCH (n) OPTIONAL MATCH (n)-[:R]->(m) WITH n, max(m.v) AS d SET n.d = d",
    "MATCH (n) OPTIONAL MATCH (n)-[:R]->(m) WITH n, sum(m.f) AS d SET n.d = d + 1",
    "MATCH (n) OPTIONAL MATCH (n)-[:R]->(m) WITH n, count(m) AS d SET n.d = 10 / (d - $k)",
    "MATCH (n) OPTIONAL MATCH (n)-[:R]->(m) WITH n, count(m) AS d SET n.d = d * $big",
    "MATCH (n)-[:R]->(m) WITH n, count(m) AS d WHERE d > 1 SET n.d = d",
    "MATCH (n) WITH n, n.v AS d SET n.x = d, n.y = d + 1",
    "MATCH (n) WITH n, n.v * 2 AS d WHERE d > 2 SET n.x = d - 1",
    "MATCH (n) WITH n, coalesce(n.f, n.v) AS d SET n.x = d",
    "MATCH (n:A) OPTIONAL MATCH (n)-[r]-(m) WITH n, count(r) AS d SET n.d = d, n:C",
]


@pytest.mark.parametrize("query", WITH_QUERIES)
def test_values_handed_on_by_a_with(graph_class, query):
    nodes = 1100 * SCALE
    rng = random.Random(query)
    problems = []
    for k in [2, 100]:
        params = {"k": k, "big": 2 ** 62 + rng.randrange(1000)}
        problems += write_problems(graph_class, 8, nodes, 2 * nodes, query, params)
        if "$k" not in query:
            break
    assert not problems, problems


@pytest.mark.parametrize("query", ["MATCH (n:H) SET n.h = 3, n.t = 'w'",
                                   "MATCH (n) OPTIONAL MATCH (n)-[:R]->(m) WITH n, count(m) AS d SET n.h = d"])
@pytest.mark.parametrize("graph_class", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_interrupt_at_any_question_leaves_the_graph(graph_class, query):
    check_interrupts(graph_class, query, nodes=1200, build=held_graph)
