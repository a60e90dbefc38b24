#include "kyv/python/to_value.h"

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "kyv/python/dict_walk.h"
#include "kyv/python/py_ref.h"
#include "kyv/python/python_errors.h"

namespace kyv::python {

namespace {

constexpr const char* kToValueRecursionWhere = " while converting a Python object to a Cypher value";

class TextCache;
bool convert(PyObject* obj, Value& out, int depth, TextCache& texts);
enum class Scalar { Converted, Failed, Other };
Scalar convert_unheld_scalar(PyObject* obj, Value& out, TextCache& texts);
bool convert_exact_dict(PyObject* dict, Value& out, int depth, TextCache& texts);

// One level deeper into a list or dict; false with RecursionError at the limit.
class NestingLevel {
 public:
  explicit NestingLevel(int depth) {
    if (depth >= kMaxValueNesting) {
      PyErr_Format(PyExc_RecursionError, "maximum recursion depth exceeded%s", kToValueRecursionWhere);
      return;
    }
    entered_ = Py_EnterRecursiveCall(kToValueRecursionWhere) == 0;
  }
  ~NestingLevel() {
    if (entered_) Py_LeaveRecursiveCall();
  }
  NestingLevel(const NestingLevel&) = delete;
  NestingLevel& operator=(const NestingLevel&) = delete;
  bool ok() const { return entered_; }

 private:
  bool entered_ = false;
};

// A test of the chain below fails quietly: its ordinary error is discarded so the
// next test can run. Errors that are not ordinary failures of the object (an
// interrupt, SystemExit, MemoryError) stay pending and end the conversion;
// returns false for them.
bool ordinary_error_pending() {
  return PyErr_ExceptionMatches(PyExc_Exception) && !PyErr_ExceptionMatches(PyExc_MemoryError);
}

bool discard_quiet_error() {
  if (!PyErr_Occurred()) return true;
  if (!ordinary_error_pending()) return false;
  PyErr_Clear();
  return true;
}

// The ordinary errors that the object's own conversion code raised on the way to
// "Unsupported Python type" (an `__index__` or `__float__` that raises, a text
// that does not encode to UTF-8): the last becomes the cause of that ValueError,
// each with the one before as its context, so no reason is lost.
class HookFailures {
 public:
  // Takes the pending ordinary error out of the interpreter, and keeps it when the
  // object's own code raised it (`own`). False, the error left pending, when it is
  // not an ordinary failure (see discard_quiet_error).
  bool take(bool own) {
    if (!own || !PyErr_Occurred()) return discard_quiet_error();
    if (!ordinary_error_pending()) return false;
    PyRef error = fetch_error();
    if (error && last_ && !PyRef::steal(PyException_GetContext(error.get())))
      PyException_SetContext(error.get(), last_.release());
    if (error) last_ = std::move(error);
    return true;
  }
  PyObject* last() const { return last_.get(); }

