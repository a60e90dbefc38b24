"""Updating clauses whose MATCH (or MATCH ... WITH) the batched path reads give exactly the
row pipeline's answer: rows, columns, error type and text, and the graph after the write
(every node with its labels and properties in order, every relationship with its ends), on
random graphs of every class big enough to cross batch edges; also UNWIND $rows CREATE and
UNWIND ... MERGE from parameter rows."""

import random

import pytest

from conftest import GRAPH_CLASSES, reference_pipeline

NODES = 2300
RELATIONSHIPS = 4000


def random_graph(graph_class, seed):
    rng = random.Random(seed)
    g = graph_class()
    ids = []
    for i in range(NODES):
        props = {"i": i, "name": f"n{rng.randrange(40)}"}
        if rng.random() < 0.8:
            props["k"] = rng.randrange(10)
        if rng.random() < 0.3:
            props["v"] = rng.choice([1, 2.5, "a", None, True]) if rng.random() < 0.9 else [1, 2]
            if props["v"] is None:
                del props["v"]
        ids.append(g.create_node([rng.choice(["A", "B"])], props))
    for _ in range(RELATIONSHIPS):
        props = {"w": rng.randrange(100)} if rng.random() < 0.9 else {}
        g.create_relationship(rng.choice(ids), rng.choice(ids), rng.choice(["R", "S"]), props)
    return g


def graph_text(g):
    nodes = g.execute("MATCH (n) RETURN id(n) AS id, labels(n) AS l, properties(n) AS p ORDER BY id")
    rels = g.execute(
        "MATCH (a)-[r]->(b) RETURN id(r) AS id, id(a) AS a, id(b) AS b, type(r) AS t, properties(r) AS p "
        "ORDER BY id")
    return repr([(n["id"], n["l"], list(n["p"].items())) for n in nodes]) + repr(rels)


def outcome(graph_class, query, params, reference):
    g = random_graph(graph_class, seed=41)
    try:
        if reference:
            with reference_pipeline():
                answer = "rows", repr(g.execute(query, params))
        else:
            answer = "rows", repr(g.execute(query, params))
    except Exception as e:  # the error's type and text are part of the answer
        answer = "error", type(e).__name__, str(e)
    with reference_pipeline():
        return answer, graph_text(g)


