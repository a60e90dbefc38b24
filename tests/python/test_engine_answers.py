"""Read queries on small random graphs, checked against answers computed in plain
Python from what was put into the graph, on every graph class. Every text runs twice,
so the second run goes through the cache of built statements."""

import itertools
import random
import uuid
from collections import Counter, deque

import pytest

from conftest import GRAPH_CLASSES, reference_pipeline

SEEDS = range(6)


class Model:
    """A random graph and the same graph as plain Python data."""

    def __init__(self, graph_class, seed):
        rng = random.Random(seed)
        self.graph = graph_class()
        self.nodes = {}  # id -> (labels, properties)
        for i in range(rng.randint(5, 14)):
            labels = rng.choice([["A"], ["B"], ["A", "B"], []])
            props = {"name": f"n{i}"}
            if rng.random() < 0.8:
                props["x"] = rng.randint(0, 4)
            self.nodes[self.graph.create_node(labels, props)] = (labels, props)
        ids = list(self.nodes)
        self.rels = []  # (id, start, end, type, properties)
        for _ in range(rng.randint(0, 3 * len(ids))):
            a, b = rng.choice(ids), rng.choice(ids)
            kind = rng.choice(["R", "R", "S"])
            props = {"w": rng.randint(1, 9)}
            self.rels.append((self.graph.create_relationship(a, b, kind, props), a, b, kind, props))
        self.rng = rng

    def run(self, query, params=None):
        first = self.graph.execute(query, params or {})
        again = self.graph.execute(query, params or {})
        assert first == again, query
        return first

    def name(self, node):
        return self.nodes[node][1]["name"]

    def x(self, node):
        return self.nodes[node][1].get("x")

    def labelled(self, label):
        return [n for n, (labels, _) in self.nodes.items() if label in labels]

    def out(self, node, kind):
        return [(r, b) for r, a, b, t, _ in self.rels if a == node and t == kind]

    def trails(self, kind, lo, hi):
        """(start, end) of every path of lo..hi relationships of `kind`, none repeated."""
        found = []
        for start in self.nodes:
            stack = [(start, ())]
            while stack:
                node, used = stack.pop()
                if lo <= len(used) <= hi:
                    found.append((start, node))
                if len(used) == hi:
                    continue
                for r, b in self.out(node, kind):
                    if r not in used:
                        stack.append((b, used + (r,)))
        return found

    def hops(self, source, target, kind):
        seen = {source: 0}
        queue = deque([source])
        while queue:
            node = queue.popleft()
            for _, b in self.out(node, kind):
                if b not in seen:
                    seen[b] = seen[node] + 1
                    queue.append(b)
        return seen.get(target)


def sorted_rows(rows):
    return sorted(rows, key=lambda r: repr(sorted(r.items())))


@pytest.fixture(params=[(c, s) for c in GRAPH_CLASSES for s in SEEDS], ids=lambda p: f"{p[0].__name__}-{p[1]}")
def model(request):
    return Model(*request.param)


def test_counts_and_filters(model):
    m = model
    assert m.run("MATCH (p:A) RETURN count(*) AS c") == [{"c": len(m.labelled("A"))}]
    assert m.run("MATCH (p) RETURN count(p) AS c") == [{"c": len(m.nodes)}]
    assert m.run("MATCH (p:A) WHERE p.x = 3 RETURN count(*) AS c") == [
        {"c": sum(1 for n in m.labelled("A") if m.x(n) == 3)}]
    assert m.run("MATCH ()-[r:R]->() RETURN count(r) AS c") == [{"c": sum(1 for r in m.rels if r[3] == "R")}]
    assert m.run("MATCH (a)<-[r:R|S]-(b) RETURN count(*) AS c, COUNT(r) AS d, count(a) AS e") == [
        {"c": len(m.rels), "d": len(m.rels), "e": len(m.rels)}]
    assert m.run("MATCH (a)-[r]->(a) RETURN count(*) AS c") == [{"c": sum(1 for r in m.rels if r[1] == r[2])}]
    assert m.run("MATCH (a)-[r]-(b) RETURN count(*) AS c") == [
        {"c": sum(1 if r[1] == r[2] else 2 for r in m.rels)}]
    assert m.run("MATCH (a:A:B) RETURN count(*) AS c") == [
        {"c": sum(1 for n in m.nodes.values() if "A" in n[0] and "B" in n[0])}]
    assert m.run("MATCH (a),(b),(c) RETURN count(*) AS c") == [{"c": len(m.nodes) ** 3}]
    n = m.rng.randint(1, 50)
    assert m.run("UNWIND range(1, $n) AS i WITH i WHERE i % 3 = 0 RETURN sum(i) AS s", {"n": n}) == [
        {"s": sum(i for i in range(1, n + 1) if i % 3 == 0)}]
    exists = m.run("MATCH (a) WHERE EXISTS { MATCH (a)-[:R]->(b:B) RETURN b } RETURN count(*) AS c")
    assert exists == [{"c": sum(1 for a in m.nodes if any("B" in m.nodes[b][0] for _, b in m.out(a, "R")))}]


