#include "kyv/python/to_python.h"

#include <datetime.h>

#include <climits>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kyv/exec/run/result_cells.h"
#include "kyv/python/py_ref.h"
#include "kyv/python/shared_keys_lock.h"
#include "kyv/store/graph_backend.h"
#include "kyv/value/interned_names.h"
#include "kyv/value/property_key.h"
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

// True when every byte of `s` is below 0x80, eight bytes at a time.
bool is_ascii(std::string_view s) {
  uint64_t seen = 0;
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    seen |= word;
  }
  for (; i < s.size(); ++i) seen |= static_cast<unsigned char>(s[i]);
  return (seen & 0x8080808080808080ULL) == 0;
}

// A str of the UTF-8 text `s`. An ASCII text (most names and property values)
// is copied straight into a new compact str, which costs less than the decoder.
PyObject* text(std::string_view s) {
  if (is_ascii(s)) {
    PyObject* str = PyUnicode_New(static_cast<Py_ssize_t>(s.size()), 127);
    if (str != nullptr && !s.empty()) std::memcpy(PyUnicode_1BYTE_DATA(str), s.data(), s.size());
    return str;
  }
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

// One level deeper into a container; false with RecursionError at the limit.
bool descend(int depth) {
  if (depth < kMaxResultNesting) return true;
  PyErr_Format(PyExc_RecursionError, "maximum recursion depth exceeded%s", kRecursionWhere);
  return false;
}

// ---- Shared key objects ------------------------------------------------------------------
// The strs that every node, relationship and path dict uses as keys, and the names
// of property keys and labels by their numbers in the process-wide tables. Each is
// made once and kept for the life of the process (like the tables it mirrors, it
// only grows); a dict made with them neither allocates nor hashes its keys again.
// Each look-up holds the SharedKeysLock, which a free-threaded build needs.

enum FixedKey : uint8_t { kId, kLabels, kProperties, kStartNodeId, kEndNodeId, kType, kNodes, kRelationships };
constexpr const char* kFixedKeyTexts[] = {"id",          "labels", "properties", "start_node_id",
                                          "end_node_id", "type",   "nodes",      "relationships"};
constexpr size_t kFixedKeyCount = sizeof(kFixedKeyTexts) / sizeof(kFixedKeyTexts[0]);

// A borrowed reference, or null with the interpreter's exception.
PyObject* fixed_key(FixedKey k) {
  SharedKeysLock lock;
  static PyObject* keys[kFixedKeyCount] = {};
  if (keys[k] == nullptr) keys[k] = PyUnicode_InternFromString(kFixedKeyTexts[k]);
  return keys[k];
}

// The str of entry `number` of a name table whose texts `name_of` gives; borrowed,
// or null with the interpreter's exception.
template <typename NameOf>
PyObject* numbered_name(std::vector<PyObject*>& made, uint32_t number, NameOf&& name_of) {
  if (number >= made.size()) made.resize(number + 1, nullptr);
  if (made[number] == nullptr) made[number] = text(name_of(number));
  return made[number];
}

PyObject* property_name_object(PropertyKey key) {
  SharedKeysLock lock;
  static auto* made = new std::vector<PyObject*>();  // never destroyed: used until exit
  return numbered_name(*made, key, [](uint32_t k) -> const std::string& { return property_key_name(k); });
}

PyObject* label_object(uint32_t number) {
  SharedKeysLock lock;
  static auto* made = new std::vector<PyObject*>();  // never destroyed: used until exit
  return numbered_name(*made, number, [](uint32_t n) -> const std::string& { return InternedNames::labels().name(n); });
}

// A new reference to the str of a property name; the shared one when the name is a
// property key.
PyObject* property_name(const std::string& name) {
  const PropertyKey key = find_property_key(name);
  if (key == kNoPropertyKey) return text(name);
  PyObject* shared = property_name_object(key);
  Py_XINCREF(shared);
  return shared;
}

PyObject* label_name(const std::string& name) {
  const uint32_t number = InternedNames::labels().find(name);
  if (number == InternedNames::kNone) return text(name);
  PyObject* shared = label_object(number);
  Py_XINCREF(shared);
  return shared;
}

// A new empty dict with room for `n` items without growing.
PyObject* new_dict(size_t n) {
#if PY_VERSION_HEX < 0x030D0000
  // Up to five items fit the smallest table.
  if (n > 5) return _PyDict_NewPresized(static_cast<Py_ssize_t>(n));
#endif
  (void)n;
  return PyDict_New();
}

// Sets dict[key] to `value`; both are borrowed. False with the interpreter's
// exception when the key is null or the dict refuses.
bool put_borrowed(PyObject* dict, PyObject* key, PyObject* value) {
  return key != nullptr && PyDict_SetItem(dict, key, value) == 0;
}

// Sets dict[key] to `value` (stolen); `key` is borrowed. False with the
// interpreter's exception when either is null or the dict refuses.
bool put(PyObject* dict, PyObject* key, PyObject* value) {
  PyRef owned = PyRef::steal(value);
  if (key == nullptr || !owned) return false;
  return PyDict_SetItem(dict, key, owned.get()) == 0;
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

}  // namespace

// ---- Conversion ----------------------------------------------------------------------------

namespace {

// A null, boolean, integer, float or string value: it needs none of a
// converter's shared names.
bool is_scalar(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
    case Value::Kind::Boolean:
    case Value::Kind::Integer:
    case Value::Kind::Float:
    case Value::Kind::String: return true;
    default: return false;
  }
}

// The object of a stored null, boolean, integer, float or text.
// REQUIRES: is_cell_scalar(v).
PyObject* stored_scalar_object(const PropertyValue& v) {
  switch (v.kind()) {
    case PropertyValue::Kind::Bool: return PyBool_FromLong(v.as_bool() ? 1 : 0);
    case PropertyValue::Kind::Integer: return PyLong_FromLongLong(v.as_int());
    case PropertyValue::Kind::Float: return PyFloat_FromDouble(v.as_float());
    case PropertyValue::Kind::String: return text(v.as_string());
    default: Py_RETURN_NONE;
  }
}

// REQUIRES: is_scalar(v).
PyObject* scalar_object(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Boolean: return PyBool_FromLong(v.as_bool() ? 1 : 0);
    case Value::Kind::Integer: return PyLong_FromLongLong(v.as_int());
    case Value::Kind::Float: return PyFloat_FromDouble(v.as_float());
    case Value::Kind::String: return text(v.as_string());
    default: Py_RETURN_NONE;
  }
}

}  // namespace

