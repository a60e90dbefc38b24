"""A closing DELETE or DETACH DELETE of one variable over the rows of a batched read (label
scans, chains either way round, WHERE, OPTIONAL MATCH, UNWIND, WITH), its ids read into a
column, against the row pipeline on every class: nodes named by many rows and in falling
order, nulls of an OPTIONAL MATCH, relationships met from both ends, a plain DELETE of nodes
that still have relationships (the store's error, the graph left as it was) and rows past the
batches' edges. The answer, the error and the whole graph after are compared; a failing
statement leaves the graph as it was, and so does Ctrl-C at any question the statement asks."""

import os
import random

import pytest

import test_planned_vs_reference as planned
from conftest import GRAPH_CLASSES
from test_column_set_vs_reference import check_interrupts, staged_read
from test_param_list_writes_vs_reference import write_problems

SCALE = int(os.environ.get("KYV_TEST_SCALE", "1"))


def gen_query(rng):
    label = rng.choice([":A", ":B", "", ":A:B"])
    where = rng.choice(["", "", " WHERE n.v > 1", " WHERE n.s STARTS WITH 'b'", " WHERE n.v IS NULL",
                        " WHERE NOT (n)--()", " WHERE n.v = 4 OR NOT (n)-->()"])
    rel_where = rng.choice(["", " WHERE r.w < 2", " WHERE r.w IS NULL", " WHERE a.v > b.v"])
    detach = rng.choice(["DETACH ", "DETACH ", ""])
    shapes = [
        f"MATCH (n{label}){where} {detach}DELETE n",
        f"MATCH (a)-[r:R]->(b){rel_where} DELETE r",
        f"MATCH (a)-[r]-(b){rel_where} {detach}DELETE r",
        f"MATCH (a)-[r:R]->(b){rel_where} {detach}DELETE b",
        f"MATCH (b)<-[r]-(a{label}){rel_where} {detach}DELETE a",
        f"MATCH (n{label}) OPTIONAL MATCH (n)-[r:S]->(m) {detach}DELETE m",
        f"MATCH (n{label}) OPTIONAL MATCH (n)-[r:S]->(m) DELETE r",
        f"UNWIND [1, 2] AS u MATCH (n{label}){where} {detach}DELETE n",
        f"MATCH (n{label}) WITH n AS k {detach}DELETE k",
        f"MATCH (a)-[r:R]->(b) WITH r, a {detach}DELETE r",
    ]
    return rng.choice(shapes)


def compare_case(graph_class, seed, case):
    rng = random.Random(f"column-delete/{seed}/{case}")
    query = gen_query(rng)
    problems = write_problems(graph_class, seed, 14, rng.choice([0, 6, 22]), query, {})
    if problems:
        return [f"{graph_class.__name__} seed={seed} case={case}: {query}\n  " + "\n  ".join(problems)]
    return []


@pytest.mark.parametrize("seed", [6, 19])
def test_closing_deletes_over_batched_reads(graph_class, seed):
    failures = []
    for case in range(40 * SCALE):
        failures += compare_case(graph_class, seed, case)
    planned.report(failures)


# Rows past the 1,024 of a batch: many nodes and relationships, a refused DELETE whose
# node with relationships comes late.
LARGE_QUERIES = [
    "MATCH (n) WHERE n.v > 1 DETACH DELETE n",
    "MATCH (n:A) DELETE n",
    "MATCH (n) WHERE id(n) <> $bad AND NOT (n)--() OR id(n) = $bad DELETE n",
    "MATCH ()-[r]->() WHERE r.w < 2 DELETE r",
    "MATCH (a)-[:R]->(b) DETACH DELETE b",
    "MATCH (n) OPTIONAL MATCH (n)-[r:R]->(m) DELETE r",
]


@pytest.mark.parametrize("query", LARGE_QUERIES)
def test_many_rows(graph_class, query):
    nodes = 1500 * SCALE
    bad = random.Random(query).randrange(nodes)
    problems = write_problems(graph_class, 9, nodes, nodes, query, {"bad": bad})
    assert not problems, problems


@pytest.mark.parametrize("query", ["MATCH (n) DETACH DELETE n", "MATCH ()-[r]->() DELETE r",
                                   "MATCH (n) WHERE NOT (n)--() DELETE n"])
