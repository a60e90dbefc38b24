"""Nodes a MATCH's WHERE pins by an equality or an IN with a value that does not depend on
the node, compared with the row pipeline: the value read from an UNWIND's row (a map or a
list), a parameter, a map or list read of them, arithmetic and functions of them, a list
of such values, an OR of pins; by a property or by id; with and without a label; with
on the start or on a later node of a chain, or on a later part by a value of an earlier part's node; with conjuncts after the pin that cannot fail (comparisons, negative numbers) or may (a pattern
predicate, a read of the row that fails on some rows, EXISTS). The values are of every
kind: integers, floats equal to a stored integer, NaN, strings, booleans, lists, maps,
nulls and missing keys. Each query runs as the engine plans it and under
`reference_pipeline()`; the answers (rows in order with their columns, or the error type
and text) must agree exactly on random graphs of every class, with some nodes unlabelled
and with every node carrying a label (through which a label-less lookup goes)."""

import math
import random

import pytest

from test_id_lists_vs_reference import check_parameter_queries
from test_id_pins_vs_reference import build_with_holes

from conftest import reference_pipeline, scaled

# Values read from the UNWIND's row `r` (a map of x, y, l or a list), parameters and literals.
ROW_VALUES = ["r.x", "r.y", "r['x']", "r.x + 0", "toInteger(r.y)", "coalesce(r.x, $one)", "$m[r.name]",
              "$one", "r.x - $one", "CASE WHEN r.y > 1 THEN r.x ELSE r.y END", "-r.x", "r.l[0]"]
ROW_LISTS = ["r.l", "[r.x, r.y]", "[r.x]", "$list", "[$one, r.y, null]", "r.l + [r.x]"]

# Fails (the size of an integer) on the nodes whose v is 3.
FAILS_ON_3 = "CASE WHEN {v} = 3 THEN size({v}) ELSE 1 END > 0"

PINS = [
    # by a property, with and without a label
    "UNWIND $rows AS r MATCH (n:A) WHERE n.v = {x} RETURN id(n) AS n",
    "UNWIND $rows AS r MATCH (n) WHERE {x} = n.v RETURN r.name AS name, id(n) AS n, n.s AS s",
    "UNWIND $rows AS r MATCH (n:B) WHERE n.s = {x} RETURN count(*) AS c",
    "UNWIND $rows AS r MATCH (n:A) WHERE n.f = {x} AND n.v > -1 RETURN id(n) AS n",
    "UNWIND $rows AS r MATCH (n) WHERE n.v IN {l} RETURN id(n) AS n",
    "UNWIND $rows AS r MATCH (n:C) WHERE n.v = {x} OR n.v = {y} RETURN id(n) AS n",
    "UNWIND $rows AS r MATCH (n:A)-[k]->(m) WHERE n.v = {x} AND m.v <> -2 RETURN id(n) AS n, id(k) AS k",
    # by id
    "UNWIND $rows AS r MATCH (n) WHERE id(n) IN {l} RETURN id(n) AS n, n.v AS v",
    "UNWIND $rows AS r MATCH (n) WHERE id(n) = {x} OR id(n) IN {l} RETURN id(n) AS n",
    "UNWIND $rows AS r MATCH (n:B) WHERE id(n) = {x} OR {y} = id(n) RETURN count(*) AS c",
    "UNWIND $rows AS r MATCH (n)-->(m) WHERE id(n) IN {l} RETURN id(n) AS n, id(m) AS m",
    # an id pin first, the rest of the WHERE may fail or reads the row
    "UNWIND $rows AS r MATCH (n) WHERE id(n) = {x} AND n.v > r.y RETURN id(n) AS n",
    "UNWIND $rows AS r MATCH (n) WHERE id(n) = {x} AND " + FAILS_ON_3.format(v="n.v") + " RETURN id(n) AS n",
    "UNWIND $rows AS r MATCH (n) WHERE id(n) IN {l} AND (n)-->() RETURN id(n) AS n",
    "UNWIND $rows AS r MATCH (n) WHERE id(n) = {x} AND EXISTS {{ MATCH (n)-[:R]->() }} RETURN id(n) AS n",
    "UNWIND $rows AS r MATCH (n) WHERE " + FAILS_ON_3.format(v="n.v") + " AND id(n) = {x} RETURN id(n) AS n",
    # a later node of the chain pinned by id
    "UNWIND $rows AS r MATCH (a)-[k:R]->(b) WHERE id(b) = {x} RETURN id(a) AS a, id(k) AS k",
    "UNWIND $rows AS r MATCH (a:A)<-[k]-(b)-[:S]-(c) WHERE id(c) IN {l} AND a.v > -1 "
    "RETURN id(a) AS a, id(b) AS b, id(c) AS c",
    "UNWIND $rows AS r MATCH (a)-->(b) WHERE id(b) = {x} AND " + FAILS_ON_3.format(v="a.v") + " RETURN id(a) AS a",
    "UNWIND $rows AS r MATCH (a)-[k]-(b) WHERE id(b) = {x} OR id(b) = {y} RETURN id(a) AS a, id(k) AS k",
    # the MATCH after a WITH, and an OPTIONAL MATCH
    "UNWIND $rows AS r WITH r, r.x AS x MATCH (n:A) WHERE n.v = x RETURN x, id(n) AS n",
    "UNWIND $rows AS r OPTIONAL MATCH (n:A) WHERE n.v = {x} RETURN id(n) AS n",
]

