"""shortestPath and allShortestPaths between nodes that earlier parts or clauses bind,
answered from batches of the earlier clauses' rows (one search per row, rows of one
start sharing it), give exactly the row pipeline's answer: rows, order, columns, error
type and text, nulls of an OPTIONAL MATCH, the order of all shortest paths, on random
graphs of every class with self loops and parallel relationships."""

import os
import random
import re

import pytest

from conftest import GRAPH_CLASSES
from test_batched_parts import random_graph
from test_batched_reads import check


@pytest.fixture(scope="module", params=GRAPH_CLASSES, ids=lambda c: c.__name__)
def graph(request):
    return random_graph(request.param, seed=11)


# The row pipeline matches a shortest-path part of several parts whole, every pair of
# nodes, before joining it: those forms are compared on a small graph.
@pytest.fixture(scope="module", params=GRAPH_CLASSES, ids=lambda c: c.__name__)
def small(request):
    import test_batched_parts

    saved = test_batched_parts.NODES, test_batched_parts.RELATIONSHIPS
    test_batched_parts.NODES, test_batched_parts.RELATIONSHIPS = 70, 180
    try:
        return random_graph(request.param, seed=5)
    finally:
        test_batched_parts.NODES, test_batched_parts.RELATIONSHIPS = saved


# Ends bound by earlier clauses, one search per row; > 1,024 rows where it matters.
FROM_EARLIER_CLAUSES = [
    "MATCH (a {i: $i}) MATCH (b) WHERE b.k = $k MATCH p = shortestPath((a)-[*..4]->(b)) "
    "RETURN b.i AS b, length(p) AS n",
    "MATCH (a:A {k: 1}) MATCH (b:B {k: 2}) MATCH p = shortestPath((a)-[:R*..3]-(b)) "
    "RETURN a.i AS a, b.i AS b, [x IN nodes(p) | x.i] AS ns",
    "MATCH (a:A {k: 1}) MATCH (b:B {k: 2}) MATCH p = shortestPath((a)<-[:S*]-(b)) "
    "RETURN a.i AS a, b.i AS b, [r IN relationships(p) | id(r)] AS rs SKIP 1000 LIMIT 40",
    "MATCH (a:A {k: 3}) MATCH (b {k: 4}) MATCH p = allShortestPaths((a)-[*..3]-(b)) "
    "RETURN a.i AS a, b.i AS b, [r IN relationships(p) | id(r)] AS rs",
    "MATCH (a {k: 5}) MATCH (b:B {k: 5}) MATCH p = allShortestPaths((a)-[:R|S*2..3]->(b)) "
    "RETURN a.i AS a, b.i AS b, [x IN nodes(p) | x.i] AS ns",
    # Both ends one node: its one-node path, or the shortest way round back to it.
    "MATCH (a:A {k: 1}) MATCH (b:A {k: 1}) MATCH p = shortestPath((a)-[*0..3]->(b)) "
    "RETURN a.i AS a, b.i AS b, length(p) AS n",
    "MATCH (a:B {k: 7}) MATCH (b:B {k: 7}) MATCH p = shortestPath((a)-[:R*..4]-(b)) "
    "RETURN a.i AS a, b.i AS b, [x IN nodes(p) | x.i] AS ns",
    # Labels of the ends tested on the bound nodes; a part without a path variable.
    "MATCH (a {k: 2}) MATCH (b {k: 3}) MATCH p = shortestPath((a:A)-[*..3]->(b:B)) "
    "RETURN a.i AS a, b.i AS b, length(p) AS n",
    "MATCH (a {k: 2}) MATCH (b {k: 3}) MATCH shortestPath((a)-[:S*..2]-(b)) RETURN a.i AS a, b.i AS b",
    # No path: no row, or a null path for an OPTIONAL MATCH; ties, nulls and paging.
    "MATCH (a:A {k: 1}) MATCH (b:B {k: 2}) OPTIONAL MATCH p = shortestPath((a)-[:S*..2]->(b)) "
    "RETURN a.i AS a, b.i AS b, length(p) AS n ORDER BY n DESC, a, b SKIP 5 LIMIT 1100",
    "MATCH (a:A {k: 6}) MATCH (b:A {k: 8}) OPTIONAL MATCH p = allShortestPaths((a)-[:R*..2]->(b)) "
    "RETURN a.i AS a, b.i AS b, p",
    "MATCH (a:A {k: 1}) OPTIONAL MATCH (a)-[:S]->(b:B {k: 2}) MATCH p = shortestPath((a)-[*..2]-(b)) "
    "RETURN a.i AS a, b.i AS b, length(p) AS n",
    # What follows the MATCH: grouping, ordering, a later WITH, LIMIT stopping early.
    "MATCH (a:A {k: 1}) MATCH (b:B {k: 2}) MATCH p = shortestPath((a)-[*..3]-(b)) "
    "RETURN length(p) AS n, count(*) AS c ORDER BY n",
    "MATCH (a:A {k: 1}) MATCH (b:B {k: 2}) MATCH p = shortestPath((a)-[*..3]-(b)) "
    "WITH a, length(p) AS n WHERE n > 1 RETURN a.i AS a, min(n) AS m, collect(n) AS ns ORDER BY a",
    "MATCH (a:A {k: 1}) MATCH (b:B {k: 2}) MATCH p = shortestPath((a)-[*..3]-(b)) RETURN p LIMIT 3",
    "MATCH (a:A {k: 1}) MATCH (b:B {k: 2}) MATCH p = shortestPath((a)-[*..3]-(b)) "
    "RETURN b.i AS b, length(p) AS n ORDER BY p DESC LIMIT 20",
    # The MATCH's WHERE judging each row with its path; failing on some rows only.
    "MATCH (a:A {k: 1}) MATCH (b:B {k: 2}) MATCH p = shortestPath((a)-[*..3]-(b)) "
    "WHERE length(p) > 1 AND b.i % 2 = 0 RETURN a.i AS a, b.i AS b, length(p) AS n",
    "MATCH (a:A {k: 1}) MATCH (b:B {k: 2}) OPTIONAL MATCH p = allShortestPaths((a)-[*..2]-(b)) "
    "WHERE all(r IN relationships(p) WHERE r.w > 20) RETURN a.i AS a, b.i AS b, p ORDER BY b, a LIMIT 1100",
    "MATCH (a:A {k: 1}) MATCH (b:B {k: 2}) MATCH p = shortestPath((a)-[*..3]-(b)) "
    "WHERE 9223372036854775806 + length(p) > 0 RETURN a.i AS a",
    # Errors raised on some rows only.
    "MATCH (a:A {k: 1}) MATCH (b:B {k: 2}) MATCH p = shortestPath((a)-[*..3]->(b)) "
    "RETURN b.i AS b, 9223372036854775806 + length(p) AS x",
    "MATCH (a:A {k: 1}) MATCH (b:B {k: 2}) MATCH p = shortestPath((a)-[*..3]->(b)) "
    "RETURN b.i AS b, toInteger(nodes(p)[1].k) + length(p) AS x ORDER BY x LIMIT 1050",
    # The relationship variable: the route's list, or its one relationship.
    "MATCH (a:A {k: 1}) MATCH (b:B {k: 2}) MATCH p = shortestPath((a)-[r:R*..2]->(b)) "
    "RETURN a.i AS a, size(r) AS s, [x IN r | x.w] AS ws",
    "MATCH (a:A {k: 1}) MATCH (b {k: 2}) OPTIONAL MATCH p = allShortestPaths((a)-[r]-(b)) "
    "WHERE r.w > 10 RETURN a.i AS a, b.i AS b, r.w AS w, p ORDER BY w, a, b LIMIT 1100",
    # Forms left to the row pipeline answer the same.
    "MATCH (a:A {k: 1})-[r:R]->(c) MATCH (b:B {k: 2}) MATCH p = shortestPath((a)-[r*]->(b)) RETURN b.i AS b",
    "MATCH (a:A {k: 1}) MATCH (b:B {k: 2}) MATCH p = shortestPath((a)-[:R*..2 {w: 3}]->(b)) RETURN a.i AS a",
    "MATCH (a:A {k: 1}) MATCH p = shortestPath((a)-[*..2]->(b:B {k: 2})) RETURN a.i AS a, b.i AS b",
    "MATCH (a:A {k: 1}) MATCH (b) WHERE b.k = 2 MATCH p = shortestPath((a)-[*..2]->(a)) RETURN count(*) AS c",
    "MATCH (a {i: 1}) MATCH (b {i: 2}) MATCH p = shortestPath((a)) RETURN p",
    "MATCH (a {i: 1}) MATCH (b {i: 2}) MATCH p = allShortestPaths((a)-->(m)-->(b)) RETURN p",
]


