// Converting method arguments to what the bodies need. Each returns false with a
// Python exception set; the caller adds the "argument '<name>': " prefix to
// TypeErrors (see convert_argument).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kyv/python/py_ref.h"

namespace kyv::python {

// A str (or subclass) as UTF-8 text.
bool str_argument(PyObject* obj, std::string& out);

// A sequence of str, in sequence order. A bare str is refused, as is anything
// that is not a sequence (cast message naming 'Sequence').
bool labels_argument(PyObject* obj, std::vector<std::string>& out);

// An optional properties argument: absent or None gives null, a dict (or
// subclass) gives itself (borrowed), anything else the cast message naming 'dict'.
bool optional_dict_argument(PyObject* obj, PyObject*& dict);
// As above, but None is refused too.
bool dict_argument(PyObject* obj, PyObject*& dict);

// A node id: a non-negative int below 2^64, or an object with __index__ giving
// one. Out of range gives the interpreter's OverflowError.
bool node_id_argument(PyObject* obj, uint64_t& out);

// A tuple (or subclass) of exactly `length` items; ValueError "expected tuple of
// length N, but got tuple of length M" otherwise.
bool tuple_argument(PyObject* obj, Py_ssize_t length);

// Calls `visit(item)` for each item of a sequence argument (bare str refused,
// non-sequences refused with the cast message naming 'Sequence'), with the item
// index; stops at the first false.
template <typename Visit>
bool for_each_in_sequence(PyObject* obj, Visit&& visit);

bool refuse_non_sequence(PyObject* obj);

template <typename Visit>
bool for_each_in_sequence(PyObject* obj, Visit&& visit) {
  if (!refuse_non_sequence(obj)) return false;
  PyRef iter = PyRef::steal(PyObject_GetIter(obj));
  if (!iter) return false;
  for (Py_ssize_t index = 0;; ++index) {
    PyRef item = PyRef::steal(PyIter_Next(iter.get()));
    if (!item) return !PyErr_Occurred();
    if (!visit(item.get(), index)) return false;
  }
}

}  // namespace kyv::python
