"""Nodes and relationships looked up by an id computed per row, compared with the row
pipeline: `id(v) = x` where x reads an UNWIND's element (`r[0]`, `r[1] + 1`, ...), a
WITH's item, an earlier node (`id(a) + 1`), parameters and literals; in MATCH, OPTIONAL
MATCH and after a WITH; on the start, a later node or the relationship of a chain, one pin
or two in patterns of several parts. The values are of every kind: ids of live and deleted
nodes and relationships, negative and huge integers (one overflows in `+ 1`), floats equal
to an id, null, strings, lists and booleans. Each query runs as the engine plans it and
under `reference_pipeline()`; the answers (rows in order with their columns, or the error
type and text) must agree exactly on random graphs of every class."""

import random

import pytest

from test_id_lists_vs_reference import check_parameter_queries
from test_planned_vs_reference import build_graph

from conftest import scaled

# Values computed from the UNWIND's row `r` (a list of three values) or the WITH's `i`.
ROW_VALUES = ["r[0]", "r[1]", "r[2]", "r[0] + 1", "toInteger(r[1])", "coalesce(r[2], $one)", "size(r) + r[0]",
              "CASE WHEN r[0] > 3 THEN r[0] ELSE r[1] END", "$one", "r[0] - $one"]

# A MATCH pinned per row of a MATCH after an UNWIND: the row pipeline walks every node for
# each row of the first MATCH of each element, too slow for the large graph.
PER_ROW_OF_MATCH = [
    "UNWIND $rows AS r MATCH (a {{v: $v}}) MATCH (b) WHERE id(b) = id(a) + {x} RETURN r, id(a) AS a, id(b) AS b",
    "UNWIND $rows AS r MATCH (a)-->(m:B) MATCH (b:A)-->(c) WHERE {x} = id(b) AND c.v > 1 "
    "RETURN id(a) AS a, id(m) AS m, id(c) AS c",
]

