/*
 * Turns the shared table of algorithm methods into Python method definitions for each graph class
 * and runs the calls made through them. A call enters a template instance that fixes the class and
 * the table index, then reaches the method's body with an AlgorithmCall around the graph object
 * and the extracted arguments. The body converts its arguments through that object and asks it for
 * the graph, which is built from the store on first use and kept in an atomic pointer on the graph
 * object. Bodies hold plain references into that graph, so dropping it needs exclusive access.
 */
#include "kyv/python/algorithm_methods.h"

#include <memory>
#include <string>
#include <utility>

#include "kyv/algo/algorithm_graph.h"
#include "kyv/python/algorithm_arguments.h"
#include "kyv/python/algorithm_method_table.h"
#include "kyv/python/argument_conversion.h"
#include "kyv/python/method_call.h"
#include "kyv/python/method_table.h"
#include "kyv/store/networkit_backend.h"
#include "kyv/store/stable_index_store.h"

namespace kyv::python {

// ---------------------------------------------------------------- the kept graph

void drop_algorithm_graph(GraphObject& g) {
  // Mostly there is none: asked without the exchange's full barrier. The caller
  // holds exclusive access, so no algorithm method builds one meanwhile.
  if (g.algorithm_graph.load(std::memory_order_acquire) == nullptr) return;
  // The exchange leaves null behind, so the next graph() call builds afresh from the store.
  // References handed out earlier by graph() dangle from here on.
  delete g.algorithm_graph.exchange(nullptr, std::memory_order_acq_rel);
}

// Readers with shared access may race here without a lock. Each may build a copy, but only the one
// that swaps its pointer into the empty slot is published, so they all end up with the same
// object.
const AlgorithmGraph& AlgorithmCall::graph() {
  const AlgorithmGraph* kept = object_.algorithm_graph.load(std::memory_order_acquire);
  if (kept) return *kept;
  std::unique_ptr<AlgorithmGraph> built;
  if (auto* nk = dynamic_cast<const NetworKitBackend*>(object_.store)) {
    built = std::make_unique<AlgorithmGraph>(AlgorithmGraph::build(*nk));
  } else {
    // The reference form of dynamic_cast throws std::bad_cast for a store of another type, where
    // the pointer form above gives null.
    built = std::make_unique<AlgorithmGraph>(AlgorithmGraph::build(dynamic_cast<const StableIndexStore&>(*object_.store)));
  }
  // Another reader holding shared access may have built it meanwhile: keep the first.
  const AlgorithmGraph* expected = nullptr;
  // On success the object owns the graph, hence release(). On failure the exchange writes the
  // winner's pointer into expected, and the unique_ptr frees the losing copy.
  if (object_.algorithm_graph.compare_exchange_strong(expected, built.get(), std::memory_order_acq_rel))
    return *built.release();
  return *expected;
}

// ---------------------------------------------------------------- arguments

bool AlgorithmCall::node_id(size_t i, uint64_t& out) {
  // There is no fallback and the object is passed on without a null test, so parameter i must be
  // one of the method's required ones.
  return convert_argument(method_.params[i], [&] { return node_id_argument(arg(i), out); });
}

namespace {

// An optional parameter: the fallback when absent, else `convert(obj, out)`.
template <typename T, typename Convert>
bool optional_argument(const char* name, PyObject* obj, T& out, T fallback, Convert convert) {
  // Null means the parameter was left out. An explicit None is an object and goes to the
  // converter.
  if (!obj) {
    out = fallback;
    return true;
  }
  return convert_argument(name, [&] { return convert(obj, out); });
}

}  // namespace

bool AlgorithmCall::count(size_t i, uint64_t& out, uint64_t fallback) {
  return optional_argument(method_.params[i], arg(i), out, fallback, count_argument);
}

bool AlgorithmCall::flag(size_t i, bool& out, bool fallback) {
  return optional_argument(method_.params[i], arg(i), out, fallback, flag_argument);
}

bool AlgorithmCall::real(size_t i, double& out, double fallback) {
  return optional_argument(method_.params[i], arg(i), out, fallback, real_argument);
}

bool AlgorithmCall::optional_real(size_t i, std::optional<double>& out) {
  // Cleared first, so a failed conversion also leaves no value behind.
  out.reset();
  if (!arg(i) || arg(i) == Py_None) return true;
  double v = 0.0;
  if (!convert_argument(method_.params[i], [&] { return real_argument(arg(i), v); })) return false;
  out = v;
  return true;
}

PyObject* AlgorithmCall::optional_object(size_t i) const { return arg(i) == Py_None ? nullptr : arg(i); }

// ---------------------------------------------------------------- entry points

namespace {

ArgSpec spec_of(const GraphClass& cls, const AlgorithmMethod& m) {
  ArgSpec spec(cls.name, m.name, {}, m.required);
  // Params {"damping", "max_iter", null} add two names, since param_count stops at the first null.
  for (size_t i = 0; i < m.param_count(); ++i) spec.names[spec.count++] = m.params[i];
  return spec;
}

PyObject* run_fast(GraphClass& cls, const AlgorithmMethod& m, PyObject* self, PyObject* const* args,
                   Py_ssize_t nargs, PyObject* kwnames) {
  ArgSpec spec = spec_of(cls, m);
  return call_method(cls, spec, Access::Shared, self, args, nargs, kwnames,
                     [&](GraphObject& g, const ExtractedArgs& extracted) {
                       // The call object only borrows g, m and the extracted arguments, so a body
                       // must not keep it after returning.
                       AlgorithmCall call(g, m, &extracted);
                       return m.body(call);
                     });
}

PyObject* run_noargs(GraphClass& cls, const AlgorithmMethod& m, PyObject* self) {
  return call_noargs(cls, Access::Shared, self, [&](GraphObject& g) {
    // With null arguments, arg(i) gives null for every index, so optional parameters take their
    // fallbacks.
    AlgorithmCall call(g, m, nullptr);
    return m.body(call);
  });
}

// A PyMethodDef holds a bare function pointer with no room for extra data, so the class and the
// table index are template arguments and each pair has its own function.
template <GraphClass& C, size_t I>
PyObject* fast_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return run_fast(C, kAlgorithmMethods[I], self, args, nargs, kwnames);
}

template <GraphClass& C, size_t I>
PyObject* noargs_entry(PyObject* self, PyObject*) {
  return run_noargs(C, kAlgorithmMethods[I], self);
}

template <GraphClass& C, size_t... I>
std::vector<PyMethodDef> make_defs(bool with_docs, std::index_sequence<I...>) {
  // The documentation strings live as long as the class objects: for the process.
  auto* docs = new std::vector<std::string>();
  // The definitions keep bare pointers into these strings. Without the reserve, growth would move
  // the string objects, and the text of short ones, stored inside the object, would move with
  // them.
  docs->reserve(kAlgorithmMethodCount);
  std::vector<PyMethodDef> defs;
  // The fold below calls this once per table index from left to right, which keeps the definitions
  // in table order.
  auto add = [&](const AlgorithmMethod& m, PyCFunction fast, PyCFunction noargs) {
    // CPython takes the part before the "--" line as __text_signature__, so the separator is
    // needed even when no text follows.
    std::string doc = std::string(m.signature) + "\n--\n\n";
    if (with_docs) doc += m.doc;
    docs->push_back(std::move(doc));
    bool takes_args = m.param_count() > 0;
    defs.push_back(PyMethodDef{m.name, takes_args ? fast : noargs, takes_args ? kFastFlags : METH_NOARGS,
                               docs->back().c_str()});
  };
  (add(kAlgorithmMethods[I], fast_function(fast_entry<C, I>), noargs_entry<C, I>), ...);
  return defs;
}

template <GraphClass& C>
const std::vector<PyMethodDef>& defs_of(bool with_docs) {
  // Set once per class, on the first call. A later call with another with_docs value would still
  // get the first result.
  static const std::vector<PyMethodDef> defs =
      make_defs<C>(with_docs, std::make_index_sequence<kAlgorithmMethodCount>());
  return defs;
}

}  // namespace

const std::vector<PyMethodDef>& algorithm_method_defs(GraphClass& cls) {
  if (&cls == &graph_class) return defs_of<graph_class>(true);
  if (&cls == &graphrs_graph_class) return defs_of<graphrs_graph_class>(false);
  if (&cls == &networkit_graph_class) return defs_of<networkit_graph_class>(false);
  return defs_of<rustworkx_graph_class>(false);
}

}  // namespace kyv::python