@pytest.mark.parametrize("query", FROM_EARLIER_CLAUSES)
def test_shortest_paths_between_bound_nodes_match_the_row_pipeline(graph, query):
    check(graph, query, {"i": 3, "k": 2})


# The ends bound by the other parts of the shortest path's own MATCH, its WHERE
# judging them.
IN_ONE_MATCH = [
    "MATCH (a {i: $x}), (b {i: $y}), p = shortestPath((a)-[*]-(b)) RETURN length(p) AS n, nodes(p) AS ns",
    "MATCH (a:A {k: $k}), (b:B), p = allShortestPaths((a)-[:R*..3]->(b)) "
    "RETURN a.i AS a, b.i AS b, [r IN relationships(p) | id(r)] AS rs",
    "MATCH (a:A), (b:B), p = shortestPath((a)-[*]->(b)) WHERE a.k = $k AND b.i < 30 "
    "RETURN a.i AS a, b.i AS b, length(p) AS n ORDER BY n DESC, a LIMIT 7",
    "MATCH (a {i: 3}), (b), shortestPath((a)-[:S*]-(b)) RETURN a.i AS a, b.i AS b",
    "MATCH (a {i: 5}), (b {i: 5}), p = shortestPath((a)-[*]-(b)) RETURN [x IN nodes(p) | x.i] AS ns",
    "MATCH (a {i: 5}), (b {i: 5}), p = allShortestPaths((a)-[*0..]->(b)) RETURN p",
    "MATCH (a {i: 2}), (b), p = shortestPath((a)-[*3..5]->(b)) RETURN b.i AS b, length(p) AS n",
    "MATCH (a {i: 1}), (b), p = shortestPath((a:A)-[*]-(b:B)) RETURN b.i AS b, length(p) AS n",
    "MATCH (a)-[:R]->(b), p = shortestPath((a)<-[:S*..4]-(b)) RETURN a.i AS a, b.i AS b, length(p) AS n",
    "MATCH (a {i: 1}), (b), p = shortestPath((a)-[*]-(b)) WHERE length(p) > 2 RETURN b.i AS b",
    "MATCH (a {i: 1}), (b), p = shortestPath((a)-[r:R*]-(b)) RETURN b.i AS b, [x IN r | id(x)] AS rs",
    "MATCH (a {i: 1}), (b), p = shortestPath((a)-[*]-(b)) RETURN b.i AS b, 9223372036854775805 + length(p) AS x",
]


