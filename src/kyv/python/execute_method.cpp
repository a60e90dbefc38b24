#include "kyv/python/execute_method.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "kyv/exec/query_entry.h"
#include "kyv/python/argument_conversion.h"
#include "kyv/python/dict_walk.h"
#include "kyv/python/kept_query.h"
#include "kyv/python/method_table.h"
#include "kyv/python/python_errors.h"
#include "kyv/python/shared_keys_lock.h"
#include "kyv/python/to_python.h"
#include "kyv/python/to_python_cells.h"
#include "kyv/python/to_value.h"
#include "kyv/store/property_graph.h"
#include "kyv/value/work_interrupt.h"

namespace kyv::python {

namespace {

constexpr const char* kModuleExecuteDoc =
    "execute(query, params=None)\n--\n\n"
    "Execute an openCypher query on a new graph (convenience function)\n\n"
    "Args:\n"
    "    query: openCypher query string\n"
    "    params: Optional dictionary of query parameters\n\n"
    "Returns:\n"
    "    List of result rows (dictionaries)\n\n"
    "Example:\n"
    "    from kyv import Graph, execute\n"
    "    results = execute(\"RETURN 1 AS num\")\n"
    "    print(results[0]['num'])  # 1";

// The parameter dict's stored entries, in its order, as the run's parameters.
// A key must be a str; a later key with the same text replaces the earlier.
bool convert_parameters(PyObject* dict, ParameterMap& out) {
  out.reserve(static_cast<size_t>(PyDict_Size(dict)));
  // Until a conversion may have run code of the interpreter (any value but an
  // exact built-in scalar, a key of a str subclass), the dict is as the walk
  // found it, and its exact str keys are distinct texts: each goes into the map
  // without looking for an earlier entry, its text read in place.
  bool as_found = true;
  return walk_dict(dict, [&](PyObject* key, PyObject* value) {
    if (as_found && PyUnicode_CheckExact(key) &&
        (value == Py_None || PyLong_CheckExact(value) || PyUnicode_CheckExact(value) || PyFloat_CheckExact(value) ||
         PyBool_Check(value))) {
      Py_ssize_t size = 0;
      const char* text = utf8_view(key, size);
      if (!text) return false;
      return scalar_to_value(value, out.emplace_back_unique(std::string_view(text, static_cast<size_t>(size))));
    }
    as_found = false;
    if (!PyUnicode_Check(key)) return raise_cast_error(key, "str");
    std::string name;
    if (!utf8_text(key, name)) return false;
    Value v;
    if (!python_to_value(value, v)) return false;
    out.insert(std::move(name), std::move(v));
    return true;
  });
}

PyObject* raise_query_error(const QueryError& error) {
  return raise_text(PyExc_RuntimeError, "Query execution error: " + error.to_string());
}

// Keeps the interpreter's cycle collector from running while the rows of a
// result are made: they hold no cycles, and would otherwise set off collection
// after collection over the objects made so far (a row of whole nodes or paths
// makes a dozen dicts and lists, so even a hundred rows would). The collector
// runs again afterwards as it would have. A result of a few rows is made without
// the pause (which costs two calls into the interpreter).
class CollectorPause {
 public:
  explicit CollectorPause(size_t rows) : was_enabled_(rows >= kPausedFrom && PyGC_Disable() == 1) {}
  ~CollectorPause() {
    if (was_enabled_) PyGC_Enable();
  }
  CollectorPause(const CollectorPause&) = delete;
  CollectorPause& operator=(const CollectorPause&) = delete;

 private:
  static constexpr size_t kPausedFrom = 8;
  bool was_enabled_;
};

// The strs of result column names, made once and shared by the rows of every
// result that names the column: a dict made with one neither allocates nor
// hashes its key again. Bounded: once full, the strs are let go (each row keeps
// its own reference) and made again as needed.
//
// The last result's columns are remembered beside the table with the slots they
// have in its first row layout: a text run again and again (a loop of calls)
// names the same columns in rows of the same layout, and finds its keys and
// slots by comparing the names, without hashing or searching a layout.
//
// Every use holds the SharedKeysLock, which a free-threaded build needs.
class ColumnKeys {
 public:
  // Sets `keys` to new references to the strs of `columns`; false with the
  // interpreter's exception. `slots` gets the slots of the columns in the rows
  // of `layout` (`slots_found` set) when they were remembered, else stays.
  template <typename Keys, typename Slots>
  static bool keys_of(const ColumnNames& columns, Keys& keys, const RowLayout* layout, Slots& slots,
                      bool& slots_found) {
    SharedKeysLock lock;
    Last& last = last_result();
    slots_found = false;
    // A part that keeps its names hands each of its results the same list.
    if (last.columns == columns) {
      // The next result of the same part then finds them by the list alone.
      if (columns.is_shared() && !last.columns.same_list(columns)) last.columns = columns;
      for (size_t c = 0; c < columns.size(); ++c) keys[c] = PyRef::borrow(last.keys[c].get());
      if (layout != nullptr && last.layout_id == layout->id() && last.slots.size() == columns.size()) {
        for (size_t c = 0; c < columns.size(); ++c) slots[c] = last.slots[c];
        slots_found = true;
      }
      return true;
    }
    for (size_t c = 0; c < columns.size(); ++c) {
      keys[c] = key(columns[c]);
      if (!keys[c]) return false;
    }
    last.columns = columns;
    last.keys.clear();
    for (size_t c = 0; c < columns.size(); ++c) last.keys.push_back(PyRef::borrow(keys[c].get()));
    last.slots.clear();
    return true;
  }

