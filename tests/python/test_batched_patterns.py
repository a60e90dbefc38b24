"""Pattern predicates inside expressions of a batched part (`WHERE (a)-->(b)`,
`NOT ()-[:R]->(a)`, a pattern predicate as a returned value, pattern
comprehensions and EXISTS subqueries beside them) give exactly the row pipeline's
answer: rows, order, error type and text, on random graphs of every class with
parallel relationships and self-loops, across batch edges, over the null rows of an
OPTIONAL MATCH too."""

import pytest

from conftest import GRAPH_CLASSES
from test_batched_reads import check, random_graph


@pytest.fixture(scope="module", params=GRAPH_CLASSES, ids=lambda c: c.__name__)
def social(request):
    g = random_graph(request.param, seed=11)
    # Self-loops and parallel relationships, both ways, on a few nodes.
    g.execute("MATCH (a) WHERE a.i % 97 = 0 CREATE (a)-[:R {w: 1}]->(a), (a)-[:S]->(a)")
    g.execute("MATCH (a)-[:R]->(b) WHERE a.i % 13 = 0 CREATE (a)-[:R {w: 2}]->(b), (b)-[:S]->(a)")
    return g


ROWS = [
    # Between two bound nodes: a probe.
    "MATCH (a:A)-[:R]->(b) WHERE NOT (b)-[:R]->(a) RETURN count(*) AS c",
    "MATCH (a:A)-[:R]->(b) WHERE (b)-[:R]->(a) RETURN a.i AS i, b.i AS j",
    "MATCH (a)-[:R]->(b) WHERE (a)<-[:S]-(b) RETURN a.i AS i, b.i AS j",
    "MATCH (a)-[:R]->(b) WHERE (a)-[:S|R]-(b) RETURN count(*) AS c",
    "MATCH (a)-[:S]->(b) WHERE (a:A)-->(b:B) RETURN a.i AS i, b.i AS j",
    "MATCH (a)-[:S]->(b) WHERE (b)-->(a) AND a.k > 3 RETURN a.i AS i, b.i AS j",
    "MATCH (a)-[r]->(b) RETURN id(r) AS r, (b)-[:R]->(a) AS back, (a)-[:S]-(b) AS s",
    "MATCH (a)-[r]->(b) RETURN a.i AS i, b.i AS j, (b)-->(a) AS back ORDER BY back, i, j LIMIT 1500",
    # Self-loops: both ends one node.
    "MATCH (a) WHERE (a)-[:R]->(a) RETURN a.i AS i",
    "MATCH (a) WHERE (a)--(a) RETURN count(*) AS c",
    "MATCH (a)-[:S]->(b) WHERE (a)-[:S]->(a) OR (b)<-[:R]-(b) RETURN count(*) AS c",
    # From one bound node: a walk that stops at the first match.
    "MATCH (a) WHERE NOT ()-[:R]->(a) RETURN a.i AS i",
    "MATCH (a) WHERE (a)-[:S]->(:A) RETURN a.i AS i, a.k AS k ORDER BY k, i",
    "MATCH (a:B) WHERE (a)<-[:R]-(:B:A) RETURN count(*) AS c",
    "MATCH (a) WHERE (:A)-[:R]-(a) RETURN count(*) AS c",
    "MATCH (a) RETURN a.i AS i, (a)-[:R]->() AS out, ()-[:S]->(a) AS inc SKIP 1000 LIMIT 100",
    "MATCH (a)-[:R]->(b) WHERE NOT (b)-[:R]->() RETURN a.i AS i, b.i AS j",
    "MATCH (a)-[:R]->(b) WHERE (b)-[x:S]->(y:B) RETURN count(*) AS c",
    "MATCH (a) WHERE (a)-[:S]->(a:B) RETURN count(*) AS c",
    # Null ends of an OPTIONAL MATCH row match nothing.
    "MATCH (a:A) OPTIONAL MATCH (a)-[:S]->(b) WHERE b.k > 7 RETURN a.i AS i, (b)-->(a) AS p, NOT (b)-->() AS q",
    "MATCH (a:A) OPTIONAL MATCH (a)-[:S]->(b) WHERE b.k > 7 RETURN count(*) AS c, sum(CASE WHEN (b)--(a) THEN 1 END) AS s",
    # Patterns the walk does not take go to the evaluator, still with the same answer.
    "MATCH (a)-[:R]->(b) WHERE (a)-[:R {w: 2}]->(b) RETURN count(*) AS c",
    "MATCH (a)-[:R]->(b) WHERE (b)-[:R]->()-[:R]->(a) RETURN count(*) AS c",
    "MATCH (a)-[:R]->(b) WHERE (b)-[:R*2]->(a) RETURN count(*) AS c",
    "MATCH (a:A) RETURN a.i AS i, size([(a)-[:R]->(f) | f.i]) AS n ORDER BY n DESC, i LIMIT 40",
    "MATCH (a:A) WHERE EXISTS { MATCH (a)-[:R]->(f) WHERE f.k > 5 } RETURN count(*) AS c",
    # EXISTS subqueries: run by the evaluator with the row's elements bound.
    "MATCH (a:A) WHERE EXISTS { (a)-[:R]->(f) WHERE f.k > 5 } RETURN a.i AS i",
    "MATCH (a)-[:R]->(b) WHERE NOT EXISTS { (b)-[:S]->(f:B) WHERE f.k = a.k } RETURN count(*) AS c",
    "MATCH (a)-[:R]->(b) RETURN a.i AS i, b.i AS j, EXISTS { MATCH (b)-->(a) RETURN b } AS e LIMIT 2000",
    "MATCH (a:A) RETURN a.i AS i, EXISTS { MATCH (a)-->(f) WITH f.k AS k WHERE k > 8 RETURN k } AS e",
    "MATCH (a:A) RETURN a.i AS i, EXISTS { UNWIND [1, 2] AS x MATCH (a)-->(f {k: x}) RETURN f } AS e",
    "MATCH (a:A) WHERE EXISTS { MATCH (a)-->(f) RETURN f.k AS k ORDER BY k LIMIT 1 } RETURN count(*) AS c",
    "MATCH (a:A) WHERE EXISTS { ()-[:S]->(a) } RETURN count(*) AS c",
    "MATCH (a:A) WHERE EXISTS { MATCH (a)-->(f) WITH * RETURN f } RETURN count(*) AS c",
    "MATCH (a:A) OPTIONAL MATCH (a)-[:S]->(b) WHERE b.k > 7 RETURN a.i AS i, EXISTS { (b)-->(c) } AS e",
    "MATCH (a:A) WITH a, a.k AS k MATCH (a)-[:R]->(b) WHERE EXISTS { (b)-->(f) WHERE f.k = k } RETURN count(*) AS c",
    "MATCH (a:A)-[:R]->(b) WHERE (b)-[:S]->({k: a.k}) RETURN count(*) AS c",
]

