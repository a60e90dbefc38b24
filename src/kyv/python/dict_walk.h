// Walking a dict's stored entries in its own order, with the interpreter's own
// checks against changes made by code that runs during the walk.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "kyv/python/py_ref.h"

namespace kyv::python {

namespace detail {
// Takes the next entry as new references; false at the end.
inline bool next_dict_entry(PyObject* dict, Py_ssize_t& pos, PyRef& key, PyRef& value) {
  bool found;
  PyObject *k = nullptr, *v = nullptr;
#ifdef Py_GIL_DISABLED
  Py_BEGIN_CRITICAL_SECTION(dict);
#endif
  found = PyDict_Next(dict, &pos, &k, &v) != 0;
  if (found) {
    key = PyRef::borrow(k);
    value = PyRef::borrow(v);
  }
#ifdef Py_GIL_DISABLED
  Py_END_CRITICAL_SECTION();
#endif
  return found;
}
}  // namespace detail

// Calls `visit(key, value)` for each entry (borrowed, but kept alive during the
// call); stops at the first false. Raises RuntimeError "dictionary changed size
// during iteration" or "dictionary keys changed during iteration" when a visit
// changed the dict, as a Python for-loop over it would. A dict subclass's own
// iteration and lookup methods are not called.
template <typename Visit>
bool walk_dict(PyObject* dict, Visit&& visit) {
  const Py_ssize_t initial = PyDict_Size(dict);
  Py_ssize_t pos = 0;
  Py_ssize_t taken = 0;
  while (true) {
    if (taken > 0 && PyDict_Size(dict) != initial) {
      PyErr_SetString(PyExc_RuntimeError, "dictionary changed size during iteration");
      return false;
    }
    PyRef key, value;
    if (!detail::next_dict_entry(dict, pos, key, value)) return true;
    if (taken == initial) {
      PyErr_SetString(PyExc_RuntimeError, "dictionary keys changed during iteration");
      return false;
    }
    ++taken;
    if (!visit(key.get(), value.get())) return false;
  }
}

}  // namespace kyv::python
