"""Whole-relationship scans grouped by the start node, compared with the row pipeline.

MATCH (p)-[r]->() with a filter, grouped by the start (its key property, shared by several
nodes and sometimes missing, the node itself, its id or a computed key), with count, sum and
avg (the aggregates whose groups keep only their figures) beside others, sorted by the
aggregate or the key and paged. The relationship property mixes integers, floats and
nulls, and on some graphs texts (a sum that fails) and integers whose sum overflows.
Rows, their order (ties at the page's edge included), columns and errors must be the row
pipeline's."""

import random

import pytest

from conftest import scaled
from test_planned_vs_reference import both_roads, check_generated_reads, same, shown

# Graph kinds: (name, the values a relationship's w may take)
PLAIN = [0, 1, 2, 3, 0.5, 2.25, -1.5, None, None]
TEXTS = PLAIN + ["x"]
HUGE = [0, 1, 2, 4611686018427387904, 4611686018427387904, None]
# Every kind a key part tells apart: 1 and 1.0, 0.0 and -0.0, NaN, texts of up to 8
# bytes, of 9 to 16 and longer, booleans, nulls and lists (which DISTINCT compares by
# the state's own set).
MIXED = [0, 1, 1.0, 2, 0.0, -0.0, float("nan"), "a", "abcdefgh", "abcdefghijk", "abcdefghijklmnopqrs",
         True, False, None, [1, 2], [1, 2.0], -(2 ** 63), 2 ** 62]


