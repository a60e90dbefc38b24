// The class Graph: a Python wrapper for PropertyGraph.
#include "kyv/python/algorithm_methods.h"
#include "kyv/python/bulk_methods.h"
#include "kyv/python/common_methods.h"
#include "kyv/python/execute_method.h"
#include "kyv/python/method_table.h"
#include "kyv/python/save_load_methods.h"
#include "kyv/store/property_graph.h"

namespace kyv::python {

namespace {

// Binds the store PropertyGraph to the Python class Graph, through docstrings, a method table and
// one global descriptor that joins them. The table instantiates shared method templates with
// graph_class as a reference argument, so a bulk call, for example, enters a wrapper made for this
// class, which hands its ArgSpec and body to call_method with exclusive access. The docstrings
// written here open with a signature and a "--" line, which CPython strips from __doc__ and offers
// as __text_signature__.
constexpr const char* kClassDoc =
    "Graph()\n--\n\n"
    "Python wrapper for PropertyGraph.\n\n"
    "Thread safety comes from the Python interpreter lock: methods that change the\n"
    "graph take exclusive access to it, so concurrent Python threads are serialised.";

constexpr const char* kExecuteDoc =
    "execute($self, query, params=None)\n--\n\n"
    "Execute an openCypher query\n\n"
    "Args:\n"
    "    query: openCypher query string\n"
    "    params: Optional dictionary of query parameters\n\n"
    "Returns:\n"
    "    List of result rows (dictionaries)\n\n"
    "Example:\n"
    "    graph = Graph()\n"
    "    graph.execute(\"CREATE (n:Person {name: 'Alice'})\")\n"
    "    results = graph.execute(\"MATCH (n:Person) RETURN n.name AS name\")\n"
    "    print(results[0]['name'])  # Alice";

constexpr const char* kNodeCountDoc = "node_count($self)\n--\n\nGet the number of nodes in the graph";
constexpr const char* kEdgeCountDoc = "edge_count($self)\n--\n\nGet the number of relationships in the graph";

constexpr const char* kCreateNodeDoc =
    "create_node($self, labels, properties=None)\n--\n\n"
    "Create a single node directly (bypass Cypher parser)\n\n"
    "Args:\n"
    "    labels: List of label strings (e.g., [\"Person\", \"Employee\"])\n"
    "    properties: Optional dictionary of property name \u2192 value\n\n"
    "Returns:\n"
    "    Node ID (integer)\n\n"
    "Example:\n"
    "    node_id = graph.create_node([\"Person\"], {\"name\": \"Alice\", \"age\": 30})\n"
    "    print(node_id)  # 1";

constexpr const char* kCreateRelationshipDoc =
    "create_relationship($self, from_node, to_node, rel_type, properties=None)\n--\n\n"
    "Create a single relationship directly (bypass Cypher parser)\n\n"
    "Args:\n"
    "    from_node: Source node ID\n"
    "    to_node: Target node ID\n"
    "    rel_type: Relationship type string\n"
    "    properties: Optional dictionary of property name \u2192 value\n\n"
    "Returns:\n"
    "    Edge ID (integer)\n\n"
    "Example:\n"
    "    edge_id = graph.create_relationship(1, 2, \"KNOWS\", {\"since\": 2020})\n"
    "    print(edge_id)  # 1";

// The signature is text for help() only: the accepted keyword and its being required come from the
// ArgSpec in bulk_create_nodes_method, so a rename has to change both. The ids come back in the
// order of the elements.
constexpr const char* kBulkCreateNodesDoc =
    "bulk_create_nodes($self, nodes)\n--\n\n"
    "Bulk create multiple nodes (optimized batch operation)\n\n"
    "Args:\n"
    "    nodes: List of (labels, properties) tuples\n\n"
    "Returns:\n"
    "    List of node IDs\n\n"
    "Example:\n"
    "    nodes = [\n"
    "        ([\"Person\"], {\"name\": \"Alice\"}),\n"
    "        ([\"Person\"], {\"name\": \"Bob\"}),\n"
    "        ([\"Person\"], {\"name\": \"Carol\"}),\n"
    "    ]\n"
    "    ids = graph.bulk_create_nodes(nodes)\n"
    "    print(ids)  # [1, 2, 3]";

// The example needs nodes 1, 2 and 3 to exist already. Without node 3, the second tuple fails, the
// note on the exception names relationships[1], and the first relationship is not created either.
constexpr const char* kBulkCreateRelationshipsDoc =
    "bulk_create_relationships($self, relationships)\n--\n\n"
    "Bulk create multiple relationships (optimized batch operation)\n\n"
    "Args:\n"
    "    relationships: List of (from_node, to_node, rel_type, properties) tuples\n\n"
    "Returns:\n"
    "    List of edge IDs\n\n"
    "Example:\n"
    "    rels = [\n"
    "        (1, 2, \"KNOWS\", {\"since\": 2020}),\n"
    "        (2, 3, \"WORKS_WITH\", {}),\n"
    "    ]\n"
    "    ids = graph.bulk_create_relationships(rels)\n"
    "    print(ids)  # [1, 2]";

// The flags must match each function's C signature: METH_NOARGS for those that take nothing, the
// fast-call flags for those that get an argument array and keyword names. load has static flags
// because it is called without an instance. The marker entry has no function and stands for the
// algorithm methods, and the all-null entry ends the table. CPython keeps pointers to method
// definitions, so they need static storage.
PyMethodDef kMethods[] = {
    {"execute", fast_function(execute_method<graph_class>), kFastFlags, kExecuteDoc},
    {"metrics", metrics_method<graph_class>, METH_NOARGS, "metrics($self)\n--\n\n"},
    {"on_execute", fast_function(on_execute_method<graph_class>), kFastFlags, "on_execute($self, _callback)\n--\n\n"},
    {"node_count", node_count_method<graph_class>, METH_NOARGS, kNodeCountDoc},
    {"edge_count", edge_count_method<graph_class>, METH_NOARGS, kEdgeCountDoc},
    {"create_node", fast_function(create_node_method<graph_class>), kFastFlags, kCreateNodeDoc},
    {"create_relationship", fast_function(create_relationship_method<graph_class>), kFastFlags,
     kCreateRelationshipDoc},
    {"bulk_create_nodes", fast_function(bulk_create_nodes_method<graph_class>), kFastFlags, kBulkCreateNodesDoc},
    {"bulk_create_relationships", fast_function(bulk_create_relationships_method<graph_class>), kFastFlags,
     kBulkCreateRelationshipsDoc},
    {kAlgorithmMethodsMarker, nullptr, 0, nullptr},
    {"save", fast_function(save_method<graph_class>), kFastFlags, kSaveDoc},
    {"load", fast_function(load_method<graph_class>), kStaticFastFlags, load_doc<graph_class>()},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// Stays below kMethods, since globals of one source file are initialized in order of definition.
// The table can name graph_class earlier because its templates bind to the object itself, not to
// its value at that moment.
GraphClass graph_class = graph_class_for<PropertyGraph>("Graph", "builtins.Graph", kClassDoc, kMethods);

}  // namespace kyv::python
