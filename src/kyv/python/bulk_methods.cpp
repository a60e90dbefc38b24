#include "kyv/python/bulk_methods.h"

#include <algorithm>
#include <climits>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kyv/python/argument_conversion.h"
#include "kyv/python/common_methods.h"
#include "kyv/python/element_prefetch.h"
#include "kyv/python/property_rows_converter.h"
#include "kyv/python/python_errors.h"
#include "kyv/python/to_value.h"
#include "kyv/store/label_set.h"
#include "kyv/store/property_rows.h"
#include "kyv/store/stable_index_store.h"
#include "kyv/value/work_interrupt.h"

namespace kyv::python {

namespace {

struct PendingNode {
  LabelSet labels;
  PyObject* properties = nullptr;  // borrowed; held while it is still to be converted (WalkRows)
};

constexpr uint32_t kNoSlot = 0xFFFFFFFFu;

// The relationships of a call as checked, a column each: into a stable-index
// store their endpoints' slots (looked up during the walk) and the call's type
// numbers, else the endpoints' ids and the type numbers.
struct PendingRelationships {
  std::vector<PyObject*> properties;  // borrowed; held while still to be converted (WalkRows)
  std::vector<StableIndexStore::NewRelationship> at_slots;  // type: number in the call's RelationshipTypes
  std::vector<std::pair<uint64_t, uint64_t>> ends;
  std::vector<uint32_t> types;

  size_t size() const { return properties.size(); }
};

// The relationship types of one call, numbered in the order first met. Most
// loads name a handful of types through the same few str objects, so an object
// seen just before is known without reading its text.
class RelationshipTypes {
 public:
  // The number of the type `obj` names; false with the exception set when it is
  // not a str that encodes to UTF-8. The object met last is held, so its
  // address cannot name another object.
  bool number_of(PyObject* obj, uint32_t& out) {
    if (obj == last_object_.get()) {
      out = last_number_;
      return true;
    }
    std::string text;
    if (!str_argument(obj, text)) return false;
    auto [it, added] = numbers_.try_emplace(text, static_cast<uint32_t>(texts_.size()));
    if (added) texts_.push_back(std::move(text));
    last_object_ = PyRef::borrow(obj);
    last_number_ = out = it->second;
    return true;
  }
  const std::string& text(uint32_t number) const { return texts_[number]; }
  // The store's type number for each of the call's numbers.
  std::vector<uint32_t> intern_in(StableIndexStore& store) const {
    std::vector<uint32_t> out;
    out.reserve(texts_.size());
    for (const std::string& t : texts_) out.push_back(store.intern_type(t));
    return out;
  }

 private:
  std::vector<std::string> texts_;
  std::unordered_map<std::string, uint32_t> numbers_;
  PyRef last_object_;
  uint32_t last_number_ = 0;
};

// The label sets of one call. Most loads give their nodes the same one label
// through the same str object; a list or tuple of one str object met just
// before (and held since, so its address cannot name another object) is known
// without reading its text.
class NodeLabels {
 public:
  // False with the exception set when `obj` is no sequence of str.
  bool convert(PyObject* obj, LabelSet& out) {
    PyObject* single = single_item(obj);
    if (single != nullptr && single == last_item_.get()) {
      out = last_;
      return true;
    }
    std::vector<std::string> texts;
    if (!labels_argument(obj, texts)) return false;
    out = LabelSet(texts);
    if (single != nullptr) {
      last_item_ = PyRef::borrow(single);
      last_ = out;
    }
    return true;
  }

 private:
  static PyObject* single_item(PyObject* obj) {
    if (PyList_CheckExact(obj) && PyList_GET_SIZE(obj) == 1) return PyList_GET_ITEM(obj, 0);
    if (PyTuple_CheckExact(obj) && PyTuple_GET_SIZE(obj) == 1) return PyTuple_GET_ITEM(obj, 0);
    return nullptr;
  }

