// Python objects to engine values: query parameters and property values.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>

#include "kyv/value/property_value.h"
#include "kyv/value/value.h"

namespace kyv::python {

// Deepest nesting of lists and dicts accepted in one value; deeper values (and
// lists or dicts that contain themselves) raise RecursionError.
inline constexpr int kMaxValueNesting = 1000;

// Turns `obj` into a Null, Boolean, Integer, Float, String, List or Map value.
// On failure returns false with the Python exception set (ValueError
// "Unsupported Python type for Cypher value: <class '...'>", TypeError for a
// non-str dict key, RuntimeError for a dict changed while it is read,
// RecursionError for too deep nesting, or an error of the interpreter).
bool python_to_value(PyObject* obj, Value& out);

// The stored form of a value made by python_to_value: the same kind, lists and
// maps rebuilt element by element. Never fails.
PropertyValue value_to_property_value(const Value& v);

// A str object's UTF-8 text; false with the interpreter's error when it cannot
// be encoded (lone surrogates).
bool utf8_text(PyObject* str, std::string& out);

// A property dict's entries as a PropertyMap, in the dict's order: keys must be
// str (TypeError with the cast message otherwise), values go through
// python_to_value and value_to_property_value. A repeated key text keeps its
// first position and takes the later value.
bool dict_to_property_map(PyObject* dict, PropertyMap& out);

}  // namespace kyv::python
