"""Randomized patterns of several parts that hold variable-length hops, compared with the
row pipeline: a hop of random bounds (`*0..`, `*2`, `*..2`), direction and types first,
last or in a later part, between two nodes bound already or back to its own start, its
relationship list read in the WHERE and the RETURN, the parts in random order, after a
WITH at times, with ORDER BY, SKIP and LIMIT, and values that fail on some rows only.
Each query runs as the engine plans it and under `reference_pipeline()`; the answers must
agree exactly (rows in order with their columns, or the error type and text), on random
graphs of every class, small and large enough to cross batches of 1,024 rows."""

import pytest

import test_planned_vs_reference as planned
from conftest import scaled
from test_planned_vs_reference import OVERFLOW, compare, node, rel, report


def variable_rel(rng, var, longest):
    """A variable-length relationship pattern named `var` (or unnamed) of at most `longest` hops."""
    lo = rng.choice(["", "0", "1", "1", "2"])
    hi = str(rng.randint(max(1, int(lo or 1)), longest))
    bounds = rng.choice([f"*{lo}..{hi}", f"*{hi}", f"*..{hi}", f"*{lo}..{hi}"])
    kind = rng.choice(["", ":R", ":S", ":R|S", ":R"])
    props = " {w: 1}" if rng.random() < 0.1 else ""
    inner = f"[{var}{kind}{bounds}{props}]"
    return rng.choice([f"-{inner}->", f"<-{inner}-", f"-{inner}-", f"-{inner}->"])


def gen_parts_var(rng, longest):
    """One query: two or three parts over the nodes a, b, c (a closing part between bound
    nodes at times), one or two of the hops variable-length, the lists sometimes named."""
    edges = [("a", "b"), (rng.choice(["a", "b"]), "c")]
    if rng.random() < 0.4:
        edges.append(rng.choice([("a", "c"), ("c", "a"), ("b", "b"), ("c", "b")]))
    variable = set(rng.sample(range(len(edges)), rng.choice([1, 1, 2])))
    parts, lists, rels = [], [], []
    for i, (x, y) in enumerate(edges):
        name = f"r{i}" if rng.random() < 0.6 else ""
        if i in variable:
            hop = variable_rel(rng, name, longest)
            if name:
                lists.append(name)
        else:
            hop = rel(rng, name)
            if name:
                rels.append(name)
        anchor = 0.35 if x == "a" and i == 0 else 0.05
        parts.append(f"{node(rng, x, anchor, 0.2)}{hop}{node(rng, y, 0.05, 0.1)}")
    if rng.random() < 0.3 and edges[1][0] == "b":  # the first two as one chain
        parts[0:2] = [parts[0] + parts[1][parts[1].index(")") + 1:]]
    rng.shuffle(parts)
    prefix = ""
    if rng.random() < 0.25:
        prefix = rng.choice(["MATCH (a) WHERE a.v = $v WITH a ", "MATCH (a:A) WITH a ORDER BY id(a) LIMIT 40 "])
    where = []
    if lists and rng.random() < 0.4:
        r = rng.choice(lists)
        where.append(rng.choice([f"size({r}) > 1", f"all(x IN {r} WHERE x.w > 0)", f"any(x IN {r} WHERE type(x) = 'S')"]))
    if rng.random() < 0.3:
        where.append(rng.choice(["a.v > c.v", "b.v = $v", "c.s = 'x'", "a <> c", f"{OVERFLOW.format('c.v')} > 0"]))
    where_text = f" WHERE {' AND '.join(where)}" if where else ""
    listed = "".join(f", [x IN {r} | x.w] AS {r}" for r in lists[:1])
    form = rng.randrange(6)
    if form == 0:
        tail = f"RETURN id(a) AS a, id(b) AS b, id(c) AS c{listed}"
    elif form == 1:
        tail = "RETURN count(*) AS n"
    elif form == 2:
        tail = "RETURN c.v AS v, count(*) AS n ORDER BY n DESC, v"
    elif form == 3:
        tail = f"RETURN c.v AS v, id(b) AS b{listed} ORDER BY v DESC SKIP 1 LIMIT {rng.choice([3, 30, 1030])}"
    elif form == 4:
        tail = f"RETURN DISTINCT id(c) AS c, {OVERFLOW.format('b.v') if rng.random() < 0.3 else 'b.v'} AS v"
    else:
        passed = f", {lists[0]}" if lists else ""
        tail = f"WITH a, c{passed} WHERE c.v IS NOT NULL RETURN id(a) AS a, c.v AS v{', size(' + lists[0] + ') AS n' if lists else ''}"
    return f"{prefix}MATCH {', '.join(parts)}{where_text} {tail}"


# (generator, writes, cases per graph, (nodes, relationships)): small graphs with hops of up to
# three, and graphs large enough to cross batch edges with hops of up to two
planned.GROUPS.setdefault("parts_var", (lambda rng: gen_parts_var(rng, 3), False, scaled(60), (10, 22)))
planned.GROUPS.setdefault("large_parts_var", (lambda rng: gen_parts_var(rng, 2), False, scaled(3), (2_000, 5_000)))


@pytest.mark.parametrize("group", ["parts_var", "large_parts_var"])
@pytest.mark.parametrize("seed", [7, 31])
def test_parts_with_variable_hops(graph_class, group, seed):
    _, _, cases, (nodes, relationships) = planned.GROUPS[group]
    report(compare(graph_class, group, seed, nodes, relationships, cases))
