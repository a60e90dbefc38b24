// The class GraphrsGraph: a Python wrapper for GraphrsBackend.
#include "kyv/python/plain_graph_class.h"
#include "kyv/store/graphrs_backend.h"

namespace kyv::python {

namespace {

// Defines the Python class GraphrsGraph over GraphrsBackend, with its own docstring and a method
// table taken from a shared template.
constexpr const char* kClassDoc =
    "GraphrsGraph()\n--\n\n"
    "Python wrapper for the Graphrs backend.\n\n"
    "A stable-index directed graph offering Graphrs' community-detection algorithms\n"
    "plus the full suite of algorithms shared by the three stable-index graph classes.";

}  // namespace

// The initializer can name the object being defined because the template argument binds to its
// identity, not its value.
GraphClass graphrs_graph_class = graph_class_for<GraphrsBackend>(
    "GraphrsGraph", "builtins.GraphrsGraph", kClassDoc, plain_graph_methods<graphrs_graph_class>);

}  // namespace kyv::python