@pytest.mark.parametrize("query", IN_ONE_MATCH)
def test_shortest_paths_in_one_match_match_the_row_pipeline(small, query):
    check(small, query, {"x": 1, "y": 9, "k": 2})


# The clauses after the shortest-path MATCH, run on its rows batched: WITH chains with
# their WHERE, aggregates, DISTINCT, ORDER BY with ties and nulls, SKIP/LIMIT across batch
# edges, an UNWIND of the path's nodes, a MATCH from an end, errors on some rows only.
PAIRS = "MATCH (a:A {k: 1}) MATCH (b:B {k: 2}) "
AFTER_THE_MATCH = [
    PAIRS + "MATCH p = shortestPath((a)-[*..3]-(b)) WITH a, b, p WHERE length(p) >= 2 "
    "RETURN a.i AS a, b.i AS b, length(p) AS n ORDER BY n DESC, a, b SKIP 3 LIMIT 1100",
    PAIRS + "MATCH p = shortestPath((a)-[*..3]-(b)) WITH length(p) AS n, count(*) AS c RETURN n, c ORDER BY n",
    PAIRS + "MATCH p = allShortestPaths((a)-[*..2]-(b)) UNWIND nodes(p) AS x "
    "RETURN x.i AS x, count(*) AS c ORDER BY c DESC, x LIMIT 20",
    PAIRS + "MATCH p = shortestPath((a)-[:R*..3]->(b)) MATCH (b)-[:S]->(c) RETURN a.i AS a, c.i AS c, length(p) AS n",
    PAIRS + "OPTIONAL MATCH p = shortestPath((a)-[:S*..2]->(b)) WITH a, b, p WHERE p IS NULL "
    "RETURN count(*) AS missing, count(DISTINCT a) AS starts",
    PAIRS + "OPTIONAL MATCH p = shortestPath((a)-[:R*..2]->(b)) RETURN length(p) AS n, count(*) AS c ORDER BY n",
    PAIRS + "MATCH p = shortestPath((a)-[*..3]-(b)) RETURN DISTINCT length(p) AS n ORDER BY n",
    PAIRS + "MATCH p = shortestPath((a)-[*..3]-(b)) RETURN relationships(p)[0].w AS w, count(*) AS c ORDER BY w",
    PAIRS + "MATCH p = shortestPath((a)-[*..3]-(b)) RETURN a.i AS a, collect(length(p)) AS ns ORDER BY a SKIP 3 LIMIT 10",
    PAIRS + "MATCH p = shortestPath((a)-[*..3]-(b)) WHERE b.i % 3 = 0 WITH p, b ORDER BY length(p), b.i SKIP 2 LIMIT 30 "
    "RETURN b.i AS b, [x IN nodes(p) | x.i] AS ns",
    PAIRS + "MATCH p = shortestPath((a)-[r*..3]-(b)) WITH a, size(r) AS s RETURN s, count(*) AS c ORDER BY s",
    PAIRS + "MATCH p = allShortestPaths((a)-[*..3]->(b)) RETURN count(p) AS c, count(DISTINCT b) AS d, max(length(p)) AS m",
    PAIRS + "MATCH p = shortestPath((a)-[*..3]-(b)) RETURN p ORDER BY length(p), a.i, b.i LIMIT 5",
    PAIRS + "MATCH p = shortestPath((a)-[*..3]-(b)) WITH b, p LIMIT 1050 RETURN b.k AS k, count(*) AS c",
    "UNWIND [1, 2, 3] AS k MATCH (a:A {k: k}) MATCH (b:B {k: 2}) MATCH p = shortestPath((a)-[*..3]-(b)) "
    "RETURN k, length(p) AS n, count(*) AS c ORDER BY k, n",
    "MATCH (a:A {k: 1}) OPTIONAL MATCH (a)-[:S]->(c) MATCH (b:B {k: 2}) MATCH p = shortestPath((a)-[*..2]-(b)) "
    "RETURN count(c) AS c, count(*) AS n",
    # Errors raised on some rows only, in a WITH and in the projection after it.
    PAIRS + "MATCH p = shortestPath((a)-[*..3]-(b)) WITH b, 9223372036854775806 + length(p) AS x RETURN count(x) AS c",
    PAIRS + "MATCH p = shortestPath((a)-[*..3]-(b)) WITH b, p ORDER BY b.i RETURN b.i AS b, "
    "toInteger(nodes(p)[1].k) + length(p) * 768614336404564650 AS x",
    PAIRS + "MATCH p = shortestPath((a)-[*..3]-(b)) WITH a, p WHERE 9223372036854775806 + length(p) > 0 "
    "RETURN count(*) AS c",
]


