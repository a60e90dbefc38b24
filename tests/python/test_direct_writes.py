"""create_node, create_relationship and the bulk methods of Graph."""

import pytest

import kyv

from conftest import FIRST_RELATIONSHIP_ID

STRING_REFUSAL = "a str is not accepted where a sequence of items is expected"


def test_ids_count_up_from_the_first(graph):
    first_rel = FIRST_RELATIONSHIP_ID[type(graph).__name__]
    assert [graph.create_node(["N"]) for _ in range(3)] == [1, 2, 3]
    assert graph.create_relationship(1, 2, "R") == first_rel
    assert graph.create_relationship(2, 3, "R", {"w": 2.0}) == first_rel + 1
    assert graph.create_relationship(3, 3, "LOOP", None) == first_rel + 2
    assert (graph.node_count(), graph.edge_count()) == (3, 3)


def test_failed_relationship_consumes_no_id(two_nodes):
    first_rel = FIRST_RELATIONSHIP_ID[type(two_nodes).__name__]
    with pytest.raises(RuntimeError):
        two_nodes.create_relationship(1, 99, "R")
    assert two_nodes.create_relationship(1, 2, "R") == first_rel


def test_property_kinds_are_accepted_on_relationships(two_nodes):
    props = {"none": None, "b": True, "i": -5, "f": 0.5, "s": "x", "l": [1, 2.5, "s"], "m": {"k": [1]}}
    two_nodes.create_relationship(1, 2, "R", props)
    assert two_nodes.edge_count() == 1


# ---- bulk_create_nodes


def test_bulk_nodes_return_ids_in_order():
    g = kyv.Graph()
    ids = g.bulk_create_nodes([(["Person"], {"name": "Alice"}), (["Person"], {"name": "Bob"}), ([], {})])
    assert ids == [1, 2, 3]
    assert g.bulk_create_nodes([]) == []
    assert g.bulk_create_nodes(((("X", "Y"), {"a": [1]}),)) == [4]
    assert g.node_count() == 4


BULK_NODE_ERRORS = [
    ("A", TypeError, "argument 'nodes': " + STRING_REFUSAL, None),
    (5, TypeError, "argument 'nodes': 'int' object is not an instance of 'Sequence'", None),
    ({"a": 1}, TypeError, "argument 'nodes': 'dict' object is not an instance of 'Sequence'", None),
    ([(["A"], {}), [["B"], {}]], TypeError, "argument 'nodes': 'list' object is not an instance of 'tuple'", 1),
    ([(["A"],)], ValueError, "expected tuple of length 2, but got tuple of length 1", 0),
    ([(["A"], {}, 1)], ValueError, "expected tuple of length 2, but got tuple of length 3", 0),
    ([(["A"], None)], TypeError, "argument 'nodes': 'None' is not an instance of 'dict'", 0),
    ([(["A"], {}), (["B"], [])], TypeError, "argument 'nodes': 'list' object is not an instance of 'dict'", 1),
    ([("A", {})], TypeError, "argument 'nodes': " + STRING_REFUSAL, 0),
    ([([1], {})], TypeError, "argument 'nodes': 'int' object is not an instance of 'str'", 0),
    # Property contents are checked after the shape of every element, unprefixed.
    ([(["A"], {}), (["B"], {"s": {1}})], ValueError, "Unsupported Python type for Cypher value: <class 'set'>", 1),
    ([(["A"], {1: 1})], TypeError, "'int' object is not an instance of 'str'", 0),
]


@pytest.mark.parametrize("nodes, exc, message, failed", BULK_NODE_ERRORS)
def test_bulk_nodes_errors_write_nothing(nodes, exc, message, failed):
    g = kyv.Graph()
    g.create_node(["Existing"])
    with pytest.raises(exc) as e:
        g.bulk_create_nodes(nodes)
    assert type(e.value) is exc
    assert str(e.value) == message
    notes = getattr(e.value, "__notes__", [])
    if failed is None:
        assert notes == []
    else:
        assert notes == [f"element nodes[{failed}] failed; no node was created"]
    assert g.node_count() == 1
    assert g.create_node([]) == 2


def test_bulk_nodes_shape_errors_come_before_property_errors():
    g = kyv.Graph()
    with pytest.raises(ValueError, match="expected tuple of length 2"):
        g.bulk_create_nodes([(["A"], {"s": {1}}), (["B"],)])


