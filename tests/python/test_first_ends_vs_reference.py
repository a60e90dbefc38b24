"""Randomized comparison of variable-length hops walked for their first ends only with the
row pipeline's answer.

Where the rows of a chain whose last hop is variable-length go into a DISTINCT projection
or into aggregates that no repeated row changes (DISTINCT aggregates, min, max), the hop
hands on the first path to each end node and skips the rest. The graphs here are
multigraphs made to hold self-loops, parallel relationships (both ways round) and short
cycles; the queries take every direction, bounds from *0 to unbounded, types, a single hop
before the variable-length one, a WHERE (with an error on some rows), and the forms that
must walk every path (a minimum above 1, count(*), a named relationship list, a property
map on the relationships, a hop after the variable-length one)."""

import random

import pytest

from conftest import scaled
from test_planned_vs_reference import OVERFLOW, both_roads, report, same, shown

LABELS = ["A", "B"]
TYPES = ["R", "S"]
STRINGS = ["x", "y", "z"]


def multigraph(cls, seed, nodes, relationships):
    """Random relationships, a tenth of them self-loops and a fifth repeating an earlier
    pair (the same way or the other way round)."""
    rng = random.Random(seed)
    g = cls()
    ids = []
    for _ in range(nodes):
        props = {"v": rng.randrange(4)} if rng.random() < 0.9 else {}
        if rng.random() < 0.7:
            props["s"] = rng.choice(STRINGS)
        ids.append(g.create_node(rng.sample(LABELS, rng.choice([0, 1, 1, 2])), props))
    pairs = []
    for _ in range(relationships):
        roll = rng.random()
        if roll < 0.1:
            a = rng.choice(ids)
            a, b = a, a
        elif roll < 0.3 and pairs:
            a, b = rng.choice(pairs)
            if rng.random() < 0.5:
                a, b = b, a
        else:
            a, b = rng.choice(ids), rng.choice(ids)
        pairs.append((a, b))
        props = {"w": rng.randrange(3)} if rng.random() < 0.8 else {}
        g.create_relationship(a, b, rng.choice(TYPES), props)
    return g


FIRST_ENDS_TAILS = [
    "RETURN DISTINCT b.v AS v",
    "RETURN DISTINCT id(b) AS i",
    "RETURN DISTINCT id(a) AS a, b.s AS s",
    "RETURN count(DISTINCT b) AS n",
    "RETURN a.v AS k, count(DISTINCT b) AS n, collect(DISTINCT id(b)) AS l",
    "RETURN id(a) AS a, min(b.v) AS lo, max(b.s) AS hi",
    "RETURN DISTINCT b.s AS s ORDER BY s DESC LIMIT 2",
    "RETURN collect(DISTINCT b.v) AS l, count(DISTINCT b.s) AS n",
    "RETURN DISTINCT b LIMIT 5",
    "WITH DISTINCT b RETURN id(b) AS i, b.v AS v",
    "WITH a, count(DISTINCT b) AS n WHERE n > 1 RETURN id(a) AS a, n",
    f"RETURN DISTINCT {OVERFLOW.format('b.v')} AS o",
    "RETURN count(DISTINCT b) AS n, count(DISTINCT b.s) AS m",
    "WITH count(DISTINCT b.v) AS n RETURN n",
]
# Forms whose answer counts the paths: every path walked.
EVERY_PATH_TAILS = [
    "RETURN count(*) AS n",
    "RETURN DISTINCT b.v AS v, count(*) AS n",
    "RETURN id(b) AS i",
    "RETURN b.v AS k, sum(DISTINCT b.v) AS d, count(b) AS n",
]


