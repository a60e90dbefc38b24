// Argument extraction by position and keyword, with the interpreter-style
// TypeError texts ("Graph.execute() missing 1 required positional argument: 'query'").
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>

namespace kyv::python {

// The parameters of one callable. Every parameter can be given by position or
// by keyword; the first `required` must be given.
struct ArgSpec {
  static constexpr size_t kMaxParams = 8;

  const char* owner;  // the class name, or null for a module function
  const char* name;   // the callable's own name
  std::array<const char*, kMaxParams> names{};
  size_t count = 0;
  size_t required = 0;

  constexpr ArgSpec(const char* owner_name, const char* callable, std::initializer_list<const char*> params,
                    size_t req)
      : owner(owner_name), name(callable), required(req) {
    for (const char* p : params) names[count++] = p;
  }

  // "Graph.execute()" or "execute()", as messages name the callable.
  std::string full_name() const;
};

// The extracted arguments: borrowed references, null for an absent optional one.
struct ExtractedArgs {
  std::array<PyObject*, ArgSpec::kMaxParams> slots{};
  PyObject* operator[](size_t i) const { return slots[i]; }
};

// Fast-call form: `args` holds `nargs` positional values followed by the values
// of the keywords named in `kwnames` (a tuple, or null). Raises TypeError and
// returns false on a mismatch.
bool extract_fast_args(const ArgSpec& spec, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                       ExtractedArgs& out);
// Tuple-and-dict form (used by __new__).
bool extract_tuple_args(const ArgSpec& spec, PyObject* args, PyObject* kwargs, ExtractedArgs& out);

}  // namespace kyv::python
