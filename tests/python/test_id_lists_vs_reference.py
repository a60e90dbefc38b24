"""Lists of nodes in the pipeline compared with the row pipeline: a list made by a WITH
(collect, collect DISTINCT, a slice of a collect, a list literal of nodes and nulls,
nodes(p) and comprehensions over it) or written in the UNWIND itself, unwound and then
matched from, matched into through a property map, or returned; an UNWIND between two
MATCH clauses; lists that are not lists of nodes after all (relationships, values, nested
lists, mixed lists, maps given as parameters), which fail or fall back on some rows; empty
lists, duplicates and nulls; list parameters of ids and of property values, and starts
pinned by `id(n) = x` or `id(n) IN list` to values of every kind. Each query
runs as the engine plans it and under `reference_pipeline()`; the answers must agree
exactly (rows in order with their columns, or the error type and text), on random graphs
of every class, small and large enough to cross batches."""

import random

import pytest

from test_planned_vs_reference import both_roads, build_graph, check_generated_reads, rel, same, shown

from conftest import scaled

# What a path or a pair of nodes becomes before the UNWIND: (text, needs a path `p`).
# `n` is the unwound variable; `a` and `b` stay bound where the text passes them on.
LISTS = [
    ("WITH a, collect(b) AS xs UNWIND xs AS n ", False),
    ("WITH a, collect(DISTINCT b) AS xs UNWIND xs AS n ", False),
    ("WITH a, collect(b)[1..3] AS xs UNWIND xs AS n ", False),
    ("WITH collect(b) AS xs UNWIND xs[..4] AS n ", False),
    ("WITH a, b, [b, a, b] AS xs UNWIND xs AS n ", False),
    ("WITH a, b UNWIND [a, null, b] AS n ", False),
    ("UNWIND [b, a] AS n ", False),
    ("WITH [x IN nodes(p) | x] AS xs UNWIND xs AS n ", True),
    ("WITH nodes(p) AS xs UNWIND xs AS n ", True),
    ("WITH a, [x IN nodes(p) WHERE x.v > 1] AS xs UNWIND xs AS n ", True),
    ("UNWIND nodes(p) AS n ", True),
    # not lists of nodes: they fail or fall back, on some rows or all
    ("WITH a, collect(r) AS xs UNWIND xs AS n ", False),
    ("WITH a, collect([b]) AS xs UNWIND xs AS n ", False),
    ("WITH a, collect(b.v) AS xs UNWIND xs AS n ", False),
    ("WITH a, b UNWIND [a, b.v] AS n ", False),
    ("WITH a, collect(CASE WHEN b.v > 2 THEN b.v ELSE b END) AS xs UNWIND xs AS n ", False),
    ("WITH a, reverse(collect(b)) AS xs UNWIND xs AS n ", False),
]


def gen_list_query(rng):
    text, path = rng.choice(LISTS)
    r1 = rel(rng, "r")
    head = rng.choice([
        f"MATCH (a){r1}(b) ",
        f"MATCH (a {{v: {rng.randrange(4)}}}){r1}(b) ",
        f"MATCH (a:A){r1}(b:B) WHERE a.v <> b.v ",
        # empty collects, and null b in the literal lists
        f"MATCH (a:C) OPTIONAL MATCH (a){r1}(b) ",
    ])
    if path:
        head = f"MATCH p = (a){r1}(b) " if rng.random() < 0.7 else f"MATCH p = (a)-[r]->(b)-->(c) "
    r2 = rel(rng)
    tail = rng.choice([
        (f"MATCH (n){r2}(m) ", True),
        (f"OPTIONAL MATCH (n){r2}(m) ", True),
        (f"MATCH (n){r2}(m:B) WHERE m.v >= n.v ", True),
        (f"MATCH (m:C {{v: n.v, s: n.s}})<-[:S {{w: 1}}]-(o) ", True),
        (f"MATCH (n){r2}(m){rel(rng)}(o) ", True),
        ("", False),
    ])
    matched = tail[1]
    back = rng.choice([
        "RETURN id(n) AS n" + (", id(m) AS m" if matched else ""),
        "RETURN " + ("m.v" if matched else "n.v") + " AS v, count(*) AS c ORDER BY v",
        "RETURN n.s AS s, collect(" + ("m.v" if matched else "n.v") + ") AS vs",
        "RETURN count(*) AS c, count(DISTINCT n) AS d",
        "RETURN n.v AS v, count(*) AS c",
        "RETURN n.s AS s, " + ("m.v AS v, " if matched and "(o)" in tail[0] else "") + "count(*) AS c",
        "RETURN n" + (", m" if matched else "") + " ORDER BY id(n) SKIP 1 LIMIT 30",
        "WITH n, count(*) AS c WHERE c > 1 RETURN id(n) AS n, c",
    ])
    return head + text + tail[0] + back


