/*
 * Keeps one process-wide stop hook and a step counter per thread, and turns the hook's answer into
 * a WorkInterrupted throw.
 */
#include "kyv/value/work_interrupt.h"

#include <atomic>

namespace kyv {

namespace {
std::atomic<InterruptHook> g_hook{nullptr};
}  // namespace

namespace detail {
constinit thread_local uint32_t t_poll_steps [[gnu::tls_model("initial-exec")]] = 0;

bool hook_says_stop() {
  // Loaded once, so the null test and the call see the same pointer.
  InterruptHook hook = g_hook.load(std::memory_order_acquire);
  return hook != nullptr && hook();
}

void ask_interrupt_hook() {
  if (hook_says_stop()) throw WorkInterrupted{};
}
}  // namespace detail

void set_interrupt_hook(InterruptHook hook) { g_hook.store(hook, std::memory_order_release); }

}  // namespace kyv