class Key(str):
    pass


class Props(dict):
    pass


def test_bulk_nodes_of_shared_shapes_store_what_single_creates_store():
    # Elements that share key objects and label objects with the one before,
    # and elements that only look alike, each stored as create_node stores it.
    person = "Person"
    name, age = "name", "age"
    same_labels = [person]
    elements = [
        (same_labels, {name: "a", age: 1}),
        (same_labels, {name: "b", age: 2}),
        ([person], {name: "c", age: [3, 4]}),
        ((person,), {age: 5, name: "d"}),
        ([person], {"".join(["na", "me"]): "e", age: 6}),
        ([person], {Key("name"): "f", age: 7}),
        ([person], Props({name: "g", age: 8})),
        ([person], {name: None, age: True}),
        ([person], {name: 2**70, age: 1.5}),
        ([person, "Extra", person], {name: "h", age: 9}),
        ([], {name: "i", age: 10}),
        ([person], {name: "j"}),
        ([person], {name: "k", age: 11, "more": "x" * 100}),
        ([person], {name: "l", age: 12}),
    ]
    bulk, single = kyv.Graph(), kyv.Graph()
    bulk.bulk_create_nodes(elements)
    for labels, props in elements:
        single.create_node(labels, props)
    query = "MATCH (n) RETURN labels(n) AS l, properties(n) AS p, keys(n) AS k ORDER BY id(n)"
    assert bulk.execute(query) == single.execute(query)
    with pytest.raises(ValueError, match="Unsupported Python type") as e:
        bulk.bulk_create_nodes(elements + [(same_labels, {name: {1}, age: 1})])
    assert e.value.__notes__ == [f"element nodes[{len(elements)}] failed; no node was created"]
    assert bulk.node_count() == len(elements)


# ---- bulk_create_relationships


@pytest.fixture
def three_nodes():
    g = kyv.Graph()
    assert g.bulk_create_nodes([(["N"], {}), (["N"], {}), (["N"], {})]) == [1, 2, 3]
    return g


def test_bulk_relationships_return_ids_in_order(three_nodes):
    g = three_nodes
    ids = g.bulk_create_relationships([(1, 2, "KNOWS", {"since": 2020}), (2, 3, "WORKS_WITH", {})])
    assert ids == [1, 2]
    assert g.bulk_create_relationships([]) == []
    assert g.bulk_create_relationships(((3, 3, "LOOP", {}),)) == [3]
    assert g.edge_count() == 3


BULK_RELATIONSHIP_ERRORS = [
    ("R", TypeError, "argument 'relationships': " + STRING_REFUSAL, None),
    ({1, 2}, TypeError, "argument 'relationships': 'set' object is not an instance of 'Sequence'", None),
    ([[1, 2, "R", {}]], TypeError, "argument 'relationships': 'list' object is not an instance of 'tuple'", 0),
    ([(1, 2, "R")], ValueError, "expected tuple of length 4, but got tuple of length 3", 0),
    ([(1, 2, "R", {}), (1, 2, "R", {}, 5)], ValueError, "expected tuple of length 4, but got tuple of length 5", 1),
    (
        [(1.5, 2, "R", {})], TypeError,
        "argument 'relationships': 'float' object cannot be interpreted as an integer", 0,
    ),
    ([(1, -2, "R", {})], OverflowError, "can't convert negative int to unsigned", 0),
    ([(1, 2**64, "R", {})], OverflowError, "int too big to convert", 0),
    ([(1, 2, 7, {})], TypeError, "argument 'relationships': 'int' object is not an instance of 'str'", 0),
    ([(1, 2, "R", None)], TypeError, "argument 'relationships': 'None' is not an instance of 'dict'", 0),
    ([(1, 2, "R", {}), (2, 3, "R", {"t": (1,)})], ValueError,
     "Unsupported Python type for Cypher value: <class 'tuple'>", 1),
    # Every endpoint is looked up before the first write; the start before the end.
    ([(1, 2, "R", {}), (1, 99, "R", {})], RuntimeError, "Failed to create relationship: Node not found: 99", 1),
    ([(1, 2, "R", {}), (98, 99, "R", {})], RuntimeError, "Failed to create relationship: Node not found: 98", 1),
    ([(0, 1, "R", {})], RuntimeError, "Failed to create relationship: Node not found: 0", 0),
]


