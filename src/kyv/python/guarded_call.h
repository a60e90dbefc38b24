// The boundary guard: no C++ exception may cross into the interpreter. Anything
// thrown below an entry point becomes the panic exception instead.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <exception>
#include <new>
#include <stdexcept>
#include <type_traits>

#include "kyv/python/engine_failures.h"
#include "kyv/python/python_errors.h"
#include "kyv/value/work_interrupt.h"

namespace kyv::python {

// Makes the process print "uncaught panic at ffi boundary" before it aborts on a
// failure that cannot be caught (one thrown while another is being unwound).
void install_terminate_message();

// Runs `body` and returns its result. A failed allocation becomes MemoryError, an
// interruption the Python exception that stopped the work (already pending);
// any other thrown exception becomes the panic exception. Each of them gives the
// failure result (null, or -1 for int-returning slots).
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
    prepare_thread_for_failures();
    return body();
  } catch (const WorkInterrupted&) {
    if (!PyErr_Occurred()) PyErr_SetNone(PyExc_KeyboardInterrupt);
  } catch (const std::bad_alloc&) {
    raise_memory_error();
  } catch (const std::length_error&) {
    raise_memory_error();  // a size beyond what can be allocated at all
  } catch (const std::exception& e) {
    raise_panic(e.what());
  } catch (...) {
    raise_panic(nullptr);
  }
  return failed;
}

}  // namespace kyv::python
