"""Writes to the relationship variable of a chain (SET r.x, SET r += map, SET r = map,
REMOVE r.x, DELETE r) give the row pipeline's answer on every class: the rows or the error,
and the graph after the statement, which a failing statement leaves exactly as it was.

The chains pin either end by labels and property values (one node by its unique id, or many
by a shared value), take the relationship by type and properties in any direction, bind one
node at both ends (self-loops), or reach the relationship through a second MATCH (or
OPTIONAL MATCH) from looked-up parts, an UNWIND or a WITH, or through a first hop. Each graph takes a sequence of such statements on
both roads, with reads of relationship properties between them, so that kept plans and what
a read leaves the store for the next (its walk-order copies) meet the writes that drop it.
The larger graph's value pins find enough starts for a scan to walk more entries than the
graph has nodes."""

import random

import pytest

from conftest import reference_pipeline, scaled
from test_planned_vs_reference import dump, outcome, report, same, shown

TYPES = ["R", "S", "T"]


def build(graph_class, seed, nodes, relationships):
    """Nodes with 0-2 of :A, :B, a unique id and v (0-4, sometimes missing); relationships
    of TYPES with w (0-3, sometimes missing) between random nodes, a fifth of them between
    a few pairs (parallel relationships) and some from a node to itself. The same
    arguments give the same graph, ids included."""
    rng = random.Random(seed)
    g = graph_class()
    ids = []
    for i in range(nodes):
        props = {"id": i}
        if rng.random() < 0.85:
            props["v"] = rng.randrange(5)
        ids.append(g.create_node(rng.sample(["A", "B"], rng.choice([0, 1, 1, 2])), props))
    pairs = [(rng.choice(ids), rng.choice(ids)) for _ in range(max(2, nodes // 10))]
    for _ in range(relationships):
        roll = rng.random()
        if roll < 0.2:
            a, b = rng.choice(pairs)
        elif roll < 0.3:
            a = b = rng.choice(ids)
        else:
            a, b = rng.choice(ids), rng.choice(ids)
        props = {"w": rng.randrange(4)} if rng.random() < 0.8 else {}
        g.create_relationship(a, b, rng.choice(TYPES), props)
    return g


def end(rng, name):
    return rng.choice([f"({name})", f"({name})", f"({name}:A)", f"({name} {{id: ${name}}})",
                       f"({name} {{id: ${name}}})", f"({name}:B {{id: ${name}}})", f"({name}:A {{id: ${name}}})",
                       f"({name} {{v: $v}})", f"({name}:A {{v: $v}})"])


def relationship(rng):
    inner = rng.choice(["r", "r", "r:R", "r:T", "r:R|S", "r:T {w: $w}", "r {w: $w}"])
    return rng.choice([f"-[{inner}]->", f"<-[{inner}]-", f"-[{inner}]-"])


def gen_write(rng):
    a, b, rel = end(rng, "a"), end(rng, "b"), relationship(rng)
    match = rng.choice([
        f"MATCH {a}{rel}{b}",
        f"MATCH {a}{rel}{b}",
        f"MATCH {a}{rel}{b} WHERE r.w > 0",
        f"MATCH {a}{rel}(a)",
        f"MATCH (a {{id: $a}}), (b {{id: $b}}) MATCH (a){rel}(b)",
        f"MATCH {a} MATCH (a){rel}{b}",
        f"MATCH {a} OPTIONAL MATCH (a){rel}(b)",
        f"UNWIND [$a, $b] AS i MATCH (a {{id: i}}) MATCH (a){rel}{b}",
        f"MATCH {a} WITH a MATCH (a){rel}{b}",
        f"MATCH {a}-[q]->(m){rel}{b}",
    ])
    write = rng.choice([
        "SET r.x = $x",
        "SET r.x = r.w * 2 + a.v",
        "SET r += {x: $x, w: null}",
        "SET r += $map",
        "SET r = {y: a.id}",
        "REMOVE r.w",
        "REMOVE r.x, r.w",
        "DELETE r",
        "DELETE r",
        "SET r.x = CASE WHEN r.w = 3 THEN -'x' ELSE 1 END",
        "SET r.x = 10 / (r.w - 1)",
        "DELETE r SET a.cut = true",
    ])
    tail = rng.choice(["", "", "RETURN count(*) AS n", "RETURN id(r) AS i, id(a) AS a ORDER BY i, a",
                       "RETURN r.x AS x, r.w AS w", "RETURN r", "RETURN *"])
    return f"{match} {write} {tail}".strip()


def gen_read(rng):
    a, b, rel = end(rng, "a"), end(rng, "b"), relationship(rng)
    return rng.choice([
        "MATCH (a)-[r]->(b) RETURN sum(r.w) AS s, count(*) AS c",
        f"MATCH {a}{rel}{b} RETURN id(r) AS i, r.w AS w, r.x AS x",
        f"MATCH {a}{rel}(b) RETURN collect(r.w) AS ws",
    ])


def params(rng, g, nodes, query):
    """Parameters for one statement; mostly the ends of a relationship `g` holds, in the
    query's direction, so that the pins find something."""
    values = {"a": rng.randrange(-1, nodes), "b": rng.randrange(nodes), "v": rng.randrange(5), "w": rng.randrange(4),
              "x": rng.choice([1, 2.5, "s", [1, 2]]), "map": rng.choice([{"x": 1}, {"x": None, "w": 7}, {}])}
    if rng.random() < 0.75:
        with reference_pipeline():
            ends = g.execute("MATCH (a)-[r]->(b) RETURN a.id AS a, b.id AS b, a.v AS v, r.w AS w ORDER BY id(r)")
        if ends:
            chosen = rng.choice(ends)
            if "<-[r" in query or ("]-(" in query and rng.random() < 0.5):
                chosen["a"], chosen["b"] = chosen["b"], chosen["a"]
            values.update({k: v for k, v in chosen.items() if v is not None})
    return values


def run_sequence(graph_class, seed, nodes, relationships, statements):
    rng = random.Random(f"{graph_class.__name__}/{seed}/{nodes}")
    normal_graph = build(graph_class, seed, nodes, relationships)
    reference_graph = build(graph_class, seed, nodes, relationships)
    failures = []
    before = dump(normal_graph)
    for step in range(statements):
        writes = rng.random() < 0.75
        query = gen_write(rng) if writes else gen_read(rng)
        p = {k: v for k, v in params(rng, reference_graph, nodes, query).items() if "$" + k in query}
        normal = outcome(normal_graph, query, p)
        with reference_pipeline():
            reference = outcome(reference_graph, query, p)
        problems = []
        if not same(normal, reference):
            problems.append(f"answer: planned {shown(normal)}\n         reference {shown(reference)}")
        if writes:
            after_normal, after_reference = dump(normal_graph), dump(reference_graph)
            if not same(after_normal, after_reference):
                problems.append("graph after the write differs")
            elif normal[0] == "error" and not same(after_normal, before):
                problems.append("a failing statement changed the graph")
            before = after_normal
        if problems:
            failures.append(f"{graph_class.__name__} seed={seed} graph=({nodes}, {relationships}) step={step}\n"
                            f"  query: {query}\n  params: {p}\n  " + "\n  ".join(problems))
            break  # the two graphs part ways from here
    return failures


@pytest.mark.parametrize("seed", [3, 17, 29])
def test_small_graphs(graph_class, seed):
    report(run_sequence(graph_class, seed, 24, 70, scaled(60)))


def test_larger_graph(graph_class):
    report(run_sequence(graph_class, 5, 400, 3000, scaled(25)))
