"""Randomized point calls whose OPTIONAL MATCH clauses follow a WITH of aggregates and lists
(`collect(f.id) AS fs`, counts, sums), grouped by those lists and maps or by nothing (the one
row of `RETURN count(x)`), each text run again and again on its kept plan with other
parameters while the graph changes between calls (relationships added and deleted, a node
deleted, a label removed), compared with the row pipeline on every graph class: rows, their
order, columns and errors. Missing nodes (no row, or the one row of an aggregate over none),
nulls inside lists, lists of nodes, maps, stored lists, SKIP and LIMIT on the one row."""

import pytest

from conftest import GRAPH_CLASSES
from test_few_groups_vs_reference import build, calls_on_changing_graph
from test_planned_vs_reference import both_roads, same

QUERIES = [
    # One, two and three OPTIONAL parts after a WITH of aggregates, grouped by a list.
    "MATCH (p:P {k: $id}) OPTIONAL MATCH (p)-[:R]->(f) WITH p, collect(f.k) AS fs "
    "OPTIONAL MATCH (p)<-[:R]-(h) RETURN fs, count(h) AS n",
    "MATCH (p:P {k: $id}) OPTIONAL MATCH (p)-[o]->(f) WITH p, count(o) AS c, collect(f.v) AS vs "
    "OPTIONAL MATCH (p)<-[i]-(h) WITH p, c, vs, collect(h.name) AS hs OPTIONAL MATCH (p)-[:S]-(x) "
    "RETURN c, vs, hs, count(x) AS n, collect(x.k) AS xs",
    "MATCH (p {k: $id}) OPTIONAL MATCH (p)-[:R]->(f) WITH p, collect(f) AS fs "
    "OPTIONAL MATCH (p)<-[:S]-(h) WITH p, fs, count(h) AS c OPTIONAL MATCH (p)-[:R]->()-[:R]->(x) "
    "WITH fs, c, count(x) AS cx OPTIONAL MATCH (q:P {k: $id2}) RETURN fs, c, cx, count(q) AS cq",
    # Without aggregates after the WITH: a row per match, or the row of nulls.
    "MATCH (p:P {k: $id}) OPTIONAL MATCH (p)-[:R]->(f) WITH p, collect(f.name) AS fs "
    "OPTIONAL MATCH (p)<-[:R]-(h) RETURN fs, h.k AS hk",
    "MATCH (p:P {k: $id}) OPTIONAL MATCH (p)-[:R]->(f) WITH p, sum(f.v) AS s, collect(f) AS fs "
    "OPTIONAL MATCH (p)<-[r]-(h) RETURN s, size(fs) AS z, type(r) AS t ORDER BY t",
    # Keys that are lists and maps: numbers and texts, nulls inside, nested, entities.
    "MATCH (p {k: $id}) OPTIONAL MATCH (p)-[]-(f) RETURN [f.v, f.k % 2] AS key, count(*) AS n, sum(f.k) AS s",
    "MATCH (p {k: $id}) OPTIONAL MATCH (p)-[]-(f) RETURN {v: f.v, odd: f.k % 2 = 1} AS key, count(f) AS n",
    "MATCH (p {k: $id}) OPTIONAL MATCH (p)-[]->(f) RETURN [f, f.name] AS key, collect(f.k) AS ks",
    "MATCH (p {k: $id}) OPTIONAL MATCH (p)-[]->(f) RETURN [[f.v], {a: f.name}] AS key, count(*) AS n",
    "MATCH (p) RETURN p.list AS key, count(*) AS n, collect(p.k) AS ks",
    "MATCH (p:P) OPTIONAL MATCH (p)-[:R]->(f) WITH p, collect(f.v) AS vs RETURN vs, count(p) AS n",
    "MATCH (p:P) OPTIONAL MATCH (p)-[:R]->(f) WITH collect(f.k) AS ks, p.k % 3 AS m "
    "RETURN ks, m ORDER BY m",
    # The one row of aggregates without keys, kept with its plan.
    "MATCH (p {k: $id})-[:R]->(f) RETURN count(f) AS n",
    "MATCH (p {k: $id})-[]-(f) RETURN count(*) AS n, sum(f.v) AS s, collect(f.name) AS names, min(f.v) AS lo, "
    "max(f.name) AS hi, avg(f.v) AS a",
    "MATCH (p {k: $id}) OPTIONAL MATCH (p)-[]->(f) RETURN count(f) AS n, collect(f) AS fs, stDev(f.v) AS sd "
    "SKIP $s LIMIT $l",
    "MATCH (p {k: $id})-[]->(f) RETURN count(*) + 1 AS n, size(collect(f.k)) AS z",
    "MATCH (p {k: $id})-[]->(f) RETURN percentileCont(f.v, $pc) AS pc, count(DISTINCT f) AS d",
    "MATCH (p {k: $id})-[]->(f) RETURN sum(f.name) AS bad",
    "MATCH (p:P {k: $id}) OPTIONAL MATCH (p)-[o]->(f) WITH p, count(o) AS c OPTIONAL MATCH (p)<-[i]-() "
    "RETURN sum(c) AS out, count(i) AS inn",
]


def with_lists(g, rng):
    """Stored lists on some nodes (equal ones on several), the keys of one query above."""
    for k in range(12):
        value = rng.choice([[1, 2], [1, 2], [1.0, 2], ["a"], [], None])
        if value is not None:
            g.execute("MATCH (p {k: $k}) SET p.list = $v", {"k": k, "v": value})
    return g


@pytest.mark.parametrize("cls", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_optional_stages_after_aggregates_as_row_pipeline(cls):
    def parameters(rng):
        return {"id": rng.choice([rng.randrange(14), rng.randrange(14), None, 99]),
                "id2": rng.choice([rng.randrange(14), 99]), "s": rng.choice([0, 0, 1]),
                "l": rng.choice([0, 1, 10]), "pc": rng.choice([0.5, 0.5, 2.0])}

    calls_on_changing_graph(lambda rng: with_lists(build(cls, rng), rng), QUERIES, 2 * len(QUERIES), parameters)


@pytest.mark.parametrize("cls", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_list_and_map_keys_apart_as_row_pipeline(cls):
    """Lists and maps are one key only when they print alike: [1] and [1.0], maps in another
    order, a null inside, many groups of lists past a few."""
    g = cls()
    values = [[1], [1.0], [1], [None], [None], [], {"a": 1, "b": 2}, {"b": 2, "a": 1}, {"a": 1, "b": 2}]
    for n, v in enumerate(values):
        g.create_node(["P"], {"k": n})
    for n in range(40):
        g.create_node(["M"], {"k": n})
    queries = [
        ("UNWIND range(0, $n) AS i MATCH (p:P {k: i}) WITH p, $values[p.k] AS v RETURN v, count(*) AS c", {}),
        ("MATCH (m:M) WHERE m.k < $n RETURN [m.k % 7, 'x'] AS key, count(*) AS c, collect(m.k) AS ks", {}),
        ("MATCH (m:M) WHERE m.k < $n RETURN {r: m.k % 5} AS key, sum(m.k) AS s", {}),
    ]
    for query, extra in queries:
        for n in [0, 3, 8, 39, 2]:
            params = {"n": n, "values": values, **extra}
            normal, reference, _ = both_roads(g, g, query, params)
            assert same(normal, reference), (query, n, normal, reference)
