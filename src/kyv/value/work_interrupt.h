// Cooperative interruption of long work. Loops that may run for long (the
// matcher's expansions, UNWIND, aggregation, sorting, algorithms, save and load)
// call `poll_interrupt()` once per step. Every `kPollInterval` steps it asks the
// installed hook whether the work must stop; the Python layer installs a hook
// that runs the interpreter's pending signal handlers, so Ctrl-C (or any
// exception a signal handler raises) ends a running query.
//
// When the hook says stop, `poll_interrupt` throws `WorkInterrupted`. Besides
// allocation failures (std::bad_alloc) this is the one C++ exception that travels
// through the engine: the query entry catches it, takes the run's changes back
// and lets it go on to the Python boundary, where the hook's pending Python
// exception is raised. Code between a poll point and its entry must therefore
// keep its state sound when unwound (RAII only).
//
// Only the thread that started the work can be stopped: the Python hook answers
// "go on" on any thread that does not hold the interpreter, so polling on a
// worker thread (e.g. inside parallel_chunks) never throws. Worker code should
// not poll at all; the thread that waits for it polls between its rounds.
//
// Thread-safety: the step counter is per thread (a trivial initial-exec
// thread-local, so touching it never allocates); the hook is set once, when the
// Python module loads, before any work runs.
#pragma once

#include <cstdint>

namespace kyv {

// Thrown by `poll_interrupt` when the hook asked the work to stop.
struct WorkInterrupted {};

// Returns true when the work in progress must stop. Runs on the working thread.
using InterruptHook = bool (*)();

// Installs `hook` (nullptr: none, polling never stops anything).
void set_interrupt_hook(InterruptHook hook);

// Steps between two questions to the hook: a few microseconds of the cheapest work.
inline constexpr uint32_t kPollInterval = 256;

namespace detail {
extern constinit thread_local uint32_t t_poll_steps [[gnu::tls_model("initial-exec")]];
// Asks the hook; throws WorkInterrupted when it says stop. Cold: kept out of
// the loops that poll.
[[gnu::cold]] void ask_interrupt_hook();
// Asks the hook; true when it says stop.
[[gnu::cold]] bool hook_says_stop();
}  // namespace detail

// Counts one step of work; every kPollInterval steps asks the hook.
// REQUIRES: the caller may be unwound by WorkInterrupted (see above).
inline void poll_interrupt() {
  if (++detail::t_poll_steps % kPollInterval == 0) [[unlikely]] detail::ask_interrupt_hook();
}

// Counts `steps` steps of work and reports instead of throwing: true when the
// hook was asked (the count passed a multiple of kPollInterval) and said stop.
// For the calling thread's share of work split across threads, which must not
// unwind while its workers run: the caller tells its workers to stop, waits for
// them and then throws WorkInterrupted itself. On a worker thread always false.
inline bool interrupt_requested(uint32_t steps) {
  const uint32_t before = detail::t_poll_steps;
  detail::t_poll_steps = before + steps;
  return (before + steps) / kPollInterval != before / kPollInterval && detail::hook_says_stop();
}

// Asks the hook at once, whatever the step count: true when it says stop. For
// the last moment before work becomes final (a run's changes kept, a bulk
// call's elements left in the store): a signal that came after the last poll
// then takes the work back instead of being raised once the work is kept.
inline bool interrupt_requested_now() { return detail::hook_says_stop(); }

// Starts the calling thread's step count again from 0, so that the hook is asked
// at the same steps of a piece of work each time it runs (for tests).
inline void restart_step_count() { detail::t_poll_steps = 0; }

}  // namespace kyv
