"""The bulk methods convert the property dicts of most elements on a direct way
(dicts of a key order met before, through the same key objects, holding plain
scalars) and the rest on the general way; both must store what create_node and
create_relationship store, and a failing call must leave the graph as it was."""

import datetime
import math

import pytest

import kyv


class Int(int):
    pass


class Float(float):
    pass


class Str(str):
    pass


class Index:
    def __index__(self):
        return 5


# Values of every kind the conversion knows, plain and not.
VALUES = [
    None, True, False, 0, -1, 7, 2**63 - 1, -2**63, 2**63, -2**63 - 1, 2**70,
    0.0, -0.0, 1.5, float("nan"), float("inf"), -float("inf"),
    "", "text", "ü€𝄞", "x" * 300,
    [], [1, 2.5, "s", None, True], [[1], {"k": [2]}], {}, {"k": [1, 2.5, "s"], "m": {"n": None}},
    Int(3), Float(2.5), Str("sub"), Index(), [Int(1), Str("a")], {"k": Str("b")},
]


def described(value):
    """A value read back, with the types of everything in it (bool apart from int,
    NaN comparable)."""
    if isinstance(value, float) and math.isnan(value):
        return ("float", "nan")
    if isinstance(value, float):
        return ("float", repr(value))
    if isinstance(value, list):
        return ("list", [described(v) for v in value])
    if isinstance(value, dict):
        return ("dict", [(k, described(v)) for k, v in value.items()])
    return (type(value).__name__, value)


NODE_QUERY = "MATCH (n) RETURN id(n) AS id, labels(n) AS l, keys(n) AS k, properties(n) AS p ORDER BY id(n)"
REL_QUERY = ("MATCH (a)-[r]->(b) RETURN id(a) AS a, id(r) AS r, id(b) AS b, type(r) AS t, keys(r) AS k, "
             "properties(r) AS p")


def node_rows(graph):
    return [(row["id"], row["l"], row["k"], described(row["p"])) for row in graph.execute(NODE_QUERY)]


def rel_rows(graph):
    # In the store's own order: by start node, each node's relationships newest first.
    return [(row["a"], row["r"], row["b"], row["t"], row["k"], described(row["p"]))
            for row in graph.execute(REL_QUERY)]


def node_elements():
    """Elements that take each value after a run of plain dicts of the same key order,
    as the first dict of a call, and under keys of other orders."""
    name, age = "name", "age"
    elements = [(["P"], {name: f"n{i}", age: i}) for i in range(5)]
    for value in VALUES:
        elements.append((["P"], {name: value, age: 1}))
        elements.append((["P"], {name: "after", age: value}))
        elements.append((["Q"], {age: value, name: "swapped"}))
        elements.append((["P"], {name: "plain", age: 2}))
    return elements


def test_bulk_nodes_store_every_value_kind_as_single_creates_do():
    elements = node_elements()
    bulk, single = kyv.Graph(), kyv.Graph()
    bulk.bulk_create_nodes(elements)
    for labels, props in elements:
        single.create_node(labels, props)
    assert node_rows(bulk) == node_rows(single)
    # Each value as the first and only dict of a call: nothing converted before it.
    for value in VALUES:
        first, alone = kyv.Graph(), kyv.Graph()
        first.bulk_create_nodes([(["P"], {"v": value}), (["P"], {"v": 1})])
        alone.create_node(["P"], {"v": value})
        alone.create_node(["P"], {"v": 1})
        assert node_rows(first) == node_rows(alone), value


def test_bulk_relationships_store_every_value_kind_as_single_creates_do():
    bulk, single = kyv.Graph(), kyv.Graph()
    for g in (bulk, single):
        g.bulk_create_nodes([(["N"], {}) for _ in range(4)])
    elements = []
    for i, value in enumerate(VALUES):
        a, b = 1 + i % 4, 1 + (i * 3) % 4
        elements += [(a, b, "R", {"w": 0.5}), (a, b, "R", {"w": value}), (b, a, "S", {"x": value, "w": 1.0}),
                     (a, a, "R", {}), (b, b, "R", {"w": 2.5})]
    assert bulk.bulk_create_relationships(elements) == list(range(1, len(elements) + 1))
    for a, b, t, props in elements:
        single.create_relationship(a, b, t, props)
    assert rel_rows(bulk) == rel_rows(single)