# (cases per graph, nodes, relationships)
SIZES = {"small": (scaled(60), 12, 30), "large": (scaled(20), 1_200, 2_400)}


@pytest.mark.parametrize("size", list(SIZES))
@pytest.mark.parametrize("seed", [3, 29])
def test_node_lists(graph_class, size, seed):
    cases, nodes, relationships = SIZES[size]
    rng = random.Random(f"id-lists/{size}/{seed}")
    g = build_graph(graph_class, seed, nodes, relationships)
    check_generated_reads(g, lambda: gen_list_query(rng), cases, f"{graph_class.__name__} seed={seed} size={size}")


# List parameters: ids, property values (with nulls, duplicates and values of other
# kinds), and maps that look like nodes but are maps.
PARAMETER_QUERIES = [
    "UNWIND $xs AS i MATCH (p {v: i})-->(m) RETURN i, id(p) AS p, id(m) AS m",
    "WITH $xs AS xs UNWIND xs AS i MATCH (p:A {v: i}) RETURN i, count(p) AS c",
    "MATCH (n) WHERE id(n) IN $ids MATCH (n)-->(m) RETURN id(n) AS n, count(m) AS c",
    "MATCH (n)-[r]->(m) WHERE id(n) IN $ids RETURN id(n) AS n, id(r) AS r",
    "UNWIND $ids AS i MATCH (n) WHERE id(n) = i MATCH (n)<--(m) RETURN i, m.v AS v",
    "UNWIND $ids AS i MATCH (n)-[r]->(m) WHERE i = id(n) AND m.v > 1 RETURN i, id(r) AS r",
    "UNWIND $xs AS i MATCH (n:A) WHERE id(n) = i OR n.v = i RETURN i, id(n) AS n",
    "UNWIND $xs AS i MATCH (n) WHERE id(n) = i RETURN i, n.v AS v",
    "UNWIND $xs AS i MATCH (n) WHERE id(n) = i AND 6 / n.v > 1 RETURN i, id(n) AS n",
    "MATCH (n:A) WHERE id(n) = $one RETURN id(n) AS n, n.v AS v",
    "MATCH (n)-[r:R]-(m) WHERE $one = id(n) AND m.v > 1 RETURN id(r) AS r, id(m) AS m",
    "MATCH (n) WHERE id(n) IN [1, 2, 2, 5.0, 'x', null, -3, 7] AND n.v >= 1 RETURN id(n) AS n",
    "MATCH (a)-->(b) WHERE id(a) IN $ids AND id(b) < 150 RETURN id(a) AS a, id(b) AS b",
    "MATCH (n) WHERE id(n) IN $ids AND n.v * 2 > 3 RETURN id(n) AS n",
    "MATCH (n) WHERE id(n) IN $ids AND 10 / n.v > 2 RETURN id(n) AS n",
    "OPTIONAL MATCH (n:B) WHERE id(n) IN $ids RETURN id(n) AS n",
    "MATCH (n)-->(m) WHERE id(n) IN $ids WITH n, count(m) AS c MATCH (n)<--(o) RETURN id(n) AS n, c, id(o) AS o",
    # The pin the whole WHERE: its starts are not judged again.
    "MATCH (n:B)-->(m) WHERE id(n) IN $ids RETURN id(n) AS n, count(*) AS c",
    "MATCH (n:A) WHERE (id(n) IN $ids) MATCH (n)-[:R]-(m) RETURN id(n) AS n, count(m) AS c",
    "MATCH (n) WHERE id(n) = $one MATCH (n)-->(m) RETURN count(*) AS c",
    "MATCH (a)-[r]->(b) WHERE id(r) = $one RETURN id(a) AS a, id(r) AS r, id(b) AS b",
    "MATCH (a)-[r]-(b) WHERE id(r) IN $ids RETURN id(a) AS a, id(r) AS r, id(b) AS b",
    "UNWIND $maps AS n MATCH (n)-->(m) RETURN n, m",
    "UNWIND $maps AS n RETURN n.v AS v, n",
    "MATCH (a) WITH a, $maps AS ms UNWIND ms AS n MATCH (n)-->(m) RETURN id(m) AS m",
]


def random_list_parameters(rng, ids_choices, ones):
    """Parameters for the queries below: values of mixed kinds, lists of ids (or other
    values where ids are asked for), one value, lists of maps."""
    return {
        "xs": [rng.choice([0, 1, 2, 3, 4, None, 1.0, "x", 2]) for _ in range(rng.randrange(8))],
        "ids": rng.choice([[rng.randrange(320) for _ in range(rng.randrange(40))] + rng.choice([[], [None], [1, 1]]),
                           *ids_choices]),
        "one": rng.choice(ones),
        "maps": rng.choice([[], [{"v": 1}], [{"id": 1, "labels": ["A"], "properties": {}}, None]]),
    }