# One run, the value from parameters alone.
SINGLE = [
    "MATCH (n:A) WHERE n.v = $m.k RETURN id(n) AS n",
    "MATCH (n:A) WHERE n.v = $one + 0 RETURN id(n) AS n",
    "MATCH (n:B) WHERE n.v = toInteger($text) RETURN id(n) AS n",
    "MATCH (n:A) WHERE n.v IN [$one, $two] RETURN id(n) AS n",
    "MATCH (n) WHERE n.v = $one RETURN id(n) AS n",
    "MATCH (n) WHERE n.s = $text OR n.s = $m.s RETURN id(n) AS n",
    "MATCH (n) WHERE id(n) IN [$one, $two] AND n.v > -1 RETURN id(n) AS n",
    "MATCH (a:A {v: $two}) MATCH (b:B) WHERE b.v = a.v + 1 RETURN id(a) AS a, id(b) AS b",
    "MATCH (a:A) WITH a MATCH (b:B) WHERE b.v = a.v + $one OR b.s = a.s RETURN id(a) AS a, id(b) AS b",
    # a later part pinned by a value computed from an earlier part's node, failing on some rows
    "MATCH (a:A), (b:B) WHERE b.v = a.v + $one RETURN id(a) AS a, id(b) AS b",
    "MATCH (a:A) MATCH (b:C)-->(c) WHERE b.s = a.s + 'y' AND c.v > -1 RETURN id(a) AS a, id(c) AS c",
    "MATCH (a:B), (b:A) WHERE b.v = CASE WHEN a.v = 3 THEN size(a.v) ELSE a.v - 1 END RETURN id(a) AS a, id(b) AS b",
    "MATCH (a:C) WITH a, a.v AS x MATCH (b)-->(c) WHERE b.f IN [x, $one] RETURN id(a) AS a, id(c) AS c",
]

ANY_VALUES = [0, 1, 2, 3, 4, 2.0, 3.5, math.nan, "x", "xy", "2", True, False, None, [2], {"a": 1}, -1, 2**63 - 1]


def random_rows(rng, nodes):
    """Maps with x and y (now and then missing), a list l and a name, or now and then a
    list (whose reads by key fail): ids and property values of every kind."""
    def value():
        return rng.choice([rng.randrange(-1, nodes + 2), rng.randrange(5), rng.choice(ANY_VALUES)])

    rows = []
    for i in range(rng.randrange(1, 9)):
        if rng.random() < 0.05:
            rows.append([value(), value()])
            continue
        row = {"name": f"k{rng.randrange(4)}", "l": [value() for _ in range(rng.randrange(4))]}
        for key in ("x", "y"):
            if rng.random() < 0.9:
                row[key] = value()
        rows.append(row)
    return rows


def random_params(rng, nodes):
    return {
        "rows": random_rows(rng, nodes),
        "one": rng.choice([1, 2, 3, 2.0, None, "x", -1]),
        "two": rng.choice([0, 4, 3.0, None, True]),
        "text": rng.choice(["x", "y", "3", "2", None]),
        "list": rng.choice([[1, 3], [2, 2.0, None], [], None, ["x", 4]]),
        "m": {"k0": rng.randrange(5), "k1": rng.choice(ANY_VALUES), "k": rng.choice([1, 2.0, None, "x"]),
              "s": rng.choice(["x", "z"])},
    }


