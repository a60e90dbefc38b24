// The path of every method call on a graph object: argument extraction,
// receiver check, access, then the body — all under the boundary guard, with the
// access given back on every way out.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "kyv/python/access_flag.h"
#include "kyv/python/arguments.h"
#include "kyv/python/graph_object.h"
#include "kyv/python/guarded_call.h"

namespace kyv::python {

// A method called with positional and keyword arguments.
// `body(GraphObject&, const ExtractedArgs&)` returns a new reference or null.
template <typename Body>
PyObject* call_method(GraphClass& cls, const ArgSpec& spec, Access access, PyObject* self, PyObject* const* args,
                      Py_ssize_t nargs, PyObject* kwnames, Body&& body) {
  return guarded([&]() -> PyObject* {
    ExtractedArgs extracted;
    if (!extract_fast_args(spec, args, nargs, kwnames, extracted)) return nullptr;
    GraphObject* g = receiver(cls, self);
    if (!g) return nullptr;
    AccessGuard guard(g->access, access);
    if (!guard.ok()) return nullptr;
    if (access == Access::Exclusive) drop_algorithm_graph(*g);
    return body(*g, extracted);
  });
}

// A method that takes no arguments (the interpreter rejects any).
// `body(GraphObject&)` returns a new reference or null.
template <typename Body>
PyObject* call_noargs(GraphClass& cls, Access access, PyObject* self, Body&& body) {
  return guarded([&]() -> PyObject* {
    GraphObject* g = receiver(cls, self);
    if (!g) return nullptr;
    AccessGuard guard(g->access, access);
    if (!guard.ok()) return nullptr;
    if (access == Access::Exclusive) drop_algorithm_graph(*g);
    return body(*g);
  });
}

// Converts one argument with `convert()` (a bool-returning step); a TypeError it
// raises gets the prefix "argument '<name>': ".
template <typename Convert>
bool convert_argument(const char* name, Convert&& convert) {
  if (convert()) return true;
  prefix_argument_error(name);
  return false;
}

}  // namespace kyv::python
