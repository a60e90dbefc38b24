// The 64-bit limits and the edges of the date range in every field: each call either gives
// a value or an error, never undefined behaviour (the tests run under the sanitizers).
#include "temporal_functions/temporal_test_support.h"

namespace kyv::ttest {
namespace {

TEST(Extremes, FieldsAtTheLimits) {
  const int64_t limits[] = {INT64_MIN, INT64_MIN + 1, -1000000000, -262144, -1, 0, 1, 262143, 1000000000, INT64_MAX};
  const char* keys[] = {"year", "month", "day", "week", "dayOfWeek", "ordinalDay", "quarter", "dayOfQuarter",
                        "hour", "minute", "second", "millisecond", "microsecond", "nanosecond"};
  const Value base_dt = DT("2024-06-15T12:30+02:00[Europe/Paris]");
  for (const char* key : keys) {
    for (int64_t v : limits) {
      for (const char* f : {"date", "time", "localtime", "datetime", "localdatetime"}) {
        (void)call(f, {M({{key, I(v)}})});
        (void)call(f, {M({{"year", I(2024)}, {key, I(v)}})});
      }
      (void)call("date", {M({{"date", D("2024-05-15")}, {key, I(v)}})});
      (void)call("datetime", {M({{"datetime", base_dt}, {key, I(v)}, {"timezone", S("Asia/Tokyo")}})});
      for (const char* unit : {"week", "weekyear", "millennium", "hour", "microsecond"}) {
        (void)call("truncate", {S(unit), base_dt, M({{key, I(v)}})});
        (void)call("datetime.truncate", {S(unit), D("2024-06-15"), M({{key, I(v)}})});
      }
    }
  }
  for (const char* key : {"years", "months", "weeks", "days", "hours", "minutes", "seconds", "milliseconds",
                          "microseconds", "nanoseconds"}) {
    for (int64_t v : limits) (void)call("duration", {M({{key, I(v)}, {"seconds", F(-1e300)}})});
  }
  SUCCEED();
}

TEST(Extremes, EdgesOfTheDateRange) {
  const Value first = call("datetime.fromepoch", {I(-8334601228800)}).value();
  const Value last = call("datetime.fromepoch", {I(8210266876799), I(999999999)}).value();
  for (const Value& v : {first, last}) {
    for (const char* tz : {"+23:59", "-23:59", "Pacific/Kiritimati", "Etc/GMT+12"}) {
      (void)call("datetime", {M({{"datetime", v}, {"timezone", S(tz)}})});
      (void)call("datetime.truncate", {S("week"), v, M({{"timezone", S(tz)}})});
      (void)call("time", {M({{"time", v}, {"timezone", S(tz)}})});
    }
    for (const char* f : {"date", "localdatetime", "localtime"}) (void)call(f, {v});
    for (const char* unit : {"week", "weekyear", "millennium", "day"}) (void)call("truncate", {S(unit), v});
    (void)call("duration.between", {first, last});
    (void)call("duration.inSeconds", {D("-999999999-01-01"), v});
  }
  EXPECT_EQ(show(call("date", {S("+262142-12-31")})), "DATE +262142-12-31");
  EXPECT_EQ(show(call("date", {S("+262143-01-01")})), "DATE 262143-01-01");
  EXPECT_EQ(parts(call("duration", {S("PT-9223372036854775807S")})), "{0, 0, -9223372036854775807, 0}");
}

}  // namespace
}  // namespace kyv::ttest
