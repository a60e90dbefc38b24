"""Randomized comparison of neighbourhood searches with the row pipeline's enumeration.

A variable-length hop whose end nodes only feed projections that a repeated end cannot
change is searched level by level, or depth first keeping the first path to each end. The
graphs here are sparse multigraphs of a few types, with self-loops, parallel relationships
both ways round and cycles of every length through the start, so that whether the start
itself ends a path (a cycle through it within the bounds, no relationship used twice)
decides many answers. Every direction, bounds 0..k, 1..k, * and *..k, filters on the end
reading earlier names, a single hop before the variable-length one (its relationship may
not be walked again), and the forms just outside (a named relationship list, a named
path, a minimum of 2) that must still enumerate."""

import random

import pytest

from conftest import scaled
from test_first_ends_vs_reference import multigraph
from test_planned_vs_reference import both_roads, report, same, shown

NEIGHBOURHOOD_TAILS = [
    "RETURN count(DISTINCT b) AS n",
    "RETURN count(DISTINCT b) AS n, count(DISTINCT b.v) AS m",
    "RETURN DISTINCT b.s AS s",
    "RETURN DISTINCT id(b) AS i",
    "RETURN collect(DISTINCT id(b)) AS l",
    "RETURN id(a) AS a, collect(DISTINCT b.v) AS l",
    "RETURN b.s AS s, count(DISTINCT b) AS n",
    "RETURN min(b.v) AS lo, max(id(b)) AS hi",
    "WITH DISTINCT b RETURN id(b) AS i",
    "WITH DISTINCT b.v AS v RETURN v ORDER BY v",
]
# Forms just outside: the trails themselves are read, or a minimum of 2.
OUTSIDE = [
    ("[r{types}{bounds}]", "RETURN DISTINCT id(b) AS i, size(r) AS k"),
    ("[{types}{bounds}]", "RETURN count(DISTINCT b) AS n, count(*) AS c"),
    ("[{types}*2..3]", "RETURN count(DISTINCT b) AS n"),
    ("[{types}*2]", "RETURN DISTINCT id(b) AS i"),
]


def gen(rng, unbounded):
    bounds = rng.choice(["*..2", "*..3", "*0..2", "*1..2", "*1..3", "*0..1", "*1", "*0"])
    if unbounded and rng.random() < 0.4:
        bounds = rng.choice(["*", "*0..", "*1..", "*..6"])
    types = rng.choice(["", ":R", ":S", ":R|S"])
    arrows = rng.choice([("-", "->"), ("<-", "-"), ("-", "-")])
    start = rng.choice(["(a)", "(a {v: $v})", "(a:A)"])
    target = rng.choice(["(b)", "(b)", "(b:B)", "(b {v: 1})"])
    before = rng.choice(["", "", "", "-[:R]->(m)", "<-[]-(m)", "-[:S]-(m)"])
    where = rng.choice(["", "", " WHERE b.v > 0", " WHERE a <> b", " WHERE a = b", " WHERE b.v >= a.v",
                        " WHERE b.s IS NULL OR b.s = a.s"])
    prefix = ""
    if rng.random() < 0.2:
        rel, tail = rng.choice(OUTSIDE)
        inner = rel.format(types=types, bounds=bounds)
        if rng.random() < 0.3:
            prefix = "p = "
            tail = "RETURN DISTINCT length(p) AS k, id(b) AS i"
    else:
        inner = f"[{types}{bounds}]"
        tail = rng.choice(NEIGHBOURHOOD_TAILS)
    hop = f"{arrows[0]}{inner}{arrows[1]}"
    return f"MATCH {prefix}{start}{before}{hop}{target}{where} {tail}"


