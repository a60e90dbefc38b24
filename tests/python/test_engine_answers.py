"""Read queries on small random graphs, checked against answers computed in plain
Python from what was put into the graph, on every graph class. Every text runs twice,
so the second run goes through the cache of built statements."""

import itertools
import random
import uuid
from collections import Counter, deque

import pytest

from conftest import GRAPH_CLASSES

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
