"""OPTIONAL MATCH of several parts, or of a chain that names a node twice, over batches
of columns, and the relationship list of a variable-length hop in an OPTIONAL MATCH: each
input row's parts walked from its bound nodes, a part that finds nothing on its own left
out as the row pipeline leaves it out, a row none of whose matches its WHERE keeps giving
one row of nulls (the list null too). Every answer is the row pipeline's: rows, order,
null rows, columns, error type and text, on random graphs of every class, across batch
edges."""

import pytest

from conftest import GRAPH_CLASSES
from test_batched_reads import check, random_graph


@pytest.fixture(scope="module", params=GRAPH_CLASSES, ids=lambda c: c.__name__)
def social(request):
    return random_graph(request.param, seed=41)


PARAMS = {"k": 3, "few": 60, "none": -1}

# A part that finds nothing for a row is matched whole under the row's names alone, so
# where that can happen the input rows are kept few.
SEVERAL_PARTS = [
    # a later part from a node the first one found; rows with nothing
    "MATCH (a:A) WHERE a.i < $few OPTIONAL MATCH (a)-[:R]->(b), (b)-[:S]->(c) RETURN a.i AS i, b.i AS j, c.i AS l",
    "MATCH (a) WHERE a.i < $few OPTIONAL MATCH (a)-[r:R]->(b), (b)-[s]->(c) WHERE s.w > r.w "
    "RETURN a.i AS i, count(c) AS n, count(DISTINCT b) AS d, collect(c.i) AS cs ORDER BY i",
    # parts from one start: one empty for many rows, its variables null
    "MATCH (a) OPTIONAL MATCH (a)-[:R]->(b), (a)-[:S]->(c) RETURN a.i AS i, b.i AS j, c.i AS l",
    "MATCH (a:B) OPTIONAL MATCH (a)-[r:S]->(b), (a)<-[:R]-(c) WHERE c.k > 4 RETURN a, r, b, c",
    "MATCH (a) OPTIONAL MATCH (a)-->(b), (a)<--(c) RETURN a.k AS k, count(b) AS nb, count(c) AS nc ORDER BY k",
    # ORDER BY over nulls with ties, SKIP and LIMIT across batch edges
    "MATCH (a) OPTIONAL MATCH (a)-[:R]->(b), (a)-[:S]->(c) RETURN a.i AS i, c.k AS k ORDER BY k DESC, i "
    "SKIP 1000 LIMIT 1100",
    "MATCH (a) OPTIONAL MATCH (a)-[:S]->(b), (a)-[:R]->(c) RETURN b.k AS k ORDER BY k LIMIT 1500",
    "MATCH (a) OPTIONAL MATCH (a)-[:R]->(b), (a)-[:S]->(c) RETURN a.i AS i LIMIT 3",
    # a node named twice; a hop between two bound nodes
    "MATCH (a) OPTIONAL MATCH (a)-[:R]->(b)-[:S]->(a) RETURN a.i AS i, b.i AS j",
    "MATCH (a)-[:R]->(b) OPTIONAL MATCH (a)-[:S]->(c), (c)-[r]->(b) RETURN a.i AS i, b.i AS j, c.i AS l, r",
    # a part no row binds: found once, or never
    "MATCH (a:A) WHERE a.i < $few OPTIONAL MATCH (a)-[:S]->(b), (c:B {i: 7}) RETURN a.i AS i, b.i AS j, c.i AS l",
    "MATCH (a) OPTIONAL MATCH (a)-[:S]->(b), (c:B {i: $none}) RETURN a.i AS i, b.i AS j, c.i AS l",
    # after a WITH, and after another OPTIONAL MATCH whose null node the parts name
    "MATCH (a) WITH a ORDER BY a.i DESC LIMIT 2000 OPTIONAL MATCH (a)-[:R]->(b), (a)-[:S]->(c) "
    "RETURN a.i AS i, b.i AS j, c.i AS l",
    "MATCH (a) WITH a, a.k AS k WHERE a.i < $few OPTIONAL MATCH (a)-[:R]->(b), (b)-[:R]->(c) WHERE c.k = k "
    "RETURN k, count(c) AS n ORDER BY k",
    "MATCH (a) OPTIONAL MATCH (a)-[:S]->(x) OPTIONAL MATCH (x)-[:R]->(b), (x)<-[:S]-(c) "
    "RETURN a.i AS i, x.i AS x, b.i AS j, c.i AS l",
    "MATCH (a) OPTIONAL MATCH (a)-[:S]->(x) WITH a, x OPTIONAL MATCH (x)-[:R]->(b), (x)-[:S]->(c) "
    "RETURN count(x) AS nx, count(b) AS nb, count(c) AS nc, count(*) AS n",
    "MATCH (a:A) OPTIONAL MATCH (a)-[:R]->(b), (a)-[:S]->(c) WITH a, b, c "
    "OPTIONAL MATCH (b)-[:R]->(d), (c)-[:R]->(e) RETURN count(d) AS nd, count(e) AS ne, count(*) AS n",
    # a variable-length hop in one of the parts, its list null where that part finds nothing
    "MATCH (a:A) WHERE a.i < $few OPTIONAL MATCH (a)-[r:R*1..2]->(b), (a)-[:S]->(c) "
    "RETURN a.i AS i, size(r) AS n, b.i AS j, c.i AS l",
    # behind an UNWIND; four parts; a map that reads the row's names
    "UNWIND [1, 2, 3] AS x MATCH (a:A {k: x}) OPTIONAL MATCH (a)-[:R]->(b), (a)-[:S]->(c) "
    "RETURN x, a.i AS i, b.i AS j, c.i AS l",
    "MATCH (a) OPTIONAL MATCH (a)-[:R]->(b), (a)-[:S]->(c), (a)<-[:S]-(d), (a)<-[:R]-(e) "
    "RETURN a.i AS i, b.i AS j, c.i AS l, d.i AS m, e.i AS o",
    "MATCH (a:A) WHERE a.i < $few OPTIONAL MATCH (a)-[:R]->(b), (b)-[:S]->(c {k: a.k}) "
    "RETURN a.i AS i, b.i AS j, c.i AS l",
]

