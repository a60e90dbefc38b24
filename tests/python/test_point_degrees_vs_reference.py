"""Randomized counts of a looked-up node's relationships through one to three OPTIONAL MATCH
clauses (joined by WITH or all before one RETURN), each text run again and again on its kept
plan while the graph changes between calls (relationships of several types added and deleted,
self loops, a node deleted, a label removed), compared with the row pipeline on every graph
class: rows, their order, columns and errors. Either direction or none, typed, several types
or any, far ends with labels or without, count(r), count(far), count(*) and other aggregates
beside them; a key no node holds gives no row."""

import random

import pytest

from conftest import GRAPH_CLASSES, scaled
from test_few_groups_vs_reference import calls_on_changing_graph

TYPES = ["R", "S", "T"]


def hop(rng, k):
    """The k-th counted hop from p: its pattern, and the names count() may take."""
    arrow = rng.choice(["-[{r}{t}]->", "<-[{r}{t}]-", "-[{r}{t}]-"])
    typed = rng.choice(["", ":R", ":S", ":R|S", ":T"])
    far_name = f"f{k}" if rng.random() < 0.5 else ""
    far_label = rng.choice(["", "", ":P", ":Q"])
    rel = f"r{k}"
    return f"(p){arrow.format(r=rel, t=typed)}({far_name}{far_label})", [rel] + ([far_name] if far_name else [])


def count_item(rng, names, k):
    counted = rng.choice(names + ["*"])
    return f"count({counted}) AS c{k}"


def degree_query(rng):
    """MATCH (p ... {k: $id}) then one to three counted OPTIONAL MATCH hops, joined by WITH
    clauses passing p and the counts so far, or all of them before one RETURN."""
    start = rng.choice(["(p:P {k: $id})", "(p {k: $id})", "(p:P:Q {k: $id})"])
    parts = rng.randrange(1, 4)
    joined = rng.random() < 0.7
    clauses = [f"MATCH {start}"]
    kept = []
    for k in range(parts):
        pattern, names = hop(rng, k)
        clauses.append(f"OPTIONAL MATCH {pattern}")
        if joined:
            item = count_item(rng, names, k)
            summed = rng.random() < 0.25
            extra = f", sum(p.v) AS s{k}" if summed else ""
            passed = "".join(f"{name}, " for name in kept)
            if k == parts - 1:
                key = rng.choice(["", "p.v AS v, ", "id(p) AS i, "])
                clauses.append(f"RETURN {key}{passed}{item}{extra}")
            else:
                clauses.append(f"WITH p, {passed}{item}{extra}")
            kept += [f"c{k}"] + ([f"s{k}"] if summed else [])
    if not joined:
        # Each hop after the first multiplies the rows of the ones before.
        items = [count_item(rng, [f"r{k}"], k) for k in range(parts)]
        key = rng.choice(["", "p.k AS key, "])
        clauses.append(f"RETURN {key}{', '.join(items)}")
    return " ".join(clauses)


def build(cls, rng, nodes=20, relationships=70):
    g = cls()
    ids = []
    for n in range(nodes):
        labels = rng.choice([["P"], ["P"], ["Q"], ["P", "Q"]])
        props = {"k": rng.randrange(nodes // 2)}
        if rng.random() < 0.8:
            props["v"] = rng.choice([1, 2, 3])
        ids.append(g.create_node(labels, props))
    for _ in range(relationships):
        a = rng.choice(ids[:3]) if rng.random() < 0.3 else rng.choice(ids)
        b = a if rng.random() < 0.1 else rng.choice(ids)
        g.create_relationship(a, b, rng.choice(TYPES), {})
    return g


def change(g, rng):
    """One change between calls: a relationship of any type added (a self loop at times),
    the relationships of one type of a node deleted, a node deleted, a label removed."""
    what = rng.randrange(5)
    a, b = rng.randrange(10), rng.randrange(10)
    if what == 0:
        g.execute(f"MATCH (a {{k: $a}}), (b {{k: $b}}) CREATE (a)-[:{rng.choice(TYPES)}]->(b)", {"a": a, "b": b})
    elif what == 1:
        g.execute(f"MATCH (a {{k: $a}}) CREATE (a)-[:{rng.choice(TYPES)}]->(a)", {"a": a})
    elif what == 2:
        g.execute(f"MATCH (a {{k: $a}})-[r:{rng.choice(TYPES)}]-() DELETE r", {"a": a})
    elif what == 3:
        g.execute("MATCH (a {k: $a}) WITH a LIMIT 1 DETACH DELETE a", {"a": a})
    else:
        g.execute(f"MATCH (a {{k: $a}}) REMOVE a:{rng.choice(['P', 'Q'])}", {"a": a})


@pytest.mark.parametrize("cls", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_point_degree_counts_on_kept_plans_as_row_pipeline(cls):
    rng = random.Random(11)
    queries = [degree_query(rng) for _ in range(scaled(24))]

    def parameters(r):
        return {"id": r.choice([r.randrange(10), r.randrange(10), 99, None])}

    def make_graph(r):
        return build(cls, r)

    calls_on_changing_graph(make_graph, queries, 60, parameters, change)
