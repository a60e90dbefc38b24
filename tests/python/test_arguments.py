"""Argument extraction and conversion: the exact TypeError texts."""

import re

import pytest

import kyv

STRING_REFUSAL = "a str is not accepted where a sequence of items is expected"


def call(obj, method, args, kwargs):
    return getattr(obj, method)(*args, **kwargs)


# (method, args, kwargs, message with {C} for the class name)
EXTRACTION_ERRORS = [
    ("create_node", (), {}, "{C}.create_node() missing 1 required positional argument: 'labels'"),
    ("create_node", ([], {}, 1), {}, "{C}.create_node() takes from 1 to 2 positional arguments but 3 were given"),
    ("create_node", ([],), {"labels": []}, "{C}.create_node() got multiple values for argument 'labels'"),
    ("create_node", (), {"labelz": []}, "{C}.create_node() got an unexpected keyword argument 'labelz'"),
    ("create_node", ([],), {"properties": {}, "x": 1}, "{C}.create_node() got an unexpected keyword argument 'x'"),
    ("create_node", (), {"properties": None}, "{C}.create_node() missing 1 required positional argument: 'labels'"),
    (
        "create_relationship", (), {},
        "{C}.create_relationship() missing 3 required positional arguments: 'from_node', 'to_node', and 'rel_type'",
    ),
    (
        "create_relationship", (1,), {},
        "{C}.create_relationship() missing 2 required positional arguments: 'to_node' and 'rel_type'",
    ),
    (
        "create_relationship", (1, 2), {},
        "{C}.create_relationship() missing 1 required positional argument: 'rel_type'",
    ),
    (
        "create_relationship", (), {"to_node": 2},
        "{C}.create_relationship() missing 2 required positional arguments: 'from_node' and 'rel_type'",
    ),
    (
        "create_relationship", (1, 2, "R", {}, 5), {},
        "{C}.create_relationship() takes from 3 to 4 positional arguments but 5 were given",
    ),
    (
        "create_relationship", (1, 2, "R"), {"from_node": 1},
        "{C}.create_relationship() got multiple values for argument 'from_node'",
    ),
    ("on_execute", (), {}, "{C}.on_execute() missing 1 required positional argument: '_callback'"),
    ("on_execute", (1, 2), {}, "{C}.on_execute() takes 1 positional arguments but 2 were given"),
    ("on_execute", (1,), {"_callback": 2}, "{C}.on_execute() got multiple values for argument '_callback'"),
    ("on_execute", (), {"callback": 2}, "{C}.on_execute() got an unexpected keyword argument 'callback'"),
]


@pytest.mark.parametrize("method, args, kwargs, message", EXTRACTION_ERRORS)
def test_extraction_errors(graph, method, args, kwargs, message):
    with pytest.raises(TypeError) as e:
        call(graph, method, args, kwargs)
    assert str(e.value) == message.format(C=type(graph).__name__)
    assert graph.node_count() == 0


@pytest.mark.parametrize(
    "args, kwargs, message",
    [
        ((1,), {}, "{C}.__new__() takes 0 positional arguments but 1 was given"),
        ((1, 2), {}, "{C}.__new__() takes 0 positional arguments but 2 were given"),
        ((), {"x": 1}, "{C}.__new__() got an unexpected keyword argument 'x'"),
    ],
)
def test_constructor_takes_no_arguments(graph_class, args, kwargs, message):
    with pytest.raises(TypeError) as e:
        graph_class(*args, **kwargs)
    assert str(e.value) == message.format(C=graph_class.__name__)


@pytest.mark.parametrize("method", ["node_count", "edge_count", "metrics"])
def test_no_argument_methods_reject_arguments(graph, method):
    with pytest.raises(TypeError):
        getattr(graph, method)(1)


@pytest.mark.parametrize("method", ["node_count", "create_node", "on_execute"])
def test_foreign_receiver_is_refused(method):
    with pytest.raises(TypeError):
        getattr(kyv.Graph, method)(kyv.NetworKitGraph(), [])


def test_bulk_extraction_errors():
    g = kyv.Graph()
    cases = [
        (g.bulk_create_nodes, (), {}, "Graph.bulk_create_nodes() missing 1 required positional argument: 'nodes'"),
        (g.bulk_create_nodes, ([], []), {}, "Graph.bulk_create_nodes() takes 1 positional arguments but 2 were given"),
        (
            g.bulk_create_relationships, (), {"rels": []},
            "Graph.bulk_create_relationships() got an unexpected keyword argument 'rels'",
        ),
    ]
    for method, args, kwargs, message in cases:
        with pytest.raises(TypeError) as e:
            method(*args, **kwargs)
        assert str(e.value) == message


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