def graph(graph_class, seed, nodes, every_node_labelled):
    g = build_with_holes(graph_class, seed, nodes, 3 * nodes)
    if every_node_labelled:
        g.execute("MATCH (n) SET n:N")
    return g


@pytest.mark.parametrize("every_node_labelled", [False, True], ids=["some-unlabelled", "all-labelled"])
@pytest.mark.parametrize("seed", [3])
def test_where_pins(graph_class, seed, every_node_labelled):
    rng = random.Random(f"where-pins/{seed}/{every_node_labelled}")
    nodes = 80
    g = graph(graph_class, seed, nodes, every_node_labelled)
    queries = [template.format(x=rng.choice(ROW_VALUES), y=rng.choice(ROW_VALUES), l=rng.choice(ROW_LISTS))
               for template in PINS for _ in range(2)] + SINGLE
    check_parameter_queries(g, queries, lambda: random_params(rng, nodes), scaled(3),
                            f"{graph_class.__name__} seed={seed}")


@pytest.mark.parametrize("seed", [9])
def test_where_pins_large(graph_class, seed):
    """A larger graph, whose lookups find few of many nodes."""
    rng = random.Random(f"where-pins/large/{seed}")
    nodes = 1_200
    g = graph(graph_class, seed, nodes, True)
    queries = [template.format(x="r.x", y="r.y", l="r.l") for template in PINS]

    def params_of():
        params = random_params(rng, nodes)
        params["rows"] = [{"name": "k0", "x": rng.randrange(nodes), "y": rng.randrange(5),
                           "l": [rng.randrange(nodes), rng.randrange(5)]} for _ in range(40)]
        params["rows"][rng.randrange(40)]["x"] = rng.choice([None, 2.0, "x", math.nan])
        return params

    check_parameter_queries(g, queries, params_of, scaled(1), f"{graph_class.__name__} seed={seed}")


# Changes between label-less lookups: the index of a key over every node, built by the
# first lookup, must follow every change after it (new nodes with and without labels,
# values set, replaced and removed, labels added and removed, nodes deleted, and a
# statement that fails and is undone).
CHANGES = [
    "CREATE ({v: $a}), (:A {v: $b, s: 'x'})",
    "MATCH (n) WHERE id(n) % 5 = $c SET n.v = $a",
    "MATCH (n:B) WHERE n.v = $b SET n = {s: 'y', v: $a}",
    "MATCH (n) WHERE n.v = $a REMOVE n.v",
    "MATCH (n) WHERE id(n) % 7 = $c SET n:C REMOVE n:A",
    "MATCH (n) WHERE n.v = $b DETACH DELETE n",
    "MATCH (n) WHERE id(n) % 3 = $c SET n.v = n.v + 1 WITH n RETURN 1 / 0",
    "UNWIND range(1, 3) AS i CREATE ({v: i, s: 'z'})",
]
LOOKUPS = [
    "MATCH (n) WHERE n.v = $a RETURN id(n) AS n",
    "MATCH (n) WHERE n.v IN [$a, $b] RETURN id(n) AS n, n.v AS v",
    "UNWIND [$a, $b, 2.0] AS x MATCH (n) WHERE n.v = x RETURN x, id(n) AS n",
    "MATCH (n {s: 'z'}) RETURN id(n) AS n",
]


@pytest.mark.parametrize("seed", [6])
def test_lookups_without_label_follow_changes(graph_class, seed):
    rng = random.Random(f"where-pins/changes/{seed}")
    g = build_with_holes(graph_class, seed, 120, 300)
    reference = build_with_holes(graph_class, seed, 120, 300)
    for step in range(scaled(40)):
        params = {"a": rng.randrange(5), "b": rng.randrange(5), "c": rng.randrange(3)}
        change = rng.choice(CHANGES)
        outcomes = []
        for graph in (g, reference):
            try:
                graph.execute(change, params)
                outcomes.append(None)
            except Exception as e:  # noqa: BLE001 - the two graphs must fail alike
                outcomes.append(f"{type(e).__name__}: {e}")
        assert outcomes[0] == outcomes[1], change
        for query in LOOKUPS:
            got = g.execute(query, params)
            with reference_pipeline():
                expected = reference.execute(query, params)
            assert repr(got) == repr(expected), f"step {step} after {change!r} {params}: {query}"
