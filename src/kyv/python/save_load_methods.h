// save(path) and the static load(path) of the four graph classes: the whole store
// to a dump file and back. Any class loads a dump saved by any class.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "kyv/dump/graph_dump.h"
#include "kyv/python/method_call.h"

namespace kyv::python {

// What a class writes as its store's name, and in which order its relationships
// go (the NetworKit-style store by id, so a load gives them back in that order).
struct DumpStyle {
  const char* backend;
  dump::RelationshipOrder order;
};

template <GraphClass& C>
constexpr DumpStyle dump_style() {
  if constexpr (&C == &graph_class) return {"PropertyGraph", dump::RelationshipOrder::StoreWalk};
  else if constexpr (&C == &graphrs_graph_class) return {"Graphrs", dump::RelationshipOrder::StoreWalk};
  else if constexpr (&C == &networkit_graph_class) return {"NetworKitRust", dump::RelationshipOrder::AscendingId};
  else return {"RustworkxCore", dump::RelationshipOrder::StoreWalk};
}

#define KYV_LOAD_DOC(class_name)                                        \
  "load(path)\n--\n\n"                                                  \
  "Load a graph from a JSON file previously saved with `save()`.\n\n"   \
  "Args:\n"                                                             \
  "    path: File path to read from.\n\n"                               \
  "Returns:\n"                                                          \
  "    A new " class_name " instance with the loaded data."

inline constexpr const char* kSaveDoc =
    "save($self, path)\n--\n\n"
    "Save the graph to a JSON file using the GraphDump format.\n\n"
    "Args:\n"
    "    path: File path to write to (created or overwritten).";

template <GraphClass& C>
constexpr const char* load_doc() {
  if constexpr (&C == &graph_class) return KYV_LOAD_DOC("Graph");
  else if constexpr (&C == &graphrs_graph_class) return KYV_LOAD_DOC("GraphrsGraph");
  else if constexpr (&C == &networkit_graph_class) return KYV_LOAD_DOC("NetworKitGraph");
  else return KYV_LOAD_DOC("RustworkxGraph");
}

#undef KYV_LOAD_DOC

PyObject* save_body(GraphObject& g, const ExtractedArgs& args, DumpStyle style);
// The whole static call: arguments, the file read, a new object of `cls`.
PyObject* load_call(GraphClass& cls, const ArgSpec& spec, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames);

template <GraphClass& C>
PyObject* save_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const ArgSpec spec(C.name, "save", {"path"}, 1);
  return call_method(C, spec, Access::Shared, self, args, nargs, kwnames,
                     [](GraphObject& g, const ExtractedArgs& a) { return save_body(g, a, dump_style<C>()); });
}

template <GraphClass& C>
PyObject* load_method(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const ArgSpec spec(C.name, "load", {"path"}, 1);
  return load_call(C, spec, args, nargs, kwnames);
}

inline constexpr int kStaticFastFlags = METH_FASTCALL | METH_KEYWORDS | METH_STATIC;

}  // namespace kyv::python