 private:
  PyRef last_;
};

// Raises the ValueError for an object of no convertible kind, caused by what its
// conversion code raised.
bool unsupported(PyObject* obj, const HookFailures* failures = nullptr) {
  PyErr_Format(PyExc_ValueError, "Unsupported Python type for Cypher value: %R",
               reinterpret_cast<PyObject*>(Py_TYPE(obj)));
  if (failures == nullptr || failures->last() == nullptr) return false;
  PyRef error = fetch_error();
  if (!error) return false;
  PyException_SetCause(error.get(), Py_NewRef(failures->last()));
  restore_error(std::move(error));
  return false;
}

// The UTF-8 text of a str object: a compact ASCII text is read in place, any
// other through the interpreter (which may fail for lone surrogates).
inline const char* str_utf8(PyObject* str, Py_ssize_t& size) {
  if (PyUnicode_IS_COMPACT_ASCII(str)) {
    size = PyUnicode_GET_LENGTH(str);
    return static_cast<const char*>(PyUnicode_DATA(str));
  }
  return PyUnicode_AsUTF8AndSize(str, &size);
}

// The value of an exact int that fits in one internal digit, read in place; false
// for the others (the interpreter's conversion then decides).
inline bool small_int(PyObject* obj, int64_t& out) {
#if PY_VERSION_HEX >= 0x030C0000
  if (!PyUnstable_Long_IsCompact(reinterpret_cast<PyLongObject*>(obj))) return false;
  out = static_cast<int64_t>(PyUnstable_Long_CompactValue(reinterpret_cast<PyLongObject*>(obj)));
  return true;
#else
  const Py_ssize_t size = Py_SIZE(obj);
  if (size < -1 || size > 1) return false;
  out = size == 0 ? 0 : static_cast<int64_t>(reinterpret_cast<PyLongObject*>(obj)->ob_digit[0]) * size;
  return true;
#endif
}

// Allocates a shared block whose object is default-initialised: a fresh map's
// inline entry room is not zeroed first, as value-initialisation would do.
template <typename T>
struct DefaultInitAllocator : std::allocator<T> {
  using std::allocator<T>::allocator;
  template <typename U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };
  template <typename U>
  void construct(U* at) {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

std::shared_ptr<ValueMap> fresh_shared_map() { return std::allocate_shared<ValueMap>(DefaultInitAllocator<ValueMap>()); }

PyRef list_item(PyObject* list, Py_ssize_t i) {
#ifdef Py_GIL_DISABLED
  return PyRef::steal(PyList_GetItemRef(list, i));
#else
  return PyRef::borrow(PyList_GET_ITEM(list, i));
#endif
}

bool convert_list(PyObject* list, Value& out, int depth, TextCache& texts) {
  NestingLevel level(depth);
  if (!level.ok()) return false;
  const Py_ssize_t initial = PyList_GET_SIZE(list);
  ValueList items;
  items.reserve(static_cast<size_t>(initial));
  for (Py_ssize_t i = 0;; ++i) {
    Py_ssize_t bound = PyList_GET_SIZE(list);
    if (bound > initial) bound = initial;
    if (i >= bound) break;
    // Converted in place: the reserved room never moves (at most `initial` items).
    Value& slot = items.emplace_back();
#ifndef Py_GIL_DISABLED
    // Values of the exact built-in scalar types run no code of the caller's: they
    // are read from the list without being held.
    if (Scalar s = convert_unheld_scalar(PyList_GET_ITEM(list, i), slot, texts); s != Scalar::Other) {
      if (s == Scalar::Failed) return false;
      continue;
    }
#endif
    // Held while converting: the item's own code may remove it from the list.
    PyRef item = list_item(list, i);
    if (!item) return false;
    if (!convert(item.get(), slot, depth + 1, texts)) return false;
  }
  out = Value::list(std::move(items));
  return true;
}

bool map_key(PyObject* key, std::string& out) {
  if (!PyUnicode_Check(key)) return raise_cast_error(key, "str");
  return utf8_text(key, out);
}

bool convert_dict(PyObject* dict, Value& out, int depth, TextCache& texts) {
#ifndef Py_GIL_DISABLED
  if (PyDict_CheckExact(dict)) return convert_exact_dict(dict, out, depth, texts);
#endif
  NestingLevel level(depth);
  if (!level.ok()) return false;
  // Made in its shared block: the entries of a small map are held there and
  // would otherwise be moved in one by one.
  auto block = fresh_shared_map();
  ValueMap& map = *block;
  map.reserve(static_cast<size_t>(PyDict_GET_SIZE(dict)));
  bool ok = walk_dict(dict, [&](PyObject* key, PyObject* value) {
    // Keys of the exact str type are distinct texts (the dict itself keeps them
    // apart by equality): the key's text goes straight into the map and the value
    // is converted in place at the end. Only str subclasses may bring a text twice.
    if (PyUnicode_CheckExact(key)) {
      Py_ssize_t size = 0;
      const char* data = PyUnicode_AsUTF8AndSize(key, &size);
      if (!data) return false;
      map.push_back_unique(std::string(data, static_cast<size_t>(size)), Value());
      return convert(value, map.at_index(map.size() - 1).second, depth + 1, texts);
    }
    std::string k;
    if (!map_key(key, k)) return false;
    Value v;
    if (!convert(value, v, depth + 1, texts)) return false;
    map.insert(std::move(k), std::move(v));
    return true;
  });
  if (!ok) return false;
  out = Value::shared_map(std::move(block));
  return true;
}

// numpy's boolean scalars, recognised by module and type name.
bool numpy_bool(PyObject* obj, Value& out) {
  PyTypeObject* type = Py_TYPE(obj);
#if PY_VERSION_HEX >= 0x030D0000
  PyRef module = PyRef::steal(PyType_GetModuleName(type));
#else
  PyRef module = PyRef::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__module__"));
#endif
  if (!module || !PyUnicode_Check(module.get()) || PyUnicode_CompareWithASCIIString(module.get(), "numpy") != 0) {
    discard_quiet_error();
    return false;
  }
  PyRef name = PyRef::steal(PyType_GetName(type));
  if (!name || (PyUnicode_CompareWithASCIIString(name.get(), "bool_") != 0 &&
                PyUnicode_CompareWithASCIIString(name.get(), "bool") != 0)) {
    discard_quiet_error();
    return false;
  }
  inquiry truth = type->tp_as_number ? type->tp_as_number->nb_bool : nullptr;
  if (!truth) return false;
  int r = truth(obj);
  if (r == 0 || r == 1) {
    out = Value::boolean(r == 1);
    return true;
  }
  discard_quiet_error();
  return false;
}

// `Out` is Value or PropertyValue: both are made by the same factory names.
template <typename Out>
bool convert_float_form(PyObject* obj, Out& out) {
  double d = PyFloat_AsDouble(obj);
  if (d == -1.0 && PyErr_Occurred()) {
    discard_quiet_error();
    return false;
  }
  out = Out::floating(d);
  return true;
}

template <typename Out>
bool convert_string(PyObject* obj, Out& out) {
  Py_ssize_t size = 0;
  const char* data = str_utf8(obj, size);
  if (!data) {
    // Text that does not encode to UTF-8 (a lone surrogate): the encoding error
    // says where, as the cause of the ValueError.
    HookFailures failures;
    if (!failures.take(true)) return false;
    return unsupported(obj, &failures);
  }
  if constexpr (std::is_same_v<Out, PropertyValue>) {
    out = PropertyValue::string(std::string_view(data, static_cast<size_t>(size)));  // short texts stay inline
  } else {
    // The text is made in its shared block at once, not copied there from a string.
    out = Out::string(std::make_shared<const std::string>(data, static_cast<size_t>(size)));
  }
  return true;
}

// The texts of exact str objects met inside lists and dicts, for one conversion:
// a str object met again (a column of repeated values, say) shares the text made
// the first time instead of copying it once more. Only objects referred to from
// elsewhere too are remembered (one held by its container alone and by the walk
// over it cannot come again), so unique texts do not push the repeated ones out.
// Each remembered object is held, so its address cannot be taken by another object
// while it is remembered. The table is made when the first such text is met.
// Not thread-safe; one per conversion.
class TextCache {
 public:
  // REQUIRES: `obj` is of the exact str type, held by its container and, when
  // `held_by_walk`, by the walk over it.
  bool convert(PyObject* obj, Value& out, bool held_by_walk = true) {
    if (Py_REFCNT(obj) <= (held_by_walk ? 2 : 1)) return convert_string(obj, out);
    if (!known_) known_ = std::make_unique<std::array<Known, kSlots>>();
    const uint64_t mixed = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(obj)) * 0x9E3779B97F4A7C15ull;
    Known& known = (*known_)[mixed >> (64 - kSlotBits)];
    if (known.object.get() == obj) {
      out = Value::string(known.text);
      return true;
    }
    if (!convert_string(obj, out)) return false;
    known.object = PyRef::borrow(obj);
    known.text = out.shared_string();
    return true;
  }

 private:
  static constexpr int kSlotBits = 7;
  static constexpr size_t kSlots = size_t{1} << kSlotBits;
  struct Known {
    PyRef object;
    SharedText text;
  };
  std::unique_ptr<std::array<Known, kSlots>> known_;
};

// None, bool and the exact built-in int, float and str types take a direct way
// with the same outcome as the general chain of `convert`; Other for the rest.
template <typename Out>
Scalar convert_exact_scalar(PyObject* obj, Out& out) {
  auto done = [](bool ok) { return ok ? Scalar::Converted : Scalar::Failed; };
  if (obj == Py_None) {
    out = Out::null();
    return Scalar::Converted;
  }
  if (PyBool_Check(obj)) {
    out = Out::boolean(obj == Py_True);
    return Scalar::Converted;
  }
  if (PyLong_CheckExact(obj)) {
    if (int64_t small = 0; small_int(obj, small)) {
      out = Out::integer(small);
      return Scalar::Converted;
    }
    int overflow = 0;
    long long i = PyLong_AsLongLongAndOverflow(obj, &overflow);
    if (overflow == 0) {
      if (i == -1 && PyErr_Occurred()) return Scalar::Failed;
      out = Out::integer(static_cast<int64_t>(i));
      return Scalar::Converted;
    }
    if (convert_float_form(obj, out)) return Scalar::Converted;
    return done(!PyErr_Occurred() && unsupported(obj));
  }
  if (PyFloat_CheckExact(obj)) {
    out = Out::floating(PyFloat_AS_DOUBLE(obj));
    return Scalar::Converted;
  }
  if (PyUnicode_CheckExact(obj)) return done(convert_string(obj, out));
  return Scalar::Other;
}

// A list item or dict value of an exact built-in scalar type, read without being
// held (its conversion runs no code of the caller's); Other for the rest.
Scalar convert_unheld_scalar(PyObject* obj, Value& out, TextCache& texts) {
  if (PyUnicode_CheckExact(obj)) return texts.convert(obj, out, false) ? Scalar::Converted : Scalar::Failed;
  return convert_exact_scalar(obj, out);
}

// An exact dict read entry by entry in place, with the checks of walk_dict: keys
// of the exact str type and values of the exact scalar types are read without
// being held; other keys and values are held while they are converted, since
// their code may change the dict.
bool convert_exact_dict(PyObject* dict, Value& out, int depth, TextCache& texts) {
  NestingLevel level(depth);
  if (!level.ok()) return false;
  const Py_ssize_t initial = PyDict_GET_SIZE(dict);
  // Made in its shared block: the entries of a small map are held there and
  // would otherwise be moved in one by one.
  auto block = fresh_shared_map();
  ValueMap& map = *block;
  map.reserve(static_cast<size_t>(initial));
  Py_ssize_t pos = 0;
  Py_ssize_t taken = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (true) {
    if (taken > 0 && PyDict_GET_SIZE(dict) != initial) {
      PyErr_SetString(PyExc_RuntimeError, "dictionary changed size during iteration");
      return false;
    }
    if (!PyDict_Next(dict, &pos, &key, &value)) break;
    if (taken == initial) {
      PyErr_SetString(PyExc_RuntimeError, "dictionary keys changed during iteration");
      return false;
    }
    ++taken;
    if (PyUnicode_CheckExact(key)) {
      // Exact str keys are distinct texts (the dict keeps them apart by equality):
      // the text goes straight into the map and the value is converted in place.
      Py_ssize_t size = 0;
      const char* data = str_utf8(key, size);
      if (!data) return false;
      Value& slot = map.emplace_back_unique(std::string_view(data, static_cast<size_t>(size)));
      if (Scalar s = convert_unheld_scalar(value, slot, texts); s != Scalar::Other) {
        if (s == Scalar::Failed) return false;
        continue;
      }
      PyRef held = PyRef::borrow(value);
      if (!convert(value, slot, depth + 1, texts)) return false;
      continue;
    }
    PyRef held_key = PyRef::borrow(key);
    PyRef held_value = PyRef::borrow(value);
    std::string k;
    if (!map_key(key, k)) return false;
    Value v;
    if (!convert(value, v, depth + 1, texts)) return false;
    map.insert(std::move(k), std::move(v));
  }
  out = Value::shared_map(std::move(block));
  return true;
}

bool convert(PyObject* obj, Value& out, int depth, TextCache& texts) {
  if (depth > 0 && PyUnicode_CheckExact(obj)) return texts.convert(obj, out);
  if (Scalar s = convert_exact_scalar(obj, out); s != Scalar::Other) return s == Scalar::Converted;
  if (PyList_CheckExact(obj)) return convert_list(obj, out, depth, texts);
  if (PyDict_CheckExact(obj)) return convert_dict(obj, out, depth, texts);

  if (numpy_bool(obj, out)) return true;
  if (PyErr_Occurred()) return false;
  // An error of a conversion slot the type defines is raised by the object's own
  // code; one for a slot it lacks only says that there is no such form.
  const PyNumberMethods* number = Py_TYPE(obj)->tp_as_number;
  const bool has_index = number != nullptr && number->nb_index != nullptr;
  const bool has_float = number != nullptr && number->nb_float != nullptr;
  HookFailures failures;
  {
    // A value outside 64 bits is no failure here: it goes on to the float form.
    int overflow = 0;
    long i = PyLong_AsLongAndOverflow(obj, &overflow);
    if (i == -1 && PyErr_Occurred()) {
      if (!failures.take(has_index)) return false;
    } else if (overflow == 0) {
      out = Value::integer(static_cast<int64_t>(i));
      return true;
    }
  }
  {
    // Without `__float__` this asks `__index__` again: a second failure of it
    // says nothing new.
    const bool had_failed = failures.last() != nullptr;
    double d = PyFloat_AsDouble(obj);
    if (d == -1.0 && PyErr_Occurred()) {
      if (!failures.take(has_float || (has_index && !had_failed))) return false;
    } else {
      out = Value::floating(d);
      return true;
    }
  }
  if (PyUnicode_Check(obj)) return convert_string(obj, out);
  if (PyList_Check(obj)) return convert_list(obj, out, depth, texts);
  if (PyDict_Check(obj)) return convert_dict(obj, out, depth, texts);
  return unsupported(obj, &failures);
}

}  // namespace

const char* utf8_view(PyObject* str, Py_ssize_t& size) { return str_utf8(str, size); }

bool utf8_text(PyObject* str, std::string& out) {
  Py_ssize_t size = 0;
  const char* data = str_utf8(str, size);
  if (!data) return false;
  out.assign(data, static_cast<size_t>(size));
  return true;
}

bool python_to_value(PyObject* obj, Value& out) {
  TextCache texts;
  return convert(obj, out, 0, texts);
}

bool scalar_to_value(PyObject* obj, Value& out) { return convert_exact_scalar(obj, out) == Scalar::Converted; }

PropertyValue value_to_property_value(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
      return PropertyValue::null();
    case Value::Kind::Boolean:
      return PropertyValue::boolean(v.as_bool());
    case Value::Kind::Integer:
      return PropertyValue::integer(v.as_int());
    case Value::Kind::Float:
      return PropertyValue::floating(v.as_float());
    case Value::Kind::String:
      return PropertyValue::string(v.shared_string());
    case Value::Kind::List: {
      PropertyList items;
      items.reserve(v.as_list().size());
      for (const Value& item : v.as_list()) items.push_back(python::value_to_property_value(item));
      return PropertyValue::list(std::move(items));
    }
    case Value::Kind::Map: {
      PropertyMap map;
      map.reserve(v.as_map().size());
      for (const auto& [key, item] : v.as_map()) map.push_back_unique(key, python::value_to_property_value(item));
      return PropertyValue::map(std::move(map));
    }
    default:
      // Graph and temporal values never come out of python_to_value; the
      // engine's own conversion stores them if one ever does.
      return kyv::value_to_property_value(v);
  }
}

