"""Randomized comparison of semi-joins, anti-joins, pattern sizes and optional counts with the
row pipeline's answer.

A generator family beside those of test_planned_vs_reference.py (whose graphs, helpers and
comparison it uses): EXISTS subqueries of one hop whose WHERE reads the hop's relationship, its
far node, the row's other names and parameters (and overflows on some rows only, so that the
probe meets an error exactly where the subquery run does or gives up), pattern predicates under
NOT, sizes of pattern comprehensions with and without a WHERE, and OPTIONAL MATCH clauses
counted per row and grouped, on every class."""

import os

import pytest

import test_planned_vs_reference as planned
from test_planned_vs_reference import LABELS, OVERFLOW, compare, node, rel, report

SCALE = int(os.environ.get("KYV_TEST_SCALE", "1"))


def hop_condition(rng, start, far, other):
    """A WHERE over one hop's match: its far node, relationship, start and another name."""
    return rng.choice([
        f"{far}.v > {start}.v", f"{far}.v = $v", f"{far}.s = 'x'", f"r.w > 1", f"{far} <> {other}",
        f"{far}:{rng.choice(LABELS)}", f"{far}.v > {other}.v OR r.w IS NULL",
        f"{OVERFLOW.format(far + '.v')} > 0", f"{OVERFLOW.format('r.w')} > 0 OR {far}.v = 1",
        f"{far}.v > 2 AND {OVERFLOW.format(start + '.v')} > 0", f"{far}.v + {other}.v > 4",
        f"{far}.s STARTS WITH 'x'",
    ])


def semi_join(rng, bound):
    a, b = rng.choice(bound), rng.choice(bound)
    far = rng.choice(["f", "f", f"f:{rng.choice(LABELS)}", b])
    far_name = far.split(":")[0]
    hop = f"({a}){rel(rng, 'r').replace(' {w: 0}', '').replace(' {w: 1}', '').replace(' {w: 2}', '')}({far})"
    where = f" WHERE {hop_condition(rng, a, far_name, b)}" if rng.random() < 0.8 else ""
    plain = f"({a}){rel(rng)}()"
    return rng.choice([
        f"EXISTS {{ MATCH {hop}{where} }}",
        f"EXISTS {{ {hop}{where} }}",
        f"NOT EXISTS {{ {hop}{where} }}",
        f"NOT {plain}", plain, f"NOT ({a}){rel(rng)}({b})",
        f"size([{hop}{where} | {far_name}]) > 1",
        f"size([{hop}{where} | {far_name}.v]) = {rng.randrange(3)}",
    ])


def gen_semi_joins(rng):
    prefix = rng.choice(["", "", "MATCH (a) WITH a ", "UNWIND [1, 2] AS u "])
    text = f"{node(rng, 'a', 0.2)}"
    bound = ["a"]
    if rng.random() < 0.6:
        text += f"{rel(rng)}{node(rng, 'b', 0.1)}"
        bound.append("b")
    optional = ""
    if rng.random() < 0.2:
        optional = f" OPTIONAL MATCH (a){rel(rng)}(o:{rng.choice(LABELS)})"
        bound.append("o")
    where = f" WHERE {semi_join(rng, bound)}" if rng.random() < 0.85 else ""
    if where and rng.random() < 0.2:
        where += f" {rng.choice(['AND', 'OR'])} {semi_join(rng, bound)}"
    x = rng.choice(bound)
    size = f"size([({x}){rel(rng)}(f) | f])"
    tail = rng.choice([
        "RETURN count(*) AS n",
        "RETURN " + ", ".join(f"id({v}) AS {v}" for v in bound),
        f"RETURN id({x}) AS i, {size} AS k ORDER BY k DESC, i LIMIT 9",
        f"RETURN {x}.v AS v, {semi_join(rng, bound)} AS p ORDER BY v, p",
        f"RETURN {semi_join(rng, bound)} AS p, count(*) AS n ORDER BY p",
    ])
    return f"{prefix}MATCH {text}{optional}{where} {tail}"


