#include "kyv/python/bulk_methods.h"

#include <string>
#include <vector>

#include "kyv/python/argument_conversion.h"
#include "kyv/python/common_methods.h"
#include "kyv/python/python_errors.h"
#include "kyv/python/to_value.h"
#include "kyv/store/stable_index_store.h"
#include "kyv/value/work_interrupt.h"

namespace kyv::python {

namespace {

struct PendingNode {
  std::vector<std::string> labels;
  PyObject* properties = nullptr;  // borrowed from its element tuple, which is held
  PropertyMap converted;
};

struct PendingRelationship {
  uint64_t from = 0;
  uint64_t to = 0;
  std::string rel_type;
  PyObject* properties = nullptr;  // borrowed from its element tuple, which is held
  PropertyMap converted;
};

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

}  // namespace

PyObject* bulk_create_nodes_body(GraphObject& g, const ExtractedArgs& args) {
  std::vector<PyRef> held;
  std::vector<PendingNode> pending;
  bool ok = convert_elements("nodes", "node", args[0], held, [&](PyObject* item, Py_ssize_t) {
    PendingNode node;
    if (!tuple_argument(item, 2)) return false;
    if (!labels_argument(PyTuple_GET_ITEM(item, 0), node.labels)) return false;
    if (!dict_argument(PyTuple_GET_ITEM(item, 1), node.properties)) return false;
    pending.push_back(std::move(node));
    return true;
  });
  if (!ok) return nullptr;

  for (size_t i = 0; i < pending.size(); ++i) {
    if (!dict_to_property_map(pending[i].properties, pending[i].converted)) {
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
      ids.push_back(g.store->create_node(std::move(node.labels), std::move(node.converted)));
    }
    return true;
  });
}

PyObject* bulk_create_relationships_body(GraphObject& g, const ExtractedArgs& args) {
  std::vector<PyRef> held;
  std::vector<PendingRelationship> pending;
  bool ok = convert_elements("relationships", "relationship", args[0], held, [&](PyObject* item, Py_ssize_t) {
    PendingRelationship rel;
    if (!tuple_argument(item, 4)) return false;
    if (!node_id_argument(PyTuple_GET_ITEM(item, 0), rel.from)) return false;
    if (!node_id_argument(PyTuple_GET_ITEM(item, 1), rel.to)) return false;
    if (!str_argument(PyTuple_GET_ITEM(item, 2), rel.rel_type)) return false;
    if (!dict_argument(PyTuple_GET_ITEM(item, 3), rel.properties)) return false;
    pending.push_back(std::move(rel));
    return true;
  });
  if (!ok) return nullptr;

  for (size_t i = 0; i < pending.size(); ++i) {
    if (!dict_to_property_map(pending[i].properties, pending[i].converted)) {
      note_failed_element("relationships", static_cast<Py_ssize_t>(i), "relationship");
      return nullptr;
    }
  }

  // Both endpoints of every element must exist before anything is written; the
  // start is looked up before the end, as a single creation does.
  for (size_t i = 0; i < pending.size(); ++i) {
    for (uint64_t id : {pending[i].from, pending[i].to}) {
      if (!g.store->get_node(id)) {
        raise_create_relationship_error(ExecutionError::node_not_found(id).to_string());
        note_failed_element("relationships", static_cast<Py_ssize_t>(i), "relationship");
        return nullptr;
      }
    }
  }

  StableIndexStore* stable = stable_store(g.store);
  if (stable != nullptr) {
    std::vector<RelationshipEndpoints> ends;
    ends.reserve(pending.size());
    for (const PendingRelationship& rel : pending) ends.push_back(RelationshipEndpoints{rel.from, rel.to});
    stable->reserve_relationships(ends);
  }
  auto remove = [&](uint64_t id) { (void)g.store->delete_relationship(id); };
  return write_all_or_nothing(pending.size(), remove, [&](std::vector<uint64_t>& ids) {
    for (size_t i = 0; i < pending.size(); ++i) {
      poll_interrupt();
      // Endpoints still to come are fetched ahead: a load walks its nodes at random.
      if (stable != nullptr) {
        if (i + 16 < pending.size()) stable->prefetch_relationship(pending[i + 16].from, pending[i + 16].to, false);
        if (i + 8 < pending.size()) stable->prefetch_relationship(pending[i + 8].from, pending[i + 8].to, true);
      }
      PendingRelationship& rel = pending[i];
      auto created = g.store->create_relationship(rel.from, rel.to, std::move(rel.rel_type), std::move(rel.converted));
      if (!created) return raise_create_relationship_error(created.error().to_string()) != nullptr;
      ids.push_back(created.value());
    }
    return true;
  });
}

}  // namespace kyv::python
