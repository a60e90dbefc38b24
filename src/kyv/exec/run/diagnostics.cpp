/*
 * Holds one process-wide collector pointer, which installing swaps and each lookup reads before
 * asking the collector itself whether the level and target are wanted. The pointer is not owned: a
 * replaced collector is handed back, not deleted.
 */
#include "kyv/exec/run/diagnostics.h"

#include <atomic>

namespace kyv {

namespace {
std::atomic<DiagnosticCollector*> g_collector{nullptr};
}  // namespace

const char* log_level_name(LogLevel level) {
  switch (level) {
    case LogLevel::Trace: return "TRACE";
    case LogLevel::Debug: return "DEBUG";
    case LogLevel::Info: return "INFO";
    case LogLevel::Warn: return "WARN";
    case LogLevel::Error: return "ERROR";
  }
  return "DEBUG";
}

DiagnosticCollector* install_diagnostic_collector(DiagnosticCollector* collector) {
  return g_collector.exchange(collector);
}

DiagnosticCollector* diagnostic_collector_for(LogLevel level, std::string_view target) {
  // Acquire pairs with the exchange on install, so a thread that sees the pointer also sees the
  // collector's setup.
  DiagnosticCollector* c = g_collector.load(std::memory_order_acquire);
  if (c == nullptr || !c->enabled(level, target)) return nullptr;
  return c;
}

}  // namespace kyv