# Errors raised on some rows only: the row pipeline's error, before or after the predicate.
ERRORS = [
    "MATCH (a)-[:R]->(b) WHERE (b)-->(a) AND a.v - 1 > 0 RETURN a.i AS i",
    "MATCH (a)-[:R]->(b) RETURN a.i AS i, CASE WHEN (b)-->(a) THEN b.name - 1 END AS q",
    "MATCH (a)-[:R]->(b) WHERE NOT (a)<--(b) RETURN b.v + 'x' - 2 AS q",
    "MATCH (a:A) WHERE EXISTS { (a)-->(f) WHERE f.v - 1 > 0 } RETURN a.i AS i",
    "MATCH (a:A) RETURN a.i AS i, EXISTS { MATCH (a)-->(f) RETURN f.v + 'x' - 1 AS q } AS e",
]


@pytest.mark.parametrize("query", ROWS)
def test_pattern_predicates_answer_as_the_row_pipeline(social, query):
    check(social, query)


@pytest.mark.parametrize("query", ERRORS)
def test_errors_are_the_row_pipelines(social, query):
    assert check(social, query)[0] == "error"


def test_parameters_and_pages(social):
    query = ("MATCH (a)-[:R]->(b) WHERE a.k = $k AND NOT (b)-[:R]->(a) RETURN a.i AS i, b.i AS j "
             "ORDER BY j SKIP $s LIMIT 50")
    for k in (0, 3, 9):
        for s in (0, 1023, 1025):
            check(social, query, {"k": k, "s": s})