def test_key_orders_that_differ_between_elements_keep_each_elements_order():
    a, b, c = "a", "b", "c"
    dicts = [
        {a: 1, b: 2}, {b: 3, a: 4}, {a: 5, b: 6, c: 7}, {c: 8}, {}, {a: 9, b: 10}, {b: 11, a: 12},
        {Str("a"): 13, b: 14}, {"".join(["a"]): 15, b: 16}, {a: 17, Str("a"): 18},
        {b: 19, a: 20, c: 21}, {a: 22, c: 23, b: 24}, {a: 25, b: 26},
    ]
    bulk, single = kyv.Graph(), kyv.Graph()
    bulk.bulk_create_nodes([(["P"], d) for d in dicts])
    for d in dicts:
        single.create_node(["P"], d)
    assert node_rows(bulk) == node_rows(single)
    bulk.bulk_create_relationships([(1, 2, "R", d) for d in dicts])
    for d in dicts:
        single.create_relationship(1, 2, "R", d)
    assert rel_rows(bulk) == rel_rows(single)


class Bad:
    """Not convertible: ValueError "Unsupported Python type ..."."""


# (position of the bad value among 40 elements, the bad value)
FAILURES = [(0, {1}), (1, Bad()), (17, (1,)), (39, datetime.date(2020, 1, 2)), (20, "ok\ud800"),
            (25, [1, {2}]), (30, {"k": {3}})]


@pytest.mark.parametrize("at, bad", FAILURES, ids=[f"{at}-{type(bad).__name__}" for at, bad in FAILURES])
def test_a_failing_element_leaves_the_graph_as_it_was(at, bad):
    g = kyv.Graph()
    g.bulk_create_nodes([(["N"], {"k": 1}), (["N"], {"k": 2})])
    g.bulk_create_relationships([(1, 2, "R", {"w": 1.0})])
    before = (node_rows(g), rel_rows(g))
    nodes = [(["P"], {"name": f"p{i}", "age": i}) for i in range(40)]
    nodes[at] = (["P"], {"name": "bad", "age": bad})
    rels = [(1 + i % 2, 2 - i % 2, "R", {"w": i / 2}) for i in range(40)]
    rels[at] = (1, 2, "R", {"w": bad})
    note_nodes = f"element nodes[{at}] failed; no node was created"
    note_rels = f"element relationships[{at}] failed; no relationship was created"
    for call, note in ((lambda: g.bulk_create_nodes(nodes), note_nodes),
                       (lambda: g.bulk_create_relationships(rels), note_rels)):
        with pytest.raises((ValueError, UnicodeEncodeError)) as e:
            call()
        assert e.value.__notes__ == [note]
        assert (node_rows(g), rel_rows(g)) == before
    # Nothing of the failed calls lingers: the next ids and values follow on.
    assert g.bulk_create_nodes(nodes[:2] if at >= 2 else nodes[2:4]) == [3, 4]
    assert g.bulk_create_relationships([(1, 2, "R", {"w": 9.5})]) == [2]
    assert g.execute("MATCH ()-[r]->() WHERE id(r) = 2 RETURN r.w AS w") == [{"w": 9.5}]


