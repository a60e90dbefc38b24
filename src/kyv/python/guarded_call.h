// The boundary guard: no C++ exception may cross into the interpreter. Anything
// thrown below an entry point becomes the panic exception instead.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <exception>
#include <new>
#include <type_traits>

#include "kyv/python/python_errors.h"

namespace kyv::python {

// Makes the process print "uncaught panic at ffi boundary" before it aborts on a
// failure that cannot be caught (one thrown while another is being unwound).
void install_terminate_message();

// Runs `body` and returns its result; a thrown exception is turned into the panic
// exception and the failure result (null, or -1 for int-returning slots).
template <typename F>
auto guarded(F&& body) noexcept -> decltype(body()) {
  using R = decltype(body());
  constexpr R failed = [] {
    if constexpr (std::is_pointer_v<R>) {
      return static_cast<R>(nullptr);
    } else {
      return static_cast<R>(-1);
    }
  }();
  try {
    return body();
  } catch (const std::exception& e) {
    raise_panic(e.what());
  } catch (...) {
    raise_panic(nullptr);
  }
  return failed;
}

}  // namespace kyv::python
