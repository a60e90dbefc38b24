// datetime.fromepoch and datetime.fromepochmillis.
#include "temporal_functions/temporal_test_support.h"

namespace kyv::ttest {
namespace {

// Arguments are judged from left to right. A null first argument gives null even when the second
// is a string, but a string first argument is an error even when the second is null.
TEST(Epoch, Conversions) {
  // The accepted seconds are pinned on both sides of each limit, with 8210266876799 the last and
  // -8334601228800 the first. Negative milliseconds must be split by rounding down: -1500 is -2
  // seconds plus 500 ms, giving 23:59:58.5. 9000000000000000 ms is 9000000000000 seconds, past the
  // upper limit.
  expect_cases({
      {"datetime.fromepoch", {I(0)}, "DATE TIME 1970-01-01T00:00Z"},
      {"datetime.fromepoch", {I(1), I(500000000)}, "DATE TIME 1970-01-01T00:00:01.5Z"},
      {"datetime.fromepoch", {I(-1)}, "DATE TIME 1969-12-31T23:59:59Z"},
      {"datetime.fromepoch", {I(58), I(1500000000)}, "error: Invalid argument: Invalid epoch seconds: 58"},
      {"datetime.fromepoch", {I(0), I(-1)}, "error: Invalid argument: Invalid epoch seconds: 0"},
      {"datetime.fromepoch", {I(8210266876799)}, "DATE TIME +262142-12-31T23:59:59Z"},
      {"datetime.fromepoch", {I(8210266876800)}, "error: Invalid argument: Invalid epoch seconds: 8210266876800"},
      {"datetime.fromepoch", {I(-8334601228800)}, "DATE TIME -262143-01-01T00:00Z"},
      {"datetime.fromepoch", {I(-8334601228801)}, "error: Invalid argument: Invalid epoch seconds: -8334601228801"},
      {"datetime.fromepoch", {I(INT64_MIN)}, "error: Invalid argument: Invalid epoch seconds: -9223372036854775808"},
      {"datetime.fromepoch", {N()}, "null"},
      {"datetime.fromepoch", {N(), S("x")}, "null"},
      {"datetime.fromepoch", {I(0), N()}, "null"},
      {"datetime.fromepoch", {F(1.5)}, "error: Invalid argument: datetime.fromepoch() requires an integer for seconds"},
      {"datetime.fromepoch", {S("1"), N()}, "error: Invalid argument: datetime.fromepoch() requires an integer for seconds"},
      {"datetime.fromepoch", {I(1), F(2.0)}, "error: Invalid argument: datetime.fromepoch() requires an integer for nanoseconds"},
      {"datetime.fromepoch", {}, "error: Invalid argument: datetime.fromepoch() requires 1 or 2 arguments (seconds, [nanoseconds])"},
      {"datetime.fromepochmillis", {I(1500)}, "DATE TIME 1970-01-01T00:00:01.5Z"},
      {"datetime.fromepochmillis", {I(-1)}, "DATE TIME 1969-12-31T23:59:59.999Z"},
      {"datetime.fromepochmillis", {I(-1500)}, "DATE TIME 1969-12-31T23:59:58.5Z"},
      {"datetime.fromepochmillis", {I(INT64_MIN)},
       "error: Invalid argument: Invalid epoch milliseconds: -9223372036854775808"},
      {"datetime.fromepochmillis", {I(9000000000000000)}, "error: Invalid argument: Invalid epoch milliseconds: 9000000000000000"},
      {"datetime.fromepochmillis", {F(1.0)}, "error: Invalid argument: datetime.fromepochmillis() requires an integer"},
      {"datetime.fromepochmillis", {I(1), I(2)},
       "error: Invalid argument: datetime.fromepochmillis() requires exactly 1 argument (milliseconds)"},
  });
}

// A nanosecond count above 999999999 is allowed here because the second within the minute is 59;
// the table above refuses the same count at 58.
TEST(Epoch, LeapSecondAfterSecond59) {
  auto r = call("datetime.fromepoch", {I(59), I(1500000000)});
  ASSERT_TRUE(r.ok());
  // The time must keep second 59 with all 1500000000 nanoseconds, not roll over to 00:01:00.5.
  EXPECT_EQ(r.value().as_datetime().utc.time, (TimeOfDay{59, 1500000000}));
}

}  // namespace
}  // namespace kyv::ttest