@pytest.mark.parametrize("query", AFTER_THE_MATCH)
def test_clauses_after_a_shortest_path_match_the_row_pipeline(graph, query):
    check(graph, query)


def all_routes_queries(count, seed):
    """allShortestPaths from a few nodes to the nodes of one `k`, in every direction, type
    set and length bound, each route listed: ties, hubs, self loops, lower bounds above
    the least length, no route within the upper bound."""
    rng = random.Random(seed)
    arrows = [("-", "->"), ("<-", "-"), ("-", "-")]
    types = ["", ":R", ":S", ":R|S"]
    bounds = ["*", "*..2", "*..4", "*2..", "*3..5", "*1", ""]
    queries = []
    for _ in range(count):
        left, right = rng.choice(arrows)
        queries.append(f"MATCH (a:A) WHERE a.i % 101 = {rng.randrange(101)} MATCH (b) WHERE b.k = {rng.randrange(12)} "
                       f"MATCH p = allShortestPaths((a){left}[{rng.choice(types)}{rng.choice(bounds)}]{right}(b)) "
                       "RETURN a.i AS a, b.i AS b, [r IN relationships(p) | id(r)] AS rs")
    return queries


@pytest.mark.parametrize("query", all_routes_queries(24, seed=17))
def test_all_shortest_routes_match_the_row_pipeline(graph, query):
    check(graph, query)