def test_grouping_and_distinct(model):
    m = model
    groups = Counter(m.x(n) for n in m.labelled("A"))
    expected = [{"x": x, "c": c} for x, c in groups.items()]
    expected.sort(key=lambda r: (-r["c"], r["x"] is None, r["x"] if r["x"] is not None else 0))
    assert m.run("MATCH (p:A) RETURN p.x AS x, count(*) AS c ORDER BY c DESC, x") == expected
    targets = {m.name(b) for _, a, b, t, _ in m.rels if t == "R"}
    rows = m.run("MATCH (a)-[:R]->(b) RETURN DISTINCT b.name AS n")
    assert len(rows) == len(targets) and {r["n"] for r in rows} == targets


def test_patterns_and_joins(model):
    m = model
    two_hop = [{"a": m.name(a), "b": m.name(b), "c": m.name(c)}
               for r1, a, b, t1, _ in m.rels if t1 == "R"
               for r2, b2, c, t2, _ in m.rels if t2 == "R" and b2 == b and r2 != r1]
    chain = m.run("MATCH (a)-[:R]->(b)-[:R]->(c) RETURN a.name AS a, b.name AS b, c.name AS c")
    assert sorted_rows(chain) == sorted_rows(two_hop)
    # Two parts do not share relationship uniqueness: the same relationship may serve both.
    parts = [{"a": m.name(a), "b": m.name(b), "c": m.name(c)}
             for r1, a, b, t1, _ in m.rels if t1 == "R"
             for r2, b2, c, t2, _ in m.rels if t2 == "R" and b2 == b]
    joined = m.run("MATCH (a)-[:R]->(b), (b)-[:R]->(c) RETURN a.name AS a, b.name AS b, c.name AS c")
    assert sorted_rows(joined) == sorted_rows(parts)
    paths = m.run("MATCH (a)-[:R*1..2]->(b) RETURN a.name AS a, b.name AS b")
    assert sorted_rows(paths) == sorted_rows([{"a": m.name(a), "b": m.name(b)} for a, b in m.trails("R", 1, 2)])
    start = m.rng.choice(list(m.nodes))
    optional = m.run("MATCH (a {name: $n}) OPTIONAL MATCH (a)-[:S]->(b) RETURN b.name AS b", {"n": m.name(start)})
    names = [m.name(b) for _, b in m.out(start, "S")] or [None]
    assert sorted(optional, key=repr) == sorted(({"b": n} for n in names), key=repr)