  PyRef last_item_;
  LabelSet last_;
};

// The length of a list or tuple argument, to size the call's vectors; 0 when
// unknown.
Py_ssize_t sequence_size_hint(PyObject* seq) {
  if (PyList_CheckExact(seq)) return PyList_GET_SIZE(seq);
  if (PyTuple_CheckExact(seq)) return PyTuple_GET_SIZE(seq);
  return 0;
}

// Names the failing element in a note on the pending exception.
void note_failed_element(const char* argument, Py_ssize_t index, const char* what) {
  PyRef note = PyRef::steal(
      PyUnicode_FromFormat("element %s[%zd] failed; no %s was created", argument, index, what));
  if (!note) {
    PyErr_Clear();
    return;
  }
  add_note_to_error(note.get());
}

// Converts every element of a bulk argument with `element(item, index)` (the
// item is held during the call only). A TypeError gets the argument prefix; a
// failing element is named in a note.
template <typename Element>
bool convert_elements(const char* argument, const char* what, PyObject* seq, Element&& element) {
  Py_ssize_t failed = -1;
  bool ok = for_each_in_sequence(seq, [&](PyObject* item, Py_ssize_t index) {
    if (element(item, index)) return true;
    failed = index;
    return false;
  });
  if (ok) return true;
  prefix_argument_error(argument);
  if (failed >= 0) note_failed_element(argument, failed, what);
  return false;
}

// The property rows of a call converted during the walk that checks its
// elements, while each element is in cache. Every dict used to be converted
// after every element was checked, and that order is kept wherever the
// caller's code could tell: the checks of an element may run code of the
// caller's (the iteration of a sequence other than an exact list or tuple, an
// id's __index__), which might change the dicts of elements before it, so the
// rows converted so far are dropped before it runs and the rest of the walk
// converts nothing. A dict that cannot be converted the plain way (which may
// run the caller's code) ends the converting too, keeping the rows so far. The
// elements from rows.size() on are converted after the walk.
//
// The dicts still to be converted are held (the caller's code could drop the
// last reference to one); a dict converted during the walk is not needed again.
class WalkRows {
 public:
  WalkRows(PyObject* seq, PropertyRows& rows, PropertyRowsConverter& converter)
      : rows_(rows), converter_(converter), converting_(PyList_CheckExact(seq) || PyTuple_CheckExact(seq)),
        expected_(static_cast<size_t>(sequence_size_hint(seq))) {}
  // Before checks that may run the caller's code; `dicts_so_far(hold)` calls
  // hold(dict) for the dict of each element walked so far.
  template <typename DictsSoFar>
  void before_callers_code(DictsSoFar&& dicts_so_far) {
    if (rows_.size() != 0) {
      rows_.clear();
      converter_.forget_orders();
      dicts_so_far([this](PyObject* dict) { held_.push_back(PyRef::borrow(dict)); });
    }
    converting_ = false;
  }
  // After the checks of the next element, whose properties are `dict`.
  void convert(PyObject* dict) {
    if (converting_) {
      // Room for rows like the first, up to a bound.
      if (rows_.size() == 0 && PyDict_Check(dict))
        rows_.reserve(expected_, expected_ * std::min<size_t>(static_cast<size_t>(PyDict_GET_SIZE(dict)), 16));
      if (converter_.convert_plain(dict, rows_)) return;
      converting_ = false;
    }
    held_.push_back(PyRef::borrow(dict));
  }