def gen_optional_counts(rng):
    """OPTIONAL MATCH of one hop from a bound node, aggregated per row and grouped."""
    start = node(rng, "a", 0.2)
    hop = f"(a){rel(rng, 'r')}({rng.choice(['f', 'f:A', 'f:B', ''])})"
    where = f" WHERE {rng.choice(['f.v > a.v', 'r.w > 0', 'f.v = $v', OVERFLOW.format('f.v') + ' > 0'])}" \
        if rng.random() < 0.4 else ""
    before = rng.choice(["", "", f"-[:{rng.choice(['R', 'S'])}]->(b)"])
    agg = rng.choice(["count(r)", "count(f)", "count(*)", "count(DISTINCT f)", "collect(f.v)", "sum(f.v)"])
    tail = rng.choice([
        f"WITH a, {agg} AS d RETURN d, count(*) AS n ORDER BY n, d",
        f"RETURN id(a) AS i, {agg} AS d ORDER BY i",
        f"WITH a, {agg} AS d WHERE d <> 1 RETURN id(a) AS i, d ORDER BY i LIMIT 12",
        f"RETURN a.v AS v, {agg} AS d",
    ])
    return f"MATCH {start}{before} OPTIONAL MATCH {hop}{where} {tail}"


def gen_bound_ends(rng):
    """Semi- and anti-joins whose two ends are bound, over rows that give one end again and
    again (an anchor's friends of friends, every node against a hub), and EXISTS subqueries
    returning listed items (some of which fail on some rows)."""
    anchor = rng.choice(["(a {v: $v})", "(a)", "(a:A)", "(a)"])
    walk = rng.choice([f"{rel(rng)}(m){rel(rng)}(c)", f"{rel(rng)}(c)", f"{rel(rng)}()<-[]-(c)",
                       ", (c)", f"{rel(rng)}(c) WITH a, c MATCH (c){rel(rng)}(m)"])
    hop = rel(rng, rng.choice(["", "", "r"])).replace(" {w: 0}", "").replace(" {w: 1}", "").replace(" {w: 2}", "")
    first, second = rng.choice([("a", "c"), ("c", "a"), ("a", "a")])
    item = rng.choice(["*", "1", "f", "r", "f.v", "a.s", "c", "'x', f.s", "f.v + 1",
                       f"{OVERFLOW.format('f.v')}", "count(*)", "a, f", "(f.v)"])
    if "r" not in hop and item == "r":
        item = "f"
    cond = rng.choice(["", " WHERE f.v > $v", f" WHERE {OVERFLOW.format('f.v')} > 0", " WHERE f <> c",
                       " WHERE f:B"])
    # Property maps on either end: known values, a list, null, a missing parameter.
    maps = ["", "", "", " {v: 1}", " {v: $v}", ":A {v: $k}", " {s: 'x', v: 2}", " {v: $xs}", " {v: null}",
            " {v: $nope}"]
    far = "f" + rng.choice(maps)
    first += rng.choice(maps) if rng.random() < 0.3 else ""
    second += rng.choice(maps) if rng.random() < 0.3 else ""
    test = rng.choice([
        f"({first}){hop}({second})", f"NOT ({first}){hop}({second})",
        f"EXISTS {{ ({first}){hop}({second}) }}", f"NOT EXISTS {{ MATCH ({first}){hop}({second}) RETURN 1 }}",
        f"EXISTS {{ MATCH ({first}){hop}({far}){cond} RETURN {item} }}",
        f"NOT EXISTS {{ MATCH ({first}){hop}({far}){cond} RETURN {item} }}",
        f"size([({first}){hop}({second}) | {second.split(' ')[0].split(':')[0]}]) > 1",
        f"size([({first}){hop}({far}) | f]) = 1",
    ])
    where = f" WHERE {test}" if "WITH" not in walk else f" AND {test}"
    if "WITH" in walk:
        where = f" WHERE c.v <> 9{where}"
    tail = rng.choice([
        "RETURN count(*) AS n", "RETURN id(c) AS c, count(*) AS n ORDER BY n DESC, c LIMIT 7",
        "RETURN id(a) AS a, id(c) AS c", f"RETURN id(c) AS c, {test} AS t",
    ])
    return f"MATCH {anchor}{walk}{where} {tail}"


