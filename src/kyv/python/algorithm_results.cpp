/*
 * Builds the Python containers that the algorithm methods return, translating graph indexes into
 * node ids on the way. The public functions share a few local helpers that make ids and id pairs,
 * store dict entries and fill lists. A container under construction sits in a PyRef and leaves
 * through release() only when complete, so an early null return frees the partial result and keeps
 * the Python error set. Since objects are created throughout, the caller must hold the GIL.
 */
#include "kyv/python/algorithm_results.h"

#include "kyv/algo/algorithm_graph.h"
#include "kyv/algo/community_result.h"
#include "kyv/algo/components.h"
#include "kyv/python/py_ref.h"

namespace kyv::python {

namespace {

// Empty, with the Python error set, when the int cannot be created; callers test for this before
// using it.
PyRef id_object(const AlgorithmGraph& g, uint32_t index) {
  return PyRef::steal(PyLong_FromUnsignedLongLong(g.id_of(index)));
}

// Sets dict[key] = value, taking both references; false on failure.
bool put(PyObject* dict, PyRef key, PyRef value) {
  // Testing both here lets callers pass freshly made objects unchecked. PyDict_SetItem takes its
  // own references, so those held by key and value are dropped on return.
  if (!key || !value) return false;
  return PyDict_SetItem(dict, key.get(), value.get()) == 0;
}

PyRef id_pair(const AlgorithmGraph& g, uint32_t a, uint32_t b) {
  PyRef x = id_object(g, a);
  PyRef y = id_object(g, b);
  if (!x || !y) return PyRef();
  // PyTuple_Pack adds its own references; x and y still release theirs.
  return PyRef::steal(PyTuple_Pack(2, x.get(), y.get()));
}

// A list of ids from indexes of any unsigned type.
template <typename Index>
PyObject* id_list(const AlgorithmGraph& g, std::span<const Index> indexes) {
  // The new list starts with null slots, and PyList_SET_ITEM below steals each id into its slot.
  // If one id fails, dropping the half-filled list is fine, because list deallocation accepts null
  // slots.
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(indexes.size())));
  if (!list) return nullptr;
  for (size_t i = 0; i < indexes.size(); ++i) {
    // id_of takes 32 bits, so a 64-bit index must be below 2^32: 4294967296 would be cut to 0.
    PyObject* id = PyLong_FromUnsignedLongLong(g.id_of(static_cast<uint32_t>(indexes[i])));
    if (!id) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), id);
  }
  return list.release();
}

}  // namespace

PyObject* map_node_values(const AlgorithmGraph& g, const std::vector<double>& values) {
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return nullptr;
  for (uint32_t i : g.graph().live_nodes()) {
    // Live nodes can lie beyond the vector, so the bound is tested before the read. With two
    // values and live nodes 0, 1 and 3, node 3 gets 0.0.
    double v = i < values.size() ? values[i] : 0.0;
    if (!put(dict.get(), id_object(g, i), PyRef::steal(PyFloat_FromDouble(v)))) return nullptr;
  }
  return dict.release();
}

// Walks the values and not the live nodes, so the caller decides which nodes appear: {0.0,
// nullopt, 2.5} gives entries for indexes 0 and 2.
PyObject* map_node_distances(const AlgorithmGraph& g, const std::vector<std::optional<double>>& values) {
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return nullptr;
  for (uint32_t i = 0; i < values.size(); ++i) {
    // Tests whether a value is present, not whether it is zero, so a distance of 0.0 is kept.
    if (!values[i]) continue;
    if (!put(dict.get(), id_object(g, i), PyRef::steal(PyFloat_FromDouble(*values[i])))) return nullptr;
  }
  return dict.release();
}

PyObject* map_node_numbers(const AlgorithmGraph& g, const std::vector<std::pair<uint32_t, uint64_t>>& numbers) {
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return nullptr;
  // If an index repeats, its dict entry keeps the first position but takes the last number.
  for (const auto& [i, n] : numbers)
    if (!put(dict.get(), id_object(g, i), PyRef::steal(PyLong_FromUnsignedLongLong(n)))) return nullptr;
  return dict.release();
}

PyObject* map_index_path(const AlgorithmGraph& g, std::span<const uint64_t> path) { return id_list(g, path); }
PyObject* map_index_path(const AlgorithmGraph& g, std::span<const uint32_t> path) { return id_list(g, path); }

PyObject* map_index_lists(const AlgorithmGraph& g, const std::vector<std::vector<uint32_t>>& lists) {
  PyRef outer = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(lists.size())));
  if (!outer) return nullptr;
  for (size_t i = 0; i < lists.size(); ++i) {
    PyObject* inner = id_list(g, std::span<const uint32_t>(lists[i]));
    if (!inner) return nullptr;
    // The list takes over the only reference to inner, so nothing is released here.
    PyList_SET_ITEM(outer.get(), static_cast<Py_ssize_t>(i), inner);
  }
  return outer.release();
}

