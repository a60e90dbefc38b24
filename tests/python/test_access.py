"""The per-object access flag under re-entrancy: Python code that runs inside a
call (an __index__, a sequence's iteration) and calls back into the same object."""

import pytest

import kyv


class Reenter:
    """Runs `action` from __index__, records what it raised, then gives `value`."""

    def __init__(self, action, value=1):
        self.action = action
        self.value = value
        self.seen = []

    def __index__(self):
        try:
            self.seen.append(("ok", self.action()))
        except Exception as e:  # noqa: BLE001 - recording is the point
            self.seen.append((type(e).__name__, str(e)))
        return self.value


def nested_calls(g):
    """Every kind of nested call, by the access it asks for."""
    return {
        "node_count": (lambda: g.node_count(), "Already mutably borrowed"),
        "edge_count": (lambda: g.edge_count(), "Already mutably borrowed"),
        "metrics": (lambda: g.metrics(), "Already mutably borrowed"),
        "repr": (lambda: repr(g), "Already mutably borrowed"),
        "create_node": (lambda: g.create_node([]), "Already borrowed"),
        "create_relationship": (lambda: g.create_relationship(1, 1, "R"), "Already borrowed"),
        "on_execute": (lambda: g.on_execute(None), "Already borrowed"),
    }


@pytest.mark.parametrize(
    "nested", ["node_count", "edge_count", "metrics", "repr", "create_node", "create_relationship", "on_execute"]
)
def test_nested_call_inside_exclusive_access(two_nodes, nested):
    g = two_nodes
    action, message = nested_calls(g)[nested]
    probe = Reenter(action, value=1)
    # The id's __index__ runs while create_relationship holds exclusive access.
    g.create_relationship(probe, 2, "R")
    assert probe.seen == [("RuntimeError", message)]
    # The access was given back: the object works again, and the write happened once.
    assert g.edge_count() == 1
    assert g.node_count() == 2


def test_error_raised_by_reentry_reaches_the_caller(two_nodes):
    g = two_nodes

    class Raising:
        def __index__(self):
            return g.node_count()

    with pytest.raises(RuntimeError) as e:
        g.create_relationship(Raising(), 2, "R")
    assert str(e.value) == "Already mutably borrowed"
    assert type(e.value) is RuntimeError
    assert g.edge_count() == 0
    assert g.create_relationship(1, 2, "R") in (0, 1)


def test_reentry_from_label_iteration(graph):
    seen = []

    class Labels:
        def __len__(self):
            return 1

        def __getitem__(self, i):
            if i:
                raise IndexError
            try:
                graph.create_node([])
            except RuntimeError as e:
                seen.append(str(e))
            return "L"

    assert graph.create_node(Labels()) == 1
    assert seen == ["Already borrowed"]


def test_reentry_from_property_conversion(graph):
    """A property value's __index__ runs while the write holds exclusive access."""
    probe = Reenter(lambda: graph.node_count(), value=7)
    assert graph.create_node(["A"], {"n": probe}) == 1
    assert probe.seen and all(s == ("RuntimeError", "Already mutably borrowed") for s in probe.seen)
    assert graph.node_count() == 1


def test_access_busy_is_reported_before_bad_arguments(two_nodes):
    g = two_nodes
    probe = Reenter(lambda: g.create_node("not a list of labels"))
    g.create_relationship(probe, 2, "R")
    assert probe.seen == [("RuntimeError", "Already borrowed")]


def test_reentry_into_another_object_is_free(graph_class):
    a, b = graph_class(), graph_class()
    a.create_node([])
    probe = Reenter(lambda: b.create_node(["X"]))
    a.create_relationship(probe, 1, "R")
    assert probe.seen == [("ok", 1)]
    assert b.node_count() == 1


def test_bulk_holds_exclusive_access_throughout():
    g = kyv.Graph()
    g.bulk_create_nodes([(["A"], {}), (["B"], {})])
    probe = Reenter(lambda: repr(g), value=2)
    assert g.bulk_create_relationships([(1, probe, "R", {})]) == [1]
    assert probe.seen == [("RuntimeError", "Already mutably borrowed")]
