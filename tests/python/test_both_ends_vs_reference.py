"""Randomized comparison of chains whose both ends are known with the row pipeline's answer.

A generator family beside those of test_planned_vs_reference.py (whose graphs, helpers and
timed comparison it uses): chains of one and two hops in every direction (->, <-, undirected)
between two ends known before the walk, looked up by a property (with a label, or without one
where every node carries a label), pinned by id in the WHERE (of an earlier MATCH or of their own), by a WITH, by an earlier MATCH or by a first
MATCH passed on, the same node at both ends at times. The graphs are dense enough for parallel
relationships and self-loops; relationship variables are named or not, relationship and middle
node property maps, WHERE over the middle, and a property map that overflows on the ends
(whose error both roads must meet) come up too, on every class."""

import random

import pytest

import test_planned_vs_reference as planned
from conftest import scaled
from test_planned_vs_reference import LABELS, OVERFLOW, both_roads, build_graph, report, same, shown


def arrow(rng, name):
    kind = rng.choice(["", ":R", ":S", ":R|S", ":R"])
    props = " {w: %d}" % rng.randrange(3) if rng.random() < 0.15 else ""
    inner = f"[{name}{kind}{props}]" if name or kind or props else ""
    return rng.choice([f"-{inner}->", f"<-{inner}-", f"-{inner}-"])


def end(rng, var, key, every_labelled):
    """A node pattern looked up by its key: labelled, or unlabelled (indexed only where
    every node carries the label P), now and then with a second property or one that fails."""
    label = rng.choice(["", "", ":P" if every_labelled else ":A", f":{rng.choice(LABELS)}"])
    value = rng.choice([f"${key}", f"${key}", f"${key}", f"{OVERFLOW.format('$' + key)}"]) \
        if rng.random() < 0.1 else f"${key}"
    extra = rng.choice(["", "", "", ", v: $v"])
    return f"({var}{label} {{k: {value}{extra}}})"


def chain(rng, two_hops):
    """The chain between a and b, its relationship variables, and the names it binds."""
    r1 = rng.choice(["r1", "r1", ""])
    if not two_hops:
        return f"(a){arrow(rng, r1)}(b)", [r1] if r1 else [], ["a", "b"]
    r2 = rng.choice(["r2", "r2", ""])
    middle = rng.choice(["m", "m", "m", "m:A", "m {v: 2}", "m:B {v: $v}"])
    return f"(a){arrow(rng, r1)}({middle}){arrow(rng, r2)}(b)", [r for r in (r1, r2) if r], ["a", "m", "b"]


