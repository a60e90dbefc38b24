// The class RustworkxGraph: a Python wrapper for RustworkxCoreBackend.
#include "kyv/python/common_methods.h"
#include "kyv/python/execute_method.h"
#include "kyv/python/method_table.h"
#include "kyv/store/rustworkx_core_backend.h"

namespace kyv::python {

namespace {

constexpr const char* kClassDoc =
    "RustworkxGraph()\n--\n\n"
    "Python wrapper for the RustworkxCore backend.\n\n"
    "A stable-index directed graph whose algorithms follow the Rustworkx graph-algorithm\n"
    "library, all run on the adjacency graph through the suite shared by the three\n"
    "stable-index graph classes.";

PyMethodDef kMethods[] = {
    {"node_count", node_count_method<rustworkx_graph_class>, METH_NOARGS, "node_count($self)\n--\n\n"},
    {"edge_count", edge_count_method<rustworkx_graph_class>, METH_NOARGS, "edge_count($self)\n--\n\n"},
    {"execute", fast_function(execute_method<rustworkx_graph_class>), kFastFlags,
     "execute($self, query, params=None)\n--\n\n"},
    {"metrics", metrics_method<rustworkx_graph_class>, METH_NOARGS, "metrics($self)\n--\n\n"},
    {"on_execute", fast_function(on_execute_method<rustworkx_graph_class>), kFastFlags,
     "on_execute($self, _callback)\n--\n\n"},
    {"create_node", fast_function(create_node_method<rustworkx_graph_class>), kFastFlags,
     "create_node($self, labels, properties=None)\n--\n\n"},
    {"create_relationship", fast_function(create_relationship_method<rustworkx_graph_class>), kFastFlags,
     "create_relationship($self, from_node, to_node, rel_type, properties=None)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

GraphClass rustworkx_graph_class = {
    "RustworkxGraph",
    "builtins.RustworkxGraph",
    kClassDoc,
    kMethods,
    static_cast<Py_ssize_t>(sizeof(GraphObjectOf<RustworkxCoreBackend>)),
    &build_store_in_place<RustworkxCoreBackend>,
    &destroy_store_in_place<RustworkxCoreBackend>,
};

}  // namespace kyv::python
