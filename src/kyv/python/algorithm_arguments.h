// The argument kinds of the algorithm methods besides node ids (see
// argument_conversion.h). Each returns false with a Python exception set; the
// caller adds the "argument '<name>': " prefix to TypeErrors.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>

namespace kyv::python {

// A count (max_iter, k): the same unsigned 64-bit conversion as a node id.
bool count_argument(PyObject* obj, uint64_t& out);

// A flag (normalized): exactly a bool, or a NumPy bool scalar, asked for its
// truth value; anything else the cast message naming 'bool'.
bool flag_argument(PyObject* obj, bool& out);

// A real (damping, resolution): a float as it is, anything else through the
// interpreter's float conversion.
bool real_argument(PyObject* obj, double& out);

}  // namespace kyv::python