planned.GROUPS.setdefault("bound_ends", (gen_bound_ends, False, 120, (14, 40)))
planned.GROUPS.setdefault("semi_joins", (gen_semi_joins, False, 120, (14, 32)))
planned.GROUPS.setdefault("optional_counts", (gen_optional_counts, False, 80, (12, 30)))


@pytest.mark.parametrize("seed", [3, 19, 41])
@pytest.mark.parametrize("group", ["semi_joins", "optional_counts", "bound_ends"])
def test_small_graphs(graph_class, group, seed):
    _, _, cases, (nodes, relationships) = planned.GROUPS[group]
    report(compare(graph_class, group, seed, nodes, relationships, cases * SCALE))


@pytest.mark.parametrize("group", ["semi_joins", "optional_counts", "bound_ends"])
def test_graph_with_hubs(graph_class, group):
    # Hubs of hundreds of relationships: probes that stop early, counts by type.
    report(compare(graph_class, group, 7, 60, 1500, 30 * SCALE, hubs=True))


def test_large_scan_crosses_batches(graph_class):
    # Thousands of rows: the probes run over several batches.
    report(compare(graph_class, "semi_joins", 13, 2500, 5000, 8 * SCALE))


# ---- chains of several hops, and ends whose property maps read the row


def chain_place(rng, bound, end):
    """A node of a chain: a name of the row (more often at the ends), a name the chain
    introduces (x may come twice, tying two places), or none; sometimes a label and a map
    that reads the row, a parameter, null, a missing parameter or an overflow."""
    r = rng.random()
    if r < (0.55 if end else 0.12):
        name = rng.choice(bound)
    else:
        name = rng.choice(["", "", "m", "x", "x", "y"])
    if rng.random() < 0.3:
        name += ":" + rng.choice(LABELS)
    if rng.random() < 0.3:
        a = rng.choice(bound)
        name += " {%s}" % rng.choice([
            f"v: {a}.v", f"s: {a}.s", "v: $v", "v: null", f"v: {a}.v, s: 'x'", "v: $nope",
            f"v: {OVERFLOW.format(a + '.v')}", "v: 1"])
    return f"({name})"


def chain_rel(rng, name):
    kind = rng.choice(["", ":R", ":S", ":R|S", ":R"])
    inner = f"[{name}{kind}]"
    return rng.choice([f"-{inner}->", f"<-{inner}-", f"-{inner}-", f"-{inner}->"])


def chain_pattern(rng, bound, hops):
    """A chain of `hops` single hops from and to names of the row or new nodes; some of its
    relationships named r1, r2, ..."""
    text = chain_place(rng, bound, True)
    for i in range(hops):
        name = f"r{i + 1}" if rng.random() < 0.3 else ""
        text += chain_rel(rng, name) + chain_place(rng, bound, i == hops - 1)
    return text


def chain_condition(rng, pattern, bound):
    """A WHERE over a chain's match: its names, relationships and the row's names; some
    conditions cannot fail, some may (arithmetic, an overflow on some rows)."""
    own = [n for n in ("x", "y", "m") if f"({n}" in pattern] or [rng.choice(bound)]
    rels = [f"r{i}" for i in range(1, 4) if f"[r{i}" in pattern]
    f, a = rng.choice(own), rng.choice(bound)
    choices = [
        f"{f}.v > {a}.v", f"{f}.v = $v", f"{f}.s = 'x'", f"{f} <> {a}", f"{f}.v IS NULL",
        f"NOT {f}:{rng.choice(LABELS)}", f"{f}.s STARTS WITH 'x' OR {a}.v < 2", f"id({f}) > id({a})",
        f"{f}.v + {a}.v > 4", f"{OVERFLOW.format(f + '.v')} > 0", f"{f}.v > 2 AND {OVERFLOW.format(a + '.v')} > 0",
        f"{f}.f > 1 XOR {a}.v = 0", f"{f}.v > 1 AND {f} <> {a}", f"{f}.s = 'x' AND ({f}.v <> {a}.v AND {f}:A)",
    ]
    if rels:
        r = rng.choice(rels)
        choices += [f"{r}.w > {f}.v", f"{r}.w IS NULL OR {a}.v = 3", f"{OVERFLOW.format(r + '.w')} > 0"]
    return rng.choice(choices)