 private:
  PropertyRows& rows_;
  PropertyRowsConverter& converter_;
  bool converting_;
  size_t expected_;  // elements in the call, when known
  std::vector<PyRef> held_;
};

// Converts the properties of the elements from rows.size() on, in order;
// `dict_of(i)` gives element i's dict. False with the exception set and the
// failing element named.
template <typename DictOf>
bool convert_remaining_rows(const char* argument, const char* what, size_t count, PropertyRows& rows,
                            PropertyRowsConverter& converter, DictOf&& dict_of) {
  for (size_t i = rows.size(); i < count; ++i) {
    if (!converter.convert(dict_of(i), rows)) {
      note_failed_element(argument, static_cast<Py_ssize_t>(i), what);
      return false;
    }
  }
  return true;
}

// A row's properties as a map, for stores that take maps.
PropertyMap row_map(const PropertyRows::Row& row) {
  PropertyMap map;
  map.assign_unique(row.keys, row.values, row.count);
  return map;
}

// The store, when it is a stable-index store (which can make room ahead).
StableIndexStore* stable_store(GraphBackend* store) { return dynamic_cast<StableIndexStore*>(store); }

PyObject* id_list(const std::vector<uint64_t>& ids) {
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(ids.size())));
  if (!list) return nullptr;
  for (size_t i = 0; i < ids.size(); ++i) {
    PyObject* id = PyLong_FromUnsignedLongLong(ids[i]);
    if (!id) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), id);
  }
  return list.release();
}

// Runs `write(ids)`, which creates elements and collects their ids, and makes the
// list of the new ids. When the writing fails, is interrupted or runs out of
// memory, or the list cannot be made, `remove` takes every element the call
// created away again, newest first: a failing call writes nothing. A signal
// that came after the last poll is asked for once the list is made: it takes
// the elements back too (never kept by a call that then raises). The store's
// counters stay where the creations left them.
template <typename Remove, typename Write>
PyObject* write_all_or_nothing(size_t count, Remove&& remove, Write&& write) {
  std::vector<uint64_t> ids;
  ids.reserve(count);
  auto take_back = [&] {
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) remove(*it);
  };
  try {
    PyObject* list = write(ids) ? id_list(ids) : nullptr;
    if (list && interrupt_requested_now()) {
      Py_DECREF(list);
      throw WorkInterrupted{};
    }
    if (!list) take_back();
    return list;
  } catch (...) {
    take_back();
    throw;
  }
}

// The list of the ids first, first + 1, ... (count of them), made in one pass.
PyObject* consecutive_id_list(uint64_t first, size_t count) {
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(count)));
  if (!list) return nullptr;
  for (size_t i = 0; i < count; ++i) {
    // Ids below 2**63 (every id a store hands out) take the signed road, the
    // interpreter's quickest for small values.
    const uint64_t id = first + i;
    PyObject* item = id <= static_cast<uint64_t>(LLONG_MAX) ? PyLong_FromLongLong(static_cast<long long>(id))
                                                           : PyLong_FromUnsignedLongLong(id);
    if (item == nullptr) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
  }
  return list.release();
}

// The nodes of a bulk call into a stable-index store, every element's
// properties converted: created in runs (the store asks for the interrupt
// once per run), then the list of their ids made. When the writing is
// interrupted or runs out of memory, the list cannot be made, or a signal
// came after the last poll (asked for once the list is made), every node of
// the call is taken away again, newest first; their ids stay used.
PyObject* create_nodes_in_stable_store(StableIndexStore& store, std::vector<PendingNode>& pending, PropertyRows& rows) {
  store.reserve(static_cast<size_t>(store.node_count()) + pending.size(), static_cast<size_t>(store.edge_count()));
  const uint64_t first = store.next_node_id();
  auto take_back = [&] {
    for (uint64_t id = store.next_node_id(); id-- > first;) (void)store.detach_delete_node(id);
  };
  try {
    PropertyRows::Reader properties(rows);
    store.create_nodes_at(pending.size(), [&](size_t i) { return std::move(pending[i].labels); }, properties);
    PyRef list = PyRef::steal(consecutive_id_list(first, pending.size()));
    if (list && interrupt_requested_now()) throw WorkInterrupted{};
    if (!list) take_back();
    return list.release();
  } catch (...) {
    take_back();
    throw;
  }
}