namespace {

// A property value of an exact built-in scalar type goes straight to its stored
// form, with the outcome that python_to_value and value_to_property_value give;
// everything else takes that way.
bool convert_property(PyObject* obj, PropertyValue& out) {
  if (Scalar s = convert_exact_scalar(obj, out); s != Scalar::Other) return s == Scalar::Converted;
  Value v;
  TextCache texts;
  if (!convert(obj, v, 1, texts)) return false;
  out = python::value_to_property_value(v);
  return true;
}

}  // namespace

bool dict_to_property_map(PyObject* dict, PropertyMap& out) {
  PropertyDictConverter converter;
  return converter.convert(dict, out);
}

PropertyKey PropertyDictConverter::key_of(PyObject* key) {
  KnownKey& known = known_[(reinterpret_cast<uintptr_t>(key) >> 4) % known_.size()];
  if (known.object.get() == key) return known.key;
  if (!PyUnicode_Check(key)) {
    raise_cast_error(key, "str");
    return kNoPropertyKey;
  }
  Py_ssize_t size = 0;
  const char* data = str_utf8(key, size);
  if (!data) return kNoPropertyKey;
  known.object = PyRef::borrow(key);
  known.key = intern_property_key(std::string_view(data, static_cast<size_t>(size)));
  return known.key;
}

