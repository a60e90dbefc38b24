// ElementPrefetch: asks the memory system for the objects of the elements a
// walk over a bulk argument reaches next.
//
// The element tuples of a large load, their items, the dicts' tables and the
// values are seldom in cache, and reaching each costs a dependent miss. While
// the walk is at element i, the tuple of element i + 16 is fetched, the items
// of the tuple at i + 8 and the table of the dict at i + 4, each level once
// the one before has had time to arrive. The values are not asked for: that
// would walk each dict twice, which costs more than it saves (they were most
// often made just after their dict and lie beside it). Only
// exact lists and tuples are looked into (their items are read in place; no
// code of the caller's runs); other sequences are walked without hints.
//
// Thread-safety: under the interpreter lock; ahead() reads the sequence as it is
// at the moment of the call and keeps nothing.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace kyv::python {

class ElementPrefetch {
 public:
  explicit ElementPrefetch(PyObject* seq) {
#ifndef Py_GIL_DISABLED
    if (PyList_CheckExact(seq) || PyTuple_CheckExact(seq)) seq_ = seq;
#else
    (void)seq;
#endif
  }

  // Hints for the elements after `index`, the element the walk is at.
  void ahead(Py_ssize_t index) const {
    if (seq_ == nullptr) return;
    if (PyObject* t = item(index + kTuple)) __builtin_prefetch(t);
    if (PyObject* t = tuple_at(index + kItems)) {
      for (Py_ssize_t k = 0; k < PyTuple_GET_SIZE(t); ++k) __builtin_prefetch(PyTuple_GET_ITEM(t, k));
    }
    if (PyObject* d = dict_at(index + kTable)) {
      const char* keys = reinterpret_cast<const char*>(reinterpret_cast<PyDictObject*>(d)->ma_keys);
      __builtin_prefetch(keys);
      __builtin_prefetch(keys + 64);
    }
  }

 private:
  static constexpr Py_ssize_t kTuple = 16;
  static constexpr Py_ssize_t kItems = 8;
  static constexpr Py_ssize_t kTable = 4;

  PyObject* item(Py_ssize_t i) const {
    if (PyList_CheckExact(seq_)) return i < PyList_GET_SIZE(seq_) ? PyList_GET_ITEM(seq_, i) : nullptr;
    return i < PyTuple_GET_SIZE(seq_) ? PyTuple_GET_ITEM(seq_, i) : nullptr;
  }
  PyObject* tuple_at(Py_ssize_t i) const {
    PyObject* t = item(i);
    return t != nullptr && PyTuple_CheckExact(t) ? t : nullptr;
  }
  // The last item of the element tuple at i when it is an exact dict.
  PyObject* dict_at(Py_ssize_t i) const {
    PyObject* t = tuple_at(i);
    if (t == nullptr || PyTuple_GET_SIZE(t) == 0) return nullptr;
    PyObject* d = PyTuple_GET_ITEM(t, PyTuple_GET_SIZE(t) - 1);
    return PyDict_CheckExact(d) ? d : nullptr;
  }

  PyObject* seq_ = nullptr;
};

}  // namespace kyv::python
