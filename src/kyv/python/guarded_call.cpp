/*
 * Installs, at most once, a terminate handler that prints a fixed line to stderr, runs the handler
 * it replaced, and aborts if that one returns.
 */
#include "kyv/python/guarded_call.h"

#include <cstdio>
#include <cstdlib>

namespace kyv::python {

namespace {
std::terminate_handler g_previous_handler = nullptr;

[[noreturn]] void on_terminate() {
  std::fputs("uncaught panic at ffi boundary\n", stderr);
  std::fflush(stderr);
  if (g_previous_handler) g_previous_handler();
  std::abort();
}
}  // namespace

void install_terminate_message() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  g_previous_handler = std::set_terminate(&on_terminate);
}

}  // namespace kyv::python
