// The algorithm methods of the graph classes: one table of method descriptions
// (algorithm_method_table.h) shared by the four classes, the per-class entry
// points made from it, and AlgorithmCall, which a method body uses to convert its
// arguments and to reach the store as an AlgorithmGraph.
//
// How to add an algorithm method:
//  1. The algorithm: a function in src/kyv/algo/<family>.{h,cpp} that takes
//     `const CompactGraph&` and index arguments and returns index results.
//  2. The body: `PyObject* <method>_body(AlgorithmCall& call)` in
//     src/kyv/python/algorithm_<family>_bodies.cpp, declared in
//     algorithm_bodies.h. It converts its arguments in parameter order
//     (call.node_id / count / flag / real / optional_real / optional_object,
//     each giving the binding layer's argument error), takes call.graph(), looks
//     ids up with index_of (an unknown id: Py_RETURN_NONE), runs the algorithm
//     and builds its result with the mappers of algorithm_results.h (index ->
//     node id, new Python containers).
//  3. One entry in kAlgorithmMethods (algorithm_method_table.h), at the method's
//     place in the class method order: name, parameters, required count,
//     signature line, Graph's documentation text, body. Every class gets it,
//     Graph with the text, the others with the signature alone.
//  4. One stub in python/kyv/_kyv.pyi (class _AlgorithmMethods) and the tests
//     (tests/python/test_algorithms_<family>.py).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "kyv/python/arguments.h"
#include "kyv/python/graph_object.h"

namespace kyv {
class AlgorithmGraph;
}

namespace kyv::python {

class AlgorithmCall;

// One algorithm method as every class offers it.
struct AlgorithmMethod {
  const char* name;
  std::array<const char*, 3> params;  // in order; unused places null
  size_t required;                    // how many leading parameters must be given
  const char* signature;              // "pagerank($self, damping=0.85, max_iter=100)"
  const char* doc;                    // Graph's text below the signature block
  PyObject* (*body)(AlgorithmCall& call);

  size_t param_count() const {
    size_t n = 0;
    while (n < params.size() && params[n]) ++n;
    return n;
  }
};

// What a body works with: the receiving object (held with shared access), its
// arguments, and the store as an AlgorithmGraph.
class AlgorithmCall {
 public:
  AlgorithmCall(GraphObject& object, const AlgorithmMethod& method, const ExtractedArgs* args)
      : object_(object), method_(method), args_(args) {}

  // Parameter i converted by its kind; an absent optional parameter gives the
  // fallback. False with the argument error set.
  bool node_id(size_t i, uint64_t& out);
  bool count(size_t i, uint64_t& out, uint64_t fallback);
  bool flag(size_t i, bool& out, bool fallback);
  bool real(size_t i, double& out, double fallback);
  // Absent and None both give no value.
  bool optional_real(size_t i, std::optional<double>& out);
  // The object given (borrowed), or null when absent or None.
  PyObject* optional_object(size_t i) const;

  // The store as the algorithms see it, built on first need and kept by the
  // object until its next exclusive access.
  const AlgorithmGraph& graph();
  GraphObject& object() { return object_; }

 private:
  PyObject* arg(size_t i) const { return args_ ? (*args_)[i] : nullptr; }

  GraphObject& object_;
  const AlgorithmMethod& method_;
  const ExtractedArgs* args_;
};

// The name standing in a class's method table for all algorithm methods; the
// class object gets them in its place (see algorithm_method_defs).
inline constexpr char kAlgorithmMethodsMarker[] = "<algorithm methods>";

// The method definitions of the algorithm methods of `cls`, in table order
// (Graph with documentation texts, the other classes with signatures alone).
// Kept for the process.
const std::vector<PyMethodDef>& algorithm_method_defs(GraphClass& cls);

}  // namespace kyv::python