def build(cls, seed, nodes, relationships, weights):
    """Nodes with k (shared by several nodes, sometimes missing) and v; relationships of
    type R or S whose w is drawn from `weights` (None: no w); ends drawn so that a few
    nodes start most relationships, and some nodes start none."""
    rng = random.Random(seed)
    g = cls()
    ids = []
    for i in range(nodes):
        props = {"v": rng.randrange(4)}
        if rng.random() < 0.85:
            props["k"] = rng.randrange(max(2, nodes // 3))
        ids.append(g.create_node(rng.choice([["P"], ["P"], ["Q"]]), props))
    weights_of_starts = [1.0 / (i + 1) for i in range(nodes)]
    for _ in range(relationships):
        a = rng.choices(ids, weights=weights_of_starts)[0]
        b = rng.choice(ids)
        w = rng.choice(weights)
        g.create_relationship(a, b, rng.choice(["R", "R", "S"]), {} if w is None else {"w": w})
    return g


def generate(rng):
    start = rng.choice(["p", "p:P", "p:Q"])
    kind = rng.choice(["", ":R", ":S"])
    end = rng.choice(["()", "(q)", "(:P)"])
    where = rng.choice(["", "r.w >= 1", "r.w > 2", "r.w IS NOT NULL", "r.w < 0", "r.w > 100", "p.v > 1",
                        "r.w >= $none"])
    key = rng.choice(["p.k", "p.k", "p", "id(p)", "p.v", "p.k % 3"])
    aggregates = rng.sample(["count(*)", "count(r.w)", "sum(r.w)", "sum(r.w)", "avg(r.w)", "min(r.w)",
                             "sum(DISTINCT r.w)", "sum(r.w) + 1"], rng.choice([1, 1, 2]))
    items = [f"{key} AS k"] + [f"{a} AS a{i}" for i, a in enumerate(aggregates)]
    order = rng.choice(["a0 DESC, k", "a0 DESC", "a0", "k", "k DESC", "a0 * 2", ""])
    page = rng.choice(["LIMIT 10", "LIMIT 3", "LIMIT 1", "SKIP 2 LIMIT 3", "LIMIT 0", ""])
    text = f"MATCH ({start})-[r{kind}]->{end}" + (f" WHERE {where}" if where else "")
    if order and "*" not in order and rng.random() < 0.3:
        names = ", ".join(["k"] + [f"a{i}" for i in range(len(aggregates))])
        return f"{text} WITH {', '.join(items)} WHERE a0 IS NOT NULL RETURN {names} ORDER BY {order} {page}"
    return f"{text} RETURN {', '.join(items)}" + (f" ORDER BY {order}" if order else "") + f" {page}"


@pytest.mark.parametrize("weights, seed", [(PLAIN, 1), (PLAIN, 2), (TEXTS, 3), (HUGE, 4), (MIXED, 9)],
                         ids=["plain-1", "plain-2", "texts", "overflow", "mixed"])
def test_small_graphs(graph_class, weights, seed):
    g = build(graph_class, seed, 30, 160, weights)
    rng = random.Random(f"grouped-by-start/{seed}")
    check_generated_reads(g, lambda: generate(rng), scaled(60), f"{graph_class.__name__} seed={seed}")


@pytest.mark.parametrize("weights, seed", [(PLAIN, 5), (TEXTS, 6)], ids=["plain", "texts"])
def test_groups_across_batches(graph_class, weights, seed):
    """Thousands of rows: a start's run of rows and its group carry over from batch to batch."""
    g = build(graph_class, seed, 500, 6_000, weights)
    rng = random.Random(f"grouped-by-start-large/{seed}")
    check_generated_reads(g, lambda: generate(rng), scaled(15), f"{graph_class.__name__} seed={seed}")


# DISTINCT aggregates per group over m, below.


def build_mixed(cls, seed, nodes, relationships):
    """build's graph with m on nodes and relationships (drawn from MIXED, sometimes
    missing) and a self loop on every fifth node."""
    g = build(cls, seed, nodes, relationships, PLAIN)
    rng = random.Random(seed)
    g.execute("MATCH (n) WITH n, id(n) % 5 AS x WHERE x = 0 CREATE (n)-[:R {w: 1}]->(n)")
    for i, n in enumerate(g.execute("MATCH (n) RETURN id(n) AS i ORDER BY i")):
        value = rng.choice(MIXED)
        if value is not None:
            g.execute("MATCH (n) WHERE id(n) = $i SET n.m = $m", {"i": n["i"], "m": value})
    for r in g.execute("MATCH ()-[r]->() RETURN id(r) AS i"):
        value = rng.choice(MIXED)
        if value is not None and rng.random() < 0.7:
            g.execute("MATCH ()-[r]->() WHERE id(r) = $i SET r.m = $m", {"i": r["i"], "m": value})
    return g


def generate_distinct(rng):
    start = rng.choice(["p", "p:P"])
    kind = rng.choice(["", ":R"])
    end = rng.choice(["(q)", "(q:P)", "(q:Q)"])
    where = rng.choice(["", "", "r.w >= 1", "q.v > 0", "p.v < 3", "q <> p"])
    key = rng.choice(["p.k", "p.k", "p", "id(p)", "p.v", "p.m", None])
    aggregates = rng.sample(["count(DISTINCT q)", "count(DISTINCT q.m)", "count(DISTINCT q.k)", "count(DISTINCT r.m)",
                             "count(DISTINCT r.w)", "count(DISTINCT r)", "count(DISTINCT q.v)", "sum(DISTINCT r.w)",
                             "collect(DISTINCT q.v)", "count(DISTINCT [q.v])", "count(*)", "count(DISTINCT q) + 1"],
                            rng.choice([1, 1, 2, 3]))
    items = ([f"{key} AS k"] if key else []) + [f"{a} AS a{i}" for i, a in enumerate(aggregates)]
    order = rng.choice(["a0 DESC, k", "a0 DESC", "a0", "k", ""] if key else [""])
    page = rng.choice(["LIMIT 10", "LIMIT 2", "SKIP 1 LIMIT 3", ""])
    text = f"MATCH ({start})-[r{kind}]->{end}" + (f" WHERE {where}" if where else "")
    if order and key and rng.random() < 0.25:
        names = ", ".join(["k"] + [f"a{i}" for i in range(len(aggregates))])
        return f"{text} WITH {', '.join(items)} WHERE a0 > 1 RETURN {names} ORDER BY {order} {page}"
    return f"{text} RETURN {', '.join(items)}" + (f" ORDER BY {order}" if order else "") + f" {page}"


@pytest.mark.parametrize("seed, nodes, relationships", [(7, 25, 150), (8, 300, 3_000)], ids=["small", "batches"])
def test_distinct_aggregates_per_group(graph_class, seed, nodes, relationships):
    g = build_mixed(graph_class, seed, nodes, relationships)
    rng = random.Random(f"grouped-distinct/{seed}")
    check_generated_reads(g, lambda: generate_distinct(rng), scaled(40), f"{graph_class.__name__} seed={seed}")


def test_distinct_aggregates_on_an_empty_graph(graph_class):
    g = graph_class()
    rng = random.Random("grouped-distinct/empty")
    check_generated_reads(g, lambda: generate_distinct(rng), scaled(15), graph_class.__name__)


def test_distinct_counts_of_many_rows(graph_class):
    """Hundreds of thousands of (group, value) pairs: the distinct pairs are counted over
    logs that outgrow their first bound, ids and texts alike."""
    g = graph_class()
    g.execute("UNWIND range(0, 539) AS i CREATE (:P {k: i % 7, t: 'n' + toString(i % 301), "
              "u: 'a long name ' + toString(i % 211)})")
    queries = ["MATCH (a:P), (b:P) RETURN a.k AS k, count(DISTINCT b) AS n, count(DISTINCT b.t) AS t ORDER BY k",
               "MATCH (a:P), (b:P) RETURN a.k AS k, count(DISTINCT b.u) AS u ORDER BY k",
               "MATCH (a:P), (b:P) RETURN count(DISTINCT b.t) AS t, count(DISTINCT b) AS n"]
    check_generated_reads(g, lambda: queries.pop(0), 3, graph_class.__name__)


# Pages of many groups: a LIMIT far below the groups keeps only those that may still reach
# the page, and passes over a group its first key puts after a full page's last row.

MANY_KEYS = [0, 1, 1.0, 2.5, float("nan"), "a", "abcdefghijklmnopqrs", None, [1, 2], True]


def build_many_groups(cls, starts=2_500):
    """`starts` :P nodes (k mostly shared integers, some of other kinds or missing; t = i % 7),
    each starting one to three relationships R with small integer w (sums tie often) and m
    mixing integers, floats, NaN and nulls."""
    g = cls()
    ms = [1, 2, 0.5, float("nan"), 3, None, -1.5, 2]
    ids = []
    for i in range(starts):
        props = {"i": i, "k": MANY_KEYS[i % len(MANY_KEYS)] if i % 97 == 5 else i % 1700, "t": i % 7}
        if i % 89 == 3:
            del props["k"]
        ids.append(g.create_node(["P"], props))
    for i in range(starts):
        for j in range(i % 3 + 1):
            m = ms[(i + j) % len(ms)]
            g.create_relationship(ids[i], ids[(i * 7 + 1) % starts], "R",
                                  {"w": (i + j) % 4} if m is None else {"w": (i + j) % 4, "m": m})
    return g


def generate_page(rng):
    key = rng.choice(["p.k", "p.k", "p", "id(p)", "p.t", "p.k % 5", "p.i"])
    aggregate = rng.choice(["sum(r.w)", "sum(r.w)", "count(*)", "count(r.m)", "sum(r.m)", "avg(r.m)", "avg(r.w)",
                            "min(r.m)", "count(DISTINCT r.w)", "sum(r.w) * 2"])
    second = rng.choice(["", "", ", count(*) AS c", ", sum(r.m) AS m"])
    order = rng.choice(["s DESC", "s", "s DESC, k", "s, k DESC", "k DESC", "k", "s DESC, k DESC"])
    page = rng.choice(["LIMIT 1", "LIMIT 7", "SKIP 3 LIMIT 4", "SKIP 5000 LIMIT 3", "SKIP 2490 LIMIT 20",
                       "LIMIT 0", "LIMIT 3000", "SKIP 1 LIMIT 600"])
    where = rng.choice(["", "", "r.w >= 2", "r.w > 100", "r.m > 0", "p.t <> 3"])
    return (f"MATCH (p:P)-[r:R]->()" + (f" WHERE {where}" if where else "") +
            f" RETURN {key} AS k, {aggregate} AS s{second} ORDER BY {order} {page}")


def test_pages_of_many_groups(graph_class):
    g = build_many_groups(graph_class)
    rng = random.Random("grouped-pages")
    check_generated_reads(g, lambda: generate_page(rng), scaled(40), graph_class.__name__)


def test_a_failing_sum_off_the_page(graph_class):
    """A group whose integer sum overflows fails the query though its count puts it after the
    page; the same query without it answers."""
    g = build_many_groups(graph_class)
    g.execute("MATCH (p:P) WHERE p.i = 2400 CREATE (p)-[:R {w: 4611686018427387904}]->(p), "
              "(p)-[:R {w: 4611686018427387904}]->(p)")
    queries = ["MATCH (p:P)-[r:R]->() RETURN p.i AS k, count(*) AS c, sum(r.w) AS s ORDER BY c DESC, k LIMIT 3",
               "MATCH (p:P)-[r:R]->() RETURN p.i AS k, sum(r.w) AS s, count(*) AS c ORDER BY c, k LIMIT 2",
               "MATCH (p:P)-[r:R]->() WHERE r.w < 100 RETURN p.i AS k, count(*) AS c, sum(r.w) AS s "
               "ORDER BY c DESC, k LIMIT 3",
               # On the page: the overflowing group comes first.
               "MATCH (p:P)-[r:R]->() WHERE r.w > 3 RETURN p.i AS k, sum(r.w) AS s ORDER BY s DESC, k LIMIT 3",
               "MATCH (p:P)<-[r:R]-() RETURN p.i AS k, sum(r.w) AS s ORDER BY k DESC LIMIT 3"]
    check_generated_reads(g, lambda: queries.pop(0), len(queries), graph_class.__name__)


def test_kept_plans_over_a_changing_graph(graph_class):
    """The same texts run again (kept plans) after the graph changes: a group that enters the
    page, one that leaves it, ties made and broken, and parameters for the page and filter."""
    g = build_many_groups(graph_class, starts=1_500)
    query = ("MATCH (p:P)-[r:R]->() WHERE r.w >= $w RETURN p.k AS k, sum(r.w) AS s ORDER BY s DESC, k "
             "SKIP $skip LIMIT $limit")
    changes = ["MATCH (p:P {i: 1200}) CREATE (p)-[:R {w: 50}]->(p)",
               "MATCH (p:P {i: 1200})-[r:R {w: 50}]->() DELETE r",
               "MATCH (p:P) WHERE p.i % 250 = 7 CREATE (p)-[:R {w: 9}]->(p)",
               "MATCH (p:P) WHERE p.i % 3 = 0 SET p.k = p.i",
               "MATCH ()-[r:R]->() WHERE r.w = 3 SET r.w = 3.0",
               "MATCH (p:P) WHERE p.i > 1400 DETACH DELETE p"]
    failures = []
    for step, change in enumerate([None] + changes):
        if change:
            g.execute(change)
        for params in [{"w": 1, "skip": 0, "limit": 5}, {"w": 0, "skip": 2, "limit": 1},
                       {"w": 3, "skip": 4000, "limit": 2}, {"w": 100, "skip": 0, "limit": 5}]:
            normal, reference, slow = both_roads(g, g, query, params, f"step={step}")
            if slow:
                failures.append(slow)
            if not same(normal, reference):
                failures.append(f"step {step} {params}: planned {shown(normal)}\n  reference {shown(reference)}")
    assert not failures, "\n".join(failures[:4])


# The WHERE and the output reading the same property: the output takes the columns the WHERE
# read for the rows it kept. Nodes carry w too, so a node's w and a relationship's w are
# two columns of one key.


FLOATS = [0.5, 2.25, -1.5, 0.0, -0.0, float("nan"), 3.0, 1.0]
INTEGERS = [0, 1, 2, 3, -4]


def build_shared_key(cls, seed, nodes, relationships, weights=MIXED):
    """build's graph (w on relationships drawn from `weights`) with w on most nodes as well."""
    g = build(cls, seed, nodes, relationships, weights)
    rng = random.Random(f"shared-key/{seed}")
    for n in g.execute("MATCH (n) RETURN id(n) AS i ORDER BY i"):
        if rng.random() < 0.8:
            g.execute("MATCH (n) WHERE id(n) = $i SET n.w = $w", {"i": n["i"], "w": rng.choice([0, 1, 2, 2.5, None, "t"])})
    return g


def generate_shared_key(rng):
    arrow = rng.choice(["-[r]->", "<-[r]-", "-[r]-", "-[r:R]->", "<-[r:S]-"])
    where = rng.choice(["r.w >= 1", "r.w > 0.5 OR p.v = 2", "r.w < 3 AND p.w > 0", "p.w >= 1", "r.w IS NOT NULL",
                        "r.w = r.w", "q.w > 1 AND r.w >= 0", "r.w <> 1", "0.5 < r.w", "2 >= r.w", "r.w = 2",
                        "r.w > -0.0", "r.w <= 1.0", "r.w = 0.0", "-1 > r.w"])
    shape = rng.choice(["group", "group", "rows", "one"])
    if shape == "rows":
        items = rng.choice(["r.w AS a, p.w AS b", "p.k AS k, r.w AS a", "r.w + 1 AS a, q.w AS b"])
        distinct = rng.choice(["", "DISTINCT "])
        tail = rng.choice(["", " ORDER BY a DESC LIMIT 5", " ORDER BY a, b SKIP 2 LIMIT 4"]) if "b" in items else ""
        return f"MATCH (p){arrow}(q) WHERE {where} RETURN {distinct}{items}{tail}"
    aggregates = rng.sample(["sum(r.w)", "avg(r.w)", "count(r.w)", "min(r.w)", "max(p.w)", "sum(p.w)", "count(*)",
                             "sum(q.w)"], rng.choice([1, 2, 3]))
    named = [f"{a} AS a{i}" for i, a in enumerate(aggregates)]
    if shape == "one":
        return f"MATCH (p){arrow}(q) WHERE {where} RETURN {', '.join(named)}"
    key = rng.choice(["p.k", "p", "p.w", "id(p)", "q.k"])
    order = rng.choice(["a0 DESC, k", "a0", "k DESC", ""])
    page = rng.choice(["LIMIT 4", "SKIP 3 LIMIT 2", "SKIP 1000 LIMIT 2", ""])
    return (f"MATCH (p){arrow}(q) WHERE {where} RETURN {key} AS k, {', '.join(named)}" +
            (f" ORDER BY {order}" if order else "") + f" {page}")


@pytest.mark.parametrize("seed, nodes, relationships, weights",
                         [(11, 30, 200, MIXED), (12, 400, 5_000, MIXED), (13, 300, 3_000, FLOATS),
                          (14, 300, 3_000, INTEGERS)],
                         ids=["small", "batches", "floats", "integers"])
def test_where_columns_handed_to_the_output(graph_class, seed, nodes, relationships, weights):
    """Relationships whose w are all floats or all integers are judged a column at a time;
    mixed kinds, NaN, texts and missing values row by row."""
    g = build_shared_key(graph_class, seed, nodes, relationships, weights)
    rng = random.Random(f"shared-key-queries/{seed}")
    check_generated_reads(g, lambda: generate_shared_key(rng), scaled(40), f"{graph_class.__name__} seed={seed}")


def test_kept_plans_as_labels_come_and_go(graph_class):
    """The same texts run again after the start label is taken from some nodes and given to
    others: each run groups exactly the starts that carry the label then."""
    g = build_many_groups(graph_class, starts=1_200)
    queries = ["MATCH (p:P)-[r:R]->() WHERE r.w >= 1 RETURN p.k AS k, sum(r.w) AS s ORDER BY s DESC, k LIMIT 5",
               "MATCH (p:P)-[r:R]->() RETURN p AS k, count(*) AS c, avg(r.m) AS m ORDER BY c DESC, m LIMIT 4",
               "MATCH (p:Q)-[r:R]->() RETURN p.t AS k, sum(r.w) AS s ORDER BY k"]
    changes = ["MATCH (p:P) WHERE p.i % 4 = 1 REMOVE p:P",
               "MATCH (p) WHERE p.i % 4 = 1 SET p:Q",
               "MATCH (p) WHERE p.i % 8 = 1 SET p:P",
               "MATCH (p:Q) WHERE p.i < 600 REMOVE p:Q",
               "MATCH (p) SET p:P"]
    failures = []
    for step, change in enumerate([None] + changes):
        if change:
            g.execute(change)
        for query in queries:
            normal, reference, slow = both_roads(g, g, query, {}, f"step={step}")
            if slow:
                failures.append(slow)
            if not same(normal, reference):
                failures.append(f"step {step} {query}: planned {shown(normal)}\n  reference {shown(reference)}")
    assert not failures, "\n".join(failures[:4])