// Converts the values of one call. With a store, a node or relationship still
// pending is read from the store straight into its dict (the dict a read value
// would give: the store holds what the value would read, see pending_entity.h).
class ValueConverter::Impl {
 public:
  explicit Impl(const GraphBackend* store) : store_(store) {}

  PyObject* convert(const Value& v, int depth) {
    switch (v.kind()) {
      case Value::Kind::Null:
      case Value::Kind::Boolean:
      case Value::Kind::Integer:
      case Value::Kind::Float:
      case Value::Kind::String:
        return scalar_object(v);
      case Value::Kind::List:
        return list_object(v.as_list(), depth);
      case Value::Kind::Map:
        return map_object(v.as_map(), depth);
      case Value::Kind::Node:
        if (store_ != nullptr && v.is_pending_entity()) {
          if (auto view = store_->get_node(v.node_id())) return stored_node(*view, depth);
        }
        return node_object(v.as_node(), depth);
      case Value::Kind::Relationship:
        if (store_ != nullptr && v.is_pending_entity()) {
          auto view = store_->get_relationship(v.relationship_id());
          auto ends = store_->relationship_endpoints(v.relationship_id());
          if (view && ends) return stored_relationship(*view, *ends, depth);
        }
        return relationship_object(v.as_relationship(), depth);
      case Value::Kind::Path:
        if (store_ != nullptr && v.is_pending_path()) return stored_path(v.path_unread(), depth);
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

 private:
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

  // The property map of a node or relationship value: its names are property keys.
  PyObject* entity_properties(const ValueMap& map, int depth) {
    if (!descend(depth)) return nullptr;
    PyRef dict = PyRef::steal(PyDict_New());
    if (!dict) return nullptr;
    for (size_t i = 0; i < map.size(); ++i) {
      const auto& [key, item] = map.at_index(i);
      PyRef name = PyRef::borrow(entity_key(i, key));
      if (!put(dict.get(), name.get(), convert(item, depth + 1))) return nullptr;
    }
    return dict.release();
  }

  // The str of the name at position `i` of an entity's map, borrowed.
  PyObject* entity_key(size_t i, const std::string& key) { return recent_name(last_keys_, i, key, property_name); }

  // The str of `name`, the `i`th of an entity's names (property names or labels),
  // borrowed. Entities of one result mostly list the same names in the same order,
  // so the names met last at each position are tried first; `make` gives a new
  // reference for a name not among them.
  using RecentNames = std::vector<std::pair<std::string, PyRef>>;
  static PyObject* recent_name(RecentNames& recent, size_t i, const std::string& name,
                               PyObject* (*make)(const std::string&)) {
    if (i < recent.size() && recent[i].first == name) return recent[i].second.get();
    PyRef made = PyRef::steal(make(name));
    if (!made) return nullptr;
    if (i >= recent.size()) recent.resize(i + 1);
    recent[i].first = name;
    recent[i].second = std::move(made);
    return recent[i].second.get();
  }

  // The same dict from a stored map. `plain` is cleared when a value is not a
  // null, boolean, number or string (a copy of the dict would share it).
  PyObject* stored_properties(PropertiesRef map, int depth, bool& plain) {
    if (!descend(depth)) return nullptr;
    const size_t n = map.size();
    PyRef dict = PyRef::steal(new_dict(n));
    if (!dict) return nullptr;
    for (size_t i = 0; i < n; ++i) {
      const PropertyValueHandle value = map.value_at(i);
      if (!is_plain(*value)) plain = false;
      if (!put(dict.get(), property_key_object(map.key_at(i)), stored_value(*value, depth + 1))) return nullptr;
    }
    return dict.release();
  }

  static bool is_plain(const PropertyValue& p) { return is_cell_scalar(p); }

  // The str of a property key, borrowed: the process-wide one, looked up once per
  // key in a converter.
  PyObject* property_key_object(PropertyKey key) {
    if (key < key_objects_.size() && key_objects_[key] != nullptr) return key_objects_[key];
    PyObject* shared = property_name_object(key);
    if (shared == nullptr) return nullptr;
    if (key >= key_objects_.size()) key_objects_.resize(key + 1, nullptr);
    key_objects_[key] = shared;
    return shared;
  }

  // A stored value as the Value it reads as would convert.
  PyObject* stored_value(const PropertyValue& p, int depth) {
    if (is_cell_scalar(p)) return stored_scalar_object(p);
    return convert(property_value_to_value(p), depth);
  }

  PyObject* type_name(const std::string& type) {
    if (!last_type_ || last_type_text_ != type) {
      last_type_ = PyRef::steal(text(type));
      if (!last_type_) return nullptr;
      last_type_text_ = type;
    }
    Py_INCREF(last_type_.get());
    return last_type_.get();
  }

  PyObject* node_object(const NodeValue& n, int depth) {
    PyRef dict = PyRef::steal(PyDict_New());
    if (!dict || !put(dict.get(), fixed_key(kId), PyLong_FromUnsignedLongLong(n.id))) return nullptr;
    PyRef labels = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(n.labels.size())));
    if (!labels) return nullptr;
    for (size_t i = 0; i < n.labels.size(); ++i) {
      PyObject* label = recent_name(last_labels_, i, n.labels[i], label_name);
      if (!label) return nullptr;
      Py_INCREF(label);
      PyList_SET_ITEM(labels.get(), static_cast<Py_ssize_t>(i), label);
    }
    if (!put(dict.get(), fixed_key(kLabels), labels.release())) return nullptr;
    if (!put(dict.get(), fixed_key(kProperties), entity_properties(n.properties, depth))) return nullptr;
    return dict.release();
  }

