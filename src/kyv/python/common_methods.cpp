#include "kyv/python/common_methods.h"

#include <string>
#include <vector>

#include "kyv/python/argument_conversion.h"
#include "kyv/python/python_errors.h"
#include "kyv/python/to_value.h"

namespace kyv::python {

PyObject* node_count_body(GraphObject& g) { return PyLong_FromUnsignedLongLong(g.store->node_count()); }

PyObject* edge_count_body(GraphObject& g) { return PyLong_FromUnsignedLongLong(g.store->edge_count()); }

// Nothing is recorded: a new empty dict on every call.
PyObject* metrics_body(GraphObject&) { return PyDict_New(); }

// Accepts any object and keeps nothing.
PyObject* on_execute_body(GraphObject&, const ExtractedArgs&) { Py_RETURN_NONE; }

PyObject* create_node_body(GraphObject& g, const ExtractedArgs& args) {
  std::vector<std::string> labels;
  if (!convert_argument("labels", [&] { return labels_argument(args[0], labels); })) return nullptr;
  PyObject* dict = nullptr;
  if (!convert_argument("properties", [&] { return optional_dict_argument(args[1], dict); })) return nullptr;
  PropertyMap properties;
  if (dict && !dict_to_property_map(dict, properties)) return nullptr;
  uint64_t id = g.store->create_node(std::move(labels), std::move(properties));
  PyObject* result = PyLong_FromUnsignedLongLong(id);
  if (!result) (void)g.store->delete_node(id);  // a failed call leaves nothing behind
  return result;
}

PyObject* create_relationship_body(GraphObject& g, const ExtractedArgs& args) {
  uint64_t from = 0, to = 0;
  std::string rel_type;
  PyObject* dict = nullptr;
  if (!convert_argument("from_node", [&] { return node_id_argument(args[0], from); })) return nullptr;
  if (!convert_argument("to_node", [&] { return node_id_argument(args[1], to); })) return nullptr;
  if (!convert_argument("rel_type", [&] { return str_argument(args[2], rel_type); })) return nullptr;
  if (!convert_argument("properties", [&] { return optional_dict_argument(args[3], dict); })) return nullptr;
  // The properties are converted before the endpoints are looked up, so a bad
  // value is reported even when an endpoint is missing.
  PropertyMap properties;
  if (dict && !dict_to_property_map(dict, properties)) return nullptr;
  auto created = g.store->create_relationship(from, to, std::move(rel_type), std::move(properties));
  if (!created) return raise_create_relationship_error(created.error().to_string());
  PyObject* result = PyLong_FromUnsignedLongLong(created.value());
  if (!result) (void)g.store->delete_relationship(created.value());  // a failed call leaves nothing behind
  return result;
}

PyObject* raise_create_relationship_error(const std::string& error_text) {
  return raise_text(PyExc_RuntimeError, "Failed to create relationship: " + error_text);
}

}  // namespace kyv::python
