// The 64-bit limits and the edges of the date range in every field: each call either gives
// a value or an error, never undefined behaviour (the tests run under the sanitizers).
#include <algorithm>

#include "kyv/value/value_debug.h"
#include "temporal_functions/temporal_test_support.h"

namespace kyv::ttest {
namespace {

using K = Value::Kind;

// The kinds a function of the table may give.
std::vector<K> kinds_of(std::string_view f) {
  // Names are compared exactly as the tests pass them, so "duration.inseconds" has to stay in
  // lower case here. A year outside the ordinary range makes date and localdatetime give their
  // extended kinds, so both kinds are listed.
  if (f == "date") return {K::Date, K::ExtendedDate};
  if (f == "time") return {K::Time};
  if (f == "localtime") return {K::LocalTime};
  if (f == "datetime" || f == "datetime.truncate" || f == "datetime.fromepoch") return {K::DateTime};
  if (f == "localdatetime") return {K::LocalDateTime, K::ExtendedLocalDateTime};
  if (f == "duration" || f == "duration.between" || f == "duration.inseconds") return {K::Duration};
  // Reached by "truncate", whose result kind depends on its arguments. Null and Duration are left
  // out, so either would fail the check.
  return {K::Date, K::ExtendedDate, K::Time, K::LocalTime, K::DateTime, K::LocalDateTime, K::ExtendedLocalDateTime};
}

// Counts what the extremes gave, so a table that only ever fails (or only ever
// succeeds) is noticed.
struct Tally {
  int values = 0;
  int errors = 0;
};

// An extreme gives a value of a kind `f` makes, or an error with a text; never
// anything else.
void expect_value_or_error(std::string_view f, const ValueList& args, Tally& tally) {
  // Runs once per combination and records failures with EXPECT, so one bad combination doesn't
  // stop the rest of the table.
  ExecResult<Value> r = call(f, args);
  // The call is spelled out with its arguments because the loops make thousands of calls, and a
  // failure would otherwise not show which one it was.
  std::string shown = std::string(f) + "(";
  for (size_t i = 0; i < args.size(); ++i) shown += (i ? ", " : "") + format_value_debug(args[i]);
  shown += ")";
  if (!r.ok()) {
    ++tally.errors;
    const std::string text = r.error().to_string();
    EXPECT_FALSE(text.empty()) << shown;
    // An error is a fine outcome only if it blames the input. An Internal error would mean that an
    // extreme got past the argument checks.
    EXPECT_NE(r.error().kind, ExecutionError::Kind::Internal) << shown << ": " << text;
    // Catches a misspelt function name, which would otherwise count as an ordinary error and leave
    // that row testing nothing.
    EXPECT_NE(r.error().kind, ExecutionError::Kind::UnknownFunction) << shown;
    return;
  }
  ++tally.values;
  const std::vector<K> kinds = kinds_of(f);
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), r.value().kind()), kinds.end())
      << shown << " gave " << format_value_debug(r.value());
}