  // Remembers the slots of the last result's columns in the rows of the layout
  // numbered `layout_id` (the columns are those keys_of was given last).
  template <typename Slots>
  static void remember_slots(const ColumnNames& columns, uint64_t layout_id, Slots& slots) {
    SharedKeysLock lock;
    Last& last = last_result();
    if (last.columns != columns) return;
    last.layout_id = layout_id;
    last.slots.assign(columns.size(), RowLayout::npos);
    for (size_t c = 0; c < columns.size(); ++c) last.slots[c] = slots[c];
  }

 private:
  static constexpr size_t kMaxKeys = 4096;
  struct Last {
    ColumnNames columns;
    std::vector<PyRef> keys;
    uint64_t layout_id = 0;
    std::vector<size_t> slots;  // empty when none are remembered
  };

  // A new reference, or null with the interpreter's exception. REQUIRES: the lock is held.
  static PyRef key(const std::string& column) {
    auto& made = table();
    auto it = made.find(column);
    if (it != made.end()) return PyRef::borrow(it->second.get());
    PyRef key = PyRef::steal(PyUnicode_FromStringAndSize(column.data(), static_cast<Py_ssize_t>(column.size())));
    if (!key) return key;
    // The str's hash is kept in it: the first row sets it, later rows find it.
    if (PyObject_Hash(key.get()) == -1) return PyRef();
    if (made.size() >= kMaxKeys) made.clear();
    made.emplace(column, PyRef::borrow(key.get()));
    return key;
  }
  static std::unordered_map<std::string, PyRef>& table() {
    static auto* made = new std::unordered_map<std::string, PyRef>();  // never destroyed: used until exit
    return *made;
  }
  static Last& last_result() {
    static auto* last = new Last();  // never destroyed: used until exit
    return *last;
  }
};

// A few entries in place, more on the heap: the per-column state of a result,
// which has a handful of columns. Only the `n` entries in use are made (a result
// of one column clears no room for eight).
template <typename T>
class ColumnArray {
 public:
  explicit ColumnArray(size_t n) : size_(n) {
    if (n > kInPlace) {
      heap_.resize(n);
      data_ = heap_.data();
    } else {
      data_ = reinterpret_cast<T*>(in_place_);
      std::uninitialized_value_construct_n(data_, n);
    }
  }
  // Each entry `fill`.
  ColumnArray(size_t n, const T& fill) : size_(n) {
    if (n > kInPlace) {
      heap_.assign(n, fill);
      data_ = heap_.data();
    } else {
      data_ = reinterpret_cast<T*>(in_place_);
      std::uninitialized_fill_n(data_, n, fill);
    }
  }
  ~ColumnArray() {
    if (size_ <= kInPlace) std::destroy_n(data_, size_);
  }
  ColumnArray(const ColumnArray&) = delete;
  ColumnArray& operator=(const ColumnArray&) = delete;
  T& operator[](size_t i) { return data_[i]; }
  size_t size() const { return size_; }

