// Helpers for writing method tables of the graph classes.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace kyv::python {

using FastFunction = PyObject* (*)(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// A fast-call-with-keywords function in the slot type of PyMethodDef.
inline PyCFunction fast_function(FastFunction f) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

inline constexpr int kFastFlags = METH_FASTCALL | METH_KEYWORDS;

}  // namespace kyv::python