def chain_test(rng, bound):
    hops = rng.choice([1, 2, 2, 3])
    pattern = chain_pattern(rng, bound, hops)
    where = f" WHERE {chain_condition(rng, pattern, bound)}" if rng.random() < 0.7 else ""
    own = [n for n in ("x", "y", "m") if f"({n}" in pattern]
    item = rng.choice(["*", "1", rng.choice(own or ["1"]), f"{rng.choice(bound)}.v"])
    forms = [f"EXISTS {{ {pattern}{where} }}", f"NOT EXISTS {{ {pattern}{where} }}",
             f"EXISTS {{ MATCH {pattern}{where} RETURN {item} }}",
             f"NOT EXISTS {{ MATCH {pattern}{where} RETURN {item} }}", f"EXISTS {{ MATCH {pattern}{where} }}"]
    if not any(n in pattern for n in ("(x", "(y", "(m", "[r")):
        forms += [pattern, f"NOT {pattern}"]
    return rng.choice(forms)


def gen_chains(rng):
    text = node(rng, "a", 0.2)
    bound = ["a"]
    if rng.random() < 0.6:
        text += f"{rel(rng)}{node(rng, 'b', 0.1)}"
        bound.append("b")
    optional = ""
    if rng.random() < 0.15:
        optional = f" OPTIONAL MATCH (a){rel(rng)}(o:{rng.choice(LABELS)})"
        bound.append("o")
    where = f" WHERE {chain_test(rng, bound)}"
    if rng.random() < 0.2:
        where += f" {rng.choice(['AND', 'OR'])} {chain_test(rng, bound)}"
    tail = rng.choice([
        "RETURN count(*) AS n",
        "RETURN " + ", ".join(f"id({v}) AS {v}" for v in bound),
        f"RETURN id(a) AS i, {chain_test(rng, bound)} AS t ORDER BY i",
    ])
    return f"MATCH {text}{optional}{where} {tail}"


planned.GROUPS.setdefault("chains", (gen_chains, False, 150, (12, 30)))