// The relationships of a bulk call into a stable-index store, every endpoint
// known to be there and every element's properties converted. The store fills
// the adjacency lists on other threads while it writes the properties and this
// thread makes the list of the new ids; when the call is interrupted (also by a
// signal that came after its last poll, asked for once the lists are filled)
// or runs out of memory, or the list cannot be made, the store takes back the
// relationships of the call. Their ids stay used: the counter ends past them
// on every way out, as it would after a Cypher statement taken back.
PyObject* create_in_stable_store(StableIndexStore& store, PendingRelationships& pending,
                                 const RelationshipTypes& types, PropertyRows& rows) {
  const std::vector<uint32_t> type_numbers = types.intern_in(store);
  std::vector<StableIndexStore::NewRelationship>& items = pending.at_slots;
  for (StableIndexStore::NewRelationship& item : items) item.type = type_numbers[item.type];
  const size_t n = pending.size();
  struct IdsStayUsed {
    StableIndexStore& store;
    uint64_t past;
    ~IdsStayUsed() { store.skip_relationship_ids(past); }
  } ids_stay_used{store, store.next_relationship_id() + n};
  PyRef list;
  std::optional<uint64_t> first_id = store.create_relationships_at(items, rows, [&](uint64_t first) {
    // The ids are consecutive.
    list = PyRef::steal(consecutive_id_list(first, n));
    return static_cast<bool>(list);
  });
  if (!first_id) return nullptr;
  if (interrupt_requested_now()) {
    // Nobody saw the ids: the list goes with the relationships.
    list = PyRef();
    store.take_back_relationships(*first_id);
    throw WorkInterrupted{};
  }
  return list.release();
}

}  // namespace

PyObject* bulk_create_nodes_body(GraphObject& g, const ExtractedArgs& args) {
  std::vector<PendingNode> pending;
  PropertyRows rows;
  if (Py_ssize_t n = sequence_size_hint(args[0]); n > 0) pending.reserve(static_cast<size_t>(n));
  NodeLabels labels;
  PropertyRowsConverter converter;
  WalkRows walk_rows(args[0], rows, converter);
  const ElementPrefetch prefetch(args[0]);
  auto dicts_so_far = [&](auto&& hold) {
    for (const PendingNode& node : pending) hold(node.properties);
  };
  bool ok = convert_elements("nodes", "node", args[0], [&](PyObject* item, Py_ssize_t index) {
    prefetch.ahead(index);
    PendingNode node;
    if (!tuple_argument(item, 2)) return false;
    PyObject* labels_item = PyTuple_GET_ITEM(item, 0);
    // Only the iteration of a sequence other than an exact list or tuple runs
    // the caller's code here.
    if (!PyList_CheckExact(labels_item) && !PyTuple_CheckExact(labels_item)) walk_rows.before_callers_code(dicts_so_far);
    if (!labels.convert(labels_item, node.labels)) return false;
    if (!dict_argument(PyTuple_GET_ITEM(item, 1), node.properties)) return false;
    walk_rows.convert(node.properties);
    pending.push_back(std::move(node));
    return true;
  });
  if (!ok) return nullptr;
  if (!convert_remaining_rows("nodes", "node", pending.size(), rows, converter,
                              [&](size_t i) { return pending[i].properties; }))
    return nullptr;

  StableIndexStore* stable = stable_store(g.store);
  if (stable != nullptr) return create_nodes_in_stable_store(*stable, pending, rows);
  auto remove = [&](uint64_t id) { (void)g.store->detach_delete_node(id); };
  return write_all_or_nothing(pending.size(), remove, [&](std::vector<uint64_t>& ids) {
    PropertyRows::Reader properties(rows);
    for (PendingNode& node : pending) {
      poll_interrupt();
      ids.push_back(g.store->create_node_with_label_set(std::move(node.labels), row_map(properties.next())));
    }
    return true;
  });
}

