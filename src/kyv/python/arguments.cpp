/*
 * Sorts the arguments of a call into the parameter slots of an ArgSpec and raises TypeErrors in
 * the interpreter's style. Both entry points refuse surplus positionals, fill slots from the left,
 * place keywords by name and then check the required ones; they differ in the calling convention
 * they read. A null slot means absent, so the slots must be null on entry. They hold borrowed
 * references, valid only while the caller keeps the arguments alive.
 */
#include "kyv/python/arguments.h"

#include <string>

#include "kyv/python/py_ref.h"

namespace kyv::python {

std::string ArgSpec::full_name() const {
  std::string full;
  if (owner) {
    full += owner;
    full += '.';
  }
  full += name;
  full += "()";
  return full;
}

namespace {

bool too_many_positional(const ArgSpec& spec, Py_ssize_t given) {
  std::string full = spec.full_name();
  const char* verb = given == 1 ? "was" : "were";
  // Without optional parameters the message gives one number, otherwise a range: required 1, count
  // 3 and 5 given reads "takes from 1 to 3 positional arguments but 5 were given".
  if (spec.required == spec.count) {
    PyErr_Format(PyExc_TypeError, "%s takes %zu positional arguments but %zd %s given", full.c_str(), spec.count,
                 given, verb);
  } else {
    PyErr_Format(PyExc_TypeError, "%s takes from %zu to %zu positional arguments but %zd %s given", full.c_str(),
                 spec.required, spec.count, given, verb);
  }
  return false;
}

// Places one keyword argument; false (TypeError set) when it names no parameter or
// a filled one.
bool place_keyword(const ArgSpec& spec, PyObject* name, PyObject* value, ExtractedArgs& out) {
  std::string full;
  if (PyUnicode_Check(name)) {
    for (size_t i = 0; i < spec.count; ++i) {
      int cmp = PyUnicode_CompareWithASCIIString(name, spec.names[i]);
      if (cmp == 0) {
        // The slot may have been filled by a positional argument or by an earlier keyword.
        if (out.slots[i]) {
          full = spec.full_name();
          PyErr_Format(PyExc_TypeError, "%s got multiple values for argument '%s'", full.c_str(), spec.names[i]);
          return false;
        }
        out.slots[i] = value;
        return true;
      }
    }
  }
  full = spec.full_name();
  // %S formats the name through str(), so a key that is not a str can be reported too.
  PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%S'", full.c_str(), name);
  return false;
}

bool check_required(const ArgSpec& spec, const ExtractedArgs& out) {
  // Sized for the largest spec, so required must not exceed kMaxParams.
  size_t missing[ArgSpec::kMaxParams];
  size_t n = 0;
  for (size_t i = 0; i < spec.required; ++i)
    if (!out.slots[i]) missing[n++] = i;
  if (n == 0) return true;
  std::string full = spec.full_name();
  std::string names;
  for (size_t k = 0; k < n; ++k) {
    if (k > 0) {
      // Two names read "'a' and 'b'"; three read "'a', 'b', and 'c'", with a comma before the
      // "and".
      if (n == 2) {
        names += " and ";
      } else {
        names += k + 1 == n ? ", and " : ", ";
      }
    }
    names += '\'';
    names += spec.names[missing[k]];
    names += '\'';
  }
  PyErr_Format(PyExc_TypeError, "%s missing %zu required positional %s: %s", full.c_str(), n,
               n == 1 ? "argument" : "arguments", names.c_str());
  return false;
}

}  // namespace

bool extract_fast_args(const ArgSpec& spec, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                       ExtractedArgs& out) {
  // Must come before the loop, which would otherwise write past the slots of the declared
  // parameters.
  if (nargs > static_cast<Py_ssize_t>(spec.count)) return too_many_positional(spec, nargs);
  for (Py_ssize_t i = 0; i < nargs; ++i) out.slots[static_cast<size_t>(i)] = args[i];
  if (kwnames) {
    // kwnames holds names only; the values follow the positionals in args. With nargs 2, the first
    // keyword's value is args[2].
    Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < nkw; ++k)
      if (!place_keyword(spec, PyTuple_GET_ITEM(kwnames, k), args[nargs + k], out)) return false;
  }
  return check_required(spec, out);
}

bool extract_tuple_args(const ArgSpec& spec, PyObject* args, PyObject* kwargs, ExtractedArgs& out) {
  // A null args or kwargs counts as empty, so the required check still runs.
  Py_ssize_t nargs = args ? PyTuple_GET_SIZE(args) : 0;
  if (nargs > static_cast<Py_ssize_t>(spec.count)) return too_many_positional(spec, nargs);
  for (Py_ssize_t i = 0; i < nargs; ++i) out.slots[static_cast<size_t>(i)] = PyTuple_GET_ITEM(args, i);
  if (kwargs) {
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    while (PyDict_Next(kwargs, &pos, &key, &value))
      if (!place_keyword(spec, key, value, out)) return false;
  }
  return check_required(spec, out);
}

}  // namespace kyv::python
