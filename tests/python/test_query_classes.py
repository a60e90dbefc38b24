"""The same queries on all four graph classes: each class gives the expected rows,
so the four agree. Relationship ids are left out of the comparison (the
NetworKit-style store counts them from 0)."""

import pytest

from conftest import GRAPH_CLASSES

SOCIAL = """
CREATE (ann:Person {name: 'Ann', age: 30}), (bob:Person {name: 'Bob', age: 40}),
       (cid:Person {name: 'Cid', age: 25}), (dee:Person {name: 'Dee', age: 35}),
       (acme:Company {name: 'Acme'}), (beta:Company {name: 'Beta'}),
       (ann)-[:KNOWS {since: 2001}]->(bob), (bob)-[:KNOWS {since: 2010}]->(cid),
       (cid)-[:KNOWS {since: 2015}]->(ann), (ann)-[:KNOWS {since: 2020}]->(dee),
       (ann)-[:WORKS_AT]->(acme), (bob)-[:WORKS_AT]->(acme), (dee)-[:WORKS_AT]->(beta)
"""


def strip_relationship_ids(value):
    if isinstance(value, list):
        return [strip_relationship_ids(v) for v in value]
    if isinstance(value, dict):
        out = {k: strip_relationship_ids(v) for k, v in value.items()}
        if "start_node_id" in out and "type" in out:
            out.pop("id")
        return out
    return value


def rows_on_every_class(*queries):
    """Runs the queries on a fresh social graph of each class; the last one's rows."""
    results = {}
    for cls in GRAPH_CLASSES:
        g = cls()
        g.execute(SOCIAL)
        for q in queries:
            rows = g.execute(q)
        results[cls.__name__] = strip_relationship_ids(rows)
    return results


ANN = {"id": 1, "labels": ["Person"], "properties": {"name": "Ann", "age": 30}}
BOB = {"id": 2, "labels": ["Person"], "properties": {"name": "Bob", "age": 40}}

READS = [
    ("point-lookup", "MATCH (n:Person {name: 'Ann'}) RETURN n", [{"n": ANN}]),
    ("label-scan", "MATCH (p:Person) RETURN p.name AS name ORDER BY name", [{"name": n} for n in "Ann Bob Cid Dee".split()]),
    ("one-hop", "MATCH (:Person {name: 'Ann'})-[:KNOWS]->(b) RETURN b.name AS name ORDER BY name", [{"name": "Bob"}, {"name": "Dee"}]),
    ("one-hop-filter", "MATCH (a:Person)-[k:KNOWS]->(b) WHERE k.since > 2005 AND b.age < 35 RETURN a.name AS a, b.name AS b ORDER BY a",
     [{"a": "Bob", "b": "Cid"}, {"a": "Cid", "b": "Ann"}]),
    ("incoming", "MATCH (a:Person)<-[:KNOWS]-(b) RETURN a.name AS name, count(b) AS n ORDER BY name",
     [{"name": n, "n": 1} for n in "Ann Bob Cid Dee".split()]),
    ("two-hop", "MATCH (a)-[:KNOWS]->()-[:KNOWS]->(c) RETURN a.name AS a, c.name AS c ORDER BY a, c",
     [{"a": "Ann", "c": "Cid"}, {"a": "Bob", "c": "Ann"}, {"a": "Cid", "c": "Bob"}, {"a": "Cid", "c": "Dee"}]),
    ("two-hop-count", "MATCH (:Person)-[:KNOWS]->()-[:KNOWS]->(c) RETURN count(c) AS n", [{"n": 4}]),
    ("aggregation", "MATCH (p:Person)-[:WORKS_AT]->(c:Company) RETURN c.name AS company, count(p) AS n, avg(p.age) AS age ORDER BY n DESC LIMIT 5",
     [{"company": "Acme", "n": 2, "age": 35.0}, {"company": "Beta", "n": 1, "age": 35.0}]),
    ("order-skip-limit", "MATCH (p:Person) RETURN p.name AS name, p.age AS age ORDER BY age DESC SKIP 1 LIMIT 2",
     [{"name": "Dee", "age": 35}, {"name": "Ann", "age": 30}]),
    ("variable-length", "MATCH (:Person {name: 'Ann'})-[:KNOWS*1..3]->(b) RETURN DISTINCT b.name AS name ORDER BY name",
     [{"name": n} for n in "Ann Bob Cid Dee".split()]),
    ("optional-match", "MATCH (p:Person) OPTIONAL MATCH (p)-[:WORKS_AT]->(c) RETURN p.name AS name, c.name AS company ORDER BY name",
     [{"name": "Ann", "company": "Acme"}, {"name": "Bob", "company": "Acme"}, {"name": "Cid", "company": None}, {"name": "Dee", "company": "Beta"}]),
    ("shortest-path", "MATCH p = shortestPath((:Person {name: 'Dee'})-[*]-(:Person {name: 'Cid'})) RETURN length(p) AS len", [{"len": 2}]),
    ("path", "MATCH p = (:Person {name: 'Ann'})-[:KNOWS]->(:Person {name: 'Bob'}) RETURN p",
     [{"p": {"nodes": [ANN, BOB], "relationships": [{"start_node_id": 1, "end_node_id": 2, "type": "KNOWS", "properties": {"since": 2001}}]}}]),
    ("labels-count", "MATCH (n) RETURN labels(n) AS l, count(*) AS c ORDER BY c DESC", [{"l": ["Person"], "c": 4}, {"l": ["Company"], "c": 2}]),
    ("types-count", "MATCH ()-[r]->() RETURN type(r) AS t, count(*) AS c ORDER BY t", [{"t": "KNOWS", "c": 4}, {"t": "WORKS_AT", "c": 3}]),
    ("exists", "MATCH (p:Person) WHERE EXISTS { (p)-[:WORKS_AT]->() } RETURN p.name AS name ORDER BY name",
     [{"name": "Ann"}, {"name": "Bob"}, {"name": "Dee"}]),
    ("pattern-comprehension", "MATCH (p:Person {name: 'Ann'}) RETURN size([(p)-[:KNOWS]->(f) | f.name]) AS n", [{"n": 2}]),
    ("procedure", "CALL db.labels() YIELD label RETURN label ORDER BY label", [{"label": "Company"}, {"label": "Person"}]),
    ("unwind-group", "UNWIND range(1, 10) AS x WITH x % 3 AS k, sum(x) AS s RETURN k, s ORDER BY k",
     [{"k": 0, "s": 18}, {"k": 1, "s": 22}, {"k": 2, "s": 15}]),
    ("union", "MATCH (c:Company) RETURN c.name AS name UNION MATCH (p:Person {age: 25}) RETURN p.name AS name",
     None),  # row order of UNION parts is fixed, rows inside a part are not sorted: compare sorted
]


