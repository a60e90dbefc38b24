"""Randomized comparison of chains with variable-length hops with the row pipeline's answer.

A generator family beside those of test_planned_vs_reference.py (whose graphs, helpers and
comparison it uses): chains of one to three hops, at least one of them variable-length
(bounds from *0 to unbounded, every direction, types, relationship property maps, the
relationship variable named or not, read or not), mixed with single hops, behind an
UNWIND or after a WITH, with a WHERE, counts, groups, DISTINCT, ORDER BY with ties,
SKIP and LIMIT, and errors raised on some rows only."""

import pytest

import test_planned_vs_reference as planned
from conftest import scaled
from test_planned_vs_reference import OVERFLOW, compare, node, report


def variable_hop(rng, var, unbounded=True):
    if unbounded:
        bounds = rng.choice(["*", "*0", "*0..0", "*0..2", "*1..2", "*2", "*..3", "*2..3", "*3..2", "*1..", "*2.."])
    else:
        bounds = rng.choice(["*0", "*0..2", "*1..2", "*2", "*..2", "*2..1"])
    kind = rng.choice(["", ":R", ":S", ":R|S", ":R"])
    if bounds in ("*", "*1..", "*2..") and kind in ("", ":R|S"):
        kind = ":S"  # paths without a bound over every relationship would be too many to list
    props = " {w: %d}" % rng.randrange(3) if rng.random() < 0.15 else ""
    name = var if rng.random() < 0.5 else ""
    inner = f"[{name}{kind}{bounds}{props}]"
    return rng.choice([f"-{inner}->", f"<-{inner}-", f"-{inner}-", f"-{inner}->"]), name


def single_hop(rng, var):
    kind = rng.choice(["", ":R", ":S"])
    name = var if rng.random() < 0.4 else ""
    return rng.choice([f"-[{name}{kind}]->", f"<-[{name}{kind}]-", f"-[{name}{kind}]-"]), name


def chain(rng, start, unbounded):
    """A chain from `start` over nodes a, b, c, d; returns its text, its node variables and
    the names of its variable-length and single relationships."""
    hops = rng.choice([1, 1, 2, 2, 3])
    kinds = [rng.random() < 0.6 for _ in range(hops)]
    kinds[rng.randrange(hops)] = True
    text, nodes, lists, singles = start, ["a"], [], []
    for k, variable in enumerate(kinds):
        hop, name = variable_hop(rng, f"r{k}", unbounded) if variable else single_hop(rng, f"s{k}")
        if name:
            (lists if variable else singles).append(name)
        target = "abcd"[k + 1]
        text += hop + node(rng, target, 0.1, 0.3)
        nodes.append(target)
    return text, nodes, lists, singles


def gen_variable_hops(rng, unbounded=True):
    prefix = rng.choice(["", "", "", "UNWIND [1, 2] AS u ", "MATCH (a) WITH a "])
    start = "(a {v: u})" if prefix.startswith("UNWIND") else node(rng, "a", 0.3)
    text, nodes, lists, singles = chain(rng, start, unbounded)
    x, y = rng.choice(nodes), rng.choice(nodes)
    where = rng.choice([
        "", "", "", f" WHERE {x}.v > {y}.v", f" WHERE {x}.v = $v", f" WHERE {x} <> {y}", f" WHERE {x}:A",
        f" WHERE {x}.s STARTS WITH 'x' OR {y}.v IS NULL", f" WHERE {OVERFLOW.format(x + '.v')} > 0",
    ])
    if lists and rng.random() < 0.15:
        where = f" WHERE size({rng.choice(lists)}) > 1"
    last = nodes[-1]
    tail = rng.choice([
        "RETURN count(*) AS n",
        f"RETURN count(DISTINCT {last}) AS n, count(*) AS c",
        "RETURN " + ", ".join(f"id({v}) AS {v}" for v in nodes),
        f"RETURN {x}.v AS k, count(*) AS n ORDER BY k",
        f"RETURN DISTINCT {x}.s AS s, {y}.v AS v",
        f"RETURN id({x}) AS i, {y}.v AS v ORDER BY v DESC SKIP 1 LIMIT 9",
        f"RETURN {last}, {x}.s AS s LIMIT 12",
        f"RETURN id({x}) AS i, {OVERFLOW.format(y + '.v')} AS o",
        f"WITH {last}, count(*) AS c WHERE c > 1 RETURN id({last}) AS i, c ORDER BY c DESC, i",
    ])
    if (lists or singles) and rng.random() < 0.2:
        r = rng.choice(lists + singles)
        tail = f"RETURN id({x}) AS i, {r} AS r" if rng.random() < 0.5 else f"RETURN count(DISTINCT {r}) AS n"
    return f"{prefix}MATCH {text}{where} {tail}"


# (generator, writes, cases per graph, (nodes, relationships) of the small graphs)
planned.GROUPS.setdefault("variable_hops", (gen_variable_hops, False, scaled(60), (16, 30)))
planned.GROUPS.setdefault("bounded_variable_hops", (lambda rng: gen_variable_hops(rng, False), False, scaled(15), (30, 70)))


@pytest.mark.parametrize("seed", [11, 23, 37, 41])
def test_small_graphs(graph_class, seed):
    _, _, cases, (nodes, relationships) = planned.GROUPS["variable_hops"]
    report(compare(graph_class, "variable_hops", seed, nodes, relationships, cases))


def test_graph_with_hubs(graph_class):
    _, _, cases, (nodes, relationships) = planned.GROUPS["bounded_variable_hops"]
    report(compare(graph_class, "bounded_variable_hops", 5, nodes, relationships, cases, hubs=True))
