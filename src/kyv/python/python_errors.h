// Raising and reshaping Python exceptions at the module boundary.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string_view>

#include "kyv/python/py_ref.h"

namespace kyv::python {

// The exception type of internal failures (derives from BaseException). Created
// by `create_panic_type` when the module body runs; null before that.
PyObject* panic_type();
bool create_panic_type();
// Raises the panic exception with `text`, or a fixed text when `text` is empty.
void raise_panic(const char* text);

// Raises `type` with `text`, all of it: a NUL inside stays part of the message
// (bytes that are not UTF-8 show as U+FFFD). Returns null for convenience.
PyObject* raise_text(PyObject* type, std::string_view text);

// The text of an object that is not of the expected type:
// "'T' object is not an instance of 'E'" ("'None' is not an instance of 'E'").
PyRef cast_message(PyObject* obj, const char* expected);
// Raises TypeError with the cast message; returns false for convenience.
bool raise_cast_error(PyObject* obj, const char* expected);

// Takes the pending exception out of the interpreter (null when none) and puts
// one back. The exception object is normalised.
PyRef fetch_error();
void restore_error(PyRef exc);

// When the pending exception is exactly a TypeError, replaces it by TypeError
// "argument '<name>': <message>" that keeps the original's cause. Any other
// pending exception is left as it is.
void prefix_argument_error(const char* name);

// Adds a note (shown under the traceback) to the pending exception.
void add_note_to_error(PyObject* note);

}  // namespace kyv::python
