/*
 * Converts Python arguments to C++ counts, flags and reals for the algorithm methods. Each
 * converter writes `out` and returns true, or returns false with a Python exception pending. The
 * flag conversion is the strict one, accepting only real bools and NumPy's bool scalar, while
 * reals accept whatever the interpreter can turn into a float.
 */
#include "kyv/python/algorithm_arguments.h"

#include <cstring>

#include "kyv/python/argument_conversion.h"
#include "kyv/python/py_ref.h"
#include "kyv/python/python_errors.h"

namespace kyv::python {

namespace {

// True for NumPy's bool scalar type ("bool_" or "bool" of module "numpy").
bool is_numpy_bool(PyObject* obj) {
  // The type is recognised by its module and name, so NumPy need not be imported or linked. Lookup
  // errors are cleared because they only mean "not a NumPy bool", and the caller raises its own
  // error. The UTF-8 pointers belong to the string objects, so `module` and `name` must stay alive
  // while they are compared.
  PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(obj));
  PyRef module = PyRef::steal(PyObject_GetAttrString(type, "__module__"));
  if (!module || !PyUnicode_Check(module.get())) {
    PyErr_Clear();
    return false;
  }
  const char* m = PyUnicode_AsUTF8(module.get());
  if (!m || std::strcmp(m, "numpy") != 0) {
    PyErr_Clear();
    return false;
  }
  PyRef name = PyRef::steal(PyObject_GetAttrString(type, "__name__"));
  const char* n = name && PyUnicode_Check(name.get()) ? PyUnicode_AsUTF8(name.get()) : nullptr;
  if (!n) {
    PyErr_Clear();
    return false;
  }
  return std::strcmp(n, "bool_") == 0 || std::strcmp(n, "bool") == 0;
}

}  // namespace

bool count_argument(PyObject* obj, uint64_t& out) { return node_id_argument(obj, out); }

bool flag_argument(PyObject* obj, bool& out) {
  if (PyBool_Check(obj)) {
    out = obj == Py_True;
    return true;
  }
  // Ordinary truthiness is not enough here: an integer 1 or a non-empty list is refused rather
  // than read as true.
  if (!is_numpy_bool(obj)) return raise_cast_error(obj, "bool");
  // The truth test can itself raise; a negative result means its exception is already set.
  int truth = PyObject_IsTrue(obj);
  if (truth < 0) return false;
  out = truth != 0;
  return true;
}

bool real_argument(PyObject* obj, double& out) {
  // Exact floats are read directly. Float subclasses, integers and objects with a float conversion
  // take the general path below.
  if (PyFloat_CheckExact(obj)) {
    out = PyFloat_AS_DOUBLE(obj);
    return true;
  }
  double v = PyFloat_AsDouble(obj);
  // -1.0 is both a legal value and the error signal, so only a pending exception tells them apart.
  if (v == -1.0 && PyErr_Occurred()) return false;
  out = v;
  return true;
}

}  // namespace kyv::python