def gen_first_ends(rng, unbounded):
    if unbounded:
        bounds = rng.choice(["*", "*0..", "*1..", "*..4", "*0..3", "*1..3", "*2..", "*2..3", "*0..1", "*1", "*0"])
    else:
        bounds = rng.choice(["*..2", "*0..3", "*1..3", "*1..2", "*2..3", "*0..1", "*3", "*2", "*1..4"])
    types = rng.choice(["", ":R", ":S", ":R|S"])
    extra = ""
    roll = rng.random()
    if roll < 0.06:
        extra = " {w: 1}"
    elif roll < 0.12:
        types = "r" + types
    inner = f"[{types}{bounds}{extra}]"
    hop = rng.choice([f"-{inner}->", f"<-{inner}-", f"-{inner}-"])
    start = rng.choice(["(a)", "(a:A)", "(a {v: $v})", "(a {v: 0})"])
    target = rng.choice(["(b)", "(b)", "(b:B)", "(b {v: 1})"])
    before = rng.choice(["", "", "", "-[:R]->(m)", "<-[:S]-(m)", "-[]-(m)"])
    after = "-[:R]->(c)" if rng.random() < 0.06 else ""
    where = rng.choice(["", "", "", " WHERE b.v > 0", " WHERE a <> b", " WHERE a.v <= b.v",
                        f" WHERE {OVERFLOW.format('b.v')} > 0"])
    tail = rng.choice(EVERY_PATH_TAILS if rng.random() < 0.15 else FIRST_ENDS_TAILS)
    prefix = "UNWIND [0, 1] AS u " if rng.random() < 0.1 else ""
    if prefix:
        start = "(a {v: u})"
    return f"{prefix}MATCH {start}{before}{hop}{target}{after}{where} {tail}"


def compare(graph_class, seed, nodes, relationships, cases, unbounded):
    rng = random.Random(f"first_ends/{seed}/{nodes}/{unbounded}")
    g = multigraph(graph_class, seed, nodes, relationships)
    failures = []
    for case in range(cases):
        query = gen_first_ends(rng, unbounded)
        params = {"v": rng.randrange(4)} if "$v" in query else {}
        where = f"{graph_class.__name__} seed={seed} case={case}"
        normal, reference, slow = both_roads(g, g, query, params, where)
        problems = [slow] if slow else []
        if not same(normal, reference):
            problems.append(f"answer: planned {shown(normal)}\n         reference {shown(reference)}")
        if problems:
            failures.append(f"{where} graph=({nodes} nodes, {relationships} relationships)\n"
                            f"  query: {query}\n  params: {params}\n  " + "\n  ".join(problems))
    return failures


@pytest.mark.parametrize("seed", [3, 17, 29])
def test_small_multigraphs_any_bounds(graph_class, seed):
    report(compare(graph_class, seed, 9, 16, scaled(30), True))


@pytest.mark.parametrize("seed", [5, 31])
def test_multigraphs_bounded(graph_class, seed):
    report(compare(graph_class, seed, 40, 110, scaled(25), False))


# Self-loops, parallel and antiparallel relationships, and a cycle back to the start: each
# case must give what the row pipeline gives, order of first appearance included.
FIXED_CASES = [
    "MATCH (a {v: 0})-[*1..3]-(b) RETURN DISTINCT id(b) AS i",
    "MATCH (a {v: 0})-[*0..2]-(b) RETURN DISTINCT id(b) AS i",
    "MATCH (a {v: 0})-[*1..]->(b) RETURN DISTINCT id(b) AS i",
    "MATCH (a {v: 0})<-[*..2]-(b) RETURN collect(DISTINCT id(b)) AS l",
    "MATCH (a {v: 0})-[*2]-(b) RETURN DISTINCT id(b) AS i",
    "MATCH (a)-[*1..2]-(b) RETURN id(a) AS a, count(DISTINCT b) AS n",
    "MATCH (a)-[*1..2]-(b) RETURN count(*) AS n",
    "MATCH (a {v: 0})-[*1..]->(b) RETURN count(DISTINCT b) AS n",
    "MATCH (a)<-[*..2]-(b) RETURN count(DISTINCT b.v) AS n, count(DISTINCT b) AS m",
    "MATCH (a)-[]->(m)-[*1..3]->(b) RETURN count(DISTINCT b) AS n",
]


@pytest.mark.parametrize("query", FIXED_CASES)
def test_loops_and_parallel_relationships(graph_class, query):
    g = graph_class()
    a, b, c, d = (g.create_node([], {"v": v}) for v in range(4))
    for x, y in [(a, a), (a, b), (a, b), (b, a), (b, c), (c, c), (c, a), (c, d), (d, d)]:
        g.create_relationship(x, y, "R", {})
    normal, reference, _ = both_roads(g, g, query, {})
    assert same(normal, reference), f"{shown(normal)} != {shown(reference)}"