bool PropertyDictConverter::convert_same_shape(PyObject* dict, PropertyMap& out) {
  const size_t n = shape_keys_.size();
  if (n == 0 || !PyDict_CheckExact(dict) || static_cast<size_t>(PyDict_GET_SIZE(dict)) != n) return false;
  // Exact scalars run no code of the caller's, so the dict cannot change here.
  values_.resize(n);
  Py_ssize_t pos = 0;
  PyObject *key = nullptr, *value = nullptr;
  for (size_t i = 0; i < n; ++i) {
    if (!PyDict_Next(dict, &pos, &key, &value) || key != shape_objects_[i].get()) return false;
    if (convert_exact_scalar(value, values_[i]) != Scalar::Converted) {
      PyErr_Clear();
      return false;
    }
  }
  out.assign_unique(shape_keys_.data(), values_.data(), n);
  values_.clear();
  return true;
}

bool PropertyDictConverter::convert(PyObject* dict, PropertyMap& out) {
  if (convert_same_shape(dict, out)) return true;
  // Small dicts are gathered and made into a map at once; a key text met twice
  // (str subclasses with their own equality) keeps its first place and takes the
  // later value. Large ones go entry by entry through the map's own index.
  constexpr Py_ssize_t kGathered = 32;
  const bool gather = PyDict_GET_SIZE(dict) <= kGathered;
  PropertyMap map;
  keys_.clear();
  values_.clear();
  bool ok = walk_dict(dict, [&](PyObject* key, PyObject* value) {
    const PropertyKey k = key_of(key);
    if (k == kNoPropertyKey) return false;
    PropertyValue v;
    if (!convert_property(value, v)) return false;
    if (!gather) {
      map.insert(k, std::move(v));
      return true;
    }
    for (size_t i = 0; i < keys_.size(); ++i) {
      if (keys_[i] == k) {
        values_[i] = std::move(v);
        return true;
      }
    }
    keys_.push_back(k);
    values_.push_back(std::move(v));
    return true;
  });
  if (!ok) return false;
  if (gather) {
    out.assign_unique(keys_.data(), values_.data(), keys_.size());
    values_.clear();
    // The shape, when every key was an exact str object and no two named the same key.
    if (PyDict_CheckExact(dict) && static_cast<size_t>(PyDict_GET_SIZE(dict)) == keys_.size()) {
      shape_objects_.clear();
      Py_ssize_t pos = 0;
      PyObject *key = nullptr, *value = nullptr;
      while (PyDict_Next(dict, &pos, &key, &value) && shape_objects_.size() < keys_.size() &&
             PyUnicode_CheckExact(key) && key_of(key) == keys_[shape_objects_.size()])
        shape_objects_.push_back(PyRef::borrow(key));
      if (PyErr_Occurred()) PyErr_Clear();
      if (shape_objects_.size() == keys_.size()) {
        shape_keys_ = keys_;
      } else {
        shape_objects_.clear();
        shape_keys_.clear();
      }
    }
  } else {
    out = std::move(map);
  }
  return true;
}

}  // namespace kyv::python