VARIABLE_LENGTH = [
    "MATCH (a:A) OPTIONAL MATCH (a)-[r:R*1..2]->(b) WHERE b.k = 4 RETURN a, r, b",
    "MATCH (a) OPTIONAL MATCH (a)-[r:S*2]->(b) RETURN a.i AS i, size(r) AS s, r IS NULL AS n ORDER BY s, i "
    "SKIP 1000 LIMIT 1100",
    "MATCH (a) WITH a WHERE a.k < $k OPTIONAL MATCH (a)-[r*1..2]->(b) WHERE b.k = 1 "
    "RETURN a.i AS i, [x IN r | x.w] AS ws, count(*) AS c",
    "OPTIONAL MATCH (a:Missing)-[r*1..2]->(b) RETURN a, r, b",
]

FAILING = [
    # the value or the WHERE fails on some rows only
    "MATCH (a) OPTIONAL MATCH (a)-[:R]->(b), (a)-[:S]->(c) RETURN a.i AS i, CASE c.k WHEN 3 THEN c.i - 'x' END AS q",
    "MATCH (a) OPTIONAL MATCH (a)-[:R]->(b), (a)-[:S]->(c) WHERE CASE c.k WHEN 3 THEN c.i - 'x' ELSE true END "
    "RETURN count(c) AS n",
    "MATCH (a) OPTIONAL MATCH (a)-[r:R*1..2]->(b) RETURN a.i AS i, CASE b.k WHEN 3 THEN size(r) - 'x' END AS q",
    # a property map that fails
    "MATCH (a) OPTIONAL MATCH (a)-[:R]->(b), (b)-[:S]->(c {k: 9223372036854775807 + 1}) RETURN a.i AS i",
]


@pytest.mark.parametrize("query", SEVERAL_PARTS)
def test_several_parts_answer_as_the_row_pipeline(social, query):
    assert check(social, query, PARAMS)[0] == "rows"


@pytest.mark.parametrize("query", VARIABLE_LENGTH)
def test_a_variable_length_list_is_null_in_the_null_row(social, query):
    assert check(social, query, PARAMS)[0] == "rows"


@pytest.mark.parametrize("query", FAILING)
def test_errors_on_some_rows_are_the_row_pipelines(social, query):
    assert check(social, query, PARAMS)[0] == "error"
