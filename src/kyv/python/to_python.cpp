#include "kyv/python/to_python.h"

#include <datetime.h>

#include <climits>

#include "kyv/python/py_ref.h"
#include "kyv/value/calendar.h"
#include "kyv/value/temporal_text.h"

namespace kyv::python {

namespace {

constexpr const char* kRecursionWhere = " while converting a Cypher value to a Python object";

// The datetime module's C interface, imported on first use.
bool datetime_api() {
  if (PyDateTimeAPI) return true;
  PyDateTime_IMPORT;
  return PyDateTimeAPI != nullptr;
}

PyObject* text(std::string_view s) {
  return PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
}

// A time of day's fields: nanoseconds are cut to microseconds, never rounded; a
// leap second keeps its microsecond count of a million or more, which the
// interpreter refuses.
struct ClockFields {
  int hour, minute, second, microsecond;
};
ClockFields clock_fields(const TimeOfDay& t) {
  return ClockFields{static_cast<int>(t.secs / 3600), static_cast<int>((t.secs / 60) % 60),
                     static_cast<int>(t.secs % 60), static_cast<int>(t.nanos / 1000)};
}

// The interpreter refuses years outside 1..9999; a year beyond int is handed
// over as 0 so that it is refused the same way.
int year_argument(int64_t year) { return year < INT_MIN || year > INT_MAX ? 0 : static_cast<int>(year); }

// A nameless fixed-offset timezone for `offset` seconds east of UTC.
PyRef fixed_offset(int32_t offset) {
  PyRef delta = PyRef::steal(PyDateTimeAPI->Delta_FromDelta(0, offset, 0, 1, PyDateTimeAPI->DeltaType));
  if (!delta) return delta;
  return PyRef::steal(PyDateTimeAPI->TimeZone_FromTimeZone(delta.get(), nullptr));
}

PyObject* date_object(int64_t year, unsigned month, unsigned day) {
  return PyDateTimeAPI->Date_FromDate(year_argument(year), static_cast<int>(month), static_cast<int>(day),
                                      PyDateTimeAPI->DateType);
}

PyObject* time_object(const TimeOfDay& t, PyObject* tz) {
  ClockFields c = clock_fields(t);
  return PyDateTimeAPI->Time_FromTime(c.hour, c.minute, c.second, c.microsecond, tz ? tz : Py_None,
                                      PyDateTimeAPI->TimeType);
}

PyObject* datetime_object(int64_t year, unsigned month, unsigned day, const TimeOfDay& t, PyObject* tz) {
  ClockFields c = clock_fields(t);
  return PyDateTimeAPI->DateTime_FromDateAndTime(year_argument(year), static_cast<int>(month),
                                                 static_cast<int>(day), c.hour, c.minute, c.second, c.microsecond,
                                                 tz ? tz : Py_None, PyDateTimeAPI->DateTimeType);
}

PyObject* duration_object(const DurationValue& d) {
  if (d.months != 0) {
    PyRef dict = PyRef::steal(PyDict_New());
    if (!dict || !set_signed_item(dict.get(), "months", d.months) || !set_signed_item(dict.get(), "days", d.days) ||
        !set_signed_item(dict.get(), "seconds", d.seconds) || !set_signed_item(dict.get(), "nanoseconds", d.nanos))
      return nullptr;
    return dict.release();
  }
  // Whole days out of the seconds (toward zero), the rest in seconds of the
  // same sign; the interpreter normalises.
  const int64_t q = d.seconds / kSecondsPerDay;
  const int64_t r = d.seconds - q * kSecondsPerDay;
  const __int128 days = static_cast<__int128>(q) + d.days;
  if (days < INT_MIN || days > INT_MAX) {
    // Far beyond the interpreter's range of +-999,999,999 days.
    PyErr_Format(PyExc_OverflowError, "days=%lld; must have magnitude <= 999999999",
                 static_cast<long long>(days < INT64_MIN ? INT64_MIN : days > INT64_MAX ? INT64_MAX : days));
    return nullptr;
  }
  return PyDateTimeAPI->Delta_FromDelta(static_cast<int>(days), static_cast<int>(r), d.nanos / 1000, 1,
                                        PyDateTimeAPI->DeltaType);
}

PyObject* convert(const Value& v, int depth);

// One level deeper into a container; false with RecursionError at the limit.
bool descend(int depth) {
  if (depth < kMaxResultNesting) return true;
  PyErr_Format(PyExc_RecursionError, "maximum recursion depth exceeded%s", kRecursionWhere);
  return false;
}

PyObject* map_object(const ValueMap& map, int depth) {
  if (!descend(depth)) return nullptr;
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return nullptr;
  for (const auto& [key, item] : map) {
    if (!set_text_item(dict.get(), key, convert(item, depth + 1))) return nullptr;
  }
  return dict.release();
}

PyObject* list_object(const ValueList& items, int depth) {
  if (!descend(depth)) return nullptr;
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(items.size())));
  if (!list) return nullptr;
  for (size_t i = 0; i < items.size(); ++i) {
    PyObject* item = convert(items[i], depth + 1);
    if (!item) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
  }
  return list.release();
}