PyObject* bulk_create_relationships_body(GraphObject& g, const ExtractedArgs& args) {
  StableIndexStore* stable = stable_store(g.store);
  PendingRelationships pending;
  PropertyRows rows;
  RelationshipTypes types;
  // The first element with an endpoint that names no node, reported once every
  // element has been converted.
  Py_ssize_t missing_at = -1;
  uint64_t missing_id = 0;
  if (Py_ssize_t n = sequence_size_hint(args[0]); n > 0) {
    pending.properties.reserve(static_cast<size_t>(n));
    if (stable != nullptr) {
      pending.at_slots.reserve(static_cast<size_t>(n));
    } else {
      pending.ends.reserve(static_cast<size_t>(n));
      pending.types.reserve(static_cast<size_t>(n));
    }
  }
  PropertyRowsConverter converter;
  WalkRows walk_rows(args[0], rows, converter);
  const ElementPrefetch prefetch(args[0]);
  auto dicts_so_far = [&](auto&& hold) {
    for (PyObject* dict : pending.properties) hold(dict);
  };
  bool ok = convert_elements("relationships", "relationship", args[0], [&](PyObject* item, Py_ssize_t index) {
    prefetch.ahead(index);
    if (!tuple_argument(item, 4)) return false;
    PyObject* from_item = PyTuple_GET_ITEM(item, 0);
    PyObject* to_item = PyTuple_GET_ITEM(item, 1);
    // Only an id that is no int runs the caller's code here (its __index__).
    if (!PyLong_Check(from_item) || !PyLong_Check(to_item)) walk_rows.before_callers_code(dicts_so_far);
    uint64_t from = 0, to = 0;
    uint32_t type = 0;
    PyObject* properties = nullptr;
    if (!node_id_argument(from_item, from)) return false;
    if (!node_id_argument(to_item, to)) return false;
    if (!types.number_of(PyTuple_GET_ITEM(item, 2), type)) return false;
    if (!dict_argument(PyTuple_GET_ITEM(item, 3), properties)) return false;
    if (stable != nullptr) {
      uint32_t from_slot = kNoSlot, to_slot = kNoSlot;
      if (missing_at < 0) {
        from_slot = stable->node_slot(from);
        to_slot = from_slot == kNoSlot ? kNoSlot : stable->node_slot(to);
        if (to_slot == kNoSlot) {
          missing_at = index;
          missing_id = from_slot == kNoSlot ? from : to;
        }
      }
      pending.at_slots.push_back({from_slot, to_slot, type});
    } else {
      pending.ends.emplace_back(from, to);
      pending.types.push_back(type);
    }
    walk_rows.convert(properties);
    pending.properties.push_back(properties);
    return true;
  });
  if (!ok) return nullptr;
  if (!convert_remaining_rows("relationships", "relationship", pending.size(), rows, converter,
                              [&](size_t i) { return pending.properties[i]; }))
    return nullptr;

  if (stable != nullptr && missing_at < 0) return create_in_stable_store(*stable, pending, types, rows);

  // Both endpoints of every element must exist before anything is written; the
  // start is looked up before the end, as a single creation does.
  if (stable == nullptr) {
    for (size_t i = 0; i < pending.size() && missing_at < 0; ++i) {
      for (uint64_t id : {pending.ends[i].first, pending.ends[i].second}) {
        if (!g.store->get_node(id)) {
          missing_at = static_cast<Py_ssize_t>(i);
          missing_id = id;
          break;
        }
      }
    }
  }
  if (missing_at >= 0) {
    raise_create_relationship_error(ExecutionError::node_not_found(missing_id).to_string());
    note_failed_element("relationships", missing_at, "relationship");
    return nullptr;
  }

  auto remove = [&](uint64_t id) { (void)g.store->delete_relationship(id); };
  return write_all_or_nothing(pending.size(), remove, [&](std::vector<uint64_t>& ids) {
    PropertyRows::Reader properties(rows);
    for (size_t i = 0; i < pending.size(); ++i) {
      poll_interrupt();
      const auto [from, to] = pending.ends[i];
      auto created = g.store->create_relationship(from, to, types.text(pending.types[i]), row_map(properties.next()));
      if (!created) return raise_create_relationship_error(created.error().to_string()) != nullptr;
      ids.push_back(created.value());
    }
    return true;
  });
}

}  // namespace kyv::python