QUERIES = [
    # nodes, one part
    "UNWIND $rows AS r MATCH (n) WHERE id(n) = {x} RETURN id(n) AS n, n.v AS v",
    "UNWIND $rows AS r MATCH (n:A) WHERE {x} = id(n) RETURN r, id(n) AS n",
    "UNWIND $rows AS r MATCH (n)-[k]->(m) WHERE id(m) = {x} RETURN id(n) AS n, id(k) AS k, id(m) AS m",
    "UNWIND $rows AS r MATCH (n)-->(m) WHERE id(n) = {x} RETURN id(m) AS m, count(*) AS c",
    # after a WITH
    "UNWIND $rows AS r WITH r[0] AS i MATCH (n) WHERE id(n) = i RETURN i, id(n) AS n",
    "UNWIND $rows AS r WITH r, r[1] AS i MATCH (n)<-[k]-(m) WHERE id(n) = i + 0 RETURN id(k) AS k, id(m) AS m",
    "MATCH (x:B) WITH x ORDER BY id(x) LIMIT 6 MATCH (n) WHERE id(n) = id(x) + 2 RETURN id(x) AS x, id(n) AS n",
    "MATCH (a {{v: $v}}) MATCH (b:A) WHERE id(b) = id(a) + 1 RETURN id(a) AS a, id(b) AS b",
    # a MATCH pinned by a value of the MATCH before it
    PER_ROW_OF_MATCH[0],
    "MATCH (a:A) MATCH (b) WHERE id(b) = id(a) + $one RETURN id(a) AS a, id(b) AS b",
    PER_ROW_OF_MATCH[1],
    "MATCH (a:B) MATCH (b)-[k]->(c) WHERE id(k) = id(a) + $one RETURN id(a) AS a, id(k) AS k, id(c) AS c",
    "UNWIND $rows AS r MATCH (a) WHERE id(a) = {x} MATCH ()-[k:R]-(c) WHERE id(k) = id(a) + {y} "
    "RETURN id(k) AS k, id(c) AS c",
    "MATCH (a {{v: $v}}) OPTIONAL MATCH (b:B) WHERE id(b) = id(a) - $one RETURN id(a) AS a, id(b) AS b",
    # several parts
    "UNWIND $rows AS r MATCH (a), (b) WHERE id(a) = {x} AND id(b) = {y} RETURN id(a) AS a, id(b) AS b",
    "UNWIND $rows AS r MATCH (a)-->(c), (b) WHERE id(b) = {x} AND id(a) = {y} RETURN id(a) AS a, id(c) AS c",
    "UNWIND $rows AS r MATCH (a)-[k]->(b), (c) WHERE id(k) = {x} AND id(c) = {y} "
    "RETURN id(a) AS a, id(k) AS k, id(c) AS c",
    # OPTIONAL MATCH
    "UNWIND $rows AS r OPTIONAL MATCH (n) WHERE id(n) = {x} RETURN r, id(n) AS n",
    "UNWIND $rows AS r OPTIONAL MATCH (n:B)-->(m) WHERE id(n) = {x} RETURN id(n) AS n, id(m) AS m",
    "UNWIND $rows AS r OPTIONAL MATCH (n)-[k]-(m) WHERE id(k) = {x} RETURN id(n) AS n, id(k) AS k, id(m) AS m",
    # relationships
    "UNWIND $rows AS r MATCH ()-[k]->() WHERE id(k) = {x} RETURN id(k) AS k, type(k) AS t",
    "UNWIND $rows AS r MATCH (a)-[k:R]-(b) WHERE id(k) = {x} RETURN id(a) AS a, id(k) AS k, id(b) AS b",
    "UNWIND $rows AS r MATCH (a)<-[k]-(b)-->(c) WHERE id(k) = {x} RETURN id(a) AS a, id(b) AS b, id(c) AS c",
    "UNWIND $rows AS r MATCH (a:A)-[k]->(b) WHERE {x} = id(k) AND b.v > 1 RETURN id(k) AS k, b.v AS v",
    "UNWIND $rows AS r WITH r[2] AS i MATCH (a)-[k]->(b) WHERE id(k) = i RETURN i, id(a) AS a, id(b) AS b",
    "UNWIND $rows AS r MATCH (n) WHERE id(n) = {x} MATCH (n)-[k]->(m) WHERE id(k) = {y} RETURN id(k) AS k",
]


def random_rows(rng, nodes, relationships):
    """Rows of three values: mostly ids of nodes or relationships (live or deleted), and
    values of other kinds that equal an id or none."""
    def value():
        return rng.choice([
            rng.randrange(-2, nodes + 3), rng.randrange(-2, nodes + 3), rng.randrange(relationships + 3),
            float(rng.randrange(nodes)), None, "1", [1], True, 2**62, 2**63 - 1, -(2**63),
        ])
    return [[value() for _ in range(3)] for _ in range(rng.randrange(1, 9))]


def build_with_holes(graph_class, seed, nodes, relationships):
    """A random graph with some nodes and relationships deleted, so that some ids are free."""
    g = build_graph(graph_class, seed, nodes, relationships)
    g.execute("MATCH (n) WHERE id(n) % 7 = 3 DETACH DELETE n")
    g.execute("MATCH ()-[k]->() WHERE id(k) % 11 = 5 DELETE k")
    return g


@pytest.mark.parametrize("seed", [2, 13])
def test_computed_id_pins(graph_class, seed):
    rng = random.Random(f"id-pins/{seed}")
    nodes, relationships = 60, 150
    g = build_with_holes(graph_class, seed, nodes, relationships)
    queries = []
    for template in QUERIES:
        for _ in range(2):
            queries.append(template.format(x=rng.choice(ROW_VALUES), y=rng.choice(ROW_VALUES)))
    params_of = lambda: {"rows": random_rows(rng, nodes, relationships),
                         "one": rng.choice([1, 5, None, 2.0, "x", -1]),
                         "v": rng.randrange(5)}
    check_parameter_queries(g, queries, params_of, scaled(3), f"{graph_class.__name__} seed={seed}")