TEST(Extremes, FieldsAtTheLimits) {
  // Besides the 64-bit ends, the list steps just outside the two year ranges: 1000000000 is one
  // past 999999999, and -262144 and 262143 are one past the years a DateTime can hold.
  const int64_t limits[] = {INT64_MIN, INT64_MIN + 1, -1000000000, -262144, -1, 0, 1, 262143, 1000000000, INT64_MAX};
  const char* keys[] = {"year", "month", "day", "week", "dayOfWeek", "ordinalDay", "quarter", "dayOfQuarter",
                        "hour", "minute", "second", "millisecond", "microsecond", "nanosecond"};
  const Value base_dt = DT("2024-06-15T12:30+02:00[Europe/Paris]");
  Tally tally;
  for (const char* key : keys) {
    for (int64_t v : limits) {
      for (const char* f : {"date", "time", "localtime", "datetime", "localdatetime"}) {
        expect_value_or_error(f, {M({{key, I(v)}})}, tally);
        // The added year lets fields such as week get as far as their own range check; alone, they
        // would stop at the missing 'year'.
        expect_value_or_error(f, {M({{"year", I(2024)}, {key, I(v)}})}, tally);
      }
      expect_value_or_error("date", {M({{"date", D("2024-05-15")}, {key, I(v)}})}, tally);
      // Moving a Paris base to Tokyo puts the extreme field on top of an already converted wall
      // clock.
      expect_value_or_error("datetime", {M({{"datetime", base_dt}, {key, I(v)}, {"timezone", S("Asia/Tokyo")}})},
                            tally);
      for (const char* unit : {"week", "weekyear", "millennium", "hour", "microsecond"}) {
        expect_value_or_error("truncate", {S(unit), base_dt, M({{key, I(v)}})}, tally);
        expect_value_or_error("datetime.truncate", {S(unit), D("2024-06-15"), M({{key, I(v)}})}, tally);
      }
    }
  }
  for (const char* key : {"years", "months", "weeks", "days", "hours", "minutes", "seconds", "milliseconds",
                          "microseconds", "nanoseconds"}) {
    // The large negative float meets an integer limit in the same sum, which exercises clamping
    // and overflow checks together for the other components.
    for (int64_t v : limits) expect_value_or_error("duration", {M({{key, I(v)}, {"seconds", F(-1e300)}})}, tally);
  }
  EXPECT_GT(tally.values, 0);
  EXPECT_GT(tally.errors, 0);
  // A few extremes pinned: a field at the edge of the range that still fits, and
  // fields far beyond it.
  expect_cases({
      {"date", {M({{"year", I(262143)}})}, "DATE 262143-01-01"},
      {"date", {M({{"year", I(INT64_MAX)}})},
       "error: Invalid argument: Year 9223372036854775807 is out of range (-999999999 to 999999999)"},
      {"date", {M({{"year", I(2024)}, {"month", I(INT64_MIN)}})},
       "error: Invalid argument: Invalid date: year=2024, month=-9223372036854775808, day=1"},
      {"localtime", {M({{"hour", I(INT64_MAX)}})},
       "error: Invalid argument: Invalid time: hour=9223372036854775807, minute=0, second=0, nanosecond=0"},
      {"duration", {M({{"seconds", I(INT64_MAX)}})}, "DURATION PT2562047788015215H30M7S"},
  });
}

TEST(Extremes, EdgesOfTheDateRange) {
  // These are the first and last instants datetime.fromepoch accepts, the last with its full
  // fraction of a second.
  const Value first = call("datetime.fromepoch", {I(-8334601228800)}).value();
  const Value last = call("datetime.fromepoch", {I(8210266876799), I(999999999)}).value();
  Tally tally;
  for (const Value& v : {first, last}) {
    // Etc/GMT+12 is twelve hours behind UTC despite its sign, and Kiritimati is fourteen ahead.
    // Shifts in both directions push the wall clock past the edge at either end of the range.
    for (const char* tz : {"+23:59", "-23:59", "Pacific/Kiritimati", "Etc/GMT+12"}) {
      expect_value_or_error("datetime", {M({{"datetime", v}, {"timezone", S(tz)}})}, tally);
      expect_value_or_error("datetime.truncate", {S("week"), v, M({{"timezone", S(tz)}})}, tally);
      expect_value_or_error("time", {M({{"time", v}, {"timezone", S(tz)}})}, tally);
    }
    for (const char* f : {"date", "localdatetime", "localtime"}) expect_value_or_error(f, {v}, tally);
    // Truncating the first instant can ask for a start before the range begins, for instance the
    // Monday of its week.
    for (const char* unit : {"week", "weekyear", "millennium", "day"}) {
      expect_value_or_error("truncate", {S(unit), v}, tally);
    }
    expect_value_or_error("duration.between", {first, last}, tally);
    expect_value_or_error("duration.inseconds", {D("-999999999-01-01"), v}, tally);
  }
  EXPECT_GT(tally.values, 0);
  // These two days are neighbours across the edge of the ordinary range. The second is shown
  // without a plus sign, like the other far years in these tests.
  EXPECT_EQ(show(call("date", {S("+262142-12-31")})), "DATE +262142-12-31");
  EXPECT_EQ(show(call("date", {S("+262143-01-01")})), "DATE 262143-01-01");
  EXPECT_EQ(parts(call("duration", {S("PT-9223372036854775807S")})), "{0, 0, -9223372036854775807, 0}");
}

}  // namespace
}  // namespace kyv::ttest
