import contextlib
import os

import pytest

import kyv
from kyv import _kyv


def scale() -> int:
    """How many times the CI size the randomized tests run: KYV_TEST_SCALE, an integer,
    1 when unset. The random cases, seeds and repetitions of a test grow with it; its
    fixed cases and the forms, shapes and classes it covers do not depend on it."""
    try:
        value = int(os.environ.get("KYV_TEST_SCALE", "1"))
    except ValueError:
        raise pytest.UsageError("KYV_TEST_SCALE must be an integer") from None
    return max(1, value)


def scaled(count: int) -> int:
    """`count` random repetitions at the CI size, times the scale."""
    return count * scale()


GRAPH_CLASSES = [kyv.Graph, kyv.GraphrsGraph, kyv.NetworKitGraph, kyv.RustworkxGraph]

# The first relationship id each class hands out.
FIRST_RELATIONSHIP_ID = {
    "Graph": 1,
    "GraphrsGraph": 1,
    "NetworKitGraph": 0,
    "RustworkxGraph": 1,
}


@pytest.fixture(params=GRAPH_CLASSES, ids=lambda c: c.__name__)
def graph_class(request):
    return request.param


@pytest.fixture
def graph(graph_class):
    return graph_class()


@pytest.fixture
def two_nodes(graph):
    """A graph of any class holding the nodes 1 and 2 and no relationships."""
    assert graph.create_node(["A"]) == 1
    assert graph.create_node(["B"]) == 2
    return graph


@contextlib.contextmanager
def reference_pipeline():
    """Runs the block with every query forced through the row pipeline: no count
    shortcut, no batched path, the parts of a pattern matched whole and joined."""
    previous = _kyv.__reference_pipeline__(True)
    try:
        yield
    finally:
        _kyv.__reference_pipeline__(previous)


def outcome(graph, query, params=None):
    """A query's answer as a comparable value: its rows (their repr, so that NaN equals
    itself), or the type and text of the error it raises."""
    try:
        return "rows", repr(graph.execute(query, params or {}))
    except Exception as e:  # the error's type and text are part of the answer
        return "error", type(e).__name__, str(e)


def assert_answers_as_the_row_pipeline(graph, query, params=None):
    """Checks that `query` answers exactly as the row pipeline does."""
    ours = outcome(graph, query, params)
    with reference_pipeline():
        theirs = outcome(graph, query, params)
    assert ours == theirs, (query, params)
