// Query execution from Python: execute(query, params=None) on the four graph
// classes and as the module function, which runs on a fresh, empty graph.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <memory>
#include <string_view>

#include "kyv/python/method_call.h"

namespace kyv {
class GraphBackend;
struct BuiltScript;
}

namespace kyv::python {

// Converts the parameters (a dict or null), runs the query on `store` and turns
// the result into a list of row dicts, keys in column order, a column the row
// holds no value for left out. A failed run raises RuntimeError
// "Query execution error: <error text>".
// `kept`, when given, holds the statements of `query` as execute_with_params
// takes and sets them (query_entry.h).
PyObject* execute_and_convert(GraphBackend& store, std::string_view query, PyObject* params,
                              std::shared_ptr<const BuiltScript>* kept = nullptr);

// The body of the method on every class, after the access is taken.
PyObject* execute_body(GraphObject& g, const ExtractedArgs& args);

template <GraphClass& C>
PyObject* execute_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const ArgSpec spec(C.name, "execute", {"query", "params"}, 1);
  return call_method(C, spec, Access::Exclusive, self, args, nargs, kwnames, execute_body);
}

// The module function's definition (fast call with keywords).
extern PyMethodDef module_execute_def;

}  // namespace kyv::python
