"""Randomized point calls that group a few rows (a looked-up node's counts through OPTIONAL
MATCH clauses joined by WITH, grouped by the node, its properties, constants or the far
nodes' values), each text run again and again on its kept plan with other parameters while
the graph changes between calls (relationships and self-loops added and deleted, a node
deleted, a label removed or added), compared with the row pipeline on every graph class:
rows, their order, columns and errors. Keys that are missing (no row), null, long texts and whole nodes; several
aggregates, recombined ones, SKIP and LIMIT; and calls that meet more groups or rows than a
few, before and after calls of few."""

import random

import pytest

from conftest import GRAPH_CLASSES, scaled
from test_planned_vs_reference import both_roads, same, shown

NAMES = ["ann", "bob", None, "a name longer than sixteen bytes", "another name longer than sixteen"]

QUERIES = [
    # The degree of a node, out and in, through two counts joined by WITH.
    "MATCH (p:P {k: $id}) OPTIONAL MATCH (p)-[o:R]->() WITH p, count(o) AS out "
    "OPTIONAL MATCH (p)<-[i:R]-() RETURN out, count(i) AS inn",
    "MATCH (p:P {k: $id}) OPTIONAL MATCH (p)-[o]->(q) WITH p, count(o) AS out, sum(q.v) AS s "
    "OPTIONAL MATCH (p)<-[i]-(f) RETURN out, s, count(i) AS inn, collect(f.name) AS names, avg(f.v) AS a, "
    "min(f.name) AS least, count(*) + sum(f.v) AS t, size(collect(f.v)) AS z",
    "MATCH (p:P {k: $id}) OPTIONAL MATCH (p)-[o]-(q) RETURN p.name AS name, count(o) AS c, count(*) AS n, "
    "max(q.v) AS m",
    "MATCH (p {k: $id}) OPTIONAL MATCH (p)-[:R|S]->(q) RETURN q.v AS v, count(*) AS n, collect(id(q)) AS ids",
    "MATCH (p {k: $id}) OPTIONAL MATCH (p)-[o]->(q) RETURN q.name AS name, count(o) AS c",
    "MATCH (p:P {k: $id}) OPTIONAL MATCH (p)-[o]->(q) RETURN p, count(o) AS c, stDev(q.v) AS sd",
    "MATCH (p:P {k: $id}) OPTIONAL MATCH (p)<-[o]-(q) RETURN q, 'x' AS tag, count(*) AS n",
    "MATCH (p {k: $id}) OPTIONAL MATCH (p)-[o]-(q) RETURN q.v AS v, count(*) AS n SKIP $s LIMIT $l",
    "MATCH (p:P {k: $id}) OPTIONAL MATCH (p)-[o]->(q) WITH p, q.name AS nm, count(o) AS c WHERE c >= $c "
    "RETURN nm, c",
    "MATCH (p:P {k: $id}) OPTIONAL MATCH (p)-[o]->(q) WITH q.v AS v, count(*) AS c "
    "MATCH (x:P {k: $id}) RETURN v, c, count(x) AS n",
    "MATCH (p:P {k: $id}) OPTIONAL MATCH (p)-[o]->(q) RETURN p.k AS k, sum(q.name) AS bad",
    "MATCH (p:P {k: $id}) OPTIONAL MATCH (p)-[o]->(q) RETURN p.k AS k, percentileCont(q.v, $pc) AS pc",
    # A chain whose last hop is only counted (its rows weighted by their matches).
    "MATCH (p:P {k: $id})-[r]->() RETURN p.name AS name, count(*) AS n, count(r) AS m",
    "MATCH (p {k: $id})-[:R]->(q)-[r]->() RETURN q.v AS v, count(*) AS n, sum(q.v) AS s",
    # Many groups or rows: past a few, the grouping of many answers.
    "MATCH (p) OPTIONAL MATCH (p)-[o]->() RETURN p.k AS k, count(o) AS c",
    "MATCH (p {k: $id}) OPTIONAL MATCH (p)-[o]-(q) OPTIONAL MATCH (q)-[o2]-(q2) RETURN q2.k AS k, count(*) AS c",
]