def test_order_of_products_and_limits(model):
    m = model
    a_order = [r["i"] for r in m.run("MATCH (a:A) RETURN id(a) AS i")]
    b_order = [r["i"] for r in m.run("MATCH (b:B) RETURN id(b) AS i")]
    assert sorted(a_order) == sorted(m.labelled("A")) and sorted(b_order) == sorted(m.labelled("B"))
    product = [{"a": a, "b": b} for a, b in itertools.product(a_order, b_order)]
    assert m.run("MATCH (a:A), (b:B) RETURN id(a) AS a, id(b) AS b") == product
    for skip, limit in [(0, 0), (0, 1), (2, 3), (1, 100)]:
        assert m.run("MATCH (a:A), (b:B) RETURN id(a) AS a, id(b) AS b SKIP $s LIMIT $l",
                     {"s": skip, "l": limit}) == product[skip:skip + limit]
        kept = [x for x in (m.x(n) for n in a_order) if x is not None and x > 1]
        assert m.run("MATCH (a:A) WITH a.x AS x LIMIT $l WHERE x > 1 RETURN x", {"l": limit}) == [
            {"x": x} for x in (m.x(n) for n in a_order[:limit]) if x is not None and x > 1]
        assert m.run("MATCH (a:A) WITH a.x AS x WHERE x > 1 RETURN x SKIP $s", {"s": skip}) == [
            {"x": x} for x in kept[skip:]]
        # A stable sort: rows with equal keys keep the order in which they were matched
        # (descending puts nulls first).
        by_x = sorted(((m.name(n), m.x(n)) for n in a_order), key=lambda r: (r[1] is not None, -(r[1] or 0)))
        assert m.run("MATCH (a:A) RETURN a.name AS n, a.x AS x ORDER BY x DESC SKIP $s LIMIT $l",
                     {"s": skip, "l": limit}) == [{"n": n, "x": x} for n, x in by_x[skip:skip + limit]]


def test_shortest_paths(model):
    m = model
    for _ in range(4):
        s, t = m.rng.choice(list(m.nodes)), m.rng.choice(list(m.nodes))
        if s == t:
            continue
        rows = m.run("MATCH (a {name: $s}), (b {name: $t}) MATCH p = shortestPath((a)-[:R*]->(b)) "
                     "RETURN length(p) AS hops", {"s": m.name(s), "t": m.name(t)})
        hops = m.hops(s, t, "R")
        assert rows == ([] if hops is None else [{"hops": hops}])


def test_a_row_past_the_limit_is_never_evaluated(graph):
    rows = "UNWIND [1, 'a'] AS x "
    assert graph.execute(rows + "RETURN 1 - x AS y LIMIT 1") == [{"y": 0}]
    assert graph.execute(rows + "WITH 1 - x AS y LIMIT 1 RETURN y") == [{"y": 0}]
    assert graph.execute(rows + "WITH x LIMIT 1 MATCH (n) RETURN 1 - x AS y") == []
    with pytest.raises(RuntimeError, match="Cannot subtract STRING from INTEGER"):
        graph.execute(rows + "RETURN 1 - x AS y LIMIT 2")
    # The earlier clause's error wins over a later one's, as when clauses run one after the other.
    with pytest.raises(RuntimeError, match="Cannot subtract STRING from INTEGER"):
        graph.execute("UNWIND [1, 2, 'a'] AS x WITH 1 - x AS y RETURN y * true AS z")
    with pytest.raises(RuntimeError, match="Cannot subtract STRING from INTEGER"):
        graph.execute("UNWIND [1, 2, 'a'] AS x WITH 1 - x AS y WHERE y * true RETURN y")



def test_names_no_graph_has_stored_yet_are_found_once_stored(graph):
    # Property names and labels are looked up in process-wide tables and remembered
    # by the built statement once found; a name that is not there yet must be looked
    # for again, when the cached text runs later and when a later clause of the same
    # statement looks for what an earlier clause stored.
    tag = uuid.uuid4().hex
    label, key = f"Fresh_{tag}", f"fresh_{tag}"
    read = f"MATCH (n:{label}) RETURN n.{key} AS v"
    assert graph.execute(read) == []
    graph.execute("CREATE (:Other {k: 1})")
    assert graph.execute(f"MATCH (n:Other) RETURN n.{key} AS v") == [{"v": None}]
    graph.execute(f"CREATE (:{label} {{{key}: 5}})")
    assert graph.execute(read) == [{"v": 5}]
    assert graph.execute(f"MATCH (n:Other) RETURN n.{key} AS v") == [{"v": None}]
    later = f"Later_{tag}"
    rows = graph.execute(f"UNWIND [1, 2] AS i OPTIONAL MATCH (m:{later}) WITH i, count(m) AS seen "
                         f"CREATE (:{later} {{{key}_i: i}}) WITH i, seen MATCH (m:{later}) "
                         f"RETURN i, seen, count(m.{key}_i) AS now")
    assert rows == [{"i": 1, "seen": 0, "now": 2}, {"i": 2, "seen": 0, "now": 2}]
    assert graph.execute(f"MATCH (m:{later}) RETURN m.{key}_i AS i ORDER BY i") == [{"i": 1}, {"i": 2}]