  // A stored node's dict. A node met again in the same result (the anchor of
  // every path of a MATCH, a friend shared by many rows) is copied from the dict
  // made for it first, when its properties are plain values: a new dict, a new
  // labels list and a new properties dict that share only immutable objects.
  PyObject* stored_node(const NodeView& n, int depth) {
    if (const Made* made = made_nodes_.find(n.id())) return made_again(*made);
    PyRef dict = PyRef::steal(PyDict_New());
    if (!dict || !put(dict.get(), fixed_key(kId), PyLong_FromUnsignedLongLong(n.id()))) return nullptr;
    const LabelSet& have = n.labels();
    PyRef labels = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(have.size())));
    if (!labels) return nullptr;
    for (size_t i = 0; i < have.size(); ++i) {
      PyObject* label = label_object(have.number_at(i));
      if (!label) return nullptr;
      Py_INCREF(label);
      PyList_SET_ITEM(labels.get(), static_cast<Py_ssize_t>(i), label);
    }
    if (!put_borrowed(dict.get(), fixed_key(kLabels), labels.get())) return nullptr;
    bool plain = true;
    PyRef properties = PyRef::steal(stored_properties(n.properties(), depth, plain));
    if (!properties || !put_borrowed(dict.get(), fixed_key(kProperties), properties.get())) return nullptr;
    if (plain && worth_remembering(made_nodes_.size()))
      made_nodes_.add(n.id(), Made{PyRef::borrow(dict.get()), std::move(labels), std::move(properties)});
    return dict.release();
  }

  // A stored node or relationship's dict again: see stored_node.
  struct Made {
    PyRef dict;
    PyRef labels;  // null for a relationship
    PyRef properties;
  };
  PyObject* made_again(const Made& made) {
    ++made_again_count_;
    PyRef dict = PyRef::steal(PyDict_Copy(made.dict.get()));
    if (!dict) return nullptr;
    if (made.labels) {
      PyRef labels = PyRef::steal(PyList_GetSlice(made.labels.get(), 0, PY_SSIZE_T_MAX));
      if (!labels || !put_borrowed(dict.get(), fixed_key(kLabels), labels.get())) return nullptr;
    }
    PyRef properties = PyRef::steal(PyDict_Copy(made.properties.get()));
    if (!properties || !put_borrowed(dict.get(), fixed_key(kProperties), properties.get())) return nullptr;
    return dict.release();
  }

  PyObject* relationship_object(const RelationshipValue& r, int depth) {
    PyRef dict = PyRef::steal(PyDict_New());
    if (!dict || !put(dict.get(), fixed_key(kId), PyLong_FromUnsignedLongLong(r.id)) ||
        !put(dict.get(), fixed_key(kStartNodeId), PyLong_FromUnsignedLongLong(r.start_node_id)) ||
        !put(dict.get(), fixed_key(kEndNodeId), PyLong_FromUnsignedLongLong(r.end_node_id)) ||
        !put(dict.get(), fixed_key(kType), type_name(r.rel_type)) ||
        !put(dict.get(), fixed_key(kProperties), entity_properties(r.properties, depth)))
      return nullptr;
    return dict.release();
  }

  PyObject* stored_relationship(const RelationshipView& r, const RelationshipEndpoints& ends, int depth) {
    if (const Made* made = made_relationships_.find(r.id())) return made_again(*made);
    PyRef dict = PyRef::steal(PyDict_New());
    if (!dict || !put(dict.get(), fixed_key(kId), PyLong_FromUnsignedLongLong(r.id())) ||
        !put(dict.get(), fixed_key(kStartNodeId), PyLong_FromUnsignedLongLong(ends.start_node_id)) ||
        !put(dict.get(), fixed_key(kEndNodeId), PyLong_FromUnsignedLongLong(ends.end_node_id)) ||
        !put(dict.get(), fixed_key(kType), type_name(r.rel_type())))
      return nullptr;
    bool plain = true;
    PyRef properties = PyRef::steal(stored_properties(r.properties(), depth, plain));
    if (!properties || !put_borrowed(dict.get(), fixed_key(kProperties), properties.get())) return nullptr;
    if (plain && worth_remembering(made_relationships_.size()))
      made_relationships_.add(r.id(), Made{PyRef::borrow(dict.get()), PyRef(), std::move(properties)});
    return dict.release();
  }

  template <typename Item, typename ConvertOne>
  static PyObject* object_list(const std::vector<Item>& items, ConvertOne&& one) {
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
    if (!put(dict.get(), fixed_key(kNodes), nodes)) return nullptr;
    PyObject* rels =
        object_list(p.relationships, [&](const RelationshipValue& r) { return relationship_object(r, depth); });
    if (!put(dict.get(), fixed_key(kRelationships), rels)) return nullptr;
    return dict.release();
  }

  // A pending path (ids and relationship ends only) read from the store straight
  // into the dict that path_object would make of it read.
  PyObject* stored_path(const PathValue& p, int depth) {
    // The properties of the path's elements not met before are asked of the
    // cache at once, so that their reads overlap rather than follow one another.
    auto prefetch = [](const PropertiesRef& properties) {
      for (size_t i = 0, size = properties.size(); i < size; ++i) properties.prefetch(properties.key_at(i));
    };
    for (const NodeValue& n : p.nodes) {
      if (made_nodes_.find(n.id) != nullptr) continue;
      if (auto view = store_->get_node(n.id)) prefetch(view->properties());
    }
    for (const RelationshipValue& r : p.relationships) {
      if (made_relationships_.find(r.id) != nullptr) continue;
      if (auto view = store_->get_relationship(r.id)) prefetch(view->properties());
    }
    PyRef dict = PyRef::steal(PyDict_New());
    if (!dict) return nullptr;
    PyObject* nodes = object_list(p.nodes, [&](const NodeValue& n) -> PyObject* {
      if (const Made* made = made_nodes_.find(n.id)) return made_again(*made);
      if (auto view = store_->get_node(n.id)) return stored_node(*view, depth);
      return node_object(n, depth);
    });
    if (!put(dict.get(), fixed_key(kNodes), nodes)) return nullptr;
    PyObject* rels = object_list(p.relationships, [&](const RelationshipValue& r) -> PyObject* {
      if (const Made* made = made_relationships_.find(r.id)) return made_again(*made);
      if (auto view = store_->get_relationship(r.id))
        return stored_relationship(*view, RelationshipEndpoints{r.start_node_id, r.end_node_id}, depth);
      return relationship_object(r, depth);
    });
    if (!put(dict.get(), fixed_key(kRelationships), rels)) return nullptr;
    return dict.release();
  }

  // The stored nodes and relationships converted so far whose dicts can be
  // copied (see stored_node), by id; bounded, the first ones kept. The store
  // holds what they read until the converter is done (see the header).
  static constexpr size_t kMaxRemembered = 1 << 16;
  // Whether one more of a table now holding `held` entries is worth keeping: the
  // first thousand always, then only while entities come back (a scan of distinct
  // nodes stops paying for a table it never reads).
  bool worth_remembering(size_t held) const {
    return held < 1024 || (held < kMaxRemembered && made_again_count_ * 4 >= held);
  }
  size_t made_again_count_ = 0;

  // Made entries by id: a few searched in place, more through an open-addressed
  // index of their positions, so that remembering one costs no allocation of its own.
  class MadeTable {
   public:
    const Made* find(uint64_t id) const {
      if (index_.empty()) {
        for (const Entry& e : entries_)
          if (e.id == id) return &e.made;
        return nullptr;
      }
      for (size_t i = home(id);; i = (i + 1) & mask_) {
        const uint32_t at = index_[i];
        if (at == 0) return nullptr;
        if (entries_[at - 1].id == id) return &entries_[at - 1].made;
      }
    }
    size_t size() const { return entries_.size(); }
    // REQUIRES: find(id) == nullptr.
    void add(uint64_t id, Made made) {
      if (entries_.empty()) entries_.reserve(kSearched);
      entries_.push_back(Entry{id, std::move(made)});
      if (entries_.size() <= kSearched) return;
      if (entries_.size() * 2 > index_.size()) {
        grow();
      } else {
        place(id, static_cast<uint32_t>(entries_.size()));
      }
    }

   private:
    static constexpr size_t kSearched = 16;
    struct Entry {
      uint64_t id;
      Made made;
    };
    size_t home(uint64_t id) const { return static_cast<size_t>((id * 0x9E3779B97F4A7C15ULL) >> 32) & mask_; }
    void place(uint64_t id, uint32_t at) {
      size_t i = home(id);
      while (index_[i] != 0) i = (i + 1) & mask_;
      index_[i] = at;
    }
    // Indexes every entry in a table twice as large as needed.
    void grow() {
      size_t n = 64;
      while (n < entries_.size() * 4) n *= 2;
      index_.assign(n, 0);
      mask_ = n - 1;
      for (size_t k = 0; k < entries_.size(); ++k) place(entries_[k].id, static_cast<uint32_t>(k + 1));
    }
    std::vector<uint32_t> index_;  // 1 + position in entries_, 0 when free; empty while few
    size_t mask_ = 0;
    std::vector<Entry> entries_;
  };
  MadeTable made_nodes_;
  MadeTable made_relationships_;
  std::vector<PyObject*> key_objects_;  // see property_key_object; borrowed

  const GraphBackend* store_;
  RecentNames last_keys_;    // see entity_key
  RecentNames last_labels_;  // the same for the labels of node values
  // The str of the last relationship type met: a result's relationships mostly
  // share a few types.
  PyRef last_type_;
  std::string last_type_text_;
};

namespace {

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

PyObject* value_to_python(const Value& v) { return ValueConverter::Impl(nullptr).convert(v, 0); }

ValueConverter::ValueConverter(const GraphBackend& store) : store_(&store) {}
ValueConverter::~ValueConverter() = default;

PyObject* ValueConverter::convert(const Value& v) {
  // Scalars, what most rows hold, are made without the shared names, which are
  // set up on the first value that needs them.
  if (is_scalar(v)) return scalar_object(v);
  if (!impl_) impl_ = std::make_unique<Impl>(store_);
  return impl_->convert(v, 0);
}

PyObject* ValueConverter::convert_stored(const PropertyValue& v) {
  if (is_cell_scalar(v)) return stored_scalar_object(v);
  return convert(property_value_to_value(v));
}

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
