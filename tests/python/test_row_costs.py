"""Answers of the forms whose per-row work was made cheaper: whole nodes, relationships and
paths handed to Python (read from the store as they are converted), projections, grouping
and ordering on the row pipeline. Each answer is checked against what the query itself says
of the same values, against the row pipeline and against plain Python."""

import datetime
import random

import pytest

from conftest import reference_pipeline


def both_pipelines(g, query, params=None):
    """The rows of `query` as run normally, checked equal to the row pipeline's."""
    rows = g.execute(query, params or {})
    with reference_pipeline():
        assert g.execute(query, params or {}) == rows
    return rows


@pytest.fixture
def people(graph):
    """Nodes with several labels and every kind of stored value, and relationships of
    two types in alternation."""
    graph.execute(
        "CREATE (:Person:Admin {name: 'ann', age: 31, score: 2.5, tags: ['a', 'b'], ok: true,"
        " born: date('1990-01-02'), seen: datetime('2020-05-06T07:08:09+02:00'), wait: duration('P1DT2H'),"
        " bio: 'a text long enough to be kept outside the value itself'}),"
        " (:Person {name: 'bob', age: 25, nothing: [] }), (:Robot), (:Person:Admin:Owner {name: 'cy'})"
    )
    graph.execute(
        "MATCH (a {name: 'ann'}), (b {name: 'bob'}), (c {name: 'cy'}) "
        "CREATE (a)-[:KNOWS {since: 2001}]->(b), (b)-[:LIKES]->(c), (c)-[:KNOWS {w: 0.5, tag: 'x'}]->(a),"
        " (a)-[:LIKES {n: [1, 2]}]->(a)"
    )
    return graph


def node_dict(row, prefix):
    return {"id": row[prefix + "i"], "labels": row[prefix + "l"], "properties": row[prefix + "p"]}


def test_whole_nodes_are_their_id_labels_and_properties(people):
    rows = both_pipelines(
        people, "MATCH (n) RETURN n, id(n) AS ni, labels(n) AS nl, properties(n) AS np ORDER BY id(n)"
    )
    assert len(rows) == 4
    for row in rows:
        assert row["n"] == node_dict(row, "n")
        assert list(row["n"]) == ["id", "labels", "properties"]
        # Labels and properties in the order the store keeps them.
        assert list(row["n"]["properties"]) == list(row["np"])
    ann = rows[0]["n"]
    assert ann["labels"] == ["Person", "Admin"]
    assert list(ann["properties"]) == ["name", "age", "score", "tags", "ok", "born", "seen", "wait", "bio"]
    assert ann["properties"]["born"] == datetime.date(1990, 1, 2)
    assert ann["properties"]["wait"] == datetime.timedelta(days=1, hours=2)
    assert ann["properties"]["seen"].utcoffset() == datetime.timedelta(hours=2)
    assert rows[2]["n"] == {"id": rows[2]["ni"], "labels": ["Robot"], "properties": {}}


def test_whole_relationships_keep_their_type_ends_and_properties(people):
    rows = both_pipelines(
        people,
        "MATCH (a)-[r]->(b) RETURN r, id(r) AS i, type(r) AS t, id(a) AS s, id(b) AS e, properties(r) AS p "
        "ORDER BY id(r)",
    )
    assert [row["t"] for row in rows] == ["KNOWS", "LIKES", "KNOWS", "LIKES"]
    for row in rows:
        assert row["r"] == {"id": row["i"], "start_node_id": row["s"], "end_node_id": row["e"], "type": row["t"],
                            "properties": row["p"]}
        assert list(row["r"]) == ["id", "start_node_id", "end_node_id", "type", "properties"]


def test_entities_inside_lists_maps_and_paths(people):
    rows = both_pipelines(
        people,
        "MATCH p = (a {name: 'ann'})-[r:KNOWS]->(b) "
        "RETURN [a, b] AS l, {first: a, rel: r} AS m, p, collect(b) AS c, properties(a) AS ap, labels(b) AS bl",
    )
    [row] = rows
    ann, bob = row["l"]
    assert ann["properties"] == row["ap"] and bob["labels"] == row["bl"]
    assert row["m"] == {"first": ann, "rel": row["p"]["relationships"][0]}
    assert row["p"]["nodes"] == [ann, bob] and row["c"] == [bob]
    assert row["m"]["rel"]["properties"] == {"since": 2001}


def test_nodes_returned_after_changes_are_as_the_run_left_them(graph):
    graph.execute("CREATE (:N {v: 1}), (:N {v: 2})")
    # The value read before the change keeps what it read; one read after it sees the change.
    rows = graph.execute("MATCH (n:N) WITH n, n.v AS before SET n.v = n.v * 10 RETURN n, before ORDER BY before")
    assert [(r["n"]["properties"]["v"], r["before"]) for r in rows] == [(10, 1), (20, 2)]
    rows = graph.execute("MATCH (n:N) WITH collect(n) AS ns UNWIND ns AS n SET n:M REMOVE n.v RETURN n")
    assert [r["n"]["labels"] for r in rows] == [["N", "M"], ["N", "M"]]
    assert [r["n"]["properties"] for r in rows] == [{}, {}]
    # Deleted in the same query: the node as it was when it was matched.
    rows = graph.execute("MATCH (n:N) DETACH DELETE n RETURN n")
    assert [r["n"]["labels"] for r in rows] == [["N", "M"], ["N", "M"]]
    assert graph.node_count() == 0


def test_a_row_that_cannot_be_converted_takes_the_whole_run_back(graph):
    graph.execute("CREATE (:N {v: 1})")
    with pytest.raises(ValueError):
        graph.execute("MATCH (n:N) CREATE (m:M {v: 2}) RETURN n, m, date({year: 10000}) AS d")
    assert graph.execute("MATCH (n) RETURN n.v AS v") == [{"v": 1}]
    # The next run reads its nodes as usual.
    assert graph.execute("MATCH (n) RETURN n")[0]["n"]["properties"] == {"v": 1}


