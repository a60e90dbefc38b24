// Graph.bulk_create_nodes and Graph.bulk_create_relationships.
//
// Both are all or nothing: every element is checked (and, for relationships,
// both endpoints looked up) before the first write, and a failing element leaves
// the store untouched, ids included: the relationships of a call into a
// stable-index store are converted and created element by element and taken back
// when one fails. The failing element is named in a note on the exception.
//
// Ctrl-C stops both while they write: every element is a step of work
// (value/work_interrupt.h), and a signal still pending once every element is
// written takes them all back as well, so a call that raises KeyboardInterrupt
// has written nothing. The ids of elements taken back stay used: the next node
// or relationship gets an id past them.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "kyv/python/method_call.h"

namespace kyv::python {

PyObject* bulk_create_nodes_body(GraphObject& g, const ExtractedArgs& args);
PyObject* bulk_create_relationships_body(GraphObject& g, const ExtractedArgs& args);

template <GraphClass& C>
PyObject* bulk_create_nodes_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const ArgSpec spec(C.name, "bulk_create_nodes", {"nodes"}, 1);
  return call_method(C, spec, Access::Exclusive, self, args, nargs, kwnames, bulk_create_nodes_body);
}

template <GraphClass& C>
PyObject* bulk_create_relationships_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                           PyObject* kwnames) {
  static const ArgSpec spec(C.name, "bulk_create_relationships", {"relationships"}, 1);
  return call_method(C, spec, Access::Exclusive, self, args, nargs, kwnames, bulk_create_relationships_body);
}

}  // namespace kyv::python
