/*
 * Checks Python arguments against the type a method needs and turns them into C++ values or
 * borrowed pointers. A mismatch sets an exception and gives false, which callers pass straight up.
 * Sequence arguments go through refuse_non_sequence before they are iterated.
 */
#include "kyv/python/argument_conversion.h"

#include "kyv/python/python_errors.h"
#include "kyv/python/to_value.h"

namespace kyv::python {

bool str_argument(PyObject* obj, std::string& out) {
  if (!PyUnicode_Check(obj)) return raise_cast_error(obj, "str");
  return utf8_text(obj, out);
}

bool refuse_non_sequence(PyObject* obj) {
  // A str is itself a sequence, so without this test "abc" would be read as the items "a", "b" and
  // "c".
  if (PyUnicode_Check(obj)) {
    PyErr_SetString(PyExc_TypeError, "a str is not accepted where a sequence of items is expected");
    return false;
  }
  if (!PySequence_Check(obj)) return raise_cast_error(obj, "Sequence");
  return true;
}

bool labels_argument(PyObject* obj, std::vector<std::string>& out) {
  // Collected aside and moved at the end, so out is unchanged when an item fails halfway.
  std::vector<std::string> labels;
  bool ok = for_each_in_sequence(obj, [&](PyObject* item, Py_ssize_t) {
    std::string label;
    if (!str_argument(item, label)) return false;
    labels.push_back(std::move(label));
    return true;
  });
  if (!ok) return false;
  out = std::move(labels);
  return true;
}

bool optional_dict_argument(PyObject* obj, PyObject*& dict) {
  if (!obj || obj == Py_None) {
    dict = nullptr;
    return true;
  }
  return dict_argument(obj, dict);
}

bool dict_argument(PyObject* obj, PyObject*& dict) {
  if (!PyDict_Check(obj)) return raise_cast_error(obj, "dict");
  dict = obj;
  return true;
}

bool node_id_argument(PyObject* obj, uint64_t& out) {
  // Owns the int made by __index__. It is declared outside the branch because obj points at that
  // int until the conversion below.
  PyRef index;
  if (!PyLong_Check(obj)) {
    index = PyRef::steal(PyNumber_Index(obj));
    if (!index) return false;
    obj = index.get();
  }
  unsigned long long id = PyLong_AsUnsignedLongLong(obj);
  // 2^64 - 1 is a valid id and also the error return, so only PyErr_Occurred tells them apart.
  if (id == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
  out = static_cast<uint64_t>(id);
  return true;
}

bool tuple_argument(PyObject* obj, Py_ssize_t length) {
  if (!PyTuple_Check(obj)) return raise_cast_error(obj, "tuple");
  Py_ssize_t got = PyTuple_GET_SIZE(obj);
  if (got != length) {
    PyErr_Format(PyExc_ValueError, "expected tuple of length %zd, but got tuple of length %zd", length, got);
    return false;
  }
  return true;
}

}  // namespace kyv::python