@pytest.mark.parametrize("seed", [8])
def test_computed_id_pins_large(graph_class, seed):
    """Enough nodes and rows that the scans cross batches (one part: the row pipeline
    walks every pair of nodes for each row of several parts)."""
    rng = random.Random(f"id-pins/large/{seed}")
    nodes, relationships = 1_200, 2_400
    g = build_with_holes(graph_class, seed, nodes, relationships)
    queries = [template.format(x="r[0]", y="r[1] + 1") for template in QUERIES
               if "), (" not in template and template not in PER_ROW_OF_MATCH]

    def params_of():
        rows = [[rng.randrange(nodes), rng.randrange(nodes), rng.randrange(relationships)] for _ in range(300)]
        rows[rng.randrange(len(rows))][0] = rng.choice([None, 1.0, "1"])
        return {"rows": rows, "one": 1, "v": rng.randrange(5)}

    check_parameter_queries(g, queries, params_of, scaled(1), f"{graph_class.__name__} seed={seed}")


# The UNWIND's element itself pinning the start (`id(n) = i`): its starts are scanned at
# once, each row's element being its start's id.
ELEMENT_PINS = [
    "UNWIND $ids AS i MATCH (n) WHERE id(n) = i RETURN i, id(n) AS n, n.v AS v",
    "UNWIND $ids AS i MATCH (n:A) WHERE i = id(n) RETURN id(n) AS n",
    "UNWIND $ids AS i MATCH (n) WHERE (id(n) = (i)) RETURN count(*) AS c, count(DISTINCT n) AS d",
    "UNWIND $ids AS i MATCH (n)-[k]->(m) WHERE id(n) = i RETURN i, id(k) AS k, id(m) AS m",
    "UNWIND $ids AS i MATCH (n)<-[:R]-(m:B) WHERE id(n) = i AND m.v > 1 RETURN i + 1 AS j, id(m) AS m",
    "UNWIND $ids AS i MATCH (n)-->(m) WHERE id(n) = i RETURN i, count(*) AS c",
    "UNWIND $ids AS i MATCH (n)-[:R]-(m) WHERE id(n) = i RETURN count(*) AS c",
    "UNWIND $ids AS i MATCH (n) WHERE id(n) = i RETURN id(n) AS n LIMIT 3",
    "UNWIND $ids AS i MATCH (n {v: $v}) WHERE id(n) = i RETURN i ORDER BY i DESC",
    "UNWIND $ids AS i MATCH (n) WHERE id(n) = i MATCH (n)-->(m) RETURN i, id(m) AS m",
    "UNWIND $ids AS i MATCH (n) WHERE id(n) = i MATCH (n)-[:R]->(m) RETURN count(*) AS c",
    "UNWIND $ids AS i MATCH (n:B) WHERE id(n) = i WITH i, n MATCH (n)<--(m) RETURN i, count(m) AS c",
    "UNWIND $ids AS i MATCH (n) WHERE id(n) = i WITH n.v AS v, count(*) AS c RETURN v, c ORDER BY v",
    "UNWIND $ids AS i OPTIONAL MATCH (n)-->(m) WHERE id(n) = i RETURN i, id(m) AS m",
]


@pytest.mark.parametrize("seed", [5])
def test_element_id_pins(graph_class, seed):
    rng = random.Random(f"id-pins/element/{seed}")
    nodes, relationships = 300, 900
    g = build_with_holes(graph_class, seed, nodes, relationships)

    sizes = iter([400, 7, 60] + [rng.choice([0, 1, 7, 60, 400]) for _ in range(scaled(3))])

    def params_of():
        # Repeats, nulls, negative, free (deleted) and huge ids; now and then a float
        # equal to an id or a string, which are scanned element by element. The long
        # lists cross batches.
        ids = [rng.randrange(-2, nodes + 3) for _ in range(next(sizes))]
        ids += rng.sample(ids, min(len(ids), 5)) + [None, 2**63 - 1]
        rng.shuffle(ids)
        if ids and rng.random() < 0.3:
            ids[rng.randrange(len(ids))] = rng.choice([float(rng.randrange(nodes)), "3", True])
        return {"ids": rng.choice([ids, ids, ids, None]), "v": rng.randrange(5)}

    check_parameter_queries(g, ELEMENT_PINS, params_of, scaled(3), f"{graph_class.__name__} seed={seed}")