AGGREGATES = [
    "count(*) AS c, sum(x) AS s",
    "sum(x) AS s, count(*) AS c",
    "collect(x) AS l, max(x) AS m, count(DISTINCT x) AS d",
    "percentileCont(x, 2) AS p, sum(x) AS s",
    "sum(x) AS s, percentileCont(x, 2) AS p",
    "avg(x) AS a, min(x) AS m",
    "sum(x * true) AS a, sum(x - 'a') AS b",
    "sum(x - 'a') AS b, sum(x * true) AS a",
]


@pytest.mark.parametrize("items", AGGREGATES)
@pytest.mark.parametrize("values", [[], [1, 2, 2.5], [1, "a", 3], [None, 4], [9223372036854775807, 1]])
def test_aggregates_taken_row_by_row_match_the_whole_set(items, values):
    """ORDER BY makes the projection take its rows as a whole set: both ways give the same."""
    graph = GRAPH_CLASSES[0]()

    def outcome(query):
        try:
            return graph.execute(query, {"v": values})
        except Exception as error:  # the error text is part of the answer
            return (type(error), str(error))

    streamed = outcome(f"UNWIND $v AS x RETURN {items}")
    whole = outcome(f"UNWIND $v AS x RETURN {items} ORDER BY 1")
    assert streamed == whole
    assert outcome(f"UNWIND $v AS x WITH {items} RETURN *") == outcome(
        f"UNWIND $v AS x WITH {items} ORDER BY 1 RETURN *")


JOINS = [
    # (two-part query, first part alone, second part alone); the second part shares `b`.
    ("MATCH (a)-[r:R]->(b), (b)-[s:R]->(c) RETURN id(r) AS x, id(s) AS y",
     "MATCH (a)-[r:R]->(b) RETURN id(r) AS x, id(b) AS b", "MATCH (b)-[s:R]->(c) RETURN id(b) AS b, id(s) AS y"),
    ("MATCH (a:A)-[r]->(b), (b)<-[s:S]-(c:B) RETURN id(r) AS x, id(s) AS y",
     "MATCH (a:A)-[r]->(b) RETURN id(r) AS x, id(b) AS b", "MATCH (b)<-[s:S]-(c:B) RETURN id(b) AS b, id(s) AS y"),
    ("MATCH (a)-[r:R]->(b), (b)-[:R*1..2]->(c) RETURN id(r) AS x, id(c) AS y",
     "MATCH (a)-[r:R]->(b) RETURN id(r) AS x, id(b) AS b", "MATCH (b)-[:R*1..2]->(c) RETURN id(b) AS b, id(c) AS y"),
    ("MATCH (a)-[r:R]->(b), (c)-[s:S]->(b) RETURN id(r) AS x, id(s) AS y",
     "MATCH (a)-[r:R]->(b) RETURN id(r) AS x, id(b) AS b", "MATCH (c)-[s:S]->(b) RETURN id(b) AS b, id(s) AS y"),
]


@pytest.mark.parametrize("joined, first, second", JOINS)
def test_later_parts_give_the_rows_of_the_join_in_its_order(model, joined, first, second):
    m = model
    left, right = m.run(first), m.run(second)
    expected = [{"x": l["x"], "y": r["y"]} for l in left for r in right if r["b"] == l["b"]]
    assert m.run(joined) == expected
    assert m.run(joined + " LIMIT 3") == expected[:3]


@pytest.mark.parametrize("joined", [j for j, _, _ in JOINS] + [
    "MATCH (a)-->(b)-->(c), (a)-->(c) RETURN id(a) AS a, id(b) AS b, id(c) AS c",
    "MATCH (c)-->(a), (a)-[:R]->(b) RETURN id(a) AS a, id(b) AS b, id(c) AS c",
    "MATCH (a:A), (b:B) RETURN id(a) AS a, id(b) AS b",
])
def test_the_reference_switch_gives_the_same_rows(model, joined):
    m = model
    with reference_pipeline():
        expected = m.run(joined)
    assert m.run(joined) == expected


# ---- Plain MATCH ... RETURN shapes run batch by batch (about a thousand rows a
# batch). The same text with "WITH *" before its RETURN runs row by row: both must
# give the same rows, order and errors, and the plain Python answer.
BATCH = 1024


