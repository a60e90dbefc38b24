#include "kyv/python/bulk_methods.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kyv/python/argument_conversion.h"
#include "kyv/python/common_methods.h"
#include "kyv/python/python_errors.h"
#include "kyv/python/to_value.h"
#include "kyv/store/label_set.h"
#include "kyv/store/stable_index_store.h"
#include "kyv/value/work_interrupt.h"

namespace kyv::python {

namespace {

struct PendingNode {
  LabelSet labels;
  PyObject* properties = nullptr;  // borrowed from its element tuple, which is held
  PropertyMap converted;
};

constexpr uint32_t kNoSlot = 0xFFFFFFFFu;

struct PendingRelationship {
  uint64_t from = 0;
  uint64_t to = 0;
  PyObject* properties = nullptr;  // borrowed from its element tuple, which is held
  uint32_t type = 0;               // number in the call's RelationshipTypes
  uint32_t from_slot = kNoSlot;    // in a stable-index store, once looked up
  uint32_t to_slot = kNoSlot;
};

// The relationship types of one call, numbered in the order first met. Most
// loads name a handful of types through the same few str objects, so an object
// seen just before is known without reading its text.
class RelationshipTypes {
 public:
  // The number of the type `obj` names; false with the exception set when it is
  // not a str that encodes to UTF-8. `obj` must stay alive for the call (its
  // element tuple is held).
  bool number_of(PyObject* obj, uint32_t& out) {
    if (obj == last_object_) {
      out = last_number_;
      return true;
    }
    std::string text;
    if (!str_argument(obj, text)) return false;
    auto [it, added] = numbers_.try_emplace(text, static_cast<uint32_t>(texts_.size()));
    if (added) texts_.push_back(std::move(text));
    last_object_ = obj;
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
  PyObject* last_object_ = nullptr;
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

// Converts every element of a bulk argument with `element(item, index)`. A
// TypeError gets the argument prefix; a failing element is named in a note.
template <typename Element>
bool convert_elements(const char* argument, const char* what, PyObject* seq, std::vector<PyRef>& held,
                      Element&& element) {
  Py_ssize_t failed = -1;
  bool ok = for_each_in_sequence(seq, [&](PyObject* item, Py_ssize_t index) {
    held.push_back(PyRef::borrow(item));
    if (element(item, index)) return true;
    failed = index;
    return false;
  });
  if (ok) return true;
  prefix_argument_error(argument);
  if (failed >= 0) note_failed_element(argument, failed, what);
  return false;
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
// created away again, newest first: a failing call writes nothing.
template <typename Remove, typename Write>
PyObject* write_all_or_nothing(size_t count, Remove&& remove, Write&& write) {
  std::vector<uint64_t> ids;
  ids.reserve(count);
  auto take_back = [&] {
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) remove(*it);
  };
  try {
    PyObject* list = write(ids) ? id_list(ids) : nullptr;
    if (!list) take_back();
    return list;
  } catch (...) {
    take_back();
    throw;
  }
}

// The relationships of a bulk call into a stable-index store, every endpoint
// known to be there. Each element's properties are converted while the store
// fills the adjacency lists on other threads; when one fails to convert (or
// the call is interrupted or runs out of memory), the store takes back the
// relationships of the call, counter included, so the call leaves the store as
// it found it, as if it had converted every element before the first write.
PyObject* create_in_stable_store(StableIndexStore& store, const std::vector<PendingRelationship>& pending,
                                 const RelationshipTypes& types) {
  const std::vector<uint32_t> type_numbers = types.intern_in(store);
  std::vector<StableIndexStore::NewRelationship> items;
  items.reserve(pending.size());
  for (const PendingRelationship& rel : pending) items.push_back({rel.from_slot, rel.to_slot, type_numbers[rel.type]});
  PropertyDictConverter converter;
  std::optional<uint64_t> first_id = store.create_relationships_at(items, [&](size_t i, PropertyMap& properties) {
    poll_interrupt();
    if (converter.convert(pending[i].properties, properties)) return true;
    note_failed_element("relationships", static_cast<Py_ssize_t>(i), "relationship");
    return false;
  });
  if (!first_id) return nullptr;
  // The ids are consecutive.
  const size_t n = pending.size();
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(n)));
  for (size_t i = 0; list && i < n; ++i) {
    PyObject* id = PyLong_FromUnsignedLongLong(*first_id + i);
    if (!id) list = PyRef();
    else PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), id);
  }
  if (!list) store.take_back_relationships(*first_id);
  return list.release();
}

}  // namespace

