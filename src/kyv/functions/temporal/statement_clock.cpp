#include "kyv/functions/temporal/statement_clock.h"

#include <chrono>
#include <optional>

#include "kyv/value/calendar.h"

namespace kyv {

namespace {

// The thread's clock. A plain thread-local: nothing can run on the thread while one
// reading is in progress, so no further exclusion is needed. Trivially
// destructible and initial-exec, so reaching it never allocates.
constinit thread_local std::optional<StatementInstant> t_now [[gnu::tls_model("initial-exec")]];

StatementInstant read_system_clock() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const int64_t nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  const int64_t seconds = floor_div(nanos, kNanosPerSecond);
  const int64_t days = floor_div(seconds, kSecondsPerDay);
  StatementInstant at;
  at.date = to_civil_date(civil_from_days(days));
  at.time.secs = static_cast<uint32_t>(seconds - days * kSecondsPerDay);
  at.time.nanos = static_cast<uint32_t>(nanos - seconds * kNanosPerSecond);
  return at;
}

}  // namespace

StatementInstant statement_now() {
  if (!t_now) t_now = read_system_clock();
  return *t_now;
}

void clear_statement_clock() { t_now.reset(); }

void set_statement_clock(const StatementInstant& at) { t_now = at; }

}  // namespace kyv