@pytest.mark.parametrize("rels, exc, message, failed", BULK_RELATIONSHIP_ERRORS)
def test_bulk_relationship_errors_write_nothing(three_nodes, rels, exc, message, failed):
    g = three_nodes
    with pytest.raises(exc) as e:
        g.bulk_create_relationships(rels)
    assert type(e.value) is exc
    assert str(e.value) == message
    notes = getattr(e.value, "__notes__", [])
    if failed is None:
        assert notes == []
    else:
        assert notes == [f"element relationships[{failed}] failed; no relationship was created"]
    assert g.edge_count() == 0
    # No id was used up by the failed call.
    assert g.create_relationship(1, 2, "R") == 1


def test_failed_bulk_relationships_leave_slots_and_lists_as_they_were(three_nodes):
    g = three_nodes
    g.bulk_create_relationships([(1, 2, "A", {}), (1, 3, "B", {}), (2, 3, "C", {})])
    g.execute("MATCH ()-[r:B]->() DELETE r")
    with pytest.raises(ValueError):
        g.bulk_create_relationships([(1, 2, "D", {}), (1, 3, "E", {}), (3, 1, "F", {"bad": {1}})])
    assert g.bulk_create_relationships([(2, 1, "G", {}), (1, 1, "H", {"w": 1})]) == [4, 5]
    rows = g.execute("MATCH (a)-[r]->(b) RETURN id(a) AS a, type(r) AS t, id(r) AS r, r.w AS w")
    assert [(row["a"], row["t"], row["r"], row["w"]) for row in rows] == [
        (1, "H", 5, 1), (1, "A", 1, None), (2, "G", 4, None), (2, "C", 3, None),
    ]


def test_bulk_is_refused_while_busy(three_nodes):
    g = three_nodes
    seen = []

    class Probe:
        def __index__(self):
            try:
                g.bulk_create_nodes([])
            except RuntimeError as e:
                seen.append(str(e))
            return 1

    g.create_relationship(Probe(), 2, "R")
    assert seen == ["Already borrowed"]


@pytest.mark.parametrize("cls", [kyv.GraphrsGraph, kyv.NetworKitGraph, kyv.RustworkxGraph], ids=lambda c: c.__name__)
@pytest.mark.parametrize("method", ["bulk_create_nodes", "bulk_create_relationships"])
def test_bulk_methods_exist_only_on_graph(cls, method):
    with pytest.raises(AttributeError):
        getattr(cls(), method)


# ---- What the store kept, read back through queries once they are available.

needs_execute = pytest.mark.skipif(not hasattr(kyv.Graph, "execute"), reason="queries are not available yet")


@needs_execute
@pytest.mark.parametrize(
    "value, expected",
    [
        (None, None),
        (True, True),
        (7, 7),
        (2**63, float(2**63)),
        (1.5, 1.5),
        ("text", "text"),
        ({"k": [1, 2.5, "s"]}, {"k": [1, 2.5, "s"]}),
        ([], []),
    ],
)
def test_stored_values_read_back(graph, value, expected):
    graph.create_node(["A"], {"p": value})
    rows = graph.execute("MATCH (n:A) RETURN n.p AS p")
    assert rows == [{"p": expected}]
    assert type(rows[0]["p"]) is type(expected)


@needs_execute
def test_labels_collapse_and_property_order_is_kept(graph):
    graph.create_node(["A", "A"], {"z": 1, "a": 2, "m": 3})
    rows = graph.execute("MATCH (n) RETURN labels(n) AS l, keys(n) AS k")
    assert rows == [{"l": ["A"], "k": ["z", "a", "m"]}]


@needs_execute
def test_booleans_stay_booleans(graph):
    np = pytest.importorskip("numpy")
    graph.create_node(["A"], {"t": True, "nt": np.bool_(True), "nf": np.bool_(False), "i": np.int64(3)})
    rows = graph.execute("MATCH (n:A) RETURN n.t AS t, n.nt AS nt, n.nf AS nf, n.i AS i")
    assert rows == [{"t": True, "nt": True, "nf": False, "i": 3}]
    assert [type(v) for v in rows[0].values()] == [bool, bool, bool, int]
