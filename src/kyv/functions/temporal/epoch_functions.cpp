// datetime.fromepoch and datetime.fromepochmillis: a UTC DateTime from a count since
// 1970-01-01T00:00:00Z.
#include "kyv/functions/temporal/temporal_builtins.h"
#include "kyv/functions/temporal/temporal_support.h"

namespace kyv::temporal {

namespace {

using Kind = Value::Kind;

// The DateTime at `seconds` and `nanos` since the epoch, when its date lies in the ordinary
// range and the nanoseconds are valid (a leap second only on second 59).
std::optional<DateTimeValue> from_epoch(int64_t seconds, int64_t nanos) {
  // Floor division written so that no step can overflow, whatever the count.
  int64_t days = seconds / kSecondsPerDay;
  int64_t second_of_day = seconds % kSecondsPerDay;
  if (second_of_day < 0) {
    second_of_day += kSecondsPerDay;
    days -= 1;
  }
  if (!is_ordinary_day(days)) return std::nullopt;
  const bool leap = second_of_day % 60 == 59 && nanos >= kNanosPerSecond && nanos < 2 * kNanosPerSecond;
  if (!leap && (nanos < 0 || nanos >= kNanosPerSecond)) return std::nullopt;
  return datetime_from_local(DayTime{days, TimeOfDay{static_cast<uint32_t>(second_of_day), static_cast<uint32_t>(nanos)}}, 0);
}

}  // namespace

ExecResult<Value> datetime_from_epoch_function(ValueList args) {
  if (args.empty() || args.size() > 2) {
    return invalid("datetime.fromepoch() requires 1 or 2 arguments (seconds, [nanoseconds])");
  }
  if (args[0].is_null()) return Value();
  if (!args[0].is(Kind::Integer)) return invalid("datetime.fromepoch() requires an integer for seconds");
  int64_t nanos = 0;
  if (args.size() == 2) {
    if (args[1].is_null()) return Value();
    if (!args[1].is(Kind::Integer)) return invalid("datetime.fromepoch() requires an integer for nanoseconds");
    nanos = args[1].as_int();
  }
  const int64_t seconds = args[0].as_int();
  auto v = from_epoch(seconds, nanos);
  if (!v) return invalid("Invalid epoch seconds: " + std::to_string(seconds));
  return Value(std::move(*v));
}

ExecResult<Value> datetime_from_epoch_millis_function(ValueList args) {
  if (args.size() != 1) return invalid("datetime.fromepochmillis() requires exactly 1 argument (milliseconds)");
  if (args[0].is_null()) return Value();
  if (!args[0].is(Kind::Integer)) return invalid("datetime.fromepochmillis() requires an integer");
  const int64_t millis = args[0].as_int();
  int64_t seconds = millis / 1000;
  int64_t rest = millis % 1000;
  if (rest < 0) {
    rest += 1000;
    seconds -= 1;
  }
  auto v = from_epoch(seconds, rest * 1000000);
  if (!v) return invalid("Invalid epoch milliseconds: " + std::to_string(millis));
  return Value(std::move(*v));
}

}  // namespace kyv::temporal