def test_code_run_by_the_checks_sees_and_changes_dicts_as_before():
    # Every element is checked before any dict is converted: a dict that the
    # checks of a later element change is stored as changed.
    g = kyv.Graph()
    g.bulk_create_nodes([(["N"], {}), (["N"], {})])
    props = [{"w": float(i)} for i in range(6)]

    class ChangesEarlier:
        def __index__(self):
            props[1]["w"] = "changed"
            props[2]["extra"] = True
            return 2

    rels = [(1, 2, "R", p) for p in props]
    rels[4] = (1, ChangesEarlier(), "R", props[4])
    g.bulk_create_relationships(rels)
    got = g.execute("MATCH ()-[r]->() RETURN id(r) AS id, properties(r) AS p ORDER BY id")
    assert [row["p"] for row in got] == [
        {"w": 0.0}, {"w": "changed"}, {"w": 2.0, "extra": True}, {"w": 3.0}, {"w": 4.0}, {"w": 5.0}]

    class Labels:
        def __len__(self):
            return 1

        def __getitem__(self, i):
            if i == 0:
                node_props[0]["k"] = "changed"
                return "L"
            raise IndexError

    node_props = [{"k": i} for i in range(4)]
    nodes = [(["P"], p) for p in node_props]
    nodes[2] = (Labels(), node_props[2])
    h = kyv.Graph()
    h.bulk_create_nodes(nodes)
    assert [row["p"] for row in h.execute(NODE_QUERY)] == [{"k": "changed"}, {"k": 1}, {"k": 2}, {"k": 3}]


def test_code_run_by_a_value_sees_the_dicts_after_it_unconverted():
    g = kyv.Graph()
    later = {"k": 1}

    class Wrapped:
        def __float__(self):
            later["k"] = "changed"
            return 0.5

    g.bulk_create_nodes([(["P"], {"k": 0}), (["P"], {"k": Wrapped()}), (["P"], later)])
    assert [row["p"] for row in g.execute(NODE_QUERY)] == [{"k": 0}, {"k": 0.5}, {"k": "changed"}]


def test_large_relationship_calls_keep_lists_and_values_as_single_creates_do():
    # Enough relationships for the lists to be linked in parts on other threads.
    nodes = 300
    count = 40_000
    bulk, single = kyv.Graph(), kyv.Graph()
    for g in (bulk, single):
        g.bulk_create_nodes([(["N"], {"i": i}) for i in range(nodes)])
        g.bulk_create_relationships([(1, 2, "OLD", {}), (3, 1, "OLD", {"w": 1})])
        g.execute("MATCH ()-[r]->() WHERE id(r) = 1 DELETE r")
    state = 12345
    elements = []
    for i in range(count):
        state = (state * 1103515245 + 12345) % 2**31
        a, b = 1 + state % nodes, 1 + (state >> 9) % nodes
        props = {"w": i / 7} if i % 5 else {"w": i, "tag": ["x", i]}
        elements.append((a, b, "R" if i % 3 else "S", props))
    ids = bulk.bulk_create_relationships(elements)
    assert ids == list(range(3, 3 + count))
    for a, b, t, props in elements:
        single.create_relationship(a, b, t, props)
    assert rel_rows(bulk) == rel_rows(single)
    query = "MATCH (b)<-[r]-(a) RETURN id(b) AS b, id(r) AS r, id(a) AS a"
    assert bulk.execute(query) == single.execute(query)


def test_elements_dropped_by_code_run_during_the_call_are_stored_as_given():
    # The caller's code drops the only references to elements walked before it
    # (from an id's __index__) and to elements after it (from a value's __float__).
    g = kyv.Graph()
    g.bulk_create_nodes([(["N"], {}), (["N"], {})])

    class DropsEarlier:
        def __index__(self):
            for i in range(3):
                rels[i] = None
            return 2

    class DropsLater:
        def __float__(self):
            for i in range(5, 8):
                rels[i] = None
            return 0.25

    rels = [(1, 2, "R", {"w": float(i), "s": f"v{i}"}) for i in range(8)]
    rels[3] = (1, DropsEarlier(), "R", {"w": 3.0, "s": "v3"})
    rels[4] = (1, 2, "R", {"w": DropsLater(), "s": "v4"})
    g.bulk_create_relationships(rels)
    got = g.execute("MATCH ()-[r]->() RETURN properties(r) AS p ORDER BY id(r)")
    assert [row["p"] for row in got] == [
        {"w": 0.25 if i == 4 else float(i), "s": f"v{i}"} for i in range(8)]
