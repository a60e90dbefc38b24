"""Randomized comparison for OPTIONAL MATCH clauses one after another: each from a node
bound before it, or one hop reaching such a node from a new start, with or without its
WHERE, then a RETURN or a WITH. The normal answer must be the row pipeline's exactly,
on random graphs of all four classes (the comparison of test_planned_vs_reference)."""

from unittest import mock

import pytest

import test_planned_vs_reference as planned
from conftest import scaled
from test_planned_vs_reference import node, predicate, rel, returned

GROUP = "optional_chains"


def gen_optional_chains(rng):
    clauses = [f"MATCH {node(rng, 'a', 0.4)}"]
    if rng.random() < 0.3:
        clauses[0] += f" WHERE {predicate(rng, ['a'])}"
    bound, rels = ["a"], []
    for name in ["b", "c", "d"][:rng.choice([2, 2, 3])]:
        r = "r" + name
        src = rng.choice(bound)
        form = rng.randrange(4)
        if form == 0:
            text = f"OPTIONAL MATCH ({src}){rel(rng, r)}{node(rng, name, 0.2)}"
        elif form == 1:
            text = f"OPTIONAL MATCH ({src}){rel(rng, r)}({name}){rel(rng)}()"
        else:
            # one hop from a new start to a bound node
            text = f"OPTIONAL MATCH {node(rng, name, 0.15)}{rel(rng, r)}({src})"
        if rng.random() < 0.4:
            text += f" WHERE {predicate(rng, bound + [name], [r])}"
        clauses.append(text)
        bound.append(name)
        rels.append(r)
    tail = rng.choice([
        "RETURN id(a) AS a, count(b) AS nb, count(c) AS nc",
        "RETURN id(a) AS a, id(b) AS b, id(c) AS c",
        "RETURN a, b, c SKIP 2 LIMIT 9",
        "WITH a, count(c) AS n WHERE n > 0 RETURN id(a) AS a, n",
        "WITH b, c RETURN id(b) AS b, id(c) AS c ORDER BY c LIMIT 11",
        returned(rng, bound, rels),
    ])
    return " ".join(clauses) + " " + tail


GRAPHS = [(11, 10, 18, False), (23, 10, 18, False), (5, 36, 140, True)]


@pytest.mark.parametrize("seed,nodes,relationships,hubs", GRAPHS)
def test_optional_chains(graph_class, seed, nodes, relationships, hubs):
    # Three clauses from a hub multiply their rows: fewer cases there.
    cases = scaled(10 if hubs else 30)
    with mock.patch.dict(planned.GROUPS, {GROUP: (gen_optional_chains, False, cases, (nodes, relationships))}):
        planned.report(planned.compare(graph_class, GROUP, seed, nodes, relationships, cases, hubs))


def test_optional_chains_across_batches(graph_class):
    cases = scaled(3)
    with mock.patch.dict(planned.GROUPS, {GROUP: (gen_optional_chains, False, cases, (1_300, 2_600))}):
        planned.report(planned.compare(graph_class, GROUP, 3, 1_300, 2_600, cases))