# Ends that nothing before binds, found by their labels and property maps as the row
# matcher finds its end candidates, every pair searched in the order of its loops.
ENDS_IN_THE_PATTERN = [
    "MATCH p = shortestPath((a {i: $x})-[*]-(b {i: $y})) RETURN length(p) AS n, [x IN nodes(p) | x.i] AS ns",
    "MATCH p = allShortestPaths((a:A {k: 1})-[:R*..3]->(b:B {k: 2})) "
    "RETURN a.i AS a, b.i AS b, [r IN relationships(p) | id(r)] AS rs",
    "MATCH p = shortestPath((a {i: 3})-[*..4]-(b:B)) RETURN b.i AS b, length(p) AS n ORDER BY n, b LIMIT 1100",
    "MATCH (a {i: 5}) MATCH p = shortestPath((a)-[*]->(b:A {k: $k})) RETURN b.i AS b, length(p) AS n",
    "MATCH (a {i: 5}), p = allShortestPaths((a)-[*..3]-(b {k: 4})) RETURN b.i AS b, p",
    "MATCH p = shortestPath((a {i: 7})-[*]-(b:B {k: 3})) WHERE length(p) > 2 RETURN b.i AS b, length(p) AS n",
    "MATCH p = shortestPath((a:A {k: 0})-[:S*]->(b:B)) RETURN count(*) AS c, sum(length(p)) AS s",
    "MATCH p = allShortestPaths((a {i: 1, k: 7})-[*]-(b {k: 9})) RETURN b.i AS b, length(p) AS n",
    "MATCH p = shortestPath((a:A {i: $x})<-[:R|S*..6]-(b)) WITH b, length(p) AS n WHERE n > 3 "
    "RETURN n, count(*) AS c ORDER BY n",
    "UNWIND [1, 2] AS x MATCH p = shortestPath((a {i: x})-[*..3]-(b:B {k: 5})) RETURN x, b.i AS b, length(p) AS n",
    # Left to the row pipeline: no node gives a row of nulls; a property map that fails.
    "OPTIONAL MATCH p = shortestPath((a {i: 2})-[*]-(b {i: 3})) RETURN p",
    "MATCH (c {i: 1}) OPTIONAL MATCH p = shortestPath((c)-[*..3]-(b {k: 2})) RETURN b.i AS b, length(p) AS n",
    "MATCH p = shortestPath((a {i: 1 / 0})-[*]-(b {i: 2})) RETURN p",
    "MATCH p = shortestPath((a {i: 1})-[*]-(b {i: toInteger('x') + 1})) RETURN p",
]


@pytest.mark.parametrize("query", ENDS_IN_THE_PATTERN)
def test_ends_found_by_the_pattern_match_the_row_pipeline(graph, query):
    check(graph, query, {"x": 1, "y": 9, "k": 2})


# Lower bounds above the shortest route's length: the shortest relationship-unique route
# of at least that many relationships. A search for one enumerates trails; the graphs
# below made it run for hours before it cut branches that cannot reach the end without a
# relationship the trail has used.
def named_graph(graph_class, edges):
    """Nodes named by the ends of `edges` ((from, to) pairs of names), `a` labelled S,
    `b` labelled T, the others K; :R relationships in the order given."""
    g = graph_class()
    ids = {}
    for pair in edges:
        for name in pair:
            if name not in ids:
                ids[name] = g.create_node([{"a": "S", "b": "T"}.get(name, "K")], {"name": name})
    for k, (s, t) in enumerate(edges):
        g.create_relationship(ids[s], ids[t], "R", {"k": k})
    return g


def closed_loop(n):
    """a→b, the only relationship into b; b→k0; kᵢ→kⱼ for every i ≠ j; every kᵢ→a. Along
    the direction no trail from a reaches b again after a→b; against it and without
    direction there are routes."""
    ks = [f"k{i}" for i in range(n)]
    return ([("a", "b"), ("b", "k0")] + [(x, y) for x in ks for y in ks if x != y] + [(x, "a") for x in ks])


def pendant(n):
    """a→b, b's only relationship; a→k0, a's only other one; kᵢ→kⱼ for every i ≠ j."""
    ks = [f"k{i}" for i in range(n)]
    return [("a", "b"), ("a", "k0")] + [(x, y) for x in ks for y in ks if x != y]


