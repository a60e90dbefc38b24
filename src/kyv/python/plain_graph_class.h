// A graph class that has only the methods every graph class has, each documented by its
// text signature alone (NetworKitGraph, RustworkxGraph, GraphrsGraph).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "kyv/python/algorithm_methods.h"
#include "kyv/python/common_methods.h"
#include "kyv/python/execute_method.h"
#include "kyv/python/graph_object.h"
#include "kyv/python/method_table.h"
#include "kyv/python/save_load_methods.h"

namespace kyv::python {

// The method table, in the order dir() shows.
template <GraphClass& C>
inline PyMethodDef plain_graph_methods[] = {
    {"node_count", node_count_method<C>, METH_NOARGS, "node_count($self)\n--\n\n"},
    {"edge_count", edge_count_method<C>, METH_NOARGS, "edge_count($self)\n--\n\n"},
    {"execute", fast_function(execute_method<C>), kFastFlags, "execute($self, query, params=None)\n--\n\n"},
    {"metrics", metrics_method<C>, METH_NOARGS, "metrics($self)\n--\n\n"},
    {"on_execute", fast_function(on_execute_method<C>), kFastFlags, "on_execute($self, _callback)\n--\n\n"},
    {"create_node", fast_function(create_node_method<C>), kFastFlags,
     "create_node($self, labels, properties=None)\n--\n\n"},
    {"create_relationship", fast_function(create_relationship_method<C>), kFastFlags,
     "create_relationship($self, from_node, to_node, rel_type, properties=None)\n--\n\n"},
    {kAlgorithmMethodsMarker, nullptr, 0, nullptr},
    {"save", fast_function(save_method<C>), kFastFlags, kSaveDoc},
    {"load", fast_function(load_method<C>), kStaticFastFlags, load_doc<C>()},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace kyv::python