PyObject* node_object(const NodeValue& n, int depth) {
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict || !set_unsigned_item(dict.get(), "id", n.id)) return nullptr;
  PyRef labels = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(n.labels.size())));
  if (!labels) return nullptr;
  for (size_t i = 0; i < n.labels.size(); ++i) {
    PyObject* label = text(n.labels[i]);
    if (!label) return nullptr;
    PyList_SET_ITEM(labels.get(), static_cast<Py_ssize_t>(i), label);
  }
  if (!set_text_item(dict.get(), "labels", labels.release())) return nullptr;
  if (!set_text_item(dict.get(), "properties", map_object(n.properties, depth))) return nullptr;
  return dict.release();
}

PyObject* relationship_object(const RelationshipValue& r, int depth) {
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict || !set_unsigned_item(dict.get(), "id", r.id) ||
      !set_unsigned_item(dict.get(), "start_node_id", r.start_node_id) ||
      !set_unsigned_item(dict.get(), "end_node_id", r.end_node_id) ||
      !set_text_item(dict.get(), "type", text(r.rel_type)) ||
      !set_text_item(dict.get(), "properties", map_object(r.properties, depth)))
    return nullptr;
  return dict.release();
}

template <typename Item, typename Convert>
PyObject* object_list(const std::vector<Item>& items, Convert&& one) {
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(items.size())));
  if (!list) return nullptr;
  for (size_t i = 0; i < items.size(); ++i) {
    PyObject* item = one(items[i]);
    if (!item) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
  }
  return list.release();
}

PyObject* path_object(const PathValue& p, int depth) {
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return nullptr;
  PyObject* nodes = object_list(p.nodes, [&](const NodeValue& n) { return node_object(n, depth); });
  if (!set_text_item(dict.get(), "nodes", nodes)) return nullptr;
  PyObject* rels =
      object_list(p.relationships, [&](const RelationshipValue& r) { return relationship_object(r, depth); });
  if (!set_text_item(dict.get(), "relationships", rels)) return nullptr;
  return dict.release();
}

PyObject* temporal_object(const Value& v) {
  if (!datetime_api()) return nullptr;
  switch (v.kind()) {
    case Value::Kind::Date: {
      const CivilDate& d = v.as_date().date;
      return date_object(d.year, d.month, d.day);
    }
    case Value::Kind::Time: {
      PyRef tz = fixed_offset(v.as_time().offset);
      if (!tz) return nullptr;
      return time_object(v.as_time().time, tz.get());
    }
    case Value::Kind::LocalTime:
      return time_object(v.as_local_time().time, nullptr);
    case Value::Kind::DateTime: {
      // The wall clock at the value's offset; the zone name is not passed on.
      const DateTimeValue& dt = v.as_datetime();
      const DayTime local = local_day_time(dt);
      const YearMonthDay ymd = civil_from_days(local.days);
      PyRef tz = fixed_offset(dt.offset);
      if (!tz) return nullptr;
      return datetime_object(ymd.year, ymd.month, ymd.day, local.time, tz.get());
    }
    case Value::Kind::LocalDateTime: {
      const CivilDateTime& dt = v.as_local_datetime().datetime;
      return datetime_object(dt.date.year, dt.date.month, dt.date.day, dt.time, nullptr);
    }
    case Value::Kind::Duration:
      return duration_object(v.as_duration());
    default:
      PyErr_SetString(PyExc_SystemError, "not a temporal value");
      return nullptr;
  }
}

