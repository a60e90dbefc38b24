"""Randomized comparison of OPTIONAL MATCH clauses of several parts with the row pipeline's
answer.

A generator family beside those of test_planned_vs_reference.py (whose graphs, helpers and
comparison it uses): an OPTIONAL MATCH of two or three parts in a random order, over a node
bound before it and new ones (a part from the bound node, one between two new nodes, one
that closes a cycle or names a node twice, one that no other part touches), after a MATCH,
a WITH or another OPTIONAL MATCH whose null node it names; with or without a WHERE, then
counts, groups, whole entities, ORDER BY with ties, SKIP and LIMIT, and errors raised on
some rows only. A variable-length hop's relationship list in an OPTIONAL MATCH too."""

import pytest

import test_planned_vs_reference as planned
from conftest import scaled
from test_planned_vs_reference import OVERFLOW, compare, node, predicate, rel, report, returned

PART_FORMS = [
    "(a){r1}(b)", "(b){r2}(c)", "(a){r2}(c)", "(c){r1}(a)", "(a){r1}(b){r2}(a)", "(b){r2}(c){r3}(b)",
    "{d}", "(c){r3}(d)",
]


def gen_optional_parts(rng):
    prefix = rng.choice([
        f"MATCH {node(rng, 'a', 0.3)}",
        f"MATCH {node(rng, 'a', 0.2)} WHERE a.v < 3",
        f"MATCH {node(rng, 'a', 0.2)} WITH a",
        f"MATCH (x){rel(rng)}(a)",
        f"MATCH {node(rng, 'x', 0.3)} OPTIONAL MATCH (x){rel(rng)}(a)",
        f"MATCH {node(rng, 'x', 0.3)} OPTIONAL MATCH (x){rel(rng)}(a) WITH x, a",
    ])
    forms = rng.sample(PART_FORMS, rng.choice([2, 2, 3]))
    if rng.random() < 0.15:
        forms = [rng.choice(["(a){r1}(b){r2}(a)", "(a){r1}(b){r2}(c){r3}(a)"])]
    text = ", ".join(f.format(r1=rel(rng, "r1"), r2=rel(rng, "r2"), r3=rel(rng), d=node(rng, "d", 0.6, 0.6))
                     for f in forms)
    variables = [v for v in "abcd" if v == "a" or f"({v}" in text or f"{v})" in text]
    rels = [r for r in ("r1", "r2") if f"[{r}" in text]
    where = ""
    if rng.random() < 0.4:
        where = f" WHERE {predicate(rng, variables, rels)}"
    elif rng.random() < 0.1:
        where = f" WHERE {OVERFLOW.format(rng.choice(variables) + '.v')} > 0"
    tail = returned(rng, variables, rels)
    if rng.random() < 0.1:
        tail = f"RETURN id(a) AS a, {OVERFLOW.format(rng.choice(variables) + '.v')} AS o"
    return f"{prefix} OPTIONAL MATCH {text}{where} {tail}"


def gen_optional_lists(rng):
    bounds = rng.choice(["*0..1", "*1..2", "*2", "*..2"])
    kind = rng.choice(["", ":R", ":S"])
    hop = rng.choice([f"-[r{kind}{bounds}]->", f"<-[r{kind}{bounds}]-", f"-[r{kind}{bounds}]-"])
    prefix = rng.choice([f"MATCH {node(rng, 'a', 0.3)}", f"MATCH {node(rng, 'a', 0.3)} WITH a", ""])
    where = rng.choice(["", " WHERE b.v > a.v", " WHERE size(r) = 2", " WHERE b:A"])
    tail = rng.choice([
        "RETURN id(a) AS a, r, id(b) AS b",
        "RETURN id(a) AS a, size(r) AS s, r IS NULL AS none ORDER BY s, a",
        "RETURN count(r) AS n, count(*) AS c",
        "RETURN id(a) AS a, [x IN r | x.w] AS ws LIMIT 9",
    ])
    return f"{prefix} OPTIONAL MATCH {node(rng, 'a', 0.2)}{hop}(b){where} {tail}".strip()


# (generator, writes, cases per graph, (nodes, relationships) of the small graphs)
planned.GROUPS.setdefault("optional_parts", (gen_optional_parts, False, scaled(60), (24, 50)))
planned.GROUPS.setdefault("optional_lists", (gen_optional_lists, False, scaled(30), (24, 50)))


@pytest.mark.parametrize("seed", [11, 23, 37])
def test_small_graphs(graph_class, seed):
    for group in ("optional_parts", "optional_lists"):
        _, _, cases, (nodes, relationships) = planned.GROUPS[group]
        report(compare(graph_class, group, seed, nodes, relationships, cases))


def test_graph_with_hubs(graph_class):
    report(compare(graph_class, "optional_parts", 5, 36, 140, scaled(12), hubs=True))
