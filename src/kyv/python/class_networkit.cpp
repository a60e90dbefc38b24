// The class NetworKitGraph: a Python wrapper for NetworKitBackend.
#include "kyv/python/plain_graph_class.h"
#include "kyv/store/networkit_backend.h"

namespace kyv::python {

namespace {

// Defines the Python class NetworKitGraph over NetworKitBackend, adding only a docstring to the
// method table that a shared template supplies.
constexpr const char* kNetworkitClassDoc =
    "NetworKitGraph()\n--\n\n"
    "Python wrapper for the NetworKit-style backend.\n\n"
    "An adjacency-list graph whose algorithms are native implementations that work\n"
    "directly on internal node ids.";

}  // namespace

// Passing this object as the template argument gives the class its own instantiation of the table.
GraphClass networkit_graph_class = graph_class_for<NetworKitBackend>(
    "NetworKitGraph", "builtins.NetworKitGraph", kNetworkitClassDoc, plain_graph_methods<networkit_graph_class>);

}  // namespace kyv::python
