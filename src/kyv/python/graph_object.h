// The Python graph object: an interpreter object header, the access flag and the
// class's store, held in place. GraphClass describes one of the four classes.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>

#include "kyv/python/access_flag.h"
#include "kyv/store/graph_backend.h"

namespace kyv {
class AlgorithmGraph;
}

namespace kyv::python {

class KeptQuery;

struct GraphObject {
  PyObject_HEAD
  AccessFlag access;
  // The store held by the object (see GraphObjectOf); null only while the object
  // is being built or after its store failed to build.
  GraphBackend* store;
  // The store as the algorithms see it: built by the first algorithm method that
  // needs it, kept while only shared access is taken, dropped whenever exclusive
  // access is taken (every change to the store holds exclusive access).
  std::atomic<const AlgorithmGraph*> algorithm_graph;
  // The statements of the query run last (see KeptQuery), made by the first
  // execute; null until then. Used under exclusive access only.
  KeptQuery* kept_query;
};

// Drops the kept algorithm graph (see GraphObject::algorithm_graph).
void drop_algorithm_graph(GraphObject& g);

template <typename Store>
struct GraphObjectOf : GraphObject {
  Store value;
};

// One graph class: its names, documentation, method table and store type.
struct GraphClass {
  const char* name;       // "Graph": the class name in messages and the representation
  const char* type_name;  // "builtins.Graph"
  const char* doc;        // starts with the text signature "Graph()\n--\n\n"
  PyMethodDef* methods;   // in the order shown by dir() on the class
  Py_ssize_t basic_size;
  void (*build_store)(GraphObject*);    // constructs an empty store in place
  void (*destroy_store)(GraphObject*);  // destroys the store in place
  PyTypeObject* type = nullptr;         // created on first need, kept for the process
};

template <typename Store>
void build_store_in_place(GraphObject* g) {
  static_assert(alignof(Store) <= 16, "the interpreter's allocator aligns objects to 16 bytes");
  auto* full = static_cast<GraphObjectOf<Store>*>(g);
  ::new (static_cast<void*>(&full->value)) Store();
  g->store = &full->value;
}

template <typename Store>
void destroy_store_in_place(GraphObject* g) {
  std::destroy_at(&static_cast<GraphObjectOf<Store>*>(g)->value);
  g->store = nullptr;
}

// The description of a class whose instances hold a `Store`.
template <typename Store>
constexpr GraphClass graph_class_for(const char* name, const char* type_name, const char* doc, PyMethodDef* methods) {
  return GraphClass{name,
                    type_name,
                    doc,
                    methods,
                    static_cast<Py_ssize_t>(sizeof(GraphObjectOf<Store>)),
                    &build_store_in_place<Store>,
                    &destroy_store_in_place<Store>};
}

// The four classes, each defined with its methods in its own source file.
extern GraphClass graph_class;             // Graph (PropertyGraph)
extern GraphClass graphrs_graph_class;     // GraphrsGraph (GraphrsBackend)
extern GraphClass networkit_graph_class;   // NetworKitGraph (NetworKitBackend)
extern GraphClass rustworkx_graph_class;   // RustworkxGraph (RustworkxCoreBackend)

// The class object, created on first need; null with an exception on failure
// (RuntimeError "An error occurred while initializing class <name>").
PyTypeObject* class_type(GraphClass& cls);

// The receiver as a graph object of `cls`; null with TypeError (cast message
// naming the class) when it is something else.
GraphObject* receiver(GraphClass& cls, PyObject* self);

// A new instance of exactly `cls` with an empty store, access free.
PyObject* new_graph_object(GraphClass& cls);

}  // namespace kyv::python
