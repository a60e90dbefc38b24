// SharedKeysLock: serialises the process-wide tables of shared key strs (the
// fixed keys of entity dicts, property and label names, result column names)
// where no GIL does it, in a free-threaded build; under the GIL it does nothing.
// A PyMutex lets the thread's state go while it waits, so a collection that
// stops every thread cannot deadlock on it.
//
// REQUIRES: the thread is attached to the interpreter; never held twice.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace kyv::python {

class SharedKeysLock {
 public:
#ifdef Py_GIL_DISABLED
  SharedKeysLock() { PyMutex_Lock(&mutex_); }
  ~SharedKeysLock() { PyMutex_Unlock(&mutex_); }
#else
  SharedKeysLock() = default;
#endif
  SharedKeysLock(const SharedKeysLock&) = delete;
  SharedKeysLock& operator=(const SharedKeysLock&) = delete;

 private:
#ifdef Py_GIL_DISABLED
  static inline PyMutex mutex_ = {};
#endif
};

}  // namespace kyv::python