def compare(graph_class, seed, nodes, relationships, cases, unbounded):
    rng = random.Random(f"neighbourhoods/{seed}/{nodes}")
    g = multigraph(graph_class, seed, nodes, relationships)
    failures = []
    for case in range(cases):
        query = gen(rng, unbounded)
        params = {"v": rng.randrange(4)}
        where = f"{graph_class.__name__} seed={seed} case={case}"
        normal, reference, slow = both_roads(g, g, query, params, where)
        problems = [slow] if slow else []
        if not same(normal, reference):
            problems.append(f"answer: planned {shown(normal)}\n         reference {shown(reference)}")
        if problems:
            failures.append(f"{where} graph=({nodes} nodes, {relationships} relationships)\n"
                            f"  query: {query}\n  params: {params}\n  " + "\n  ".join(problems))
    return failures


@pytest.mark.parametrize("seed", [2, 11, 23, 41])
def test_sparse_multigraphs(graph_class, seed):
    # About as many relationships as nodes: trees with a few cycles, so that cycles through
    # the start are of every length.
    report(compare(graph_class, seed, 12, 14, scaled(30), True))


@pytest.mark.parametrize("seed", [7, 19])
def test_denser_multigraphs(graph_class, seed):
    report(compare(graph_class, seed, 30, 60, scaled(15), False))


def cycle_graph(cls, length, tail):
    """A cycle of `length` nodes through node v 0 (a self-loop when 1, two parallel
    relationships when 2), with a path of `tail` more nodes hanging off node v 0."""
    g = cls()
    ring = [g.create_node([], {"v": i}) for i in range(length)]
    for i in range(length):
        g.create_relationship(ring[i], ring[(i + 1) % length], "R", {})
    if length == 2:
        g.create_relationship(ring[0], ring[1], "R", {})
    last = ring[0]
    for i in range(tail):
        n = g.create_node([], {"v": 10 + i})
        g.create_relationship(n, last, "R", {})
        last = n
    return g


@pytest.mark.parametrize("direction", ["-{}->", "<-{}-", "-{}-"])
def test_cycles_through_the_start(graph_class, direction):
    # The start ends a path exactly when the cycle fits within the maximum; the tail's
    # relationships, walked out and back, never close one.
    for length in range(1, 6):
        g = cycle_graph(graph_class, length, 3)
        for bounds in ["*1..{}".format(k) for k in range(1, 7)] + ["*", "*0..2"]:
            hop = direction.format(f"[:R{bounds}]")
            for tail in ["RETURN count(DISTINCT b) AS n", "RETURN DISTINCT b.v AS v",
                         "RETURN count(DISTINCT b) AS n, collect(DISTINCT b.v) AS l"]:
                query = f"MATCH (a {{v: 0}}){hop}(b) WHERE b.v < 10 OR a <> b {tail}"
                normal, reference, _ = both_roads(g, g, query, {})
                assert same(normal, reference), f"{query} (cycle {length}): {shown(normal)} != {shown(reference)}"


# `f <> p` and `f = p` of pattern elements judged by their ids where they differ: a node
# and a relationship of one id, and a null from an OPTIONAL MATCH, still judged on the values.
ENTITY_COMPARISONS = [
    "MATCH (a)-[r]->(b) WHERE a = r RETURN id(a) AS a, id(r) AS r",
    "MATCH (a)-[r]->(b) WHERE r <> b RETURN count(*) AS n",
    "MATCH (a)-[r]->(b) WHERE a <> b RETURN count(*) AS n",
    "MATCH (a)-[*1..2]-(b) WHERE a = b RETURN count(DISTINCT b) AS n",
    "MATCH (a)-[*1..2]-(b) WHERE (b) <> (a) RETURN DISTINCT id(b) AS i",
    "MATCH (a {v: 0}) OPTIONAL MATCH (a)-[:S]->(b) WITH a, b MATCH (a)-[:R*0..1]->(c) WHERE c <> b "
    "RETURN count(*) AS n",
    "MATCH (a {v: 0}) OPTIONAL MATCH (a)-[:S]->(b) WITH a, b MATCH (a)-[:R*0..1]->(c) WHERE c = b "
    "RETURN count(*) AS n",
]