PyObject* bulk_create_nodes_body(GraphObject& g, const ExtractedArgs& args) {
  std::vector<PyRef> held;
  std::vector<PendingNode> pending;
  if (Py_ssize_t n = sequence_size_hint(args[0]); n > 0) {
    held.reserve(static_cast<size_t>(n));
    pending.reserve(static_cast<size_t>(n));
  }
  NodeLabels labels;
  bool ok = convert_elements("nodes", "node", args[0], held, [&](PyObject* item, Py_ssize_t) {
    PendingNode node;
    if (!tuple_argument(item, 2)) return false;
    if (!labels.convert(PyTuple_GET_ITEM(item, 0), node.labels)) return false;
    if (!dict_argument(PyTuple_GET_ITEM(item, 1), node.properties)) return false;
    pending.push_back(std::move(node));
    return true;
  });
  if (!ok) return nullptr;

  PropertyDictConverter converter;
  for (size_t i = 0; i < pending.size(); ++i) {
    if (!converter.convert(pending[i].properties, pending[i].converted)) {
      note_failed_element("nodes", static_cast<Py_ssize_t>(i), "node");
      return nullptr;
    }
  }

  if (StableIndexStore* stable = stable_store(g.store))
    stable->reserve(static_cast<size_t>(stable->node_count()) + pending.size(),
                    static_cast<size_t>(stable->edge_count()));
  auto remove = [&](uint64_t id) { (void)g.store->detach_delete_node(id); };
  return write_all_or_nothing(pending.size(), remove, [&](std::vector<uint64_t>& ids) {
    for (PendingNode& node : pending) {
      poll_interrupt();
      ids.push_back(g.store->create_node_with_label_set(std::move(node.labels), std::move(node.converted)));
    }
    return true;
  });
}

PyObject* bulk_create_relationships_body(GraphObject& g, const ExtractedArgs& args) {
  StableIndexStore* stable = stable_store(g.store);
  std::vector<PyRef> held;
  std::vector<PendingRelationship> pending;
  RelationshipTypes types;
  // The first element with an endpoint that names no node, reported once every
  // element has been converted.
  Py_ssize_t missing_at = -1;
  uint64_t missing_id = 0;
  if (Py_ssize_t n = sequence_size_hint(args[0]); n > 0) {
    held.reserve(static_cast<size_t>(n));
    pending.reserve(static_cast<size_t>(n));
  }
  bool ok = convert_elements("relationships", "relationship", args[0], held, [&](PyObject* item, Py_ssize_t index) {
    PendingRelationship rel;
    if (!tuple_argument(item, 4)) return false;
    if (!node_id_argument(PyTuple_GET_ITEM(item, 0), rel.from)) return false;
    if (!node_id_argument(PyTuple_GET_ITEM(item, 1), rel.to)) return false;
    if (!types.number_of(PyTuple_GET_ITEM(item, 2), rel.type)) return false;
    if (!dict_argument(PyTuple_GET_ITEM(item, 3), rel.properties)) return false;
    if (stable != nullptr && missing_at < 0) {
      rel.from_slot = stable->node_slot(rel.from);
      rel.to_slot = rel.from_slot == kNoSlot ? kNoSlot : stable->node_slot(rel.to);
      if (rel.to_slot == kNoSlot) {
        missing_at = index;
        missing_id = rel.from_slot == kNoSlot ? rel.from : rel.to;
      }
    }
    pending.push_back(rel);
    return true;
  });
  if (!ok) return nullptr;

  if (stable != nullptr && missing_at < 0) return create_in_stable_store(*stable, pending, types);

  std::vector<PropertyMap> converted(pending.size());
  PropertyDictConverter converter;
  for (size_t i = 0; i < pending.size(); ++i) {
    if (!converter.convert(pending[i].properties, converted[i])) {
      note_failed_element("relationships", static_cast<Py_ssize_t>(i), "relationship");
      return nullptr;
    }
  }

  // Both endpoints of every element must exist before anything is written; the
  // start is looked up before the end, as a single creation does.
  if (stable == nullptr) {
    for (size_t i = 0; i < pending.size() && missing_at < 0; ++i) {
      for (uint64_t id : {pending[i].from, pending[i].to}) {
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
    for (size_t i = 0; i < pending.size(); ++i) {
      poll_interrupt();
      const PendingRelationship& rel = pending[i];
      auto created = g.store->create_relationship(rel.from, rel.to, types.text(rel.type), std::move(converted[i]));
      if (!created) return raise_create_relationship_error(created.error().to_string()) != nullptr;
      ids.push_back(created.value());
    }
    return true;
  });
}

}  // namespace kyv::python