def test_many_rows_of_whole_nodes_and_paths(graph):
    rng = random.Random(5)
    graph.execute("UNWIND range(0, 299) AS i CREATE (:P {i: i, name: 'p' + toString(i)})")
    graph.execute("UNWIND range(0, 599) AS k MATCH (a:P {i: k % 300}), (b:P {i: (k * 7 + 3) % 300}) "
                  "CREATE (a)-[:R {k: k}]->(b)")
    start = rng.randrange(300)
    rows = both_pipelines(graph, "MATCH p = (a:P {i: $i})-[:R]->()-[:R]->(c) RETURN p, c.i AS ci", {"i": start})
    assert rows
    for row in rows:
        nodes = row["p"]["nodes"]
        assert nodes[0]["properties"]["i"] == start and nodes[2]["properties"]["i"] == row["ci"]
        for rel, (a, b) in zip(row["p"]["relationships"], zip(nodes, nodes[1:])):
            assert (rel["start_node_id"], rel["end_node_id"]) == (a["id"], b["id"])
    rows = both_pipelines(graph, "MATCH (n:P) RETURN n ORDER BY n.i DESC")
    assert [r["n"]["properties"] for r in rows] == [{"i": i, "name": f"p{i}"} for i in range(299, -1, -1)]


@pytest.fixture
def town(graph):
    """People of a few cities with ages that tie, and KNOWS relationships, built from a
    seeded list so that the answers can be worked out in plain Python."""
    rng = random.Random(11)
    people = [{"id": i, "name": f"p{i}", "age": rng.randint(18, 40), "city": f"c{rng.randrange(4)}"}
              for i in range(1500)]
    knows = [(rng.randrange(1500), rng.randrange(1500)) for _ in range(3000)]
    graph.execute("UNWIND $people AS p CREATE (:Person {id: p.id, name: p.name, age: p.age, city: p.city})",
                  {"people": people})
    graph.execute("UNWIND $knows AS k MATCH (a:Person {id: k[0]}), (b:Person {id: k[1]}) CREATE (a)-[:KNOWS]->(b)",
                  {"knows": [list(k) for k in knows]})
    return graph, people, knows


def test_a_with_chain_sorting_grouping_and_slicing(town):
    g, people, _ = town
    rows = both_pipelines(
        g,
        "MATCH (p:Person) WHERE p.age > 30 WITH p.city AS c, p ORDER BY p.age DESC "
        "WITH c, collect(p.name)[0..3] AS top RETURN c, top ORDER BY c",
    )
    # The sort is stable: equal ages keep the order the people were matched in.
    older = sorted((p for p in people if p["age"] > 30), key=lambda p: -p["age"])
    expected = {}
    for p in older:
        expected.setdefault(p["city"], []).append(p["name"])
    assert rows == [{"c": c, "top": names[:3]} for c, names in sorted(expected.items())]


@pytest.mark.parametrize("skip, limit", [(0, 5), (3, 4), (0, 2000), (1490, 20)])
def test_ordered_projection_with_paging_over_many_rows(town, skip, limit):
    g, people, _ = town
    rows = both_pipelines(
        g, "MATCH (p:Person) RETURN p.age * 2 AS x, p.id AS id ORDER BY x DESC SKIP $s LIMIT $l",
        {"s": skip, "l": limit})
    ordered = sorted(people, key=lambda p: -p["age"])
    assert rows == [{"x": p["age"] * 2, "id": p["id"]} for p in ordered][skip:skip + limit]
    assert both_pipelines(g, "UNWIND range(1, 3000) AS i RETURN i * 2 AS x ORDER BY x DESC SKIP $s LIMIT $l",
                          {"s": skip, "l": limit}) == [{"x": 2 * i} for i in range(3000, 0, -1)][skip:skip + limit]


def test_optional_match_with_a_count_per_row(town):
    g, people, knows = town
    by_id = {p["id"]: p for p in people}
    for start in (0, 7, 1499):
        rows = both_pipelines(
            g,
            "MATCH (p:Person {id: $id}) OPTIONAL MATCH (p)-[:KNOWS]->(f) WHERE f.age > p.age "
            "RETURN p.name AS name, count(f) AS n",
            {"id": start},
        )
        n = sum(1 for a, b in knows if a == start and by_id[b]["age"] > by_id[start]["age"])
        assert rows == [{"name": f"p{start}", "n": n}]


def test_variable_length_distinct_count_and_named_paths(town):
    g, _, knows = town
    out = {}
    for a, b in knows:
        out.setdefault(a, []).append(b)
    for start in (0, 42):
        rows = both_pipelines(g, "MATCH (a:Person {id: $id})-[:KNOWS*1..2]->(b) RETURN count(DISTINCT b) AS n",
                              {"id": start})
        # Relationship uniqueness cannot remove a node reached at all: the distinct ends are the
        # nodes one or two hops away (a two-hop walk that reuses its relationship is a self-loop
        # walked twice, whose end is reached in one hop anyway).
        ends = set(out.get(start, [])) | {c for b in out.get(start, []) for c in out.get(b, [])}
        assert rows == [{"n": len(ends)}]
        paths = both_pipelines(g, "MATCH p = (a:Person {id: $id})-[:KNOWS]->()-[:KNOWS]->() RETURN p", {"id": start})
        # Two relationships one after the other, never the same one twice.
        walks = sum(1 for i, (a, b) in enumerate(knows) if a == start
                    for j, (b2, _) in enumerate(knows) if b2 == b and j != i)
        assert len(paths) == walks