@pytest.mark.parametrize("graph_class", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_interrupt_at_any_question_leaves_the_graph(graph_class, query):
    check_interrupts(graph_class, query, relationships=1500)


# Deletes of many in one statement, on either road: ids named by many rows and by both
# ends, relationships and their nodes together, paths, nodes that later rows read, and a
# plain DELETE refused by a node whose relationships are not all going.
BATCH_QUERIES = [
    "MATCH (a)-[:R]->(b) DETACH DELETE a, b",
    "MATCH (a)-[r]-(b) WHERE a.v > 2 DELETE r, a",
    "MATCH (a)-[r]->(b) DELETE r, a, b",
    "MATCH p = (a)-[:R]->(b) DETACH DELETE p",
    "MATCH (a)-[:S]->(b) DETACH DELETE a RETURN count(b) AS c",
    "MATCH (a)-[:S]->(b) DETACH DELETE a WITH b RETURN count(DISTINCT b) AS c",
    "MATCH (n) WITH n ORDER BY n.v DESC, id(n) DETACH DELETE n RETURN count(*) AS c",
    "UNWIND range(1, 3) AS u MATCH (n) WHERE n.v = u DETACH DELETE n",
]


@pytest.mark.parametrize("query", BATCH_QUERIES)
def test_batches_of_many_on_either_road(graph_class, query):
    problems = write_problems(graph_class, 13, 300 * SCALE, 1500 * SCALE, query, {})
    assert not problems, problems


def picture(g):
    """The graph as a reader sees it in the store's own orders: the dump, the node and
    relationship walks, and each node's lists."""
    return (planned.dump(g),
            g.execute("MATCH (n) RETURN id(n) AS n"),
            g.execute("MATCH ()-[r]->() RETURN id(r) AS r"),
            g.execute("MATCH (n) OPTIONAL MATCH (n)-[r]->() WITH n, collect(id(r)) AS o "
                      "OPTIONAL MATCH (n)<-[r]-() RETURN id(n) AS n, o, collect(id(r)) AS i"))


UNDONE = ["MATCH (n) WHERE n.v > 1 DETACH DELETE n",
          "MATCH ()-[r]->() WHERE r.w < 2 DELETE r",
          "MATCH (a)-[r:R]->(b) DELETE r WITH DISTINCT a WHERE NOT (a)--() DELETE a",
          "MATCH (n) DETACH DELETE n RETURN count(*) AS c"]


@pytest.mark.parametrize("query", UNDONE)
def test_failed_script_takes_the_batches_back_exactly(graph_class, query):
    # Hubs give long lists, parallel relationships and self-loops. After the failed script
    # the graph reads as before in every order, and the next creations take the ids and
    # places they take on a graph that never saw it.
    g = planned.build_graph(graph_class, 21, 400, 1600 * SCALE, hubs=True)
    twin = planned.build_graph(graph_class, 21, 400, 1600 * SCALE, hubs=True)
    before = picture(g)
    with pytest.raises(RuntimeError, match="Variable not found"):
        g.execute(query + "; CREATE (n:Late) SET n.x = 1 RETURN $missing")
    assert picture(g) == before
    twin.execute("CREATE (n:Late) WITH n DELETE n")  # the id the failed script took stays taken
    create = "MATCH (a) WITH a LIMIT 3 CREATE (a)-[r:NEW]->(b:New) RETURN id(r) AS r, id(b) AS b"
    assert g.execute(create) == twin.execute(create)
    g.execute(query)
    twin.execute(query)
    assert picture(g) == picture(twin)


@pytest.mark.parametrize("query", ["MATCH (a)-[:R]->(b) DETACH DELETE a, b",
                                   "MATCH (n) DETACH DELETE n RETURN count(*) AS c"])
@pytest.mark.parametrize("graph_class", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_interrupt_on_the_row_pipeline_leaves_the_graph(graph_class, query):
    check_interrupts(graph_class, query, relationships=1500)


@pytest.mark.parametrize("seed", [4, 27])
def test_deletes_over_reads_through_a_with(graph_class, seed):
    # The reads of test_column_set_vs_reference's writes through a WITH, closed by a DELETE
    # or DETACH DELETE of their target: nodes that later rows of the read name again (a
    # node found from several groups or passed nodes), nulls of an OPTIONAL MATCH, a plain
    # DELETE refused by a node that keeps relationships.
    failures = []
    for case in range(30 * SCALE):
        rng = random.Random(f"staged-delete/{seed}/{case}")
        text, target, _, _ = staged_read(rng)
        query = f"{text} {rng.choice(['DETACH ', 'DETACH ', ''])}DELETE {target}"
        params = {"list": [rng.choice([0, 1, 2, 3, 4, None]) for _ in range(rng.randrange(0, 6))]}
        problems = write_problems(graph_class, seed, 14, rng.choice([0, 6, 22]), query, params)
        if problems:
            failures.append(f"{graph_class.__name__} seed={seed} case={case}: {query} {params}\n  " +
                            "\n  ".join(problems))
    planned.report(failures)


@pytest.mark.parametrize("query", [
    "MATCH (p) WITH p.v AS c, count(*) AS n MATCH (t {v: c}) WHERE n > 300 DETACH DELETE t",
    "MATCH (p) WITH p ORDER BY p.v DESC, id(p) LIMIT 1200 MATCH (p)-[:R]->(t) DETACH DELETE t",
    "MATCH (p) WITH p SKIP 5 LIMIT 1400 MATCH (p)-[t:S]->() DELETE t",
    "MATCH (p) WITH p LIMIT 1300 MATCH (p)-[:R]->(t) DELETE t",  # refused: t keeps relationships
])
def test_many_deletes_through_a_with(graph_class, query):
    problems = write_problems(graph_class, 9, 1500 * SCALE, 1500 * SCALE, query, {})
    assert not problems, problems


@pytest.mark.parametrize("graph_class", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_interrupt_of_a_delete_through_a_with_leaves_the_graph(graph_class):
    check_interrupts(graph_class, "MATCH (p) WITH p.v AS c, count(*) AS n MATCH (t {v: c}) DETACH DELETE t",
                     relationships=1500)