def build_odd_graph(graph_class, seed, nodes, relationships):
    """A random graph with self-loops, parallel relationships and some relationships deleted."""
    g = planned.build_graph(graph_class, seed, nodes, relationships)
    ids = [row["i"] for row in g.execute("MATCH (n) RETURN id(n) AS i ORDER BY i")]
    for i in ids[: len(ids) // 3]:
        g.execute("MATCH (n) WHERE id(n) = $i CREATE (n)-[:R {w: 1}]->(n), (n)-[:S]->(n)", {"i": i})
    for a, b in zip(ids[::4], ids[1::4]):
        g.execute("MATCH (a), (b) WHERE id(a) = $a AND id(b) = $b CREATE (a)-[:R {w: 2}]->(b), (a)-[:R]->(b)",
                  {"a": a, "b": b})
    g.execute("MATCH ()-[r]->() WHERE r.w = 0 DELETE r")
    return g


@pytest.mark.parametrize("seed", [5, 29])
def test_chains(graph_class, seed):
    _, _, cases, (nodes, relationships) = planned.GROUPS["chains"]
    report(compare(graph_class, "chains", seed, nodes, relationships, cases * SCALE))


@pytest.mark.parametrize("seed", [2, 17])
def test_chains_over_loops_parallel_and_deleted_relationships(graph_class, seed):
    rng = __import__("random").Random(f"odd/{seed}")
    g = build_odd_graph(graph_class, seed, 14, 30)
    graph_ids = [row["i"] for row in g.execute("MATCH (n) RETURN id(n) AS i")]
    failures = []
    for case in range(100 * SCALE):
        query = gen_chains(rng)
        p = planned.used_params(query, planned.params(rng, graph_ids))
        normal, reference, slow = planned.both_roads(g, g, query, p, f"case={case}")
        if slow:
            failures.append(slow)
        if not planned.same(normal, reference):
            failures.append(f"{graph_class.__name__} seed={seed} case={case}\n  query: {query}\n  params: {p}\n"
                            f"  planned {planned.shown(normal)}\n  reference {planned.shown(reference)}")
    report(failures)


def test_chains_from_hubs(graph_class):
    # Hubs of hundreds of relationships: walks that stop early, or run through every path.
    report(compare(graph_class, "chains", 7, 60, 1500, 30 * SCALE, hubs=True))


@pytest.mark.parametrize("test, ends", [
    ("EXISTS { (a)-->(m)-->(c) WHERE 9223372036854775804 + m.v > 0 }", (0, 3)),
    ("NOT EXISTS { MATCH (a)-[:R]->(m)-[:R]->(c) WHERE 9223372036854775804 + m.v > 0 RETURN m }", (0, 3)),
    ("EXISTS { (c)-->(m)-->(a) WHERE 9223372036854775804 + m.v > 0 }", (3, 0)),
])
def test_chain_meets_the_error_of_the_written_order(graph_class, test, ends):
    # From the written start (k 0), the first match fails (m.v = 4 overflows); from the
    # other end (k 3), whose list is the shorter and meets the other middle node first, a
    # match would be kept before any failure. The subquery walks from its written start
    # and fails, whichever end is shorter. The lists' order differs between classes: the
    # relationships are made in the order that puts the failing match first.
    errors = 0
    for made in ([(0, 2), (0, 1), (0, 4), (1, 3), (2, 3)], [(0, 4), (0, 1), (0, 2), (2, 3), (1, 3)]):
        g = graph_class()
        nodes = [g.create_node(["N"], {"v": v, "k": k}) for k, v in enumerate([0, 4, 1, 0, 0])]
        for x, y in made:
            g.create_relationship(nodes[x], nodes[y], "R", {})
        query = f"MATCH (a {{k: $a}}), (c {{k: $c}}) WHERE {test} RETURN count(*) AS n"
        normal, reference, _ = planned.both_roads(g, g, query, {"a": ends[0], "c": ends[1]})
        assert planned.same(normal, reference)
        errors += "overflow" in repr(reference)
    assert errors == 1


@pytest.mark.parametrize("test", [
    "EXISTS { (a)-[:R]->()-[:R]->(x) WHERE x.v > 1 AND x.k = a.t }",
    "NOT EXISTS { MATCH (a)<-[:S]-(:M)-[:R]->(x:X) WHERE x.k = a.t AND x.v > 1 RETURN x }",
])
def test_chain_past_a_node_of_many_matches(graph_class, test):
    # Forty matches past the middle node pass the test of the far end alone; only the
    # twentieth from either end of its list passes the test that reads the row.
    g = graph_class()
    m = g.create_node(["M"], {})
    for i in range(40):
        g.create_relationship(m, g.create_node(["X"], {"v": 2, "k": i}), "R", {})
    for t in (20, 99):
        a = g.create_node(["A"], {"t": t})
        g.create_relationship(a, m, "R", {})
        g.create_relationship(m, a, "S", {})
    query = f"MATCH (a:A) WHERE {test} RETURN a.t AS t"
    normal, reference, _ = planned.both_roads(g, g, query, {})
    assert reference == ("rows", [[("t", 20 if test.startswith("EXISTS") else 99)]])
    assert planned.same(normal, reference)
