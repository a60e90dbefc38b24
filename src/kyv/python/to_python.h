// Engine values to Python objects: how query results reach Python.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <memory>
#include <string_view>

#include "kyv/value/property_value.h"
#include "kyv/value/value.h"

namespace kyv {
class GraphBackend;
}

namespace kyv::python {

// Deepest nesting of lists and maps turned into Python objects; deeper values
// raise RecursionError. The engine never builds values this deep.
inline constexpr int kMaxResultNesting = 5000;

// A new Python object for `v`: scalars as themselves, lists and maps as new
// lists and dicts, nodes {"id", "labels", "properties"}, relationships {"id",
// "start_node_id", "end_node_id", "type", "properties"}, paths {"nodes",
// "relationships"}, temporal values as datetime objects with fixed-offset
// zones (nanoseconds truncated to microseconds), durations as timedelta or,
// with months, {"months", "days", "seconds", "nanoseconds"}, extended dates and
// date-times as their text. Null with the interpreter's exception when it
// refuses to build an object (a date outside years 1..9999, a leap second, a
// timedelta out of range).
PyObject* value_to_python(const Value& v);

// The converter of one query result: value_to_python for each of its values, with
// the strs of keys, property names and labels shared across the result, and with
// a node or relationship still pending (value/pending_entity.h) read from `store`
// straight into its dict. A stored node or relationship met again in the result
// whose properties are plain (null, boolean, number, string) is copied from the
// dict made for it first: every dict and list is still new, only immutable
// objects (ints, strs, floats) are shared, as they are for a property's string
// repeated across entities.
// REQUIRES: `store` is the store the result's pending values read from, and it
// stays unchanged while the converter is used.
class ValueConverter {
 public:
  explicit ValueConverter(const GraphBackend& store);
  ~ValueConverter();
  ValueConverter(const ValueConverter&) = delete;
  ValueConverter& operator=(const ValueConverter&) = delete;

  // A new reference, or null with the interpreter's exception (as value_to_python).
  PyObject* convert(const Value& v);
  // The object convert gives for the value `v` reads as (property_value_to_value),
  // a null, boolean, integer, float or text made straight from `v`.
  PyObject* convert_stored(const PropertyValue& v);

  class Impl;

 private:
  const GraphBackend* store_;
  std::unique_ptr<Impl> impl_;  // made on the first value that is not a scalar
};

// Dictionary item setters shared by the result converters. Each sets one item
// and returns false with the interpreter's exception on failure; the key and
// value objects they make are released either way.
bool set_text_item(PyObject* dict, std::string_view key, PyObject* value);  // steals `value`
bool set_unsigned_item(PyObject* dict, std::string_view key, uint64_t value);
bool set_signed_item(PyObject* dict, std::string_view key, int64_t value);
bool set_pair_unsigned_item(PyObject* dict, uint64_t first, uint64_t second, uint64_t value);
bool set_pair_float_item(PyObject* dict, uint64_t first, uint64_t second, double value);

}  // namespace kyv::python
