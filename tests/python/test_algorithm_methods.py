"""What every algorithm method shares: registration on all four classes,
documentation texts, argument kinds, None for unknown ids, and a kept algorithm
graph that follows every change to the store."""

import threading

import pytest

import kyv

try:
    import numpy
except ImportError:  # pragma: no cover
    numpy = None

OTHER_CLASSES = [kyv.GraphrsGraph, kyv.NetworKitGraph, kyv.RustworkxGraph]

# method -> (signature, Graph's documentation text after the signature block)
DOCS = {
    "degree_centrality": (
        "($self)",
        "Degree centrality for every node.\n\nReturns: dict mapping node_id \u2192 score (float)",
    ),
    "bfs_path": (
        "($self, source, target)",
        "Breadth-first shortest path (unweighted).\n\n"
        "Returns: list of node_ids from source to target, or None if unreachable.",
    ),
}
REGISTERED = [m for m in DOCS if hasattr(kyv.Graph, m)]


@pytest.mark.parametrize("method", REGISTERED)
def test_graph_carries_signature_and_text(method):
    signature, text = DOCS[method]
    attr = getattr(kyv.Graph, method)
    assert attr.__text_signature__ == signature
    assert attr.__doc__ == text


@pytest.mark.parametrize("cls", OTHER_CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("method", REGISTERED)
def test_other_classes_carry_signature_only(cls, method):
    attr = getattr(cls, method)
    assert attr.__text_signature__ == DOCS[method][0]
    assert attr.__doc__ is None


def test_no_argument_method_refuses_arguments(graph):
    with pytest.raises(TypeError):
        graph.degree_centrality(1)


def chain(graph, n):
    """Nodes 1..n with relationships i -> i+1."""
    ids = [graph.create_node(["N"]) for _ in range(n)]
    for a, b in zip(ids, ids[1:]):
        graph.create_relationship(a, b, "R")
    return ids


def test_node_id_argument_kinds(graph):
    name = type(graph).__name__
    a, b, c = chain(graph, 3)
    assert graph.bfs_path(True, 3) == [1, 2, 3]  # True is the id 1
    assert graph.bfs_path(source=1, target=3) == graph.bfs_path(1, 3)
    if numpy is not None:
        assert graph.bfs_path(numpy.int64(1), numpy.uint8(3)) == [1, 2, 3]
    with pytest.raises(TypeError, match=r"^argument 'source': "):
        graph.bfs_path(1.0, 3)
    with pytest.raises(TypeError, match=r"^argument 'target': "):
        graph.bfs_path(1, "3")
    with pytest.raises(TypeError, match=r"^argument 'target': "):
        graph.bfs_path(1, None)
    with pytest.raises(OverflowError):
        graph.bfs_path(-1, 3)
    with pytest.raises(OverflowError):
        graph.bfs_path(1, 2**64)
    assert graph.bfs_path(1, 2**64 - 1) is None
    with pytest.raises(TypeError, match=rf"^{name}\.bfs_path\(\) takes 2 positional arguments but 3 were given$"):
        graph.bfs_path(1, 2, 3)
    with pytest.raises(TypeError, match=rf"^{name}\.bfs_path\(\) missing 1 required positional argument: 'target'$"):
        graph.bfs_path(1)
    with pytest.raises(TypeError, match=rf"^{name}\.bfs_path\(\) got an unexpected keyword argument 'sink'$"):
        graph.bfs_path(1, sink=2)


def test_unknown_ids_give_none(graph):
    assert graph.bfs_path(1, 1) is None  # empty graph
    assert graph.degree_centrality() == {}
    chain(graph, 2)
    assert graph.bfs_path(1, 99) is None
    assert graph.bfs_path(99, 1) is None
    assert graph.bfs_path(2, 1) is None  # unreachable
    assert graph.bfs_path(2, 2) == [2]


def test_kept_graph_follows_every_change(graph):
    chain(graph, 3)
    assert graph.bfs_path(1, 3) == [1, 2, 3]
    graph.create_relationship(1, 3, "R")
    assert graph.bfs_path(1, 3) == [1, 3]
    graph.execute("MATCH (a)-[r]->(b) WHERE id(a) = 1 AND id(b) = 3 DELETE r")
    assert graph.bfs_path(1, 3) == [1, 2, 3]
    graph.execute("MATCH (n) WHERE id(n) = 2 DETACH DELETE n")
    assert graph.bfs_path(1, 3) is None
    assert graph.degree_centrality() == {1: 0.0, 3: 0.0}
    d = graph.create_node([])
    graph.create_relationship(1, d, "R")
    graph.create_relationship(d, 3, "R")
    assert graph.bfs_path(1, 3) == [1, d, 3]
    assert graph.degree_centrality() == {1: 1.0, 3: 0.0, d: 1.0}


def test_failed_write_still_drops_nothing_wrong(graph):
    chain(graph, 2)
    assert graph.bfs_path(1, 2) == [1, 2]
    with pytest.raises(RuntimeError):
        graph.create_relationship(1, 77, "R")
    with pytest.raises(RuntimeError):
        graph.execute("CREATE (n) WITH n RETURN range(1, 2, 0) AS x")
    assert graph.bfs_path(1, 2) == [1, 2]
    assert graph.node_count() == 2


def test_results_are_new_containers(graph):
    chain(graph, 2)
    first = graph.degree_centrality()
    second = graph.degree_centrality()
    assert first == second and first is not second
    assert graph.bfs_path(1, 2) is not graph.bfs_path(1, 2)


def test_readers_on_threads_agree(graph):
    chain(graph, 50)
    want = list(range(1, 51))
    results = []

    def run():
        results.append(graph.bfs_path(1, 50))

    threads = [threading.Thread(target=run) for _ in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == [want] * 8


def test_degree_counts_parallel_edges_and_self_loops(graph):
    a, b = graph.create_node([]), graph.create_node([])
    for _ in range(3):
        graph.create_relationship(a, b, "R")
    graph.create_relationship(b, b, "R")
    assert graph.degree_centrality() == {a: 3.0, b: 1.0}
