// The class RustworkxGraph: a Python wrapper for RustworkxCoreBackend.
#include "kyv/python/plain_graph_class.h"
#include "kyv/store/rustworkx_core_backend.h"

namespace kyv::python {

namespace {

// The first line, up to the "--", is what the interpreter serves as __text_signature__; __doc__
// starts after it.
constexpr const char* kRustworkxClassDoc =
    "RustworkxGraph()\n--\n\n"
    "Python wrapper for the RustworkxCore backend.\n\n"
    "A stable-index directed graph whose algorithms follow the Rustworkx graph-algorithm\n"
    "library, all run on the adjacency graph through the suite shared by the three\n"
    "stable-index graph classes.";

}  // namespace

// The object is named in its own initializer as a reference template argument, which binds its
// identity and reads none of its fields.
GraphClass rustworkx_graph_class = graph_class_for<RustworkxCoreBackend>(
    "RustworkxGraph", "builtins.RustworkxGraph", kRustworkxClassDoc, plain_graph_methods<rustworkx_graph_class>);

}  // namespace kyv::python