 private:
  static constexpr size_t kInPlace = 8;
  size_t size_;
  T* data_;
  alignas(T) unsigned char in_place_[kInPlace * sizeof(T)];
  std::vector<T> heap_;
};

// One dict per record (or per row of cells, to_python_cells.h); the column names
// are strs shared by every row (and by the results that name the same columns),
// and found in a row once per row layout. Nodes and relationships the run left pending are read from `store` as
// they are converted.
PyObject* rows_to_python(const QueryResult& result, const GraphBackend& store) {
  ValueConverter converter(store);
  CollectorPause pause(result.row_count());
  const size_t columns = result.columns.size();
  ColumnArray<PyRef> keys(columns);
  ColumnArray<size_t> slots(columns, RowLayout::npos);
  // The first row's layout, whose slots the last result may have left.
  const RowLayout* first = result.records.empty() ? nullptr : result.records.front().layout();
  bool slots_found = false;
  if (!ColumnKeys::keys_of(result.columns, keys, first, slots, slots_found)) return nullptr;
  if (result.cells) return cell_rows_to_python(*result.cells, columns != 0 ? &keys[0] : nullptr, converter);
  PyRef rows = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(result.records.size())));
  if (!rows) return nullptr;
  const RowLayout* layout = slots_found ? first : nullptr;
  // The text a column held in the last row that held one, and the str made of
  // it: a column that holds one text row after row (a type, a city) gives every
  // row the same str. The str lives in that row's dict, the text in its record.
  struct LastText {
    std::string_view text;
    PyObject* str = nullptr;
  };
  ColumnArray<LastText> texts(columns);
  for (size_t r = 0; r < result.records.size(); ++r) {
    poll_interrupt();
    const Record& record = result.records[r];
    if (record.layout() != layout) {
      layout = record.layout();
      for (size_t c = 0; c < columns; ++c) slots[c] = record.slot_of(result.columns[c]);
      if (r == 0 && layout != nullptr) ColumnKeys::remember_slots(result.columns, layout->id(), slots);
    }
    PyRef row = PyRef::steal(PyDict_New());
    if (!row) return nullptr;
    for (size_t c = 0; c < columns; ++c) {
      if (slots[c] == RowLayout::npos) continue;  // e.g. a later UNION part that names its columns differently
      const Value& value = record.value(slots[c]);
      PyRef item;
      if (value.is(Value::Kind::String) && texts[c].str != nullptr && texts[c].text == value.as_string()) {
        item = PyRef::borrow(texts[c].str);
      } else {
        item = PyRef::steal(converter.convert(value));
        if (item && value.is(Value::Kind::String)) texts[c] = LastText{value.as_string(), item.get()};
      }
      if (!item || PyDict_SetItem(row.get(), keys[c].get(), item.get()) < 0) return nullptr;
    }
    PyList_SET_ITEM(rows.get(), static_cast<Py_ssize_t>(r), row.release());
  }
  return rows.release();
}

// The query text in place: the str's own UTF-8 form, which lives as long as the
// str, and the str is held by the call's arguments until the call returns.
bool query_text(PyObject* obj, std::string_view& out) {
  if (!PyUnicode_Check(obj)) return raise_cast_error(obj, "str");
  Py_ssize_t size = 0;
  const char* data = utf8_view(obj, size);
  if (!data) return false;
  out = std::string_view(data, static_cast<size_t>(size));
  return true;
}

// The two arguments, converted in order: the query text and the optional dict.
bool query_arguments(const ExtractedArgs& args, std::string_view& query, PyObject*& params) {
  if (!convert_argument("query", [&] { return query_text(args[0], query); })) return false;
  return convert_argument("params", [&] { return optional_dict_argument(args[1], params); });
}

PyObject* module_execute(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const ArgSpec spec(nullptr, "execute", {"query", "params"}, 1);
    ExtractedArgs extracted;
    if (!extract_fast_args(spec, args, nargs, kwnames, extracted)) return nullptr;
    std::string_view query;
    PyObject* params = nullptr;
    if (!query_arguments(extracted, query, params)) return nullptr;
    // A graph of its own for this call only, released on every way out.
    PropertyGraph store;
    return execute_and_convert(store, query, params);
  });
}

}  // namespace

PyObject* execute_and_convert(GraphBackend& store, std::string_view query, PyObject* params,
                              std::shared_ptr<const BuiltScript>* kept) {
  ParameterMap parameters;
  if (params && !convert_parameters(params, parameters)) return nullptr;
  // The rows become Python objects while the run's changes can still be taken
  // back: a row that cannot be converted leaves the graph as it was.
  PyRef rows;
  // The graph is held exclusively for the call: the store stays as the run left
  // it while the rows are made.
  const PendingResult take{[&](QueryResult&& result) {
    // No rows (most writes): an empty list, without finding the columns' keys.
    rows = PyRef::steal(result.row_count() == 0 ? PyList_New(0) : rows_to_python(result, store));
    return static_cast<bool>(rows);
  }, true};
  auto taken = kept != nullptr ? execute_with_params(store, query, parameters, take, *kept)
                               : execute_with_params(store, query, parameters, take);
  if (!taken.ok()) return raise_query_error(taken.error());
  return rows.release();
}

PyObject* execute_body(GraphObject& g, const ExtractedArgs& args) {
  std::string_view query;
  PyObject* params = nullptr;
  if (!query_arguments(args, query, params)) return nullptr;
  if (g.kept_query == nullptr) g.kept_query = new KeptQuery();
  KeptQuery& kept = *g.kept_query;
  PyObject* result = execute_and_convert(*g.store, query, params, &kept.statements_for(args[0]));
  kept.keep(args[0]);
  return result;
}

PyMethodDef module_execute_def = {"execute", fast_function(module_execute), kFastFlags, kModuleExecuteDoc};

}  // namespace kyv::python