# Conversion failures of single writes: (method, args, exception type, message).
# Messages of TypeErrors carry the argument prefix; other kinds pass unchanged.
CONVERSION_ERRORS = [
    ("create_node", ("A",), TypeError, "argument 'labels': " + STRING_REFUSAL),
    ("create_node", ({"A": 1},), TypeError, "argument 'labels': 'dict' object is not an instance of 'Sequence'"),
    ("create_node", ({"A"},), TypeError, "argument 'labels': 'set' object is not an instance of 'Sequence'"),
    ("create_node", (5,), TypeError, "argument 'labels': 'int' object is not an instance of 'Sequence'"),
    ("create_node", (None,), TypeError, "argument 'labels': 'None' is not an instance of 'Sequence'"),
    (
        "create_node", ((x for x in ["A"]),), TypeError,
        "argument 'labels': 'generator' object is not an instance of 'Sequence'",
    ),
    ("create_node", ([1],), TypeError, "argument 'labels': 'int' object is not an instance of 'str'"),
    ("create_node", (["A", None],), TypeError, "argument 'labels': 'None' is not an instance of 'str'"),
    ("create_node", (["\ud800"],), UnicodeEncodeError, None),
    ("create_node", (["A"], [("k", 1)]), TypeError, "argument 'properties': 'list' object is not an instance of 'dict'"),
    ("create_node", (["A"], 5), TypeError, "argument 'properties': 'int' object is not an instance of 'dict'"),
    ("create_node", (["A"], {1: 2}), TypeError, "'int' object is not an instance of 'str'"),
    ("create_node", (["A"], {None: 2}), TypeError, "'None' is not an instance of 'str'"),
    ("create_node", (["A"], {"k": {3: 1}}), TypeError, "'int' object is not an instance of 'str'"),
    ("create_node", (["A"], {"s": {1}}), ValueError, "Unsupported Python type for Cypher value: <class 'set'>"),
    (
        "create_relationship", (1.0, 2, "R"), TypeError,
        "argument 'from_node': 'float' object cannot be interpreted as an integer",
    ),
    (
        "create_relationship", ("1", 2, "R"), TypeError,
        "argument 'from_node': 'str' object cannot be interpreted as an integer",
    ),
    (
        "create_relationship", (1, None, "R"), TypeError,
        "argument 'to_node': 'NoneType' object cannot be interpreted as an integer",
    ),
    ("create_relationship", (-1, 2, "R"), OverflowError, "can't convert negative int to unsigned"),
    ("create_relationship", (1, -(2**70), "R"), OverflowError, "can't convert negative int to unsigned"),
    ("create_relationship", (2**64, 2, "R"), OverflowError, "int too big to convert"),
    ("create_relationship", (Index(-1), 2, "R"), OverflowError, "can't convert negative int to unsigned"),
    ("create_relationship", (1, 2, 3), TypeError, "argument 'rel_type': 'int' object is not an instance of 'str'"),
    ("create_relationship", (1, 2, None), TypeError, "argument 'rel_type': 'None' is not an instance of 'str'"),
    (
        "create_relationship", (1, 2, "R", []), TypeError,
        "argument 'properties': 'list' object is not an instance of 'dict'",
    ),
    # The property dict is converted before the endpoints are looked up.
    ("create_relationship", (1, 99, "R", {"s": {1}}), ValueError, "Unsupported Python type for Cypher value: <class 'set'>"),
    ("create_relationship", (1, 99, "R"), RuntimeError, "Failed to create relationship: Node not found: 99"),
    ("create_relationship", (98, 99, "R"), RuntimeError, "Failed to create relationship: Node not found: 98"),
    ("create_relationship", (99, 1, "R"), RuntimeError, "Failed to create relationship: Node not found: 99"),
    (
        "create_relationship", (2**64 - 1, 1, "R"), RuntimeError,
        "Failed to create relationship: Node not found: 18446744073709551615",
    ),
]


@pytest.mark.parametrize("method, args, exc, message", CONVERSION_ERRORS)
def test_conversion_errors(two_nodes, method, args, exc, message):
    with pytest.raises(exc) as e:
        getattr(two_nodes, method)(*args)
    assert type(e.value) is exc
    if message is not None:
        assert str(e.value) == message
    # Nothing was written and the object is free again.
    assert (two_nodes.node_count(), two_nodes.edge_count()) == (2, 0)
    assert two_nodes.create_node([]) == 3


def test_keyword_arguments_are_converted_by_name(two_nodes):
    first = two_nodes.create_relationship(rel_type="R", to_node=2, from_node=1, properties={"w": 1})
    assert two_nodes.create_node(properties={"a": 1}, labels=("X", "Y")) == 3
    assert two_nodes.edge_count() == 1
    assert first in (0, 1)


def test_ids_accept_int_subclasses_and_index_objects(two_nodes):
    two_nodes.create_relationship(True, Index(2), "R")
    two_nodes.create_relationship(Index(2), 1, "R")
    assert two_nodes.edge_count() == 2


def test_type_error_cause_is_kept():
    class BadIndex:
        def __index__(self):
            try:
                raise KeyError("inner")
            except KeyError as inner:
                raise TypeError("bad index") from inner

    g = kyv.Graph()
    with pytest.raises(TypeError) as e:
        g.create_relationship(BadIndex(), 1, "R")
    assert str(e.value) == "argument 'from_node': bad index"
    assert isinstance(e.value.__cause__, KeyError)


def test_labels_accept_any_sequence_of_str(graph):
    class Labels:
        def __len__(self):
            return 2

        def __getitem__(self, i):
            if i >= 2:
                raise IndexError
            return ["P", "Q"][i]

    class Text(str):
        pass

    assert graph.create_node(("A", "B")) == 1
    assert graph.create_node(Labels()) == 2
    assert graph.create_node([Text("T")]) == 3
    assert graph.create_node([]) == 4
    assert graph.create_node(["A", "A"]) == 5


def test_failing_iteration_is_reported(graph):
    class Broken:
        def __len__(self):
            return 1

        def __getitem__(self, i):
            raise ZeroDivisionError("boom")

    with pytest.raises(ZeroDivisionError, match=re.escape("boom")):
        graph.create_node(Broken())
    assert graph.node_count() == 0
