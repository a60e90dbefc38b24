"""The updating clauses over thousands of rows, on all four graph classes: the rows they
return, the graph they leave (property order included) and, when a statement fails part
way, the graph exactly as it was; each compared with the row pipeline's answer."""

import pytest

from conftest import reference_pipeline

CITIES = ["Oslo", "Rome", "Lima"]


def people(graph, n=3000):
    """n :Person nodes (id, name, age, city) and a :KNOWS ring with a self-loop."""
    rows = [{"id": i, "name": f"p{i}", "age": 18 + i % 60, "city": CITIES[i % 3]} for i in range(n)]
    graph.execute("UNWIND $rows AS r CREATE (:Person {id: r.id, name: r.name, age: r.age, city: r.city})",
                  {"rows": rows})
    graph.execute("UNWIND range(0, $n - 1) AS i MATCH (a:Person {id: i}), (b:Person {id: (i + 1) % $n}) "
                  "CREATE (a)-[:KNOWS {w: a.id}]->(b)", {"n": n})
    graph.execute("MATCH (a:Person {id: 7}) CREATE (a)-[:KNOWS {w: -1}]->(a)")
    return graph


def graph_state(graph):
    """Every node and relationship with ids, labels and properties in their order."""
    nodes = graph.execute("MATCH (n) RETURN n ORDER BY id(n)")
    rels = graph.execute("MATCH ()-[r]->() RETURN r ORDER BY id(r)")
    return ([(r["n"]["id"], r["n"]["labels"], list(r["n"]["properties"].items())) for r in nodes],
            [(r["r"]["id"], r["r"]["start_node_id"], r["r"]["end_node_id"], r["r"]["type"],
              list(r["r"]["properties"].items())) for r in rels])


def run_both(graph_class, query, params=None, setup=people):
    """The rows and the graph after `query`, on the planned road and on the row pipeline."""
    answers = []
    for forced in (False, True):
        graph = setup(graph_class())
        if forced:
            with reference_pipeline():
                rows = graph.execute(query, params)
        else:
            rows = graph.execute(query, params)
        answers.append((rows, graph_state(graph)))
    assert answers[0] == answers[1]
    return answers[0]


WRITES = [
    ("unwind-create", "UNWIND $rows AS r CREATE (n:New {id: r.id, name: r.name, tags: r.tags}) RETURN count(n) AS c",
     {"rows": [{"id": i, "name": f"n{i}", "tags": [i, "t"]} for i in range(2000)]}),
    ("unwind-create-returning", "UNWIND $rows AS r CREATE (n:New {id: r.id})-[k:TO {at: r.at}]->(n) "
     "RETURN n.id AS id, k.at AS at ORDER BY id LIMIT 5",
     {"rows": [{"id": i, "at": 2 * i} for i in range(1500)]}),
    ("create-set-map", "UNWIND $rows AS r CREATE (n:New) SET n = r, n += {k: r.id * 2, name: null} "
     "RETURN n ORDER BY n.id LIMIT 3", {"rows": [{"id": i, "name": f"n{i}", "tags": ["a", i]} for i in range(2000)]}),
    ("foreach-create", "FOREACH (r IN $rows | CREATE (:New {id: r.id})-[:TO {w: r.k}]->(:Other {k: r.k}))",
     {"rows": [{"id": i, "k": i % 7} for i in range(2000)]}),
    ("set-parameter", "MATCH (p:Person {city: $c}) SET p.x = $v RETURN count(*) AS c", {"c": "Rome", "v": 5}),
    ("set-expression", "MATCH (p:Person) WHERE p.age > 50 SET p.y = p.age * 2 + size(p.name), p.age = null "
     "RETURN p.id AS id, p.y AS y, p.age AS age ORDER BY id DESC LIMIT 3", None),
    ("set-merge-map", "MATCH (p:Person {city: 'Lima'}) SET p += {age: 1, z: p.id} RETURN sum(p.z) AS s", None),
    ("set-replace-map", "MATCH (p:Person {city: 'Oslo'}) SET p = {only: p.id} RETURN p ORDER BY p.only LIMIT 2", None),
    ("set-labels", "MATCH (p:Person) WHERE p.id % 7 = 0 SET p:Seventh:Person RETURN count(p) AS c", None),
    ("set-relationship", "MATCH ()-[k:KNOWS]->() WHERE k.w % 2 = 0 SET k.even = true, k.w = k.w / 2 "
     "RETURN count(k) AS c", None),
    ("remove", "MATCH (p:Person) WHERE p.id < 1000 REMOVE p.age, p.nothing, p:Person RETURN count(*) AS c", None),
    ("remove-relationship", "MATCH (a)-[k:KNOWS]->(b) REMOVE k.w RETURN count(*) AS c", None),
    ("merge-keys", "UNWIND $keys AS k MERGE (p:Person {id: k}) ON CREATE SET p.new = true ON MATCH SET p.seen = k "
     "RETURN count(*) AS c", {"keys": list(range(2500, 3500))}),
    ("merge-relationship", "UNWIND range(0, 99) AS i MATCH (a:Person {id: i}), (b:Person {id: i + 1}) "
     "MERGE (a)-[k:KNOWS]->(b) ON MATCH SET k.again = true RETURN count(k) AS c", None),
    ("merge-path", "UNWIND range(0, 59) AS i MATCH (a:Person {id: i}) "
     "MERGE p = (a)-[:LIKES]->(b:Liked {k: i % 10}) ON CREATE SET b.first = a.id, a.liked = true "
     "ON MATCH SET b.last = a.id RETURN a.id AS id, length(p) AS l, b.k AS k, b.first AS f, a.liked AS liked "
     "ORDER BY id", None),
    ("detach-delete", "UNWIND $ids AS i MATCH (p:Person {id: i}) DETACH DELETE p RETURN count(*) AS c",
     {"ids": list(range(0, 3000, 3))}),
    ("delete-relationships", "MATCH ()-[k:KNOWS]->() WHERE k.w % 5 = 0 DELETE k RETURN count(*) AS c", None),
    ("foreach", "MATCH (p:Person) WHERE p.id < 500 FOREACH (x IN [1, 2] | SET p.f = x CREATE (:Made {by: p.id}))",
     None),
]