QUERIES = [
    # SET, REMOVE; RETURN after them sees the new values
    ("MATCH (n:A {k: 3}) SET n.x = n.i * 2 RETURN n.i AS i, n.x AS x ORDER BY x DESC LIMIT 5", {}),
    ("MATCH (n:A) WHERE n.k > 4 SET n.x = $v, n:Seen RETURN count(*) AS c, sum(n.x) AS s", {"v": 0.5}),
    ("MATCH (n) SET n.k = coalesce(n.k, 0) + 1 RETURN n.k AS k, count(*) AS c ORDER BY k", {}),
    ("MATCH (a:A)-[r:R]->(b:B) WHERE r.w < 50 SET r.seen = true, b.from = a.i "
     "RETURN a.i AS a, r.seen AS s, b.from AS f ORDER BY a, f LIMIT 20", {}),
    ("MATCH (a)-[r:S]->(b) SET a += {touched: r.w}, r = {w2: a.i}", {}),
    ("MATCH (n:B) WHERE n.k = 2 REMOVE n.k, n:B SET n:C RETURN n ORDER BY n.i LIMIT 5", {}),
    ("MATCH (a)-[r]->(b) WHERE a.i % 3 = 0 REMOVE r.w", {}),
    # an error raised on some rows only
    ("MATCH (n) SET n.bad = CASE WHEN n.i = 1500 THEN {a: 1} ELSE n.i END", {}),
    ("MATCH (n:A) WHERE n.i > 10 SET n.q = CASE WHEN n.i > 1700 THEN n.i - 'a' ELSE 1 END RETURN n.q LIMIT 3", {}),
    ("MATCH (n) WHERE CASE WHEN n.i = 1800 THEN sqrt(n.name) ELSE 1 END > 0 SET n.x = 1", {}),
    ("MATCH (n) SET n.x = n.v - 1", {}),
    # DELETE, DETACH DELETE
    ("MATCH (n:A) WHERE n.i < 50 DELETE n", {}),
    ("MATCH (n:A) WHERE n.i > 1200 DETACH DELETE n RETURN count(*) AS c", {}),
    ("MATCH (a)-[r:R]->(b) WHERE r.w > 20 DELETE r RETURN count(*) AS c", {}),
    ("MATCH (a)-[r:R]->(b) WHERE r.w > 90 DELETE r, a", {}),
    # CREATE, MERGE (creating, then matching its own creations), FOREACH
    ("MATCH (n:B) WHERE n.i < 1400 CREATE (n)-[:T {i: n.i}]->(m:New {k: n.k}) RETURN count(m) AS c", {}),
    ("MATCH (n) WHERE n.i < 1300 MERGE (t:Tag {k: n.k}) ON CREATE SET t.first = n.i "
     "ON MATCH SET t.last = n.i RETURN t.k AS k, t.first AS f, count(*) AS c ORDER BY k", {}),
    ("MATCH (n) WHERE n.i < 1300 MERGE (t:Tag {k: coalesce(n.k, -1)}) ON CREATE SET t.first = n.i "
     "ON MATCH SET t.last = n.i RETURN t.k AS k, t.first AS f, t.last AS l, count(*) AS c ORDER BY k", {}),
    ("MATCH (n:A) WHERE n.i % 7 = 0 MERGE (n)-[:HAS]->(t:Tag {k: n.i % 5}) RETURN count(*) AS c", {}),
    ("MATCH (n:A {k: 1}) FOREACH (x IN range(1, n.i % 3) | CREATE (n)-[:T]->(:Item {x: x}) SET n.f = x)", {}),
    ("MATCH (n:B) WHERE n.k = 5 FOREACH (x IN [1, 'a'] | SET n.d = 10 - x)", {}),
    # values captured before a change stay what they were; the rows' own entities are read anew
    ("MATCH (n:A) WITH n, {m: n} AS s, [n] AS l SET n.x = n.i RETURN s.m.x AS old, l[0].x AS o2, n.x AS new "
     "ORDER BY new LIMIT 3", {}),
    ("MATCH (n:A) WHERE n.i > 2200 DETACH DELETE n RETURN n.i AS i ORDER BY i LIMIT 3", {}),
    # after a batched WITH
    ("MATCH (n:A) WITH n WHERE n.i < 1100 SET n.w = n.i RETURN count(*) AS c, max(n.w) AS m", {}),
    ("MATCH (n) WITH n ORDER BY n.i DESC LIMIT 1030 SET n.top = true RETURN min(n.i) AS i", {}),
    ("MATCH (n:B) WITH n, n.k AS k SKIP 3 LIMIT 1200 DETACH DELETE n RETURN k, count(*) AS c ORDER BY k", {}),
    ("MATCH (a:A) WITH a MATCH (a)-[r:R]->(b) SET b.q = a.i RETURN b.q AS q ORDER BY q DESC LIMIT 3", {}),
    ("MATCH (n:A) WITH n WHERE n.k = 9 UNWIND [1, 2] AS x CREATE (n)-[:U {x: x}]->(n)", {}),
    # UNWIND rows
    ("UNWIND $rows AS r CREATE (:Fresh {id: r.id, name: r.name, tags: r.tags})",
     {"rows": [{"id": i, "name": f"x{i}", "tags": ["a", str(i)]} for i in range(1500)]}),
    ("UNWIND $rows AS r MERGE (t:Tag {k: r.k}) RETURN count(DISTINCT t) AS n",
     {"rows": [{"k": i % 37} for i in range(1200)]}),
    ("UNWIND $ids AS i MATCH (n {i: i}) SET n.hit = i RETURN count(*) AS c", {"ids": list(range(0, 2300, 3))}),
]


@pytest.mark.parametrize("graph_class", GRAPH_CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("query,params", QUERIES, ids=[q for q, _ in QUERIES])
def test_update_answers_as_the_row_pipeline(graph_class, query, params):
    assert outcome(graph_class, query, params, False) == outcome(graph_class, query, params, True)


def test_a_run_after_the_first_keeps_its_answer():
    # The plan a text keeps serves its next runs, which see the earlier writes.
    g = random_graph(GRAPH_CLASSES[0], seed=5)
    query = "MATCH (n:A) WHERE n.k = 4 WITH n SET n.c = coalesce(n.c, 0) + 1 RETURN sum(n.c) AS s"
    first = g.execute(query)[0]["s"]
    assert g.execute(query)[0]["s"] == 2 * first
    again = "MATCH (n:A) WHERE n.k = 4 SET n.c = n.c + 1 RETURN sum(n.c) AS s"
    assert g.execute(again)[0]["s"] == 3 * first
    assert g.execute(again)[0]["s"] == 4 * first