def outcome(graph, query, params=None):
    try:
        return graph.execute(query, params or {})
    except Exception as error:  # the error text is part of the answer
        return (type(error), str(error))


def row_by_row(query):
    match, returned = query.split(" RETURN ", 1)
    return f"{match} WITH * RETURN {returned}"


def same_both_ways(graph, query, params=None):
    batched = outcome(graph, query, params)
    assert repr(batched) == repr(outcome(graph, row_by_row(query), params)), query
    return batched


def chain_graph(graph_class, n):
    """n nodes :N {i, g} and NEXT from node i to node i + 1 and to node i + 2."""
    graph = graph_class()
    graph.execute("UNWIND range(0, $n - 1) AS i CREATE (:N {i: i, g: i % 7})", {"n": n})
    graph.execute("MATCH (a:N) UNWIND [a.i + 1, a.i + 2] AS j MATCH (b:N {i: j}) CREATE (a)-[:NEXT]->(b)")
    return graph


@pytest.mark.parametrize("n", [1, BATCH - 1, BATCH, BATCH + 1, 2 * BATCH + 1])
def test_batches_end_where_the_rows_do(graph_class, n):
    g = chain_graph(graph_class, n)
    assert same_both_ways(g, "MATCH (a:N) WHERE a.i >= 0 RETURN count(*) AS c") == [{"c": n}]
    groups = Counter(i % 7 for i in range(n))
    assert same_both_ways(g, "MATCH (a:N) WHERE a.i < $k RETURN a.g AS g, count(a) AS c", {"k": n}) == [
        {"g": k, "c": c} for k, c in groups.items()]
    members = {k: [i for i in range(n) if i % 7 == k] for k in groups}
    assert same_both_ways(g, "MATCH (a:N) RETURN a.g AS g, sum(a.i) AS s, max(a.i) AS hi, collect(a.i)[..2] AS c") == [
        {"g": k, "s": sum(m), "hi": max(m), "c": m[:2]} for k, m in members.items()]
    assert same_both_ways(g, "MATCH (a:N) RETURN avg(a.g) AS m, count(DISTINCT a.g) AS d, min(a.i) AS lo") == [
        {"m": sum(i % 7 for i in range(n)) / n, "d": len(groups), "lo": 0}]
    assert same_both_ways(g, "MATCH (a:N) RETURN a.i % 3 AS k, count(*) AS c, sum(a.i * 2) AS s") == [
        {"k": k, "c": len(range(k, n, 3)), "s": 2 * sum(range(k, n, 3))} for k in range(min(n, 3))]
    top = sorted(groups.items(), key=lambda kc: (-kc[1], kc[0]))[:3]
    assert same_both_ways(g, "MATCH (a:N) RETURN a.g AS g, count(*) AS c ORDER BY c DESC, g LIMIT 3") == [
        {"g": k, "c": c} for k, c in top]
    paths = [(i, i + s1 + s2) for i in range(n) for s1 in (1, 2) for s2 in (1, 2) if i + s1 + s2 < n]
    assert same_both_ways(g, "MATCH (a:N)-[:NEXT]->(:N)-[:NEXT]->(c) WHERE c.i <> $x "
                             "RETURN count(DISTINCT c) AS d, count(*) AS p", {"x": 3}) == [
        {"d": len({c for _, c in paths if c != 3}), "p": sum(1 for _, c in paths if c != 3)}]
    # A chain matched once per element of an UNWIND's list, batches running on across elements.
    keys = [0, n - 1, None, 5, 5, n + 3, BATCH]
    ends = {k: [k + s for s in (1, 2) if k + s < n] for k in keys if k is not None and k < n}
    found = Counter(k for k in keys if ends.get(k) for _ in ends[k])
    assert same_both_ways(g, "UNWIND $ks AS k MATCH (a:N {i: k})-[:NEXT]->(b) "
                             "RETURN a.i AS a, count(*) AS c, max(b.i) AS m", {"ks": keys}) == [
        {"a": k, "c": c, "m": max(ends[k])} for k, c in found.items()]
    assert same_both_ways(g, "UNWIND range(0, $n) AS k MATCH (a:N {g: k % 7}) RETURN a.i AS i LIMIT $l",
                          {"n": 3, "l": BATCH + 1}) == [{"i": i} for k in range(4) for i in range(n) if i % 7 == k % 7][
        :BATCH + 1]
    assert isinstance(same_both_ways(g, "UNWIND $k AS k MATCH (a:N {i: k}) RETURN count(*) AS c", {"k": 3}), tuple)
    # SKIP and LIMIT that end inside a batch, at its edges and past the rows.
    for skip, limit in [(0, 1), (0, BATCH - 1), (0, BATCH), (1, BATCH), (BATCH - 1, 2), (BATCH, BATCH + 1), (n, 1)]:
        assert same_both_ways(g, "MATCH (a:N) WHERE a.g <> 3 RETURN a.i AS i SKIP $s LIMIT $l",
                              {"s": skip, "l": limit}) == [
            {"i": i} for i in range(n) if i % 7 != 3][skip:skip + limit]
    # An error on one row of a batch (the last of the first batch, the first of the next).
    for k in {0, n - 1, BATCH - 1, BATCH}:
        got = same_both_ways(g, "MATCH (a:N) WHERE a.i - CASE a.i WHEN $k THEN 'x' ELSE 0 END >= 0 OR a.i >= 0 "
                                "RETURN count(*) AS c", {"k": k})
        assert isinstance(got, tuple) if k < n else got == [{"c": n}]
    assert isinstance(same_both_ways(g, "MATCH (a:N) RETURN a.g AS g, count(*) AS c ORDER BY c - 'x'"), tuple)