@pytest.mark.parametrize("query, params", [w[1:] for w in WRITES], ids=[w[0] for w in WRITES])
def test_writes_over_many_rows_match_the_row_pipeline(graph_class, query, params):
    run_both(graph_class, query, params)


def test_answers_of_the_common_writes(graph_class):
    rows, (nodes, _) = run_both(graph_class, "MATCH (p:Person {city: $c}) SET p.x = $v RETURN count(*) AS c",
                                {"c": "Rome", "v": 5})
    assert rows == [{"c": 1000}]
    assert [dict(props).get("x") for _, _, props in nodes] == [5 if i % 3 == 1 else None for i in range(3000)]

    rows, (nodes, _) = run_both(graph_class, "UNWIND $rows AS r CREATE (n:New {a: r.a, b: r.b, c: r.c})",
                                {"rows": [{"a": i, "b": str(i), "c": [i]} for i in range(10_000)]})
    assert rows == []
    made = [props for _, labels, props in nodes if labels == ["New"]]
    assert made == [[("a", i), ("b", str(i)), ("c", [i])] for i in range(10_000)]

    rows, (nodes, rels) = run_both(graph_class, "MATCH (p:Person {id: 7}) DETACH DELETE p")
    assert len(nodes) == 2999 and len(rels) == 3000 + 1 - 3


MAP_REFUSED = "Query execution error: Type error: Cannot store map as property value"
NODE_REFUSED = "Query execution error: Type error: Cannot store NODE as property value"

FAILING = [
    # The second SET fails on the 2,000th row, after the first wrote every row.
    ("set", "MATCH (p:Person) SET p.x = p.id WITH p ORDER BY p.id "
     "SET p.y = CASE WHEN p.id = 1999 THEN {bad: 1} ELSE p.id END",
     MAP_REFUSED),
    ("remove-then-set", "MATCH (p:Person) REMOVE p.name, p:Person SET p.city = 'X' WITH p ORDER BY p.id "
     "SET p.y = CASE WHEN p.id = 1999 THEN [p] ELSE 1 END", NODE_REFUSED),
    ("create", "UNWIND range(0, 2999) AS i CREATE (n:Made {i: i}) SET n.v = CASE WHEN i = 1999 THEN {} ELSE i END",
     MAP_REFUSED),
    ("detach-delete", "MATCH (p:Person) WHERE p.id % 2 = 0 DETACH DELETE p WITH count(*) AS gone "
     "MATCH (q:Person) SET q.v = CASE WHEN q.id = 1999 THEN {} ELSE 1 END", MAP_REFUSED),
    ("merge", "UNWIND range(2000, 4000) AS k MERGE (p:Person {id: k}) ON CREATE SET p.v = k "
     "ON MATCH SET p.name = null WITH p ORDER BY p.id SET p.w = CASE WHEN p.id = 3999 THEN {} ELSE 1 END",
     MAP_REFUSED),
]


@pytest.mark.parametrize("query, message", [f[1:] for f in FAILING], ids=[f[0] for f in FAILING])
def test_a_write_failing_part_way_leaves_the_graph_as_it_was(graph_class, query, message):
    for forced in (False, True):
        graph = people(graph_class())
        before = graph_state(graph)
        with pytest.raises(Exception) as failure:
            if forced:
                with reference_pipeline():
                    graph.execute(query)
            else:
                graph.execute(query)
        assert str(failure.value) == message
        assert graph_state(graph) == before


def test_returned_entities_show_the_write_and_kept_copies_stay_snapshots(graph_class):
    query = ("MATCH (p:Person)-[k:KNOWS]->(q) WHERE p.id < 3 WITH p, k, [p, k] AS kept "
             "SET p.age = -p.id, k.w = 100 + p.id REMOVE p.city "
             "RETURN p, k, kept ORDER BY p.id")
    rows, _ = run_both(graph_class, query)
    assert len(rows) == 3
    for i, row in enumerate(rows):
        assert row["p"]["properties"] == {"id": i, "name": f"p{i}", "age": -i}
        assert row["k"]["properties"] == {"w": 100 + i}
        before_node, before_rel = row["kept"]
        assert before_node["properties"] == {"id": i, "name": f"p{i}", "age": 18 + i, "city": CITIES[i % 3]}
        assert before_rel["properties"] == {"w": i}
