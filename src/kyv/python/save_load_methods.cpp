/*
 * Carries a graph's store out to a dump file and back in for Python. Saving hands the live store
 * to the dump writer; loading reads the file first, then fills a new object's store from it. A
 * failed dump step becomes a RuntimeError whose prefix tells which step failed.
 */
#include "kyv/python/save_load_methods.h"

#include <string>

#include "kyv/dump/dump_file.h"
#include "kyv/dump/graph_restore.h"
#include "kyv/python/argument_conversion.h"
#include "kyv/python/py_ref.h"
#include "kyv/python/python_errors.h"

namespace kyv::python {

namespace {

// The joined string is a temporary that lives until `raise_text` returns, so the view passed to it
// stays valid.
PyObject* raise_runtime(const char* prefix, const std::string& text) {
  return raise_text(PyExc_RuntimeError, prefix + text);
}

}  // namespace

PyObject* save_body(GraphObject& g, const ExtractedArgs& args, DumpStyle style) {
  std::string path;
  if (!convert_argument("path", [&] { return str_argument(args[0], path); })) return nullptr;
  const dump::DumpSource source{*g.store, style.backend, style.order};
  auto saved = dump::save_to_file(source, path);
  if (!saved) return raise_runtime("Failed to save graph: ", saved.error().to_string());
  Py_RETURN_NONE;
}

PyObject* load_call(GraphClass& cls, const ArgSpec& spec, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    ExtractedArgs extracted;
    if (!extract_fast_args(spec, args, nargs, kwnames, extracted)) return nullptr;
    std::string path;
    if (!convert_argument("path", [&] { return str_argument(extracted[0], path); })) return nullptr;
    auto loaded = dump::load_from_file(path);
    if (!loaded) return raise_runtime("Failed to load graph: ", loaded.error().to_string());
    // Made only after the file was read, so an unreadable dump creates no graph object.
    PyRef object = PyRef::steal(new_graph_object(cls));
    if (!object) return nullptr;
    auto* g = reinterpret_cast<GraphObject*>(object.get());
    auto restored = dump::restore_dump(std::move(loaded.value()), *g->store);
    // On this return `object` drops its reference, so a partly filled graph never reaches the
    // caller.
    if (!restored) return raise_runtime("Failed to restore relationship: ", restored.error().to_string());
    return object.release();
  });
}

}  // namespace kyv::python