# Parts the row pipeline answers (a procedure call comes first): a MATCH whose WHERE leads
# with pins by id looks its candidates up, the conjuncts after the pins then judging only
# those; one that fails on some nodes (v = 3) fails the same way on both roads.
ROWS_FIRST = "CALL db.labels() YIELD label WITH count(*) AS one "
FAILS_ON_3 = "CASE WHEN {v} = 3 THEN size({v}) ELSE 1 END > 0"
ROW_PINS = [
    "MATCH (a:A) MATCH (b) WHERE id(b) = id(a) + $k AND b.v > 1 RETURN id(a) AS a, id(b) AS b",
    "MATCH (a:A) MATCH (b)-[r]->(c) WHERE id(b) = id(a) + $k AND " + FAILS_ON_3.format(v="b.v")
    + " RETURN id(b) AS b, id(c) AS c",
    "MATCH (a:A) MATCH (b) WHERE " + FAILS_ON_3.format(v="b.v") + " AND id(b) = id(a) + $k RETURN id(b) AS b",
    "MATCH (a:B) MATCH ()-[r]->(c) WHERE (id(r) = id(a) + $k AND c.v < 3) RETURN id(r) AS r, id(c) AS c",
    "MATCH (a:A) OPTIONAL MATCH (b:B) WHERE id(b) = id(a) - $k AND b.s STARTS WITH 'a' "
    "RETURN id(a) AS a, id(b) AS b",
    "UNWIND $vals AS x MATCH (b) WHERE id(b) = x AND b.v <> 2 RETURN x, id(b) AS b",
    "MATCH (a:A) WITH a LIMIT 6 MATCH (b), (c:C) WHERE id(b) = id(a) + $k AND id(c) = id(a) - $k AND b.v >= c.v "
    "RETURN id(b) AS b, id(c) AS c",
    "MATCH (a:A) MATCH (b) WHERE id(b) = id(a) + $k AND " + FAILS_ON_3.format(v="a.v") + " RETURN count(*) AS c",
    # a labelled node pinned by a key equal to a value of the row, looked up by it
    "MATCH (a:A) MATCH (b:B) WHERE b.v = a.v RETURN id(a) AS a, id(b) AS b",
    "MATCH (a:A) MATCH (b:B)-[r]->(c) WHERE a.s = b.s RETURN id(b) AS b, id(c) AS c",
    "MATCH (a:A) WITH a LIMIT 10 MATCH (b:B), (c:C) WHERE b.f = a.v AND c.v = $k RETURN count(*) AS n",
    "MATCH (a:A) MATCH (b:B) WHERE b.v = a.v AND " + FAILS_ON_3.format(v="b.v") + " RETURN id(b) AS b",
    "MATCH (a:A) OPTIONAL MATCH (b:C) WHERE b.v = a.v + $k RETURN id(a) AS a, id(b) AS b",
    "UNWIND $vals AS x MATCH (b:A)<--(c) WHERE x = b.v RETURN x, id(b) AS b, id(c) AS c",
]


@pytest.mark.parametrize("seed", [3])
def test_row_pipeline_leading_pins(graph_class, seed):
    rng = random.Random(f"id-pins/rows/{seed}")
    g = build_with_holes(graph_class, seed, 300, 900)
    queries = [ROWS_FIRST + q for q in ROW_PINS]
    params_of = lambda: {"k": rng.choice([1, -1, 0, 2, None, 1.0, "x"]),
                         "vals": [rng.choice([rng.randrange(-2, 305), rng.randrange(5), None, 4.0, 2.5, "4", True])
                                  for _ in range(30)]}
    check_parameter_queries(g, queries, params_of, scaled(3), f"{graph_class.__name__} seed={seed}")
