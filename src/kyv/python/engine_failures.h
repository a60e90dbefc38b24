// What the module does about failures that are not errors of a query: a pending
// signal while the engine works, memory running out, and the thread-local state
// of the C++ runtime that a failure needs.
//
// Thread-safety: `install_interrupt_hook` runs once, in the module body;
// `prepare_thread_for_failures` may run on any thread holding the interpreter.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace kyv::python {

// Lets the engine's poll points (value/work_interrupt.h) run the interpreter's
// pending signal handlers: when one raises (KeyboardInterrupt on Ctrl-C), the
// work stops with that exception pending.
void install_interrupt_hook();

// The test suite's way to Ctrl-C at a chosen moment, `__interrupt_at__(n)` (a
// dunder name, out of the module's public names): the n-th question the engine
// asks from now on (0: none) finds a SIGINT just arrived, as if it had come
// right before, and its handler runs. The calling thread's step count starts
// again, so a piece of work asks its questions at the same steps every time.
// Answers how many questions were asked since the previous call.
PyObject* interrupt_at(PyObject* module, PyObject* question);

// Makes sure the calling thread's C++ runtime state for exceptions exists, so
// that raising one later, when memory may be short, allocates nothing, and
// renews the memory reserve. Cheap when both are in place.
void prepare_thread_for_failures();

// Raises MemoryError for an allocation that failed below the boundary.
void raise_memory_error();

// A reserve of address space held while nothing fails. The first C++ allocation
// that fails gives it back before it reports the failure, so that what runs
// after (unwinding, taking a run's changes back, the runtime's own first-use
// allocations such as a thread's dynamic thread-local blocks, raising
// MemoryError) finds room. `install_memory_reserve` runs in the module body;
// `renew_memory_reserve` at every entry, taking the reserve again when it is gone
// and memory allows.
void install_memory_reserve();
void renew_memory_reserve();

}  // namespace kyv::python
