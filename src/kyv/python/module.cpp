// The extension module kyv._kyv: its definition and its body.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "kyv/exec/run/reference_pipeline.h"
#include "kyv/python/engine_failures.h"
#include "kyv/python/execute_method.h"
#include "kyv/python/graph_object.h"
#include "kyv/python/guarded_call.h"
#include "kyv/python/py_ref.h"
#include "kyv/python/python_errors.h"

namespace kyv::python {

namespace {

constexpr const char* kVersion = "0.4.1";

// Sets a module attribute and appends its name to the module's __all__ (made as
// an empty list when missing). Takes a new reference to `value`.
bool add_public(PyObject* module, const char* name, PyRef value) {
  if (!value) return false;
  PyObject* dict = PyModule_GetDict(module);  // borrowed
  PyObject* all = PyDict_GetItemString(dict, "__all__");  // borrowed
  if (!all) {
    PyRef fresh = PyRef::steal(PyList_New(0));
    if (!fresh || PyDict_SetItemString(dict, "__all__", fresh.get()) < 0) return false;
    all = fresh.get();  // kept alive by the module dict
  }
  if (!PyList_Check(all)) {
    PyErr_SetString(PyExc_TypeError, "__all__ of the module is not a list");
    return false;
  }
  PyRef text = PyRef::steal(PyUnicode_FromString(name));
  if (!text || PyList_Append(all, text.get()) < 0) return false;
  return PyModule_AddObjectRef(module, name, value.get()) == 0;
}

// The test suite's switch to the row pipeline alone (see exec/run/reference_pipeline.h):
// `__reference_pipeline__(on)` sets it and answers its previous state. A dunder
// name, so it stays out of the module's public names.
PyObject* reference_pipeline(PyObject*, PyObject* on) {
  const int flag = PyObject_IsTrue(on);
  if (flag < 0) return nullptr;
  return PyBool_FromLong(force_reference_pipeline(flag != 0));
}

PyMethodDef reference_pipeline_def = {"__reference_pipeline__", reference_pipeline, METH_O, nullptr};
PyMethodDef interrupt_at_def = {"__interrupt_at__", interrupt_at, METH_O, nullptr};

int exec_module(PyObject* module) {
  return guarded([&]() -> int {
    if (!module) {
      if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "module body called without a module");
      return -1;
    }
    if (!PyModule_Check(module)) {
      raise_cast_error(module, "module");
      return -1;
    }
    install_terminate_message();
    install_interrupt_hook();
    install_memory_reserve();
    if (!create_panic_type()) return -1;
    if (!add_public(module, "__version__", PyRef::steal(PyUnicode_FromString(kVersion)))) return -1;
    for (GraphClass* cls : {&graph_class, &networkit_graph_class, &rustworkx_graph_class, &graphrs_graph_class}) {
      PyTypeObject* type = class_type(*cls);
      if (!type) return -1;
      if (!add_public(module, cls->name, PyRef::borrow(reinterpret_cast<PyObject*>(type)))) return -1;
    }
    // The module function, bound to the module (which it ignores), added under
    // its own __name__.
    PyRef function = PyRef::steal(PyCFunction_NewEx(&module_execute_def, module, nullptr));
    if (!function) return -1;
    PyRef name = PyRef::steal(PyObject_GetAttrString(function.get(), "__name__"));
    if (!name) return -1;
    const char* text = PyUnicode_Check(name.get()) ? PyUnicode_AsUTF8(name.get()) : nullptr;
    if (!text) {
      if (!PyErr_Occurred()) raise_cast_error(name.get(), "str");
      return -1;
    }
    if (!add_public(module, text, std::move(function))) return -1;
    PyRef switch_function = PyRef::steal(PyCFunction_NewEx(&reference_pipeline_def, module, nullptr));
    if (!switch_function || PyModule_AddObjectRef(module, "__reference_pipeline__", switch_function.get()) < 0)
      return -1;
    PyRef interrupt_function = PyRef::steal(PyCFunction_NewEx(&interrupt_at_def, module, nullptr));
    if (!interrupt_function || PyModule_AddObjectRef(module, "__interrupt_at__", interrupt_function.get()) < 0)
      return -1;
    return 0;
  });
}

PyModuleDef_Slot kSlots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&exec_module)},
#if PY_VERSION_HEX >= 0x030D0000
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
#endif
    {0, nullptr},
};

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT,
    "_kyv",
    "Python module initialization",
    0,
    nullptr,
    kSlots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

}  // namespace kyv::python

PyMODINIT_FUNC PyInit__kyv() { return PyModuleDef_Init(&kyv::python::kModule); }
