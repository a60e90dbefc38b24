// KeptQuery: the statements of the query a graph object ran last, kept under the
// str object that carried its text. A loop of calls passes one str again and
// again: the call finds its statements by the object alone, without reading or
// comparing the text or asking the statement cache.
//
// Only an exact str is kept (a subclass may stand for another text than its
// value); the str is held by a strong reference, so no other object can take its
// address while it is kept. Another object with the same text goes through the
// statement cache, which is keyed by the text.
//
// Not thread-safe: used only by a call that holds the graph's exclusive access.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <memory>

namespace kyv {
struct BuiltScript;
}

namespace kyv::python {

class KeptQuery {
 public:
  KeptQuery() = default;
  ~KeptQuery() { Py_XDECREF(text_); }
  KeptQuery(const KeptQuery&) = delete;
  KeptQuery& operator=(const KeptQuery&) = delete;

  // The statements to run `query` with: those kept when `query` is the kept
  // object, else empty (what the run finds goes there; see keep()).
  std::shared_ptr<const BuiltScript>& statements_for(PyObject* query) {
    if (query != text_) forget();
    return statements_;
  }
  // After the run of `query` (statements_for(query) was asked): keeps the
  // statements the run found under `query` when it is an exact str.
  void keep(PyObject* query) {
    if (text_ != nullptr) return;
    if (statements_ != nullptr && PyUnicode_CheckExact(query)) {
      Py_INCREF(query);
      text_ = query;
    } else {
      statements_.reset();
    }
  }

 private:
  void forget() {
    Py_CLEAR(text_);
    statements_.reset();
  }

  PyObject* text_ = nullptr;  // a strong reference, or null when nothing is kept
  std::shared_ptr<const BuiltScript> statements_;
};

}  // namespace kyv::python
