import contextlib

import pytest

import kyv
from kyv import _kyv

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