# (graph, pattern with the lower bound K, number of shortest routes for K = 2 and 3)
LOWER_BOUND_TABLE = [
    (closed_loop, "(a)-[*{K}..]->(b)", lambda n: (0, 0)),
    (closed_loop, "(b)<-[*{K}..]-(a)", lambda n: (0, 0)),
    (closed_loop, "(a)<-[*{K}..]-(b)", lambda n: (1, n - 1)),  # b→k0→a, b→k0→kᵢ→a
    (closed_loop, "(a)-[*{K}..]-(b)", lambda n: (1, 2 * (n - 1))),  # a-k0-b, a-kᵢ-k0-b (either kᵢ-k0)
    (pendant, "(a)-[*{K}..]-(b)", lambda n: (0, 0)),
    (pendant, "(a)-[*{K}..]->(b)", lambda n: (0, 0)),
    (pendant, "(b)<-[*{K}..]-(a)", lambda n: (0, 0)),
]


@pytest.mark.parametrize("graph_class", GRAPH_CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("n", range(4, 9))
def test_lower_bounds_over_cycles_answer_on_both_roads(graph_class, n):
    graphs = {make: named_graph(graph_class, make(n)) for make in (closed_loop, pendant)}
    for make, pattern, counts in LOWER_BOUND_TABLE:
        g = graphs[make]
        for bound, count in zip((2, 3), counts(n)):
            for function in ("shortestPath", "allShortestPaths"):
                query = (f"MATCH (a:S), (b:T) MATCH p = {function}({pattern.format(K=bound)}) "
                         "RETURN length(p) AS n, [x IN nodes(p) | x.name] AS ns")
                rows = check(g, query)
                assert rows[0] == "rows", (query, rows)
                got = g.execute(query)
                expected = count if function == "allShortestPaths" else min(count, 1)
                assert len(got) == expected, (make.__name__, n, query, got)
                assert all(row["n"] == bound for row in got), (make.__name__, n, query, got)
                if bound == 2 and got:
                    assert got[0]["ns"] == ["a", "k0", "b"], (make.__name__, n, query, got)


# Routes longer than the shortest, through a cycle back to the start or the end, a
# self loop, parallel relationships: (edges, pattern, node names of every shortest route,
# None where they are too many to list).
LONGER_ROUTES = [
    ([("a", "b"), ("a", "c"), ("c", "a")], "(a)-[*2..]->(b)", [["a", "c", "a", "b"]]),
    ([("a", "b"), ("a", "c"), ("c", "a")], "(a)-[*3..]->(b)", [["a", "c", "a", "b"]]),
    ([("a", "b"), ("a", "c"), ("c", "a")], "(a)-[*4..]->(b)", []),
    ([("a", "b"), ("a", "c"), ("c", "a")], "(a)-[*2..]-(b)", [["a", "c", "a", "b"]] * 2),
    ([("a", "b"), ("a", "c"), ("c", "a")], "(b)<-[*2..5]-(a)", [["b", "a", "c", "a"]]),
    ([("a", "b"), ("a", "a")], "(a)-[*2..]->(b)", [["a", "a", "b"]]),
    ([("a", "b"), ("a", "a")], "(a)-[*2..]-(b)", [["a", "a", "b"]]),
    ([("a", "b"), ("a", "a")], "(a)-[*3..]-(b)", []),
    ([("a", "b")] * 3, "(a)-[*2..]-(b)", [["a", "b", "a", "b"]] * 6),
    ([("a", "b")] * 3, "(a)-[*2..]->(b)", []),
    ([("a", "b"), ("b", "c"), ("c", "b")], "(a)-[*2..]->(b)", [["a", "b", "c", "b"]]),
    # The closed loop with a way back into b: a→b→k0→k5→b, then through one more kᵢ.
    (closed_loop(6) + [("k5", "b")], "(a)-[*2..]->(b)", [["a", "b", "k0", "k5", "b"]]),
    (closed_loop(6) + [("k5", "b")], "(a)-[*5..]->(b)",
     sorted(["a", "b", "k0", f"k{i}", "k5", "b"] for i in range(1, 5))),
    (closed_loop(6) + [("k5", "b")], "(a)-[*6..9]->(b)", None),
    (closed_loop(6) + [("k5", "b")], "(b)<-[*4..]-(a)", None),
]


@pytest.mark.parametrize("graph_class", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_lower_bounds_find_the_longer_route_on_both_roads(graph_class):
    shape = re.compile(r"\((\w)\)(<?-)\[\*(\d+)\.\.(\d*)\](->?)\((\w)\)")
    for edges, pattern, expected in LONGER_ROUTES:
        g = named_graph(graph_class, edges)
        start, left, low, high, right, end = shape.fullmatch(pattern).groups()
        direction = "->" if right == "->" else "<-" if left == "<-" else "-"
        names = list(dict.fromkeys(name for pair in edges for name in pair))
        numbered = [(names.index(s), names.index(t), "R") for s, t in edges]
        trails = brute_force_trails(numbered, names.index(start), names.index(end), direction, {"R"},
                                    int(low), int(high or 99))
        shortest = sorted([names[i] for i in nodes] for nodes, _ in trails)
        if expected is not None:
            assert shortest == expected, (edges, pattern)
        for function in ("shortestPath", "allShortestPaths"):
            query = f"MATCH (a:S), (b:T) MATCH p = {function}({pattern}) RETURN [x IN nodes(p) | x.name] AS ns"
            check(g, query)
            got = sorted(row["ns"] for row in g.execute(query))
            if function == "allShortestPaths":
                assert got == shortest, (edges, query)
            else:
                assert len(got) == min(len(shortest), 1) and all(ns in shortest for ns in got), (edges, query)


def brute_force_trails(edges, start, end, direction, types, low, high):
    """Every relationship-unique route from `start` to `end` of the least length in
    [max(low, 1), high] as (node list, relationship list), found by trying every trail;
    `edges` are (start, end, type) triples, numbered by their place."""
    def steps(node):
        for k, (s, t, kind) in enumerate(edges):
            if kind not in types:
                continue
            if direction != "<-" and s == node:
                yield k, t
            elif direction != "->" and t == node:
                yield k, s

    found = []

    def walk(node, nodes, rels, length):
        if len(rels) == length:
            if node == end:
                found.append((nodes, rels))
            return
        for k, far in steps(node):
            if k not in rels:
                walk(far, nodes + [far], rels + [k], length)

    for length in range(max(low, 1), min(high, len(edges)) + 1):
        walk(start, [start], [], length)
        if found:
            break
    return found


def random_multigraph(rng):
    nodes = rng.randint(2, 7)
    edges = []
    for _ in range(rng.randint(3, 12)):
        r = rng.random()
        if edges and r < 0.15:
            s, t, _ = rng.choice(edges)
            s, t = (s, t) if rng.random() < 0.5 else (t, s)  # parallel, either way
        else:
            s, t = rng.randrange(nodes), rng.randrange(nodes)
            if r < 0.27:
                t = s  # a self loop
        edges.append((s, t, "R" if rng.random() < 0.8 else "S"))
    return nodes, edges


def test_lower_bounds_match_every_trail_on_random_multigraphs(graph_class):
    """Small multigraphs with self loops and parallel relationships, lower bounds above
    the shortest route: both roads answer alike, and as trying every trail does."""
    scale = int(os.environ.get("KYV_TEST_SCALE", "1"))
    rng = random.Random(f"lower-bounds/{graph_class.__name__}")
    bounds = {"*2..": (2, 99), "*3..5": (3, 5), "*2..3": (2, 3), "*4..": (4, 99)}
    types = {"": {"R", "S"}, ":R": {"R"}, ":R|S": {"R", "S"}}
    for case in range(40 * scale):
        nodes, edges = random_multigraph(rng)
        g = graph_class()
        ids = [g.create_node(["N"], {"i": i}) for i in range(nodes)]
        for k, (s, t, kind) in enumerate(edges):
            g.create_relationship(ids[s], ids[t], kind, {"k": k})
        for _ in range(4):
            x = rng.randrange(nodes)
            y = x if rng.random() < 0.15 else rng.randrange(nodes)
            function = rng.choice(["shortestPath", "allShortestPaths"])
            bound = rng.choice(list(bounds))
            kind = rng.choice(list(types))
            left, right = rng.choice([("-", "->"), ("<-", "-"), ("-", "-")])
            direction = "->" if right == "->" else "<-" if left == "<-" else "-"
            query = (f"MATCH (a {{i: $x}}), (b {{i: $y}}) MATCH p = {function}((a){left}[{kind}{bound}]{right}(b)) "
                     "RETURN [n IN nodes(p) | n.i] AS ns, [r IN relationships(p) | r.k] AS rs")
            params = {"x": x, "y": y}
            where = f"case {case}: {query} {params} edges={edges}"
            check(g, query, params)
            got = sorted((row["ns"], row["rs"]) for row in g.execute(query, params))
            trails = sorted(brute_force_trails(edges, x, y, direction, types[kind], *bounds[bound]))
            if function == "allShortestPaths":
                assert got == trails, where
            else:
                assert len(got) == min(len(trails), 1) and all(route in trails for route in got), where
