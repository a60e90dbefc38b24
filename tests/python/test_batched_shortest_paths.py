"""shortestPath and allShortestPaths between nodes that earlier parts or clauses bind,
answered from batches of the earlier clauses' rows (one search per row, rows of one
start sharing it), give exactly the row pipeline's answer: rows, order, columns, error
type and text, nulls of an OPTIONAL MATCH, the order of all shortest paths, on random
graphs of every class with self loops and parallel relationships."""

import random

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