@pytest.mark.parametrize("bad_first", [True, False], ids=["bad-in-first-batch", "bad-past-first-batch"])
def test_limit_zero_evaluates_every_row(graph_class, bad_first):
    # LIMIT 0 keeps no row but stops nothing early: every row before it is still
    # matched, filtered and projected, so an error on any of them fails the query,
    # wherever a batch ends, on both paths.
    g = graph_class()
    plain = [(["N"], {})] * BATCH
    for labels, props in ([(["N"], {"v": "x"})] + plain) if bad_first else (plain + [(["N"], {"v": "x"})]):
        g.create_node(labels, props)
    error = (RuntimeError, "Query execution error: Type error: Cannot subtract INTEGER from STRING")
    for query, params in [
        ("MATCH (a:N) WHERE a.v - 1 >= 0 RETURN a.v AS v LIMIT 0", {}),
        ("MATCH (a:N) WHERE a.v - 1 >= 0 RETURN a.v AS v SKIP 3 LIMIT $l", {"l": 0}),
        ("MATCH (a:N) RETURN a.v - 1 AS v LIMIT 0", {}),
        ("MATCH (a:N) RETURN a.v AS v, a.v - 1 AS w SKIP 1 LIMIT 0", {}),
    ]:
        assert same_both_ways(g, query, params) == error
    assert same_both_ways(g, "MATCH (a:N) WHERE a.v IS NULL RETURN a.v AS v LIMIT 0") == []
    # The row pipeline's other projections, a WITH's included.
    for query in [
        "MATCH (a:N) WITH a.v - 1 AS w LIMIT 0 RETURN w",
        "MATCH (a:N) WITH DISTINCT a.v - 1 AS w LIMIT 0 RETURN w",
        "MATCH (a:N) RETURN a.v - 1 AS w ORDER BY w LIMIT 0",
        "MATCH (a:N) WITH a LIMIT 0 WHERE a.v - 1 > 0 RETURN a",
    ]:
        assert outcome(g, query) == (error if "WHERE" not in query else []), query
    assert outcome(g, "MATCH (a:N) WITH a LIMIT 0 RETURN a.v - 1 AS w") == []


def random_value(rng):
    return rng.choice([
        None, True, False, 0, 1, -1, 2, 9223372036854775807, -9223372036854775808, 2 ** 53 + 1,
        0.0, -0.0, 1.0, 2.5, -7.25, float("nan"), float("inf"), 9007199254740993.0,
        "", "a", "b", "ab", "é", "a longer text than sixteen bytes",
        [1, 2], [1, None], [], ["a"],
    ])


COMPARISONS = ["=", "<>", "<", "<=", ">", ">="]


