/*
 * Creates the Python types of the graph classes and manages their instances from allocation to
 * release. class_type makes a type once and stores it in the GraphClass; class_of and receiver
 * then recognise objects by that pointer. Calling the class from Python goes through graph_new,
 * C++ callers use new_graph_object, and both end in allocate, where the class's build_store hook
 * runs; graph_dealloc hands the store back to destroy_store.
 */
#include "kyv/python/graph_object.h"

#include <utility>
#include <vector>

#include "kyv/python/algorithm_methods.h"
#include "kyv/python/arguments.h"
#include "kyv/python/guarded_call.h"
#include "kyv/python/kept_query.h"
#include "kyv/python/py_ref.h"
#include "kyv/python/python_errors.h"

namespace kyv::python {

namespace {

// An exact pointer match is enough: create_type sets no Py_TPFLAGS_BASETYPE, so Python code cannot
// subclass these types.
GraphClass* class_of(PyTypeObject* type) {
  for (GraphClass* cls : {&graph_class, &graphrs_graph_class, &networkit_graph_class, &rustworkx_graph_class})
    if (cls->type == type) return cls;
  return nullptr;
}

PyObject* allocate(GraphClass& cls, PyTypeObject* type) {
  PyObject* obj = PyBaseObject_Type.tp_alloc(type, 0);
  if (!obj) return nullptr;
  // tp_alloc returns zeroed memory and runs no C++ constructors, so the atomic members are
  // constructed in place.
  auto* g = reinterpret_cast<GraphObject*>(obj);
  ::new (static_cast<void*>(&g->access)) AccessFlag();
  ::new (static_cast<void*>(&g->algorithm_graph)) std::atomic<const AlgorithmGraph*>(nullptr);
  g->store = nullptr;
  g->kept_query = nullptr;
  try {
    cls.build_store(g);
  } catch (...) {
    // This runs graph_dealloc, which is why both pointers are nulled before the try: a store still
    // null is skipped there.
    Py_DECREF(obj);
    throw;
  }
  return obj;
}

PyObject* graph_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    GraphClass* cls = class_of(type);
    if (!cls) {
      PyErr_SetString(PyExc_TypeError, "cannot create instances of this type");
      return nullptr;
    }
    ExtractedArgs extracted;
    // The empty spec makes the constructor refuse any argument.
    if (!extract_tuple_args(ArgSpec(cls->name, "__new__", {}, 0), args, kwargs, extracted)) return nullptr;
    return allocate(*cls, type);
  });
}

void graph_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  auto* g = reinterpret_cast<GraphObject*>(self);
  drop_algorithm_graph(*g);
  delete std::exchange(g->kept_query, nullptr);
  if (g->store) {
    if (GraphClass* cls = class_of(type)) cls->destroy_store(g);
  }
  type->tp_free(self);
  // An instance of a heap type owns a reference to its type; it is dropped last because tp_free is
  // reached through the type.
  Py_DECREF(type);
}

PyObject* graph_repr(PyObject* self) {
  return guarded([&]() -> PyObject* {
    GraphClass* cls = class_of(Py_TYPE(self));
    if (!cls) return PyObject_Repr(self);
    GraphObject* g = receiver(*cls, self);
    if (!g) return nullptr;
    // Held across both counts and the formatting, which gives for example "RustworkxGraph(nodes=2,
    // relationships=1)".
    AccessGuard access(g->access, Access::Shared);
    if (!access.ok()) return nullptr;
    unsigned long long nodes = g->store->node_count();
    unsigned long long edges = g->store->edge_count();
    return PyUnicode_FromFormat("%s(nodes=%llu, relationships=%llu)", cls->name, nodes, edges);
  });
}

// The class's method table with the algorithm methods in place of their marker.
// Kept for the process: the class object refers to it.
PyMethodDef* expanded_methods(GraphClass& cls) {
  auto* table = new std::vector<PyMethodDef>();
  for (PyMethodDef* m = cls.methods; m->ml_name; ++m) {
    if (m->ml_name == kAlgorithmMethodsMarker) {
      const auto& defs = algorithm_method_defs(cls);
      table->insert(table->end(), defs.begin(), defs.end());
    } else {
      table->push_back(*m);
    }
  }
  // The interpreter stops at this null entry. data() is taken only after the last push_back, since
  // growth would move the array.
  table->push_back(PyMethodDef{nullptr, nullptr, 0, nullptr});
  return table->data();
}

PyTypeObject* create_type(GraphClass& cls) {
  PyType_Slot slots[] = {
      {Py_tp_new, reinterpret_cast<void*>(&graph_new)},
      {Py_tp_repr, reinterpret_cast<void*>(&graph_repr)},
      {Py_tp_dealloc, reinterpret_cast<void*>(&graph_dealloc)},
      {Py_tp_doc, const_cast<char*>(cls.doc)},
      {Py_tp_methods, expanded_methods(cls)},
      {0, nullptr},
  };
  PyType_Spec spec = {cls.type_name, static_cast<int>(cls.basic_size), 0,
                      Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots};
  return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
}

}  // namespace

PyTypeObject* class_type(GraphClass& cls) {
  if (cls.type) return cls.type;
  PyTypeObject* type = create_type(cls);
  if (!type) {
    // The pending error is set aside and becomes the __cause__ of a RuntimeError naming the class.
    // cls.type stays null, so a later call tries again.
    PyRef cause = fetch_error();
    PyErr_Format(PyExc_RuntimeError, "An error occurred while initializing class %s", cls.name);
    PyRef err = fetch_error();
    if (cause) PyException_SetCause(err.get(), cause.release());
    restore_error(std::move(err));
    return nullptr;
  }
  cls.type = type;  // kept for the rest of the process
  return type;
}

GraphObject* receiver(GraphClass& cls, PyObject* self) {
  // A null self is reported as None.
  if (!self || !cls.type || !PyObject_TypeCheck(self, cls.type)) {
    raise_cast_error(self ? self : Py_None, cls.name);
    return nullptr;
  }
  return reinterpret_cast<GraphObject*>(self);
}

PyObject* new_graph_object(GraphClass& cls) {
  PyTypeObject* type = class_type(cls);
  if (!type) return nullptr;
  return allocate(cls, type);
}

}  // namespace kyv::python
