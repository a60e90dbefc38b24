// PropertyRowsConverter: the property dicts of a bulk call, converted into
// PropertyRows (one row a dict) with the outcome dict_to_property_map gives.
//
// The plain way takes an exact dict whose keys are exact str objects and whose
// values are all None, bool or of the exact built-in int (within 64 bits),
// float or str types; it runs no code of the caller's. Loads give many dicts of
// the same few key orders through the same str objects, so the converter
// remembers key orders (by the key objects, which it holds, so their addresses
// cannot name other objects): a dict whose keys are the objects of a
// remembered order, in that order, is converted value by value without reading
// a key. Every other dict takes the general way (PropertyDictConverter), whose
// key order is remembered too when every key is an exact str.
//
// Thread-safety: none; one per call, under the interpreter lock.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <vector>

#include "kyv/python/py_ref.h"
#include "kyv/python/to_value.h"
#include "kyv/store/property_rows.h"

namespace kyv::python {

class PropertyRowsConverter {
 public:
  // Appends the row of `dict` (a dict or a subclass), converted the plain way
  // when it can be and the general way otherwise. False with the exception
  // set, and no row appended, when a key or value does not convert.
  bool convert(PyObject* dict, PropertyRows& rows);
  // Appends the row of `dict` the plain way; false, with nothing appended and
  // no exception set, when it cannot be converted that way.
  bool convert_plain(PyObject* dict, PropertyRows& rows);
  // Forgets the remembered key orders: for rows that were cleared.
  void forget_orders();

 private:
  struct KeyOrder {
    std::vector<PyRef> objects;  // the exact str key objects, in order
    uint32_t keys_at = 0;        // their run in the rows
  };
  static constexpr size_t kOrders = 16;
  static size_t order_place(PyObject* first_key, Py_ssize_t size) {
    const uint64_t mixed = (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(first_key)) + static_cast<uint64_t>(size)) *
                           0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(mixed >> 60) % kOrders;
  }
  // convert_plain for a dict of no remembered key order: converted the plain
  // way (its keys looked up) when every key is an exact str, and its order
  // remembered. REQUIRES: an exact dict with entries.
  bool learn_plain(PyObject* dict, PropertyRows& rows);
  // Remembers the key order of `dict` when every key is an exact str and the
  // converted row has one key for each (its keys at `keys_at`).
  void remember_order(PyObject* dict, uint32_t keys_at, const std::vector<PropertyKey>& keys);

  PropertyDictConverter general_;
  std::array<KeyOrder, kOrders> orders_;
  std::vector<PyRef> scratch_;
  std::vector<PropertyKey> keys_;
};

}  // namespace kyv::python