@pytest.mark.parametrize("seed", range(3))
def test_compiled_comparisons_agree_with_the_evaluator(graph_class, seed):
    rng = random.Random(seed)
    g = graph_class()
    values = [random_value(rng) for _ in range(18)]
    ids = [g.create_node(["V"], {"k": i} if v is None else {"k": i, "v": v}) for i, v in enumerate(values)]
    g.execute("MATCH (a:V) WHERE a.k % 9 = 4 SET a.v = date('2020-01-0' + toString(a.k % 9 + 1))")
    rels = []
    for a, b in itertools.product(ids, ids):
        if rng.random() < 0.3:
            rels.append((g.create_relationship(a, b, "E", {"w": rng.choice([1, 2.0, True, "x"])}), a, b))
    for op in COMPARISONS:
        same_both_ways(g, f"MATCH (a:V)-[:E]->(b:V) WHERE a.v {op} b.v RETURN a.k AS a, b.k AS b")
        for _ in range(3):
            constant = random_value(rng)
            same_both_ways(g, f"MATCH (a:V)-[e:E]->(b) WHERE a.v {op} $c OR e.w {op} $c RETURN a.k AS a, b.k AS b",
                           {"c": constant})
            same_both_ways(g, f"MATCH (a:V) WHERE NOT ($c {op} a.v) XOR a.v IS NULL RETURN a.k AS a", {"c": constant})
    same_both_ways(g, "MATCH (a:V)-[:E]->(b:V) WHERE a.v = b.v AND (b.v IS NOT NULL OR null) RETURN count(*) AS c")
    # Arithmetic inside comparisons: overflow, mixed kinds and nulls as the evaluator has them.
    for arithmetic in ["+", "-", "*", "/", "%", "^"]:
        for _ in range(2):
            same_both_ways(g, f"MATCH (a:V)-[e:E]->(b:V) WHERE a.v {arithmetic} b.v {rng.choice(COMPARISONS)} $c "
                              f"OR (e.w {arithmetic} $c) IS NULL RETURN a.k AS a, b.k AS b", {"c": random_value(rng)})
    # Grouping keys of every kind: 1 and 1.0, 0.0 and -0.0 stay apart, every NaN is one key.
    same_both_ways(g, "MATCH (a:V)-[:E]->(b:V) RETURN a.v AS v, count(*) AS c")
    same_both_ways(g, "MATCH (a:V)-[:E]->(b:V) RETURN b.v AS v, a.v AS w, count(b) AS c ORDER BY c DESC SKIP 1")
    # Computed grouping keys and aggregate arguments, rows of computed values.
    same_both_ways(g, "MATCH (a:V)-[e:E]->(b:V) RETURN a.v + b.v AS k, e.w * 2 AS w, count(*) AS c, "
                      "collect(b.k - a.k) AS d ORDER BY c DESC, k")
    same_both_ways(g, "MATCH (a:V)-[e:E]->(b:V) RETURN a.k % 3 AS k, $c AS p, avg(a.k * 1.5) AS m",
                   {"c": random_value(rng)})
    same_both_ways(g, "MATCH (a:V)-[e:E]->(b:V) RETURN a.v * 2 AS x, b.k AS k, 'b' + e.w AS y SKIP 3 LIMIT 40")
    by_id = same_both_ways(g, "MATCH (a:V)-[e:E]->(b) WHERE id(a) <> id(b) RETURN id(a) AS a, ID(e) AS e, id(b) AS b")
    assert sorted_rows(by_id) == sorted_rows([{"a": a, "e": e, "b": b} for e, a, b in rels if a != b])
    # Aggregates of stored values of every kind, with and without grouping keys.
    for aggregate in ["sum", "avg", "min", "max", "collect", "count", "stdev"]:
        for distinct in ["", "DISTINCT "]:
            same_both_ways(g, f"MATCH (a:V)-[e:E]->(b:V) RETURN b.k % 2 AS k, {aggregate}({distinct}a.v) AS x")
            same_both_ways(g, f"MATCH (a:V)-[e:E]->(b:V) RETURN e.w AS k, {aggregate}({distinct}a.v) AS x")
            same_both_ways(g, f"MATCH (a:V)-[e:E]->(b:V) WHERE a.v <> $c RETURN {aggregate}({distinct}e.w) AS x",
                           {"c": random_value(rng)})
