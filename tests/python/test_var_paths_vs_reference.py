"""Randomized comparison of named paths over variable-length hops with the row pipeline's
answer.

A generator family beside those of test_planned_vs_reference.py (whose graphs, helpers and
comparison it uses): `MATCH p = <chain>` over the chains of test_variable_hops_vs_reference
(one to three hops, at least one variable-length, every direction and bound), the path read
whole, by length, nodes and relationships in RETURN, WHERE, ORDER BY with ties, DISTINCT,
aggregates and a WITH, behind an UNWIND, another MATCH or a WITH, in an OPTIONAL MATCH, with SKIP
and LIMIT and errors raised on some rows only."""

import pytest

import test_planned_vs_reference as planned
from conftest import scaled
from test_planned_vs_reference import OVERFLOW, compare, node, report
from test_variable_hops_vs_reference import chain


def gen_var_paths(rng, unbounded=True):
    prefix = rng.choice(["", "", "", "UNWIND [1, 2] AS u ", "MATCH (a) WITH a ", "MATCH (a:A) WHERE a.v > 1 ",
                         "MATCH (x {v: 1})-[:S]->(a) "])
    start = "(a {v: u})" if prefix.startswith("UNWIND") else node(rng, "a", 0.3)
    text, nodes, lists, _ = chain(rng, start, unbounded)
    matching = "OPTIONAL MATCH" if rng.random() < 0.1 else "MATCH"
    x, last = rng.choice(nodes), nodes[-1]
    where = rng.choice([
        "", "", "", " WHERE length(p) > 1", f" WHERE last(nodes(p)).v = $v", f" WHERE {x}.v > 0",
        " WHERE all(n IN nodes(p) WHERE n.v IS NOT NULL)", f" WHERE {OVERFLOW.format('length(p)')} > 0",
        " WHERE any(r IN relationships(p) WHERE r.w = 1)",
    ])
    tail = rng.choice([
        "RETURN p",
        "RETURN length(p) AS l, count(*) AS n ORDER BY l",
        f"RETURN id({x}) AS i, nodes(p) AS ns ORDER BY i DESC LIMIT 9",
        "RETURN [r IN relationships(p) | r.w] AS ws, length(p) AS l SKIP 2",
        "RETURN p ORDER BY p LIMIT 7",
        f"RETURN {x}.v AS k, p ORDER BY k SKIP 1 LIMIT 12",
        f"RETURN DISTINCT length(p) AS l, id({last}) AS i ORDER BY l, i",
        "RETURN count(DISTINCT p) AS d, count(p) AS c",
        f"RETURN id({x}) AS i, collect(length(p)) AS ls ORDER BY i",
        f"WITH p, {last} WHERE length(p) > 1 RETURN p, id({last}) AS i",
        f"WITH p, count(*) AS c RETURN length(p) AS l, c ORDER BY l, c",
        f"RETURN {OVERFLOW.format('length(p) + ' + x + '.v')} AS o",
    ])
    if len(nodes) == 4:
        # Three hops may walk too many paths to return them all: counted instead.
        tail = rng.choice([
            "RETURN length(p) AS l, count(*) AS n ORDER BY l",
            "RETURN count(DISTINCT p) AS d, count(p) AS c",
            f"RETURN id({x}) AS i, max(length(p)) AS m ORDER BY i",
            "RETURN p ORDER BY p LIMIT 7",
        ])
    elif lists and rng.random() < 0.2:
        tail = f"RETURN {rng.choice(lists)} AS r, relationships(p) AS rs"
    return f"{prefix}{matching} p = {text}{where} {tail}"


# (generator, writes, cases per graph, (nodes, relationships) of the small graphs)
planned.GROUPS.setdefault("var_paths", (gen_var_paths, False, scaled(50), (16, 30)))
planned.GROUPS.setdefault("bounded_var_paths", (lambda rng: gen_var_paths(rng, False), False, scaled(12), (30, 70)))


@pytest.mark.parametrize("seed", [13, 29, 43])
def test_small_graphs(graph_class, seed):
    _, _, cases, (nodes, relationships) = planned.GROUPS["var_paths"]
    report(compare(graph_class, "var_paths", seed, nodes, relationships, cases))


def test_graph_with_hubs(graph_class):
    _, _, cases, (nodes, relationships) = planned.GROUPS["bounded_var_paths"]
    report(compare(graph_class, "bounded_var_paths", 5, nodes, relationships, cases, hubs=True))
