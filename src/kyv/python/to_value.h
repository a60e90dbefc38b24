// Python objects to engine values: query parameters and property values.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <string>
#include <vector>

#include "kyv/python/py_ref.h"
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

// python_to_value for an object of the exact built-in None, bool, int, float or
// str type: the same outcome, without the general chain. REQUIRES: `obj` is of
// one of those types.
bool scalar_to_value(PyObject* obj, Value& out);

// The stored form of a value made by python_to_value: the same kind, lists and
// maps rebuilt element by element. Never fails.
PropertyValue value_to_property_value(const Value& v);

// A str object's UTF-8 text; false with the interpreter's error when it cannot
// be encoded (lone surrogates). REQUIRES: `str` is a str object (or of a subclass).
bool utf8_text(PyObject* str, std::string& out);
// The same text in place, valid while `str` lives; null with the interpreter's
// error when it cannot be encoded.
const char* utf8_view(PyObject* str, Py_ssize_t& size);

// A property dict's entries as a PropertyMap, in the dict's order: keys must be
// str (TypeError with the cast message otherwise), values go through
// python_to_value and value_to_property_value. A repeated key text keeps its
// first position and takes the later value.
bool dict_to_property_map(PyObject* dict, PropertyMap& out);

// Converts property dicts as dict_to_property_map does, for calls that convert
// many: the key objects met so far are remembered (and held), so a key object
// seen again is neither read nor looked up again, and each map is made in one
// allocation. The shape of the last dict is remembered too (its keys, exact str
// objects, in order): a dict of the same shape whose values are all of the
// exact built-in scalar types is converted value by value, without looking at
// its keys at all. Not thread-safe; one per call.
class PropertyDictConverter {
 public:
  bool convert(PyObject* dict, PropertyMap& out);

 private:
  // The key a dict key names; kNoPropertyKey with the exception set when it is
  // not a str or does not encode to UTF-8.
  PropertyKey key_of(PyObject* key);
  // True when `dict` has the remembered shape and plain values, converted into
  // `out`; false (nothing set) for the general way, also when a value fails:
  // the general way then meets the same failure.
  bool convert_same_shape(PyObject* dict, PropertyMap& out);

  struct KnownKey {
    PyRef object;
    PropertyKey key = kNoPropertyKey;
  };
  std::array<KnownKey, 32> known_;  // by the object's address
  std::vector<PropertyKey> keys_;
  std::vector<PropertyValue> values_;
  std::vector<PyRef> shape_objects_;  // the remembered shape's key objects, in order
  std::vector<PropertyKey> shape_keys_;
};

}  // namespace kyv::python