def gen_both_ends(rng, every_labelled):
    two_hops = rng.random() < 0.7
    pattern, rels, names = chain(rng, two_hops)
    a, b = end(rng, "a", "ka", every_labelled), end(rng, "b", "kb", every_labelled)
    form = rng.randrange(8)
    if form == 0:  # both looked up within the chain itself
        text = f"MATCH {a}{pattern[3:-3]}{b}"
    elif form == 1:  # bound by id
        text = f"MATCH (a), (b) WHERE id(a) = $ia AND id(b) = $ib MATCH {pattern}"
    elif form == 2:  # bound by a WITH
        text = f"MATCH {a}, {b} WITH a, b MATCH {pattern}"
    elif form == 3:  # bound by earlier MATCH clauses of lone nodes, or a map reading an earlier name
        text = rng.choice([f"MATCH {a} MATCH {b} MATCH {pattern}", f"MATCH {a}, {b} MATCH {pattern}",
                           f"MATCH {a} MATCH (b {{k: a.k + 1}}) MATCH {pattern}"])
    elif form == 4:  # the start passed on by a first MATCH, the end looked up
        text = f"MATCH {a} WITH a MATCH {pattern[:-3]}{b}"
    elif form == 5:  # each element of a list as the start's key
        text = f"UNWIND [$ka, $kb] AS x MATCH (a {{k: x}}){pattern[3:-3]}{b}"
    elif form == 6:  # pinned by id in the chain's own MATCH
        text = f"MATCH {pattern}, (a), (b) WHERE id(a) = $ia AND id(b) = $ib"
    else:  # the same chain closed on a node named twice
        text = f"MATCH {a}{pattern[3:-3]}(a)"
        names = [n for n in names if n != "b"]
    where = ""
    if rng.random() < 0.3 and "m" in names:
        where = (" AND " if form == 6 else " WHERE ") + rng.choice(["m.v > 1", "m <> a", "NOT m:C", "m.s = 'x' OR m.v IS NULL"] +
                                       ([f"{rels[0]}.w = 1", f"type({rels[-1]}) = 'S'"] if rels else []))
    columns = [f"id({n}) AS {n}" for n in names] + [f"id({r}) AS {r}" for r in rels]
    tail = rng.choice([
        "RETURN " + ", ".join(columns),
        "RETURN " + ", ".join(columns),
        "RETURN count(*) AS n",
        f"RETURN {names[-1] if len(names) == 3 else 'a'}.v AS v, count(*) AS n ORDER BY v",
        "RETURN DISTINCT " + columns[len(names) // 2],
    ])
    return f"{text}{where} {tail}"


def compare_both_ends(graph_class, seed, nodes, relationships, cases, every_labelled, hubs=False):
    rng = random.Random(f"both_ends/{seed}/{nodes}/{every_labelled}")
    g = build_graph(graph_class, seed, nodes, relationships, hubs)
    # A key of a few nodes each (most keys one node), and a label every node carries.
    g.execute("MATCH (n) SET n.k = id(n) % $m", {"m": max(2, nodes - 3)})
    if every_labelled:
        g.execute("MATCH (n) SET n:P")
    rows = g.execute("MATCH (n) RETURN id(n) AS i, n.k AS k")
    failures = []
    for case in range(cases):
        query = gen_both_ends(rng, every_labelled)
        x, y = rng.choice(rows), rng.choice(rows)
        if rng.random() < 0.2:
            y = x  # both ends one node: cycles and self-loops
        # An id of no node, a float and a negative id now and then: pins that keep nothing or
        # that the WHERE compares otherwise.
        ia = rng.choice([x["i"]] * 8 + [10 ** 6, float(x["i"]), -1])
        p = {"ka": x["k"], "kb": y["k"], "ia": ia, "ib": y["i"], "v": rng.randrange(5)}
        p = {k: v for k, v in p.items() if "$" + k in query}
        where = f"{graph_class.__name__} seed={seed} case={case}"
        normal, reference, slow = both_roads(g, g, query, p, where)
        problems = [slow] if slow else []
        if not same(normal, reference):
            problems.append(f"answer: planned {shown(normal)}\n         reference {shown(reference)}")
        if problems:
            failures.append(f"{where} graph=({nodes} nodes, {relationships} relationships"
                            f"{', hubs' if hubs else ''})\n  query: {query}\n  params: {p}\n  " + "\n  ".join(problems))
    return failures


@pytest.mark.parametrize("every_labelled", [False, True], ids=["some_labels", "every_node_labelled"])
@pytest.mark.parametrize("seed", [2, 17, 29])
def test_small_dense_graphs(graph_class, seed, every_labelled):
    # Three or four relationships a node over few nodes: parallel relationships and self-loops.
    report(compare_both_ends(graph_class, seed, 9, 36, scaled(60), every_labelled))


@pytest.mark.parametrize("every_labelled", [False, True], ids=["some_labels", "every_node_labelled"])
def test_graph_with_hubs(graph_class, every_labelled):
    # Ends with hundreds of relationships beside ends with few: the index is built from one
    # side after the walks of the other have cost as much.
    report(compare_both_ends(graph_class, 5, 80, 1600, scaled(40), every_labelled, hubs=True))


def test_ends_meet_over_several_batches(graph_class):
    # A hub at one end and thousands of middles: the rows cross batches of 1,024.
    g = graph_class()
    g.execute("UNWIND range(0, 2999) AS i CREATE (:P {k: i, v: i % 5})")
    g.execute("MATCH (a:P {k: 0}), (m:P), (b:P {k: 1}) WHERE m.k > 1 "
              "CREATE (a)-[:R]->(m), (m)-[:R]->(b), (b)-[:S]->(m)")
    g.execute("MATCH (a:P {k: 0}), (b:P {k: 1}) WITH a, b MATCH (m:P) WHERE m.k % 97 = 0 AND m.k > 1 "
              "CREATE (m)-[:R]->(b)")
    for query in [
        "MATCH (a {k: 0})-->(m)-->(b {k: 1}) RETURN id(m) AS m",
        "MATCH (a:P {k: 0})-[r]-(m)-[q]-(b:P {k: 1}) RETURN id(m) AS m, id(r) AS r, id(q) AS q",
        "MATCH (a:P {k: 0}), (b:P {k: 1}) MATCH (a)-->(m)<-[q:S]-(b) WHERE m.v > 1 RETURN id(m) AS m, id(q) AS q",
        "MATCH (a:P {k: 1})<--(m)<--(b:P {k: 0}) RETURN m.v AS v, count(*) AS n ORDER BY v",
    ]:
        normal, reference, slow = both_roads(g, g, query, {}, query)
        assert slow is None, slow
        assert same(normal, reference), f"{query}\n{shown(normal)}\n{shown(reference)}"
        assert normal[0] == "rows" and len(normal[1]) > 0


@pytest.mark.parametrize("query", [
    "MATCH (a:P {k: 1}), (b:P {k: 10}) WITH * MATCH (a)-->(m)-->(b) RETURN id(m) AS m",
    "MATCH (a:P {k: 1}) WITH * MATCH (b:P {k: 10}) MATCH (a)-[r]-(m)-[q]-(b) RETURN id(m) AS m, id(r) AS r, id(q) AS q",
    "MATCH (a {k: 1}) MATCH (b {k: 10}) MATCH (a)-[r]-(m)-[q]-(b) WITH * RETURN id(m) AS m, count(*) AS n",
    "MATCH (a {k: 1}), (b {k: 10}) MATCH (a)-[r]->(b) RETURN id(r) AS r",
    "MATCH (a {k: 1}) MATCH (b {k: a.k + 9}) MATCH (a)<-[r]-(m)-[q:S]->(b) RETURN id(m) AS m, id(q) AS q",
])
def test_lone_node_matches_folded(graph_class, query):
    # Lone node MATCH clauses folded into the MATCH after them, beside folded `WITH *`
    # clauses; each plan is run again from the statement cache.
    g = graph_class()
    g.execute("UNWIND range(0, 30) AS i CREATE (:P {k: i})")
    g.execute("MATCH (a:P), (b:P) WHERE b.k = (a.k * 7 + 3) % 31 CREATE (a)-[:R]->(b), (b)-[:R]->(a), (a)-[:S]->(b)")
    for _ in range(3):
        normal, reference, slow = both_roads(g, g, query, {}, query)
        assert slow is None, slow
        assert same(normal, reference), f"{shown(normal)}\n{shown(reference)}"
