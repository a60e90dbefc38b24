// A small structured-logging facade: spans and events with a level, a target, a
// message and named fields. Nothing is built or formatted unless a collector is
// installed and enabled for the event's level and target.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kyv {

enum class LogLevel : uint8_t { Trace, Debug, Info, Warn, Error };

// "TRACE", "DEBUG", "INFO", "WARN", "ERROR".
const char* log_level_name(LogLevel level);

struct LogField {
  std::string name;
  std::variant<uint64_t, std::string> value;
};

struct LogRecord {
  LogLevel level = LogLevel::Debug;
  std::string target;
  std::string message;           // the event's message, or the span's name
  std::vector<LogField> fields;  // in the order given
};

class DiagnosticCollector {
 public:
  virtual ~DiagnosticCollector() = default;
  virtual bool enabled(LogLevel level, std::string_view target) const = 0;
  virtual void event(const LogRecord& record) = 0;
  virtual void enter_span(const LogRecord& span) = 0;
  // Called when the span entered last is left.
  virtual void exit_span(const LogRecord& span) = 0;
};

// Installs `collector` for the whole process (nullptr removes it); returns the
// previous one.
DiagnosticCollector* install_diagnostic_collector(DiagnosticCollector* collector);

// The installed collector when it is enabled for the level and target, else nullptr.
DiagnosticCollector* diagnostic_collector_for(LogLevel level, std::string_view target);

// Sends an event when a collector is enabled for it; `make_fields` is called only then.
template <typename MakeFields>
void log_event(LogLevel level, std::string_view target, std::string_view message, MakeFields&& make_fields) {
  if (DiagnosticCollector* c = diagnostic_collector_for(level, target)) {
    c->event(LogRecord{level, std::string(target), std::string(message), make_fields()});
  }
}
inline void log_event(LogLevel level, std::string_view target, std::string_view message) {
  log_event(level, target, message, [] { return std::vector<LogField>{}; });
}

// A span entered for the lifetime of the object (when a collector is enabled for it
// at construction) and left on destruction.
class DiagnosticSpan {
 public:
  template <typename MakeFields>
  DiagnosticSpan(LogLevel level, std::string_view target, std::string_view name, MakeFields&& make_fields) {
    if (DiagnosticCollector* c = diagnostic_collector_for(level, target)) {
      collector_ = c;
      record_ = LogRecord{level, std::string(target), std::string(name), make_fields()};
      c->enter_span(record_);
    }
  }
  ~DiagnosticSpan() {
    if (collector_) collector_->exit_span(record_);
  }
  DiagnosticSpan(const DiagnosticSpan&) = delete;
  DiagnosticSpan& operator=(const DiagnosticSpan&) = delete;

 private:
  DiagnosticCollector* collector_ = nullptr;
  LogRecord record_;
};

}  // namespace kyv
