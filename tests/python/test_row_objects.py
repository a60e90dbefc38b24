"""The Python objects of result rows: paths handed over still unread (read from the store
straight into their dicts) give the dicts of the row pipeline, inside lists and maps, before
and after a write of the same statement, with properties of every kind; rows of atomic
values are dicts the cyclic collector does not track (nothing of theirs can form a cycle),
rows holding lists, maps, nodes or paths stay tracked, and every row survives collections."""

import gc

import pytest

from conftest import GRAPH_CLASSES, reference_pipeline


def small_graph(cls):
    g = cls()
    g.execute(
        "UNWIND range(0, 11) AS i CREATE (:P {i: i, name: 'n' + toString(i), f: i * 0.5, "
        "tags: ['a', 'b'], d: date('2020-01-01') + duration({days: i})})")
    g.execute("MATCH (a:P), (b:P) WHERE b.i = (a.i * 5 + 1) % 12 OR b.i = (a.i + 1) % 12 "
              "CREATE (a)-[:R {w: a.i * 10 + b.i, s: 'x'}]->(b)")
    g.execute("MATCH (a:P {i: 3}) CREATE (a)-[:R {w: 0}]->(a)")
    return g


@pytest.fixture(scope="module", params=GRAPH_CLASSES, ids=lambda c: c.__name__)
def graph(request):
    return small_graph(request.param)


PATH_QUERIES = [
    "MATCH p = (a:P {i: 3})-[:R]->()-[:R]->() RETURN p",
    "MATCH p = (a:P)-[:R]->(b) RETURN p, b.i AS i LIMIT 7",
    "MATCH p = (a:P {i: 2})-[:R]->(b)<-[:R]-(c) RETURN a.i AS a, p",
    "MATCH p = (a:P {i: 3})-[r]-(b) RETURN p",
    "MATCH p = (a:P {i: 1})-[:R*1..2]->(b) RETURN p",
    "MATCH p = (a:P {i: 4})-[:R]->(b) RETURN [p, b] AS l, {p: p, n: 1} AS m",
    "MATCH p = (a:P {i: 5})-[:R]->(b) RETURN collect(p) AS ps",
    "MATCH p = (a:P {i: 6})-[:R]->(b) WITH p, b RETURN p, nodes(p)[1].i AS i",
    "MATCH p = (a:P {i: 7}) RETURN p",
]


def answers(g, query, params=None):
    ours = g.execute(query, params)
    with reference_pipeline():
        reference = g.execute(query, params)
    return ours, reference


@pytest.mark.parametrize("query", PATH_QUERIES)
def test_paths_give_the_row_pipeline_dicts(graph, query):
    ours, reference = answers(graph, query)
    assert ours == reference
    assert [list(r) for r in ours] == [list(r) for r in reference]
    gc.collect()
    assert ours == reference


@pytest.mark.parametrize("cls", GRAPH_CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("query", [
    "MATCH p = (a:P {i: 3})-[r:R]->(b) SET a.name = 'changed', r.w = -1 RETURN p",
    "MATCH p = (a:P {i: 3})-[r:R]->(b) WITH p, a SET a.name = 'changed' RETURN p, a",
    "MATCH p = (a:P {i: 3})-[r:R]->(b) DETACH DELETE b RETURN p",
    "MATCH p = (a:P {i: 8})-[r:R]->(b) WITH p, r DELETE r RETURN p",
])
def test_paths_read_before_a_write_of_the_same_statement(cls, query):
    results = []
    for reference in (False, True):
        g = small_graph(cls)
        if reference:
            with reference_pipeline():
                results.append(g.execute(query))
        else:
            results.append(g.execute(query))
    assert results[0] == results[1]
    assert results[0]


@pytest.mark.parametrize("cls", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_a_path_that_fails_to_convert_takes_the_statement_back(cls):
    # A date out of Python's range on a node of the path: the conversion fails after the
    # write, and the write is taken back.
    g = small_graph(cls)
    g.execute("MATCH (a:P {i: 9}) SET a.bad = date('+10000-01-01')")
    with pytest.raises(Exception):
        g.execute("MATCH p = (a:P {i: 9})-[:R]->(b) SET b.touched = true RETURN p")
    assert g.execute("MATCH (b:P) WHERE b.touched RETURN count(*) AS n") == [{"n": 0}]


ATOMIC_ROWS = [
    "MATCH (a:P) RETURN a.i AS i, a.name AS name, a.f AS f, a.i > 3 AS big, null AS nothing",
    "MATCH (a:P)-[r:R]->(b) RETURN id(a) AS a, r.w AS w, b.name AS b",
    "UNWIND range(1, 50) AS i RETURN i, toString(i) AS s",
]

CONTAINER_ROWS = [
    "MATCH (a:P) RETURN a",
    "MATCH (a:P)-[r:R]->(b) RETURN r",
    "MATCH (a:P) RETURN a.tags AS tags",
    "MATCH (a:P) RETURN {n: a} AS m",
    "MATCH (a:P) RETURN [a, 1] AS l",
    "MATCH p = (a:P)-[:R]->(b) RETURN p",
]


@pytest.mark.parametrize("query", ATOMIC_ROWS)
def test_rows_of_atomic_values_are_not_tracked(graph, query):
    rows = graph.execute(query)
    assert len(rows) > 8
    expected = [dict(r) for r in rows]
    assert not any(gc.is_tracked(r) for r in rows)
    # The result list is what holds a row.
    for i in range(5):
        assert gc.get_referrers(rows[i]) == [rows]
    gc.collect()
    assert rows == expected


@pytest.mark.parametrize("query", CONTAINER_ROWS)
def test_rows_holding_containers_stay_tracked(graph, query):
    rows = graph.execute(query)
    assert rows and all(gc.is_tracked(r) for r in rows)
    with reference_pipeline():
        reference = graph.execute(query)
    gc.collect()
    assert rows == reference
    # A cycle made through a row afterwards is still the collector's to find.
    rows[0]["self"] = rows
    del rows
    assert gc.collect() > 0