PyObject* map_index_pairs(const AlgorithmGraph& g, const std::vector<std::pair<uint32_t, uint32_t>>& pairs) {
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(pairs.size())));
  if (!list) return nullptr;
  for (size_t i = 0; i < pairs.size(); ++i) {
    PyRef pair = id_pair(g, pairs[i].first, pairs[i].second);
    if (!pair) return nullptr;
    // PyList_SET_ITEM steals its argument, so the PyRef has to give up the tuple; otherwise it
    // would be freed while the list still points at it.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), pair.release());
  }
  return list.release();
}

namespace {

// dict (id, id) -> value(x) from (index, index, x) triples.
template <typename T, typename MakeValue>
PyObject* pair_dict(const AlgorithmGraph& g, const std::vector<std::tuple<uint32_t, uint32_t, T>>& entries,
                    MakeValue make_value) {
  // Keys are ordered: (a, b) and (b, a) make two entries, while a repeated pair overwrites the
  // earlier value.
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return nullptr;
  for (const auto& [a, b, x] : entries)
    if (!put(dict.get(), id_pair(g, a, b), PyRef::steal(make_value(x)))) return nullptr;
  return dict.release();
}

}  // namespace

PyObject* map_pair_values(const AlgorithmGraph& g,
                          const std::vector<std::tuple<uint32_t, uint32_t, double>>& values) {
  return pair_dict(g, values, PyFloat_FromDouble);
}

PyObject* map_pair_numbers(const AlgorithmGraph& g,
                           const std::vector<std::tuple<uint32_t, uint32_t, uint64_t>>& numbers) {
  return pair_dict(g, numbers, [](uint64_t n) { return PyLong_FromUnsignedLongLong(n); });
}

PyObject* map_weighted_edges(const AlgorithmGraph& g,
                             const std::vector<std::tuple<uint32_t, uint32_t, double>>& edges) {
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(edges.size())));
  if (!list) return nullptr;
  for (size_t i = 0; i < edges.size(); ++i) {
    const auto& [a, b, w] = edges[i];
    // The tuple made below holds its own references, so these three are dropped at the end of each
    // round, on failure as well.
    PyRef x = id_object(g, a), y = id_object(g, b), z = PyRef::steal(PyFloat_FromDouble(w));
    if (!x || !y || !z) return nullptr;
    PyObject* triple = PyTuple_Pack(3, x.get(), y.get(), z.get());
    if (!triple) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), triple);
  }
  return list.release();
}

PyObject* map_component_lists(const AlgorithmGraph& g, const ComponentLabels& labels) {
  // One list per component number, so each label other than kNoComponent must be below
  // component_count. Labels {0, 1, 0} with a count of 2 give {{0, 2}, {1}}, and a component
  // without live members stays as an empty list.
  std::vector<std::vector<uint32_t>> groups(labels.component_count);
  for (uint32_t i = 0; i < labels.component_of.size(); ++i) {
    uint32_t c = labels.component_of[i];
    if (c != ComponentLabels::kNoComponent && g.graph().is_live(i)) groups[c].push_back(i);
  }
  return map_index_lists(g, groups);
}

PyObject* map_community_result(const AlgorithmGraph& g, const CommunityResult& result) {
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return nullptr;
  PyRef node_to_community = PyRef::steal(map_node_numbers(g, result.node_to_community));
  // PyDict_SetItemString does not steal the value, so the PyRef keeps and later drops its own
  // reference.
  if (!node_to_community || PyDict_SetItemString(dict.get(), "node_to_community", node_to_community.get()) < 0)
    return nullptr;
  PyRef communities = PyRef::steal(map_index_lists(g, result.communities));
  if (!communities || PyDict_SetItemString(dict.get(), "communities", communities.get()) < 0) return nullptr;
  PyRef modularity = PyRef::steal(PyFloat_FromDouble(result.modularity));
  if (!modularity || PyDict_SetItemString(dict.get(), "modularity", modularity.get()) < 0) return nullptr;
  // Counts the lists in communities, empty ones included, so it matches the length of the list
  // stored above.
  PyRef count = PyRef::steal(PyLong_FromSize_t(result.communities.size()));
  if (!count || PyDict_SetItemString(dict.get(), "num_communities", count.get()) < 0) return nullptr;
  return dict.release();
}

PyObject* cost_and_path(double cost, PyObject* path) {
  // Taken over before anything can fail, so path is freed even when the float cannot be made.
  // Callers can therefore nest a mapper call as the argument, and its error passes through.
  PyRef p = PyRef::steal(path);
  if (!p) return nullptr;
  PyRef c = PyRef::steal(PyFloat_FromDouble(cost));
  if (!c) return nullptr;
  return PyTuple_Pack(2, c.get(), p.get());
}

PyObject* count_and_path(uint64_t count, PyObject* path) {
  // Same ownership as in cost_and_path; only the first item differs, an int in place of a float.
  PyRef p = PyRef::steal(path);
  if (!p) return nullptr;
  PyRef c = PyRef::steal(PyLong_FromUnsignedLongLong(count));
  if (!c) return nullptr;
  return PyTuple_Pack(2, c.get(), p.get());
}

}  // namespace kyv::python
