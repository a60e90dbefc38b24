// The methods every graph class has: node_count, edge_count, metrics,
// on_execute, create_node, create_relationship. Each entry point is instantiated
// per class (for its name in messages and its receiver check); the bodies are
// shared and work through the store interface.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "kyv/python/method_call.h"

namespace kyv::python {

PyObject* node_count_body(GraphObject& g);
PyObject* edge_count_body(GraphObject& g);
PyObject* metrics_body(GraphObject& g);
PyObject* on_execute_body(GraphObject& g, const ExtractedArgs& args);
PyObject* create_node_body(GraphObject& g, const ExtractedArgs& args);
PyObject* create_relationship_body(GraphObject& g, const ExtractedArgs& args);

template <GraphClass& C>
PyObject* node_count_method(PyObject* self, PyObject*) {
  return call_noargs(C, Access::Shared, self, node_count_body);
}

template <GraphClass& C>
PyObject* edge_count_method(PyObject* self, PyObject*) {
  return call_noargs(C, Access::Shared, self, edge_count_body);
}

template <GraphClass& C>
PyObject* metrics_method(PyObject* self, PyObject*) {
  return call_noargs(C, Access::Shared, self, metrics_body);
}

template <GraphClass& C>
PyObject* on_execute_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const ArgSpec spec(C.name, "on_execute", {"_callback"}, 1);
  return call_method(C, spec, Access::Exclusive, self, args, nargs, kwnames, on_execute_body);
}

template <GraphClass& C>
PyObject* create_node_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const ArgSpec spec(C.name, "create_node", {"labels", "properties"}, 1);
  return call_method(C, spec, Access::Exclusive, self, args, nargs, kwnames, create_node_body);
}

template <GraphClass& C>
PyObject* create_relationship_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const ArgSpec spec(C.name, "create_relationship", {"from_node", "to_node", "rel_type", "properties"}, 3);
  return call_method(C, spec, Access::Exclusive, self, args, nargs, kwnames, create_relationship_body);
}

// The error of a failed relationship creation as RuntimeError
// "Failed to create relationship: <error text>".
PyObject* raise_create_relationship_error(const std::string& error_text);

}  // namespace kyv::python
