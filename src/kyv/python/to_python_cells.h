// The rows of a result held as cells (exec/run/result_cells.h) as Python dicts:
// the same list of dicts, the same objects, as the rows would give as records.
// A stored null, boolean, integer, float or text becomes its object straight
// from the cell; the values beside the cells go through the converter.
//
// Thread-safety: under the interpreter lock, one call at a time per converter.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "kyv/exec/run/result_cells.h"
#include "kyv/python/py_ref.h"
#include "kyv/python/to_python.h"

namespace kyv::python {

// A new list of one dict per row of `cells`, keyed by `keys` (the strs of the
// result's columns, one per cell of a row); null with the interpreter's
// exception when an object cannot be made.
PyObject* cell_rows_to_python(const ResultCells& cells, const PyRef* keys, ValueConverter& converter);

}  // namespace kyv::python