PyObject* convert(const Value& v, int depth) {
  switch (v.kind()) {
    case Value::Kind::Null:
      Py_RETURN_NONE;
    case Value::Kind::Boolean:
      return PyBool_FromLong(v.as_bool() ? 1 : 0);
    case Value::Kind::Integer:
      return PyLong_FromLongLong(v.as_int());
    case Value::Kind::Float:
      return PyFloat_FromDouble(v.as_float());
    case Value::Kind::String:
      return text(v.as_string());
    case Value::Kind::List:
      return list_object(v.as_list(), depth);
    case Value::Kind::Map:
      return map_object(v.as_map(), depth);
    case Value::Kind::Node:
      return node_object(v.as_node(), depth);
    case Value::Kind::Relationship:
      return relationship_object(v.as_relationship(), depth);
    case Value::Kind::Path:
      return path_object(v.as_path(), depth);
    case Value::Kind::Date:
    case Value::Kind::Time:
    case Value::Kind::LocalTime:
    case Value::Kind::DateTime:
    case Value::Kind::LocalDateTime:
    case Value::Kind::Duration:
      return temporal_object(v);
    case Value::Kind::ExtendedDate:
      return text(format_extended_date(v.as_extended_date()));
    case Value::Kind::ExtendedLocalDateTime:
      return text(format_extended_local_datetime(v.as_extended_local_datetime()));
  }
  PyErr_SetString(PyExc_SystemError, "unknown value kind");
  return nullptr;
}

bool set_item(PyObject* dict, PyRef key, PyRef value) {
  if (!key || !value) return false;
  return PyDict_SetItem(dict, key.get(), value.get()) == 0;
}

PyRef id_pair(uint64_t first, uint64_t second) {
  PyRef a = PyRef::steal(PyLong_FromUnsignedLongLong(first));
  PyRef b = PyRef::steal(PyLong_FromUnsignedLongLong(second));
  if (!a || !b) return PyRef();
  return PyRef::steal(PyTuple_Pack(2, a.get(), b.get()));
}

}  // namespace

PyObject* value_to_python(const Value& v) { return convert(v, 0); }

bool set_text_item(PyObject* dict, std::string_view key, PyObject* value) {
  PyRef owned = PyRef::steal(value);
  if (!owned) return false;
  return set_item(dict, PyRef::steal(text(key)), std::move(owned));
}

bool set_unsigned_item(PyObject* dict, std::string_view key, uint64_t value) {
  return set_item(dict, PyRef::steal(text(key)), PyRef::steal(PyLong_FromUnsignedLongLong(value)));
}

bool set_signed_item(PyObject* dict, std::string_view key, int64_t value) {
  return set_item(dict, PyRef::steal(text(key)), PyRef::steal(PyLong_FromLongLong(value)));
}

bool set_pair_unsigned_item(PyObject* dict, uint64_t first, uint64_t second, uint64_t value) {
  return set_item(dict, id_pair(first, second), PyRef::steal(PyLong_FromUnsignedLongLong(value)));
}

bool set_pair_float_item(PyObject* dict, uint64_t first, uint64_t second, double value) {
  return set_item(dict, id_pair(first, second), PyRef::steal(PyFloat_FromDouble(value)));
}

}  // namespace kyv::python
