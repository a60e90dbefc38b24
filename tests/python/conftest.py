import pytest

import kyv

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
