#include "kyv/python/engine_failures.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <new>

#include "kyv/value/work_interrupt.h"

namespace kyv::python {

namespace {

// The questions the engine asked on threads holding the interpreter since the
// test suite last set `g_interrupt_at`, and the question at which a SIGINT is
// made to arrive (0: none).
std::atomic<uint64_t> g_questions{0};
std::atomic<uint64_t> g_interrupt_at{0};

// Runs the pending signal handlers; true when one raised. Only a thread holding
// the interpreter may run them: on any other (an algorithm's worker threads)
// the answer is always "go on", so work there never throws.
bool python_signal_raised() {
  if (!PyGILState_Check()) return false;
  const uint64_t question = g_questions.fetch_add(1, std::memory_order_relaxed) + 1;
  if (question == g_interrupt_at.load(std::memory_order_relaxed)) (void)PyErr_SetInterruptEx(SIGINT);
  return PyErr_CheckSignals() != 0;
}

constexpr size_t kReserveBytes = 8u << 20;
std::atomic<void*> g_reserve{nullptr};
std::new_handler g_previous_new_handler = nullptr;

// Called by operator new when an allocation fails: gives the reserve back and
// fails the allocation (or lets an earlier handler decide).
void on_allocation_failure() {
  std::free(g_reserve.exchange(nullptr));
  if (g_previous_new_handler) {
    g_previous_new_handler();
    return;
  }
  throw std::bad_alloc();
}

}  // namespace

void install_memory_reserve() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  g_previous_new_handler = std::set_new_handler(&on_allocation_failure);
  renew_memory_reserve();
}

void renew_memory_reserve() {
  if (g_reserve.load(std::memory_order_relaxed) != nullptr) return;
  void* block = std::malloc(kReserveBytes);
  void* expected = nullptr;
  if (block && !g_reserve.compare_exchange_strong(expected, block)) std::free(block);  // another thread was first
}

void install_interrupt_hook() { set_interrupt_hook(&python_signal_raised); }

PyObject* interrupt_at(PyObject*, PyObject* question) {
  const unsigned long long at = PyLong_AsUnsignedLongLong(question);
  if (at == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return nullptr;
  const uint64_t asked = g_questions.exchange(0, std::memory_order_relaxed);
  g_interrupt_at.store(at, std::memory_order_relaxed);
  restart_step_count();
  return PyLong_FromUnsignedLongLong(asked);
}

void prepare_thread_for_failures() {
  renew_memory_reserve();
  // The C++ runtime keeps its exception state in thread-local storage of its own
  // library, made on a thread's first use; asking for the count of uncaught
  // exceptions makes it now instead of at the first throw.
  (void)std::uncaught_exceptions();
}

void raise_memory_error() {
  if (!PyErr_Occurred() || !PyErr_ExceptionMatches(PyExc_MemoryError)) PyErr_NoMemory();
}

}  // namespace kyv::python
