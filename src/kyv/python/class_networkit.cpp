// The class NetworKitGraph: a Python wrapper for NetworKitBackend.
#include "kyv/python/common_methods.h"
#include "kyv/python/execute_method.h"
#include "kyv/python/method_table.h"
#include "kyv/store/networkit_backend.h"

namespace kyv::python {

namespace {

constexpr const char* kClassDoc =
    "NetworKitGraph()\n--\n\n"
    "Python wrapper for the NetworKit-style backend.\n\n"
    "An adjacency-list graph whose algorithms are native implementations that work\n"
    "directly on internal node ids.";

PyMethodDef kMethods[] = {
    {"node_count", node_count_method<networkit_graph_class>, METH_NOARGS, "node_count($self)\n--\n\n"},
    {"edge_count", edge_count_method<networkit_graph_class>, METH_NOARGS, "edge_count($self)\n--\n\n"},
    {"execute", fast_function(execute_method<networkit_graph_class>), kFastFlags,
     "execute($self, query, params=None)\n--\n\n"},
    {"metrics", metrics_method<networkit_graph_class>, METH_NOARGS, "metrics($self)\n--\n\n"},
    {"on_execute", fast_function(on_execute_method<networkit_graph_class>), kFastFlags,
     "on_execute($self, _callback)\n--\n\n"},
    {"create_node", fast_function(create_node_method<networkit_graph_class>), kFastFlags,
     "create_node($self, labels, properties=None)\n--\n\n"},
    {"create_relationship", fast_function(create_relationship_method<networkit_graph_class>), kFastFlags,
     "create_relationship($self, from_node, to_node, rel_type, properties=None)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

GraphClass networkit_graph_class = {
    "NetworKitGraph",
    "builtins.NetworKitGraph",
    kClassDoc,
    kMethods,
    static_cast<Py_ssize_t>(sizeof(GraphObjectOf<NetworKitBackend>)),
    &build_store_in_place<NetworKitBackend>,
    &destroy_store_in_place<NetworKitBackend>,
};

}  // namespace kyv::python