@pytest.mark.parametrize("query", ENTITY_COMPARISONS)
def test_entity_comparisons(graph_class, query):
    g = graph_class()
    nodes = [g.create_node([], {"v": v}) for v in range(4)]
    for a in nodes:
        for b in nodes:
            g.create_relationship(a, b, "R", {})
    normal, reference, _ = both_roads(g, g, query, {})
    assert same(normal, reference), f"{shown(normal)} != {shown(reference)}"


# Changes between searches: the searches run often enough beforehand for the store to
# keep a copy of where its lists lead, and each change must show in the next search.
# Every change is made to two equal graphs, one answering on the engine's road, the
# other on the row pipeline.
CHANGES = [
    "MATCH (a {v: 0}), (b {v: 1}) WITH a, b LIMIT 1 CREATE (a)-[:R]->(b)",
    "MATCH (a {v: 2}) WITH a LIMIT 1 CREATE (a)-[:R]->(a)",  # a self-loop
    "MATCH (a {v: 0})-[r:R]->(b) WITH a, b LIMIT 1 CREATE (b)-[:R]->(a), (a)-[:R]->(b)",  # parallel
    "MATCH ()-[r:R]->() WITH r LIMIT 3 DELETE r",
    "MATCH (a {v: 1}) WITH a LIMIT 1 DETACH DELETE a",
    "MATCH (a {v: 0}) WITH a LIMIT 1 CREATE (a)<-[:R]-(:N {v: 3})-[:S]->(:N {v: 3})",
    "MATCH ()-[r:R]->() SET r.w = 5",
    "MATCH (a {v: 3})-[r]->() DELETE r WITH a LIMIT 1 CREATE (a)-[:R]->(:N {v: 0})",
]
SEARCHES = [
    "MATCH (a {v: 0})-[:R*1..3]->(b) RETURN count(DISTINCT b) AS n",
    "MATCH (a {v: 0})<-[*..2]-(b) RETURN count(DISTINCT b) AS n",
    "MATCH (a {v: 0})-[:R|S*0..3]-(b) RETURN count(DISTINCT b) AS n",
    "MATCH (a)-[:R*1..2]-(b) WHERE a <> b RETURN count(DISTINCT b) AS n",
    "MATCH (a {v: 2})-[*]->(b) RETURN count(DISTINCT b) AS n, count(DISTINCT b.v) AS m",
]


@pytest.mark.parametrize("change", range(len(CHANGES)))
def test_searches_between_changes(graph_class, change):
    normal, reference = multigraph(graph_class, 5, 30, 60), multigraph(graph_class, 5, 30, 60)

    def searched(when):
        for query in SEARCHES:
            for _ in range(3):
                ours, theirs, _ = both_roads(normal, normal, query, {})
            assert same(ours, theirs), f"{when}: {query}: {shown(ours)} != {shown(theirs)}"
            theirs = both_roads(reference, reference, query, {})[1]
            assert same(ours, theirs), f"{when}, the graphs differ: {query}"

    searched("before")
    both_roads(normal, reference, CHANGES[change], {})
    searched(f"after {CHANGES[change]}")
    # A change rolled back by a failing query leaves the lists as they were.
    failing = "MATCH (a {v: 0}) WITH a LIMIT 1 CREATE (a)-[:R]->(:N {v: 1}) WITH a RETURN [1]['a'] AS x"
    for g in (normal, reference):
        with pytest.raises(Exception):
            g.execute(failing)
    searched("after a rolled-back change")
    # A change and a search in one query.
    both_roads(normal, reference,
               "MATCH (a {v: 0}) WITH a LIMIT 1 CREATE (a)-[:R]->(:N {v: 2}) "
               "WITH a MATCH (a)-[:R*1..3]->(b) RETURN count(DISTINCT b) AS n", {})
    searched("after a change and a search in one query")
