"""Randomized comparison of pattern predicates and EXISTS subqueries with the row pipeline's answer.

A generator family beside those of test_planned_vs_reference.py (whose graphs, helpers and
comparison it uses): a MATCH of one or two hops, sometimes followed by an OPTIONAL MATCH or
behind a WITH, whose WHERE or RETURN holds single-hop pattern predicates between bound nodes
or from one bound node (every direction, types, labels on either end, self-loops through a
node named twice, nodes the pattern introduces), longer or property-carrying patterns,
pattern comprehensions and EXISTS subqueries, with counts, ORDER BY with ties, LIMIT and
errors raised on some rows only."""

import pytest

import test_planned_vs_reference as planned
from conftest import scaled
from test_planned_vs_reference import LABELS, OVERFLOW, compare, node, rel, report


def end(rng, bound):
    """One end of a predicate's hop: a bound node, sometimes labelled, or a node it introduces."""
    if rng.random() < 0.7:
        v = rng.choice(bound)
        return f"({v}:{rng.choice(LABELS)})" if rng.random() < 0.15 else f"({v})"
    return rng.choice(["()", f"(:{rng.choice(LABELS)})", "(z)", "(z:A)"])


def pattern_expression(rng, bound):
    a, b = rng.choice(bound), rng.choice(bound)
    hop = f"{end(rng, bound)}{rel(rng)}{end(rng, bound)}"
    return rng.choice([
        hop, hop, f"NOT {hop}", f"({a}){rel(rng)}({a})",
        f"({a}){rel(rng)}(){rel(rng)}({b})", f"({a})-[:R {{w: 1}}]->({b})", f"({a})-->({{v: 2}})",
        f"size([({a}){rel(rng)}(f) | f.v]) > 1",
        f"EXISTS {{ ({a}){rel(rng)}(f) WHERE f.v > {b}.v }}",
        f"EXISTS {{ MATCH ({a}){rel(rng)}(f) RETURN f.v AS v ORDER BY v LIMIT 1 }}",
        f"EXISTS {{ ({a})-->(f) WHERE {OVERFLOW.format('f.v')} > 0 }}",
    ])


def gen_pattern_predicates(rng):
    prefix = rng.choice(["", "", "MATCH (a) WITH a "])
    text = f"{node(rng, 'a', 0.2)}{rel(rng)}{node(rng, 'b', 0.1)}"
    bound = ["a", "b"]
    if rng.random() < 0.3:
        text += f"{rel(rng)}(c)"
        bound.append("c")
    optional = ""
    if rng.random() < 0.3:
        optional = f" OPTIONAL MATCH (b){rel(rng)}(o:{rng.choice(LABELS)})"
        bound.append("o")
    where = f" WHERE {pattern_expression(rng, bound)}" if rng.random() < 0.7 else ""
    if where and rng.random() < 0.2:
        where += f" AND {OVERFLOW.format(rng.choice(bound) + '.v')} > 0"
    x = rng.choice(bound)
    tail = rng.choice([
        "RETURN count(*) AS n",
        "RETURN " + ", ".join(f"id({v}) AS {v}" for v in bound),
        f"RETURN id({x}) AS i, {pattern_expression(rng, bound)} AS p ORDER BY p, i LIMIT 20",
        f"RETURN {pattern_expression(rng, bound)} AS p, count(*) AS n ORDER BY p",
        f"RETURN {x}.v AS v, {pattern_expression(rng, bound)} AS p ORDER BY v DESC LIMIT 7",
    ])
    return f"{prefix}MATCH {text}{optional}{where} {tail}"


# (generator, writes, cases per graph, (nodes, relationships) of the small graphs)
planned.GROUPS.setdefault("pattern_predicates", (gen_pattern_predicates, False, scaled(60), (14, 32)))


@pytest.mark.parametrize("seed", [11, 23, 37])
def test_small_graphs(graph_class, seed):
    _, _, cases, (nodes, relationships) = planned.GROUPS["pattern_predicates"]
    report(compare(graph_class, "pattern_predicates", seed, nodes, relationships, cases))


def test_graph_with_hubs(graph_class):
    report(compare(graph_class, "pattern_predicates", 5, 30, 90, scaled(20), hubs=True))
