/*
 * Turns property dicts into rows, trying the cheapest way first. convert_plain picks one
 * remembered key order by the first key object and the dict's size; when the slot does not fit,
 * learn_plain reads the keys and takes the slot over. If the plain way gives up, convert runs the
 * general converter and offers the resulting order to remember_order. Values go into the rows'
 * shared vector before their row is added, so a plain attempt that fails midway shrinks the vector
 * back to its old size.
 */
#include "kyv/python/property_rows_converter.h"

#include <string_view>
#include <utility>

#include "kyv/value/property_map.h"

namespace kyv::python {

namespace {

// A value of a plain kind in its stored form, as python_to_value and
// value_to_property_value make it; false, with no exception left set, for any
// other value (an int beyond 64 bits, a str that does not encode, a subclass).
inline bool prc_plain_value(PyObject* obj, PropertyValue& out) {
  PyTypeObject* type = Py_TYPE(obj);
  // The types are compared exactly, so a subclass falls through to false, and True, whose type is
  // bool, is not taken for an int.
  if (type == &PyFloat_Type) {
    out = PropertyValue::floating(PyFloat_AS_DOUBLE(obj));
    return true;
  }
  if (type == &PyLong_Type) {
    int overflow = 0;
    const long long i = PyLong_AsLongLongAndOverflow(obj, &overflow);
    if (overflow != 0) return false;
    // -1 is both a valid result and the error mark, so only a pending exception tells them apart.
    if (i == -1 && PyErr_Occurred()) {
      PyErr_Clear();
      return false;
    }
    out = PropertyValue::integer(static_cast<int64_t>(i));
    return true;
  }
  if (type == &PyUnicode_Type) {
    Py_ssize_t size = 0;
    const char* data = nullptr;
    if (PyUnicode_IS_COMPACT_ASCII(obj)) {
      // ASCII text is its own UTF-8, stored right after the object's head.
      data = static_cast<const char*>(PyUnicode_DATA(obj));
      size = PyUnicode_GET_LENGTH(obj);
    } else {
      data = PyUnicode_AsUTF8AndSize(obj, &size);
    }
    if (data == nullptr) {
      PyErr_Clear();
      return false;
    }
    out = PropertyValue::string(std::string_view(data, static_cast<size_t>(size)));
    return true;
  }
  if (obj == Py_None) {
    out = PropertyValue::null();
    return true;
  }
  if (type == &PyBool_Type) {
    out = PropertyValue::boolean(obj == Py_True);
    return true;
  }
  return false;
}

}  // namespace

bool PropertyRowsConverter::convert_plain(PyObject* dict, PropertyRows& rows) {
  if (!PyDict_CheckExact(dict)) return false;
  const Py_ssize_t size = PyDict_GET_SIZE(dict);
  if (size == 0) {
    // An empty dict has no first key to find a slot by, so its row is added with an empty key run
    // and nothing is remembered.
    rows.add_row(rows.add_keys(nullptr, 0), 0);
    return true;
  }
  Py_ssize_t pos = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  if (!PyDict_Next(dict, &pos, &key, &value)) return false;
  const KeyOrder& order = orders_[order_place(key, size)];
  const size_t n = static_cast<size_t>(size);
  // A dict here has at least one entry, so an unused slot fails the size test and objects[0] is
  // never read from an empty vector.
  if (order.objects.size() != n || order.objects[0].get() != key) return learn_plain(dict, rows);
  std::vector<PropertyValue>& values = rows.values();
  const size_t start = values.size();
  // The first pair is already fetched and its key checked. For keys a, b: a's value is stored, i
  // becomes 1, the next key must be objects[1], b's value is stored, and i reaches 2, which adds
  // the row.
  for (size_t i = 0;;) {
    if (!prc_plain_value(value, values.emplace_back())) break;
    if (++i == n) {
      rows.add_row(order.keys_at, static_cast<uint32_t>(n));
      return true;
    }
    // A later key that differs, as in {a, c} against a remembered {a, b}, ends the plain way;
    // convert then goes the general way, and remember_order can replace the slot.
    if (!PyDict_Next(dict, &pos, &key, &value) || key != order.objects[i].get()) break;
  }
  values.resize(start);
  return false;
}

bool PropertyRowsConverter::learn_plain(PyObject* dict, PropertyRows& rows) {
  const size_t n = static_cast<size_t>(PyDict_GET_SIZE(dict));
  std::vector<PropertyValue>& values = rows.values();
  const size_t start = values.size();
  values.resize(start + n);
  scratch_.clear();
  keys_.clear();
  Py_ssize_t pos = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  size_t i = 0;
  bool ok = true;
  // Exact str keys of an exact dict are distinct texts.
  while (ok && PyDict_Next(dict, &pos, &key, &value)) {
    // The test of i against n comes first because it keeps the write inside the n places added
    // above.
    ok = i < n && PyUnicode_CheckExact(key) && prc_plain_value(value, values[start + i]);
    if (!ok) break;
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(key, &size);
    if (data == nullptr) {
      PyErr_Clear();
      ok = false;
      break;
    }
    keys_.push_back(intern_property_key(std::string_view(data, static_cast<size_t>(size))));
    scratch_.push_back(PyRef::borrow(key));
    ++i;
  }
  if (!ok || i != n) {
    values.resize(start);
    return false;
  }
  // Keys and row are added only once every entry has converted, so a failure leaves no trace in
  // the rows.
  const uint32_t keys_at = rows.add_keys(keys_.data(), n);
  rows.add_row(keys_at, static_cast<uint32_t>(n));
  KeyOrder& order = orders_[order_place(scratch_[0].get(), static_cast<Py_ssize_t>(n))];
  // The swap leaves the replaced order's references in scratch_, where they live until its next
  // clear.
  order.objects.swap(scratch_);
  order.keys_at = keys_at;
  return true;
}

bool PropertyRowsConverter::convert(PyObject* dict, PropertyRows& rows) {
  if (convert_plain(dict, rows)) return true;
  PropertyMap map;
  if (!general_.convert(dict, map)) return false;
  const size_t n = map.size();
  keys_.clear();
  for (size_t i = 0; i < n; ++i) keys_.push_back(map.key_at(i));
  const uint32_t keys_at = rows.add_keys(keys_.data(), n);
  std::vector<PropertyValue>& values = rows.values();
  for (size_t i = 0; i < n; ++i) values.push_back(std::move(map.value_at(i)));
  rows.add_row(keys_at, static_cast<uint32_t>(n));
  remember_order(dict, keys_at, keys_);
  return true;
}

void PropertyRowsConverter::remember_order(PyObject* dict, uint32_t keys_at, const std::vector<PropertyKey>& keys) {
  const size_t n = keys.size();
  // A differing size means the row's keys cannot be matched to the dict's entries one by one.
  if (n == 0 || !PyDict_CheckExact(dict) || static_cast<size_t>(PyDict_GET_SIZE(dict)) != n) return;
  Py_ssize_t pos = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  if (!PyDict_Next(dict, &pos, &key, &value)) return;
  KeyOrder& order = orders_[order_place(key, static_cast<Py_ssize_t>(n))];
  // Already remembered as these objects with this run of keys.
  if (order.keys_at == keys_at && order.objects.size() == n && order.objects[0].get() == key) {
    bool same = true;
    Py_ssize_t p = 0;
    for (size_t i = 0; same && i < n; ++i) same = PyDict_Next(dict, &p, &key, &value) && key == order.objects[i].get();
    if (same) return;
  }
  // Each key object must be an exact str whose text is the key the row has in
  // its place (the dict may have been changed by code its values ran).
  scratch_.clear();
  pos = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!PyDict_Next(dict, &pos, &key, &value) || !PyUnicode_CheckExact(key)) return;
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(key, &size);
    if (data == nullptr) {
      PyErr_Clear();
      return;
    }
    if (find_property_key(std::string_view(data, static_cast<size_t>(size))) != keys[i]) return;
    scratch_.push_back(PyRef::borrow(key));
  }
  // Reached only when every key matched; the early returns above leave the slot's former order in
  // place.
  order.objects.swap(scratch_);
  order.keys_at = keys_at;
}

void PropertyRowsConverter::forget_orders() {
  // keys_at may stay stale: with no objects the slot matches no dict that has entries, so it is
  // not used before being set again.
  for (KeyOrder& order : orders_) order.objects.clear();
}

}  // namespace kyv::python
