"""Randomized comparison of the counts and existence tests of one hop that the store answers
from its adjacency lists with the row pipeline's walks: count(r), count(x) and count(*) of a
hop in MATCH and OPTIONAL MATCH (grouped by the bound node, with or without WITH), pattern
predicates and their negation, EXISTS and NOT EXISTS subqueries and size() of a pattern
comprehension, in every direction, of one type, several or none, over graphs with self-loops,
parallel relationships and deleted relationships (deleted before the query or earlier in
the same query). Forms that must walk (a relationship read later, a far node with labels or
a map, a hop back to its own start) are mixed in."""

import random

import pytest

from conftest import reference_pipeline, scaled
from test_planned_vs_reference import both_roads, same, shown
from test_repeated_lookups import equal

TYPES = ["R", "S", "T"]


def build(cls, seed, nodes=18, relationships=70):
    """Nodes of labels A/B with v, relationships of TYPES with w; one in five a self-loop,
    many parallel (a few hubs), then some relationships deleted."""
    rng = random.Random(seed)
    g = cls()
    ids = [g.create_node(rng.sample(["A", "B"], rng.choice([0, 1, 1, 2])), {"v": rng.randrange(4)})
           for _ in range(nodes)]
    rels = []
    for _ in range(relationships):
        a = rng.choice(ids[:3]) if rng.random() < 0.3 else rng.choice(ids)
        b = a if rng.random() < 0.2 else rng.choice(ids[:3]) if rng.random() < 0.3 else rng.choice(ids)
        rels.append(g.create_relationship(a, b, rng.choice(TYPES), {"w": rng.randrange(3)}))
    for r in rng.sample(rels, len(rels) // 5):
        g.execute("MATCH ()-[r]->() WHERE id(r) = $r DELETE r", {"r": r})
    return g


def hop(rng, name=""):
    types = rng.choice(["", ":R", ":S", ":R|S", ":R|T|S", ":U", ":R|U"])
    inner = f"[{name}{types}]"
    return rng.choice([f"-{inner}->", f"<-{inner}-", f"-{inner}-"])


def far(rng):
    # Mostly a free end; sometimes one the store cannot count (labels, a map, the start itself).
    return rng.choice(["()", "()", "()", "(x)", "(x)", "(:A)", "({v: 1})", "(p)"])


def gen(rng):
    p = rng.choice(["(p)", "(p)", "(p:A)", "(p:B)"])
    h, x = hop(rng, "r"), far(rng)
    anon = hop(rng)
    # Deletions earlier in the same query, of a type the counts may ask for.
    before = rng.choice([
        "", "", "",
        "MATCH ()-[d:R]->() WHERE d.w = 0 DELETE d WITH count(*) AS gone ",
        "MATCH (s)-[d]->(s) DELETE d WITH count(*) AS gone ",
    ])
    forms = [
        f"MATCH {p} OPTIONAL MATCH (p){h}{x} WITH p, count(r) AS d RETURN d, count(*) AS n ORDER BY d",
        f"MATCH {p} OPTIONAL MATCH (p){h}{x} RETURN id(p) AS i, count(r) AS d, count(*) AS c ORDER BY i",
        f"MATCH {p} OPTIONAL MATCH (p){h}{x} WITH p, count(*) AS d RETURN d, count(*) AS n ORDER BY d",
        f"MATCH {p} OPTIONAL MATCH (p){anon}{x} RETURN id(p) AS i, count(*) AS c",
        # A key that reads the far node through a pattern.
        f"MATCH {p} OPTIONAL MATCH (p){h}(x) RETURN (p){anon}(x) AS e, count(*) AS c, count(r) AS d ORDER BY e",
        f"MATCH {p} OPTIONAL MATCH (p){h}{x} RETURN p.v AS v, count(*) AS c, count(r) AS d",
        f"MATCH {p} OPTIONAL MATCH (p){h}{x} RETURN id(p) AS i, count(x) AS d ORDER BY i",
        f"MATCH {p}{h}{x} WITH p, count(r) AS d RETURN d, count(*) AS n ORDER BY d",
        # Rows in the order of the groups' first rows.
        f"MATCH {p}{h}{x} WITH p, count(r) AS d RETURN id(p) AS i, d",
        f"MATCH {p}{h}{x} WITH p.v AS v, p, count(*) AS c, count(r) AS d RETURN id(p) AS i, v, c, d LIMIT 7",
        f"MATCH {p}{h}{x} WITH p, count(x) AS d WHERE d > 1 RETURN id(p) AS i, d",
        f"MATCH {p}{h}{x} WITH p, count(r) AS d MATCH (p)-[:S]->(q) RETURN id(p) AS i, d, count(q) AS n",
        f"MATCH {p}{h}{x} RETURN id(p) AS i, count(*) AS d ORDER BY i",
        f"MATCH {p}{h}{x} RETURN p.v AS v, count(r) AS d ORDER BY v",
        f"MATCH {p} WHERE (p){anon}{x} RETURN count(p) AS n",
        f"MATCH {p} WHERE NOT (p){anon}{x} RETURN count(p) AS n",
        f"MATCH {p} WHERE NOT (p){anon}() AND p.v > 0 RETURN id(p) AS i ORDER BY i",
        f"MATCH {p} WHERE EXISTS {{ (p){anon}{x} }} RETURN count(*) AS n",
        f"MATCH {p} WHERE NOT EXISTS {{ MATCH (p){anon}{x} }} RETURN id(p) AS i ORDER BY i",
        f"MATCH {p} RETURN id(p) AS i, size([(p){anon}{x} | 1]) AS n ORDER BY i",
        f"MATCH {p} RETURN id(p) AS i, (p){anon}() AS has ORDER BY i",
        # A counted hop after a WITH, to a node or over a relationship the rows bind.
        f"MATCH {p}-[x0:R]->(q) WITH p, q, x0 MATCH (p){h}(q) RETURN id(p) AS i, count(*) AS c ORDER BY i",
        f"MATCH {p}-[r:R]->(q) WITH p, r MATCH (p){h}() RETURN id(p) AS i, count(*) AS c ORDER BY i",
        f"MATCH {p} WITH p MATCH (p){h}{x} RETURN p.v AS v, count(*) AS c ORDER BY v",
        # The relationship read later: no count from the lists.
        f"MATCH {p} OPTIONAL MATCH (p){h}{x} WITH p, count(r) AS d, collect(r.w) AS ws "
        f"RETURN d, size(ws) AS s, count(*) AS n ORDER BY d, s",
        # Two counts of one node, in and out; the WITH between may repeat a node.
        f"MATCH {p} OPTIONAL MATCH (p)-[o:R]->() WITH p, count(o) AS out "
        f"OPTIONAL MATCH (p)<-[i:R|S]-() RETURN id(p) AS i, out, count(i) AS inn ORDER BY i",
        f"MATCH {p} OPTIONAL MATCH (p)-[o{':R' if rng.random() < 0.5 else ''}]-() WITH p, count(o) AS out "
        f"OPTIONAL MATCH (p){h}{x} RETURN out, count(r) AS d, count(*) AS c",
        f"MATCH {p}-[:S]->(q) WITH p, q OPTIONAL MATCH (p){h}{x} RETURN id(p) AS i, count(r) AS d",
        f"MATCH {p} WITH p, p.v AS v OPTIONAL MATCH (p){h}{x} RETURN v, count(r) AS d, id(p) AS i",
        f"MATCH {p} WITH p, p.v AS v, 10 / (p.v - 1) AS z OPTIONAL MATCH (p){h}{x} RETURN v, count(*) AS d",
        f"MATCH {p} WITH p, p.v + 1 AS v OPTIONAL MATCH (p){h}{x} RETURN v AS a, v AS b, count(r) AS d SKIP 1",
        f"MATCH {p} OPTIONAL MATCH (p)-[o:S]-() WITH p, count(o) AS out "
        f"OPTIONAL MATCH (p){h}{x} RETURN DISTINCT out, count(x) AS d",
        f"MATCH {p}-[:S]->(q) WITH q AS p, p AS q OPTIONAL MATCH (p){h}{x} RETURN id(p) AS i, count(r) AS d",
        f"MATCH {p} RETURN id(p) AS i, size([(p){anon}{x} | 1]) AS n, size([(p){anon}() | 'a']) AS m",
        # A pattern predicate in an update, which the row pipeline evaluates.
        f"MATCH {p} SET p.h = (p){anon}(), p.n = NOT ({x}{anon}(p)) RETURN id(p) AS i, p.h AS h, p.n AS n",
    ]
    return before + rng.choice(forms)


@pytest.mark.parametrize("seed", [3, 17])
def test_counts_from_lists_match_walks(graph_class, seed):
    rng = random.Random(f"degrees/{seed}")
    failures = []
    for case in range(scaled(120)):
        query = gen(rng)
        writes = "DELETE" in query or "SET" in query
        normal_graph = build(graph_class, seed)
        reference_graph = build(graph_class, seed) if writes else normal_graph
        where = f"{graph_class.__name__} seed={seed} case={case}"
        normal, reference, slow = both_roads(normal_graph, reference_graph, query, {}, where)
        if not same(normal, reference):
            failures.append(f"{where}: {query}\n  planned   {shown(normal)}\n  reference {shown(reference)}")
    assert not failures, f"{len(failures)} differ:\n" + "\n".join(failures[:6])


def test_self_loops_counted_once_by_an_undirected_hop(graph_class):
    g = graph_class()
    a, b = g.create_node(["A"]), g.create_node(["A"])
    for _ in range(2):
        g.create_relationship(a, a, "R")
    g.create_relationship(a, b, "R")
    g.create_relationship(b, a, "S")
    rows = g.execute("MATCH (p:A) OPTIONAL MATCH (p)-[r:R|S]-() RETURN id(p) AS i, count(r) AS d ORDER BY i")
    assert [(row["i"], row["d"]) for row in rows] == [(a, 4), (b, 2)]
    rows = g.execute("MATCH (p:A) RETURN id(p) AS i, size([(p)-[:R]-() | 1]) AS d ORDER BY i")
    assert [(row["i"], row["d"]) for row in rows] == [(a, 3), (b, 1)]


@pytest.mark.parametrize("seed", [5, 23])
def test_counts_between_bound_nodes_follow_a_changing_graph(graph_class, seed):
    """One text called again and again (its plan kept) while relationships of the looked-up
    hub come and go between the calls: each call counts the hub's relationships to every
    other node (its rows give the hub again and again, so a count may be kept by far node
    within a call) as the row pipeline walks them, never as an earlier call left them."""
    rng = random.Random(f"between/{seed}")
    g = graph_class()
    hub = g.create_node(["A"], {"k": 0})
    others = [g.create_node(["B"], {"k": i}) for i in range(1, 13)]
    rels = [g.create_relationship(hub, rng.choice(others), rng.choice(TYPES)) for _ in range(10)]
    queries = [
        "MATCH (a:A {k: $k}) MATCH (b:B) RETURN b.k AS k, size([(a)-[:R]->(b) | 1]) AS n",
        "MATCH (a:A {k: $k}) MATCH (b:B) RETURN b.k AS k, size([(b)<-[:R|S]-(a) | 1]) AS n, (a)-[:T]-(b) AS t",
    ]
    failures = []
    for call in range(scaled(30)):
        change = rng.random()
        if change < 0.45 or not rels:
            end = hub if rng.random() < 0.1 else rng.choice(others)  # sometimes a self-loop
            a, b = (hub, end) if rng.random() < 0.8 else (end, hub)
            rels.append(g.create_relationship(a, b, rng.choice(TYPES)))
        elif change < 0.8:
            g.execute("MATCH ()-[r]->() WHERE id(r) = $r DELETE r", {"r": rels.pop(rng.randrange(len(rels)))})
        params = {"k": 0 if rng.random() < 0.9 else rng.choice([1, None, 99])}
        for query in queries:
            normal = g.execute(query, params)
            with reference_pipeline():
                reference = g.execute(query, params)
            if not same(normal, reference):
                failures.append(f"call={call} {query} {params}\n  planned   {shown(normal)}\n"
                                f"  reference {shown(reference)}")
    assert not failures, f"{len(failures)} differ:\n" + "\n".join(failures[:4])


# One node looked up by key, then its relationships counted by OPTIONAL MATCH clauses.
LOOKED_UP_COUNTS = [
    "MATCH (p:A {k: $k}) OPTIONAL MATCH (p)-[o:R]->() WITH p, count(o) AS out "
    "OPTIONAL MATCH (p)<-[i:R]-() RETURN out, count(i) AS inn",
    "MATCH (p:A {k: $k}) OPTIONAL MATCH (p)-[o:R|S]-(x) WITH p, count(x) AS d "
    "OPTIONAL MATCH (p)<-[i]-() RETURN d, count(*) AS c",
    "MATCH (p:A {k: $k, v: $v}) OPTIONAL MATCH (p)-[o]->() RETURN count(o) AS out, p.v AS v",
    # A null entry before the key: the candidates are tested against it too.
    "MATCH (p:A {v: $v, k: $k}) OPTIONAL MATCH (p)<-[o:S|T]-() RETURN count(o) AS inn",
    "MATCH (p:B {k: $k}) OPTIONAL MATCH (p)-[o:T]-() WITH p, count(o) AS d RETURN d, count(*) AS n",
    "MATCH (p {k: $k}) OPTIONAL MATCH (p)-[o:S]->() RETURN id(p) AS i, count(o) AS d ORDER BY i",
    "MERGE (p:A {k: $k}) WITH p OPTIONAL MATCH (p)-[o:R]->() RETURN count(o) AS out",
]


@pytest.mark.parametrize("seed", [7, 29])
def test_looked_up_counts_follow_a_changing_graph(graph_class, seed):
    """The counts of a looked-up node, each text called again and again (its plan kept)
    while the graph changes between the calls: key values set to repeats, to numbers of
    the other kind, to texts and to null, labels added and removed, relationships of
    several types (self-loops among them) made and deleted, keys asked that no node holds."""
    rng = random.Random(f"looked-up/{seed}")
    g = graph_class()
    keys = [0, 1, 2, 3, 1.0, 2.5, "1", True, None]
    nodes = [g.create_node(rng.sample(["A", "B"], rng.choice([1, 1, 2])), {"k": rng.choice(keys[:4]), "v": i % 2})
             for i in range(10)]
    rels = []
    for _ in range(25):
        a = rng.choice(nodes)
        rels.append(g.create_relationship(a, a if rng.random() < 0.2 else rng.choice(nodes), rng.choice(TYPES)))
    failures = []
    for call in range(scaled(40)):
        change = rng.random()
        n = rng.choice(nodes)
        if change < 0.25:
            a = rng.choice(nodes)
            rels.append(g.create_relationship(a, a if rng.random() < 0.2 else rng.choice(nodes), rng.choice(TYPES)))
        elif change < 0.4 and rels:
            g.execute("MATCH ()-[r]->() WHERE id(r) = $r DELETE r", {"r": rels.pop(rng.randrange(len(rels)))})
        elif change < 0.6:
            g.execute("MATCH (n) WHERE id(n) = $n SET n.k = $k", {"n": n, "k": rng.choice(keys)})
        elif change < 0.7:
            g.execute("MATCH (n) WHERE id(n) = $n REMOVE n.k", {"n": n})
        elif change < 0.8:
            g.execute(f"MATCH (n) WHERE id(n) = $n {rng.choice(['SET', 'REMOVE'])} n:{rng.choice(['A', 'B'])}",
                      {"n": n})
        params = {"k": rng.choice(keys + [99]), "v": rng.choice([0, 1, 1.0, None, {"a": 1}])}
        for query in LOOKED_UP_COUNTS:
            writes = query.startswith("MERGE")
            normal = g.execute(query, params) if not writes else None
            with reference_pipeline():
                reference = g.execute(query, params) if not writes else None
            if writes and params["k"] is not None:
                # A MERGE makes the node once; both roads then find it.
                g.execute(query, params)
                normal = g.execute(query, params)
                with reference_pipeline():
                    reference = g.execute(query, params)
            if not same(normal, reference):
                failures.append(f"call={call} {query} {params}\n  planned   {shown(normal)}\n"
                                f"  reference {shown(reference)}")
        # Both roads test a looked-up candidate alike: the nodes found are worked out here.
        state = g.execute("MATCH (n) RETURN id(n) AS i, labels(n) AS l, n.k AS k, n.v AS v ORDER BY i")
        wanted = [r["i"] for r in state
                  if "A" in r["l"] and equal(r["k"], params["k"]) and equal(r["v"], params["v"])]
        found = g.execute("MATCH (p:A {v: $v, k: $k}) RETURN id(p) AS i ORDER BY i", params)
        if [r["i"] for r in found] != wanted:
            failures.append(f"call={call} lookup {params}: found {found}, wanted {wanted}")
    assert not failures, f"{len(failures)} differ:\n" + "\n".join(failures[:4])