def check_parameter_queries(g, queries, params_of, cases, where):
    """Runs every query with `cases` parameter sets from `params_of()` on both roads and
    fails the test with the first few that differ or that the planned road runs far slower."""
    failures = []
    for case in range(cases):
        params = params_of()
        for query in queries:
            label = f"{where} case={case}"
            normal, reference, slow = both_roads(g, g, query, params, label)
            if slow:
                failures.append(slow)
            if not same(normal, reference):
                failures.append(f"{label}\n  query: {query}\n  params: {params}\n"
                                f"  planned {shown(normal)}\n  reference {shown(reference)}")
    if failures:
        pytest.fail(f"{len(failures)} queries differ from the row pipeline:\n\n" + "\n\n".join(failures[:6]),
                    pytrace=False)


@pytest.mark.parametrize("seed", [4, 17])
def test_list_parameters(graph_class, seed):
    rng = random.Random(f"id-lists/parameters/{seed}")
    g = build_graph(graph_class, seed, 300, 900)
    params_of = lambda: random_list_parameters(rng, [[3, 2.0, 7], None, 5, ["x", -1, 4]],
                                               [3, -1, None, "3", 3.0, [3], True, 299])
    check_parameter_queries(g, PARAMETER_QUERIES, params_of, scaled(4), f"{graph_class.__name__} seed={seed}")


# A MATCH right after a MATCH whose WHERE reads a name bound before it (an UNWIND's
# element, a WITH's item): that WHERE judges the first MATCH's rows before the second
# MATCH is matched from them. Division by a value that is zero on some rows fails there.
OUTER_WHERE_QUERIES = [
    "UNWIND $ids AS i MATCH (n) WHERE id(n) = i MATCH (n)-->(m) RETURN count(*) AS c",
    "UNWIND $ids AS i MATCH (n:A) WHERE id(n) = i MATCH (n)-[r]-(m) RETURN i, id(r) AS r, m.v AS v",
    "UNWIND $ids AS i MATCH (n)-->(o) WHERE id(n) = i AND o.v > 1 MATCH (o)-->(m) RETURN i, id(o) AS o, id(m) AS m",
    "UNWIND $xs AS i MATCH (n:B) WHERE n.v = i MATCH (n)<--(m) RETURN i, id(n) AS n, count(m) AS c",
    "UNWIND $xs AS i MATCH (n) WHERE n.v > i MATCH (n)-->(m) WHERE m.v <= i RETURN id(n) AS n, id(m) AS m",
    "UNWIND $xs AS i MATCH (n) WHERE 6 / (n.v - i) > 1 MATCH (n)-->(m) RETURN id(n) AS n, id(m) AS m",
    "UNWIND $ids AS i MATCH (n) WHERE id(n) = i MATCH (n)-->(m) MATCH (m)-->(o) RETURN i, count(o) AS c",
    "UNWIND $ids AS i MATCH (n) WHERE id(n) = i MATCH (a)-->(n) RETURN id(a) AS a ORDER BY a LIMIT 7",
    "UNWIND $ids AS i MATCH (n) WHERE id(n) = i MATCH (n)-->(m) OPTIONAL MATCH (m)-->(o:C) "
    "RETURN i, id(m) AS m, id(o) AS o",
    "UNWIND $ids AS i MATCH (n) WHERE id(n) = i MATCH (n)-->(m) WITH i, m, count(*) AS c RETURN i, id(m) AS m, c",
    "UNWIND $ids AS i MATCH (n) WHERE id(n) = i MATCH (n)-->(m) RETURN *",
    "WITH $one AS x MATCH (n) WHERE id(n) = x MATCH (n)-->(m) RETURN id(m) AS m",
    "MATCH (a:C) WITH a.v AS x MATCH (n:A) WHERE n.v = x MATCH (n)-->(m) RETURN x, count(m) AS c",
    "UNWIND $ids AS i MATCH (n) WHERE id(n) = i MATCH (n)-->(m) WHERE 4 / (m.v - 2) > 0 RETURN id(m) AS m",
    # without an outer name in the first WHERE
    "MATCH (a:A) WHERE a.v = $one MATCH (a)-->(b) RETURN id(a) AS a, id(b) AS b",
    "MATCH (a) WHERE a.v > 2 MATCH (a)-->(b) RETURN count(*) AS c",
]


@pytest.mark.parametrize("seed", [5, 23])
def test_match_after_outer_where(graph_class, seed):
    rng = random.Random(f"id-lists/outer-where/{seed}")
    g = build_graph(graph_class, seed, 300, 900)
    params_of = lambda: random_list_parameters(rng, [[3, 2.0, 7], ["x", -1, 4]], [3, -1, None, 3.0, 299])
    check_parameter_queries(g, OUTER_WHERE_QUERIES, params_of, scaled(4), f"{graph_class.__name__} seed={seed}")