def build(cls, rng, nodes=24, relationships=90):
    g = cls()
    ids = []
    for n in range(nodes):
        labels = ["P"] if rng.random() < 0.8 else ["Q"]
        props = {"k": rng.randrange(nodes // 2), "v": rng.choice([1, 2, 2.5, None, 7])}
        name = rng.choice(NAMES)
        if name is not None:
            props["name"] = name
        props = {k: v for k, v in props.items() if v is not None}
        ids.append(g.create_node(labels, props))
    for _ in range(relationships):
        a = rng.choice(ids[:3]) if rng.random() < 0.3 else rng.choice(ids)
        g.create_relationship(a, rng.choice(ids), rng.choice(["R", "S"]), {})
    return g


def change(g, rng):
    """One change of the graph between calls."""
    what = rng.randrange(6)
    if what == 0:
        g.execute("MATCH (a {k: $a}), (b {k: $b}) CREATE (a)-[:R]->(b)",
                  {"a": rng.randrange(12), "b": rng.randrange(12)})
    elif what == 1:
        g.execute("MATCH (a {k: $a})-[r]-() DELETE r", {"a": rng.randrange(12)})
    elif what == 2:
        g.execute("MATCH (a {k: $a}) WITH a LIMIT 1 DETACH DELETE a", {"a": rng.randrange(12)})
    elif what == 3:
        g.execute("MATCH (a:P {k: $a}) REMOVE a:P", {"a": rng.randrange(12)})
    elif what == 4:
        g.execute("MATCH (a:Q {k: $a}) SET a:P", {"a": rng.randrange(12)})
    else:
        # A self-loop of either type, counted once by an undirected hop.
        g.execute(f"MATCH (a {{k: $a}}) WITH a LIMIT 1 CREATE (a)-[:{rng.choice('RS')}]->(a)",
                  {"a": rng.randrange(12)})


def calls_on_changing_graph(make_graph, queries, calls, parameters, change_graph=None):
    """Each seed's graph (`make_graph(rng)`) called `calls` times, every query first, then
    at random, with `parameters(rng)`, changed between calls (by `change_graph(g, rng)`,
    `change` unless given); fails the test with the calls whose outcome differs from the
    row pipeline's."""
    change_graph = change_graph or change
    failures = []
    for seed in range(scaled(3)):
        rng = random.Random(seed)
        g = make_graph(rng)
        for call in range(calls):
            query = queries[call % len(queries)] if call < len(queries) else rng.choice(queries)
            params = parameters(rng)
            normal, reference, _ = both_roads(g, g, query, params)
            if not same(normal, reference):
                failures.append(f"seed={seed} call={call} params={params}\n  query: {query}\n"
                                f"  planned {shown(normal)}\n  reference {shown(reference)}")
            if rng.random() < 0.3:
                change_graph(g, rng)
    if failures:
        pytest.fail(f"{len(failures)} calls differ from the row pipeline:\n\n" + "\n\n".join(failures[:6]),
                    pytrace=False)


@pytest.mark.parametrize("cls", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_few_groups_on_kept_plans_as_row_pipeline(cls):
    def parameters(rng):
        return {"id": rng.choice([rng.randrange(14), rng.randrange(14), None, 99]),
                "s": rng.choice([0, 0, 1, 2]), "l": rng.choice([1, 2, 10]), "c": rng.randrange(3),
                "pc": rng.choice([0.5, 0.5, 2.0])}

    calls_on_changing_graph(lambda rng: build(cls, rng), QUERIES, 40, parameters)


@pytest.mark.parametrize("cls", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_kept_plan_outgrown_then_few_again(cls):
    """A grouping kept with few groups meets many, then few again: each call's rows are
    those of the row pipeline, in the order of first rows."""
    g = cls()
    for n in range(40):
        # w: a float on every fourth node, else an integer; absent on every seventh.
        props = {"k": n % 3 if n < 30 else n, "v": n, "w": n + 0.5 if n % 4 == 0 else n}
        if n % 7 == 3:
            del props["w"]
        g.create_node(["P"], props)
    queries = ["MATCH (p:P) WHERE p.v >= $from AND p.v < $to RETURN p.k AS k, count(*) AS c, sum(p.v) AS s",
               # A group's figures left by one call (a float total, a count) are not the next call's.
               "MATCH (p:P) WHERE p.v >= $from AND p.v < $to "
               "RETURN p.k AS k, sum(p.w) AS s, count(p.w) AS c, avg(p.w) AS a, sum(p.w) + 1 AS t"]
    for query in queries:
        for lo, hi in [(0, 6), (0, 2), (0, 40), (0, 6), (30, 40), (0, 0), (4, 5), (5, 7), (3, 4), (8, 9), (1, 3)]:
            normal, reference, _ = both_roads(g, g, query, {"from": lo, "to": hi})
            assert same(normal, reference), (query, lo, hi, normal, reference)
