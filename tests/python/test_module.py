import weakref

import pytest

import kyv
from kyv import _kyv

from conftest import GRAPH_CLASSES

# The order in which the graph classes list their methods (methods not built yet
# are simply absent).
ALGORITHMS = [
    "degree_centrality", "betweenness_centrality", "closeness_centrality", "pagerank", "bfs_path",
    "dijkstra_path", "astar_path", "bellman_ford_distances", "floyd_warshall_distances",
    "all_pairs_distances", "minimum_spanning_tree", "maximum_spanning_tree", "topological_sort", "is_dag",
    "find_cycles", "dag_longest_path", "dag_longest_path_weighted", "transitive_closure", "max_flow",
    "min_cut_capacity", "node_coloring", "edge_coloring", "chromatic_number", "max_weight_matching",
    "max_cardinality_matching", "louvain_communities", "label_propagation_communities",
    "girvan_newman_communities", "connected_components", "strongly_connected_components",
]
GRAPH_METHOD_ORDER = [
    "execute", "metrics", "on_execute", "node_count", "edge_count", "create_node",
    "create_relationship", "bulk_create_nodes", "bulk_create_relationships",
    *ALGORITHMS, "save", "load",
]
OTHER_METHOD_ORDER = [
    "node_count", "edge_count", "execute", "metrics", "on_execute", "create_node",
    "create_relationship", *ALGORITHMS, "save", "load",
]


def test_module_identity():
    assert _kyv.__name__ in ("kyv._kyv", "_kyv")
    assert _kyv.__doc__ == "Python module initialization"
    assert kyv._kyv is _kyv
    assert _kyv.__version__ == "0.4.1"
    assert kyv.__version__ == "0.4.1"


def test_module_attributes_in_order():
    names = ["__version__", "Graph", "NetworKitGraph", "RustworkxGraph", "GraphrsGraph"]
    if hasattr(_kyv, "execute"):
        names.append("execute")
    assert _kyv.__all__ == names
    public = [n for n in vars(_kyv) if not n.startswith("__") or n == "__version__"]
    assert public == names
    assert kyv.__all__ == names
    for name in names[1:]:
        assert getattr(kyv, name) is getattr(_kyv, name)


def test_no_exception_classes_exported():
    assert not [v for v in vars(_kyv).values() if isinstance(v, type) and issubclass(v, BaseException)]


@pytest.mark.parametrize("cls", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_class_object_properties(cls):
    assert cls.__module__ == "builtins"
    assert cls.__qualname__ == cls.__name__
    assert cls.__bases__ == (object,)
    assert cls.__text_signature__ == "()"
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    g = cls()
    assert not hasattr(g, "__dict__")
    with pytest.raises(AttributeError):
        g.anything = 1
    with pytest.raises(TypeError):
        weakref.ref(g)


@pytest.mark.parametrize("cls", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_methods_listed_in_order(cls):
    order = GRAPH_METHOD_ORDER if cls is kyv.Graph else OTHER_METHOD_ORDER
    listed = [k for k in vars(cls) if not k.startswith("__")]
    assert listed == [m for m in order if m in listed]
    assert {"node_count", "edge_count", "metrics", "on_execute", "create_node", "create_relationship"} <= set(listed)


@pytest.mark.parametrize(
    "cls, doc_start",
    [
        (kyv.Graph, "Python wrapper for PropertyGraph."),
        (kyv.GraphrsGraph, "Python wrapper for the Graphrs backend."),
        (kyv.NetworKitGraph, "Python wrapper for the NetworKit-style backend."),
        (kyv.RustworkxGraph, "Python wrapper for the RustworkxCore backend."),
    ],
)
def test_class_documentation(cls, doc_start):
    assert cls.__doc__.startswith(doc_start)


SIGNATURES = [
    ("metrics", "($self)"),
    ("on_execute", "($self, _callback)"),
    ("node_count", "($self)"),
    ("edge_count", "($self)"),
    ("create_node", "($self, labels, properties=None)"),
    ("create_relationship", "($self, from_node, to_node, rel_type, properties=None)"),
]


@pytest.mark.parametrize("cls", GRAPH_CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("method, signature", SIGNATURES)
def test_text_signatures(cls, method, signature):
    assert getattr(cls, method).__text_signature__ == signature


@pytest.mark.parametrize(
    "method, summary",
    [
        ("node_count", "Get the number of nodes in the graph"),
        ("edge_count", "Get the number of relationships in the graph"),
        ("create_node", "Create a single node directly (bypass Cypher parser)"),
        ("create_relationship", "Create a single relationship directly (bypass Cypher parser)"),
        ("bulk_create_nodes", "Bulk create multiple nodes (optimized batch operation)"),
        ("bulk_create_relationships", "Bulk create multiple relationships (optimized batch operation)"),
        ("metrics", None),
        ("on_execute", None),
    ],
)
def test_graph_method_documentation(method, summary):
    doc = getattr(kyv.Graph, method).__doc__
    if summary is None:
        assert doc is None
    else:
        assert doc.splitlines()[0] == summary


def test_graph_write_docs_have_indented_sections():
    doc = kyv.Graph.create_node.__doc__
    assert "\n\nArgs:\n    labels: List of label strings" in doc
    assert "\n\nReturns:\n    Node ID (integer)" in doc
    assert "\n\nExample:\n    " in doc
    assert kyv.Graph.bulk_create_relationships.__text_signature__ == "($self, relationships)"
    assert kyv.Graph.bulk_create_nodes.__text_signature__ == "($self, nodes)"


@pytest.mark.parametrize("cls", [kyv.GraphrsGraph, kyv.NetworKitGraph, kyv.RustworkxGraph], ids=lambda c: c.__name__)
def test_other_classes_carry_signatures_only(cls):
    for method in ("node_count", "edge_count", "create_node", "create_relationship"):
        assert getattr(cls, method).__doc__ is None
    for method in ("bulk_create_nodes", "bulk_create_relationships"):
        assert not hasattr(cls, method)


def test_new_graph_is_empty(graph):
    name = type(graph).__name__
    assert graph.node_count() == 0
    assert graph.edge_count() == 0
    assert repr(graph) == f"{name}(nodes=0, relationships=0)"
    assert str(graph) == repr(graph)


def test_representation_counts(two_nodes):
    two_nodes.create_relationship(1, 2, "R")
    two_nodes.create_relationship(2, 2, "SELF")
    name = type(two_nodes).__name__
    assert repr(two_nodes) == f"{name}(nodes=2, relationships=2)"
    assert two_nodes.edge_count() == 2


def test_metrics_is_a_new_empty_dict_each_time(graph):
    first, second = graph.metrics(), graph.metrics()
    assert first == {} and second == {}
    assert first is not second


@pytest.mark.parametrize("callback", [None, 5, print, lambda *a: 1])
def test_on_execute_accepts_anything_and_changes_nothing(graph, callback):
    assert graph.on_execute(callback) is None
    assert graph.on_execute(_callback=callback) is None
    assert graph.node_count() == 0 and graph.metrics() == {}


def test_instances_are_independent(graph_class):
    a, b = graph_class(), graph_class()
    a.create_node(["X"])
    assert (a.node_count(), b.node_count()) == (1, 0)