@pytest.mark.parametrize("query, expected", [r[1:] for r in READS], ids=[r[0] for r in READS])
def test_reads_agree(query, expected):
    results = rows_on_every_class(query)
    if expected is None:
        results = {k: sorted(v, key=repr) for k, v in results.items()}
        expected = results["Graph"]
        assert expected
    for name, rows in results.items():
        assert rows == expected, name


WRITES = [
    ("set", ["MATCH (p:Person {name: 'Cid'}) SET p.age = p.age + 1, p:Young RETURN p.age AS age"], [{"age": 26}]),
    ("set-read-back", ["MATCH (p:Person {name: 'Cid'}) SET p.age = 1", "MATCH (p:Person) WHERE p.age < 30 RETURN p.name AS n"], [{"n": "Cid"}]),
    ("merge-match", ["MERGE (c:Company {name: 'Acme'}) ON MATCH SET c.seen = true RETURN c.seen AS seen, id(c) AS id"], [{"seen": True, "id": 5}]),
    ("merge-create", ["MERGE (c:Company {name: 'Gamma'}) ON CREATE SET c.new = true RETURN c.new AS new, id(c) AS id"], [{"new": True, "id": 7}]),
    ("create-relationship", ["MATCH (a {name: 'Cid'}), (b {name: 'Beta'}) CREATE (a)-[r:WORKS_AT {from: 2024}]->(b) RETURN r"],
     [{"r": {"start_node_id": 3, "end_node_id": 6, "type": "WORKS_AT", "properties": {"from": 2024}}}]),
    ("detach-delete", ["MATCH (c:Company {name: 'Acme'}) DETACH DELETE c", "MATCH (n) RETURN count(n) AS nodes"],
     [{"nodes": 5}]),
    ("delete-counts", ["MATCH (c:Company) DETACH DELETE c", "MATCH ()-[r]->() RETURN count(r) AS rels"], [{"rels": 4}]),
    ("remove", ["MATCH (p:Person) REMOVE p.age", "MATCH (p:Person) RETURN count(p.age) AS n"], [{"n": 0}]),
    ("foreach", ["MATCH (p:Person {name: 'Ann'}) FOREACH (i IN range(1, 3) | CREATE (p)-[:OWNS]->(:Item {n: i}))",
                 "MATCH (:Person {name: 'Ann'})-[:OWNS]->(i) RETURN sum(i.n) AS s"], [{"s": 6}]),
    ("unwind-create", ["UNWIND [{id: 1}, {id: 2}] AS r CREATE (:P {id: r.id})",
                       "MATCH (p:P) RETURN collect(p.id) AS ids"], None),
]


@pytest.mark.parametrize("queries, expected", [w[1:] for w in WRITES], ids=[w[0] for w in WRITES])
def test_writes_agree(queries, expected):
    results = rows_on_every_class(*queries)
    if expected is None:
        results = {k: [{c: sorted(v) for c, v in row.items()} for row in rows] for k, rows in results.items()}
        expected = results["Graph"]
        assert expected
    for name, rows in results.items():
        assert rows == expected, name


def test_counts_after_the_same_writes_agree():
    counts = set()
    for cls in GRAPH_CLASSES:
        g = cls()
        g.execute(SOCIAL)
        g.execute("MATCH (c:Company {name: 'Beta'}) DETACH DELETE c; MATCH (a {name: 'Ann'}) CREATE (a)-[:SELF]->(a)")
        counts.add((g.node_count(), g.edge_count(), repr(g).split("(", 1)[1]))
    assert counts == {(5, 7, "nodes=5, relationships=7)")}
