/*
 * Checks how text becomes dates, times and date-times, and which failure is reported when it does
 * not. The pattern functions read text against percent codes and return a failure that is compared
 * here by its message. The extended parsers accept years beyond the ordinary range and return one
 * of two forms depending on the year, with errors that quote the rejected text. The field readers
 * at the end apply a fixed layout and fixed limits, and report the same messages as the patterns
 * for date-times.
 */
#include <gtest/gtest.h>

#include <string>

#include "kyv/value/temporal_parse.h"

namespace kyv {
namespace {

// These texts are compared word for word, so rewording a message in the parser breaks the tests
// even if the kind of failure stays the same.
constexpr const char* kOutOfRange = "input is out of range";
constexpr const char* kImpossible = "no possible date and time matching input";
constexpr const char* kNotEnough = "input is not enough for unique date and time";
constexpr const char* kInvalid = "input contains invalid characters";
constexpr const char* kTooShort = "premature end of input";
constexpr const char* kTooLong = "trailing input";
constexpr const char* kBadFormat = "bad or unsupported format string";

// Turns a result into one string so that a table can mix successes and failures. The error is read
// just when there is no value.
template <typename T>
std::string failure_text(const PatternResult<T>& r) {
  return r ? std::string("ok") : std::string(temporal_parse_failure_text(r.error()));
}

TEST(TemporalParseTest, DatePatternSuccesses) {
  struct Case {
    const char* text;
    CivilDate date;
  };
  // A sign lets the year have more than four digits, and month and day may have one. The last text
  // starts with the UTF-8 bytes of a no-break space, which counts as white space; its literal is
  // split because a hex escape would otherwise swallow the digits after it.
  const Case cases[] = {
      {"2024-02-29", {2024, 2, 29}},
      {"0000-01-01", {0, 1, 1}},
      {"+2024-02-29", {2024, 2, 29}},
      {"-0005-03-04", {-5, 3, 4}},
      {"-5-3-4", {-5, 3, 4}},
      {"+262142-12-31", {262142, 12, 31}},
      {"-262143-01-01", {-262143, 1, 1}},
      {"24-1-2", {24, 1, 2}},         // one to four digits without a sign
      {" 2024- 1- 2", {2024, 1, 2}},  // numbers skip leading white space
      {"\xC2\xA0" "2024-01-02", {2024, 1, 2}},
  };
  for (const Case& c : cases) {
    auto r = parse_date_pattern(c.text, "%Y-%m-%d");
    ASSERT_TRUE(r) << c.text << ": " << failure_text(r);
    EXPECT_EQ(*r, c.date) << c.text;
  }
}

TEST(TemporalParseTest, DatePatternFailures) {
  struct Case {
    const char* text;
    const char* failure;
  };
  // Text is read from left to right and the first problem decides the message. In "2024-01-012"
  // the day takes two digits and the "2" is left over. White space is skipped before a number but
  // not at the end, so a final space is trailing input. Text that stops where more is expected is
  // too short, even when it is empty.
  const Case cases[] = {
      {"1000000-01-01", kInvalid},     // four digits read, then "0" is not "-"
      {"20240-01-01", kInvalid},
      {"+1000000-01-01", kOutOfRange}, // signed years must lie in the ordinary range
      {"+262143-01-01", kOutOfRange},
      {"-262144-12-31", kOutOfRange},
      {"+99999999999-01-01", kOutOfRange},
      {"+99999999999999999999-01-01", kOutOfRange},
      {"2024-13-01", kOutOfRange},
      {"2024-00-01", kOutOfRange},
      {"2024-02-30", kOutOfRange},
      {"2023-02-29", kOutOfRange},
      {"2024-01-32", kOutOfRange},
      {"2024-01-01x", kTooLong},
      {"2024-01-012", kTooLong},
      {"2024-01-01 ", kTooLong},
      {"2024-01", kTooShort},
      {"2024-01-", kTooShort},
      {"", kTooShort},
      {"+", kTooShort},
      {"x2024-01-01", kInvalid},
      {"2024/01/01", kInvalid},
      {"2024-x1-01", kInvalid},
      {"+-2024-01-01", kInvalid},
      {"2024-13-01x", kOutOfRange},  // a field out of range is reported where it is read
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure_text(parse_date_pattern(c.text, "%Y-%m-%d")), c.failure) << c.text;
  }
}

// The clock is held as seconds of the day: 10:20:30 is 36000 + 1200 + 30 = 37230. The fraction
// code also matches when there is no fraction, and then gives 0 nanoseconds.
TEST(TemporalParseTest, TimePatterns) {
  auto t = parse_time_pattern("10:20:30.5", "%H:%M:%S%.f");
  ASSERT_TRUE(t);
  EXPECT_EQ(*t, (TimeOfDay{37230, 500000000}));
  t = parse_time_pattern("10:20:30", "%H:%M:%S%.f");
  ASSERT_TRUE(t);
  EXPECT_EQ(*t, (TimeOfDay{37230, 0}));
  t = parse_time_pattern("1:2:3.123456789123", "%H:%M:%S%.f");  // digits past the ninth are skipped
  ASSERT_TRUE(t);
  EXPECT_EQ(*t, (TimeOfDay{3723, 123456789}));
  // Second 60 has no number of its own. It is held as second 59 with 1000000000 added to the
  // nanoseconds, so 0.25 becomes 1250000000.
  t = parse_time_pattern("23:59:60.25", "%H:%M:%S%.f");  // leap second
  ASSERT_TRUE(t);
  EXPECT_EQ(*t, (TimeOfDay{86399, 1250000000}));

  struct Case {
    const char* text;
    const char* pattern;
    const char* failure;
  };
  // A point commits the fraction code to at least one digit. A field given twice must agree, so
  // seconds of 30 and 31 are impossible while 30 and 30 pass. Seconds may be left out but minutes
  // may not. An unknown or unfinished code is a bad format even when the text before it matched.
  const Case cases[] = {
      {"25:00:00", "%H:%M:%S", kOutOfRange},
      {"10:60:00", "%H:%M:%S", kOutOfRange},
      {"10:00:61", "%H:%M:%S", kOutOfRange},
      {"10:20:30.5", "%H:%M:%S", kTooLong},
      {"10:20:30.", "%H:%M:%S%.f", kTooShort},
      {"10:20:30.x", "%H:%M:%S%.f", kInvalid},
      {"10:20", "%H:%M:%S", kTooShort},
      {"10:20:", "%H:%M:%S", kTooShort},
      {"10-20-30", "%H:%M:%S", kInvalid},
      {"10:20", "%H:%M", "ok"},
      {"10", "%H", kNotEnough},
      {"10:20.5", "%H:%M%.f", kNotEnough},  // a fraction needs the seconds
      {"10:20:30", "%H:%M:%S%q", kBadFormat},
      {"10:20:30", "%H:%M:%S%", kBadFormat},
      {"10:20:30", "%H:%M:%S%.x", kBadFormat},
      {"10:20:30 %", "%H:%M:%S %%", "ok"},
      {"10:20:30", "%H:%M:%S:%S", kTooShort},
      {"10:20:30:31", "%H:%M:%S:%S", kImpossible},
      {"10:20:30:30", "%H:%M:%S:%S", "ok"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure_text(parse_time_pattern(c.text, c.pattern)), c.failure) << c.text << " / " << c.pattern;
  }
}

TEST(TemporalParseTest, DateTimePatterns) {
  auto dt = parse_datetime_pattern("2024-01-02T03:04:05.006", "%Y-%m-%dT%H:%M:%S%.f");
  ASSERT_TRUE(dt);
  EXPECT_EQ(*dt, (CivilDateTime{CivilDate{2024, 1, 2}, TimeOfDay{3 * 3600 + 4 * 60 + 5, 6000000}}));
  EXPECT_EQ(failure_text(parse_datetime_pattern("2024-01-02", "%Y-%m-%dT%H:%M:%S")), kTooShort);
  EXPECT_EQ(failure_text(parse_datetime_pattern("2024-01-02 03:04:05", "%Y-%m-%dT%H:%M:%S")), kInvalid);
  EXPECT_EQ(failure_text(parse_datetime_pattern("2024-02-30T03:04:05", "%Y-%m-%dT%H:%M:%S")), kOutOfRange);
  EXPECT_EQ(failure_text(parse_datetime_pattern("2024-01-02T03:04", "%Y-%m-%dT%H:%M")), "ok");
  // The text matches its pattern completely, yet a date-time cannot be built without a date, so
  // the failure comes from the missing fields and not from the text.
  EXPECT_EQ(failure_text(parse_datetime_pattern("03:04:05", "%H:%M:%S")), kNotEnough);
}

TEST(TemporalParseTest, ExtendedDates) {
  struct Case {
    const char* text;
    bool ordinary;
    int64_t year;
    uint8_t month, day;
  };
  // The year alone decides the form: 262142 is the last ordinary year, so +262143 gives the
  // extended form, while a signed +2024 stays ordinary. The signed layout also accepts leading
  // zeros in the year, and single digits or a plus sign in month and day.
  const Case cases[] = {
      {"2024-02-29", true, 2024, 2, 29},
      {"+2024-02-29", true, 2024, 2, 29},
      {"+1000000-01-01", false, 1000000, 1, 1},
      {"-1000000-01-01", false, -1000000, 1, 1},
      {"+1000000-1-1", false, 1000000, 1, 1},
      {"+1000000-+2-+03", false, 1000000, 2, 3},
      {"-5-03-04", true, -5, 3, 4},
      {"+262143-01-01", false, 262143, 1, 1},
      {"-262144-12-31", false, -262144, 12, 31},
      {"+999999999-12-31", false, 999999999, 12, 31},
      {"+000001000000-01-01", false, 1000000, 1, 1},
      {"+1000000-02-29", false, 1000000, 2, 29},
  };
  for (const Case& c : cases) {
    auto r = parse_extended_date(c.text);
    ASSERT_TRUE(r) << c.text << ": " << r.error();
    // The form is asserted before the value is read, because ordinary() and extended() each belong
    // to one form.
    ASSERT_EQ(r->is_ordinary(), c.ordinary) << c.text;
    if (c.ordinary) {
      EXPECT_EQ(r->ordinary(), (CivilDate{static_cast<int32_t>(c.year), c.month, c.day})) << c.text;
    } else {
      EXPECT_EQ(r->extended(), (ExtendedDateValue{c.year, c.month, c.day})) << c.text;
    }
  }
  // Whatever the cause, the message is the same and quotes the whole input. A year of more than
  // four digits needs its sign, and 9223372036854775808 is one more than a signed 64-bit integer
  // holds.
  const char* failures[] = {
      "1000000-01-01", "+1000000-01-01-01", "+1000000-02-30", "+1000000-13-01", "+1000000-00-01",
      "+1000000-01",   "+1000000",          "+-01-01",        "+x-01-01",       "+1000000--01",
      "+1000000-01-",  "+1000000000-01-01", "-1000000000-01-01", "+9223372036854775808-01-01",
      "+1000000-4294967296-01", "+1000000-1-1 ", "", "2024-13-01", "+1000000-1x-01",
  };
  for (const char* text : failures) {
    auto r = parse_extended_date(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error(), std::string("Invalid date: ") + text);
  }
}

TEST(TemporalParseTest, ExtendedLocalDateTimes) {
  auto r = parse_extended_local_datetime("+1000000-01-01T10:20:30.5");
  ASSERT_TRUE(r) << r.error();
  ASSERT_FALSE(r->is_ordinary());
  EXPECT_EQ(r->extended().date, (ExtendedDateValue{1000000, 1, 1}));
  EXPECT_EQ(r->extended().time, (TimeOfDay{37230, 500000000}));

  r = parse_extended_local_datetime("2024-01-02T03:04:05");
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->is_ordinary());
  EXPECT_EQ(r->ordinary(), (CivilDateTime{CivilDate{2024, 1, 2}, TimeOfDay{11045, 0}}));

  // An ordinary year written in the signed form still gives the ordinary form.
  r = parse_extended_local_datetime("-5-3-4T00:00:01");
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->is_ordinary());
  EXPECT_EQ(r->ordinary(), (CivilDateTime{CivilDate{-5, 3, 4}, TimeOfDay{1, 0}}));

  // Second 60 is held here as in the ordinary clock, as 86399 with 1000000000 nanoseconds.
  r = parse_extended_local_datetime("-1000000-12-31T23:59:60");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->extended().time, (TimeOfDay{86399, 1000000000}));

  struct Case {
    const char* text;
    const char* error;
  };
  // The text is split at the "T" and the error quotes just the part that failed. Without a "T" it
  // is the whole text that is called an invalid datetime; with nothing after the "T" the quoted
  // time is empty. Seconds are required here, and a zone suffix makes the time invalid.
  const Case cases[] = {
      {"+1000000-01-01", "Invalid datetime: +1000000-01-01"},
      {"+1000000-01-01T25:00:00", "Invalid time: 25:00:00"},
      {"+1000000-01-01T10:00", "Invalid time: 10:00"},
      {"+1000000-01-01T", "Invalid time: "},
      {"1000000-01-01T10:00:00", "Invalid date: 1000000-01-01"},
      {"+1000000-02-30T10:00:00", "Invalid date: +1000000-02-30"},
      {"2024-13-01T10:00:00", "Invalid date: 2024-13-01"},
      {"2024-01-01T10:00:00Z", "Invalid time: 10:00:00Z"},
  };
  for (const Case& c : cases) {
    auto failed = parse_extended_local_datetime(c.text);
    ASSERT_FALSE(failed) << c.text;
    EXPECT_EQ(failed.error(), c.error);
  }
}

TEST(TemporalParseTest, ReaderRules) {
  // An offset must be shorter than one day in either direction, so 86399 is the largest accepted
  // and 86400 is refused.
  EXPECT_EQ(*read_offset_field(86399), 86399);
  EXPECT_EQ(*read_offset_field(-86399), -86399);
  EXPECT_EQ(read_offset_field(86400).error(), "invalid timezone offset");
  EXPECT_EQ(read_offset_field(-86400).error(), "invalid timezone offset");

  auto dt = read_local_datetime_field("2024-01-02T03:04:05.5");
  ASSERT_TRUE(dt);
  EXPECT_EQ(*dt, (CivilDateTime{CivilDate{2024, 1, 2}, TimeOfDay{11045, 500000000}}));
  // The time is mandatory, a zone suffix counts as trailing input, and hour 24 is out of range and
  // not read as the next midnight.
  EXPECT_EQ(read_local_datetime_field("2024-01-02").error(), kTooShort);
  EXPECT_EQ(read_local_datetime_field("2024-01-02T03:04:05Z").error(), kTooLong);
  EXPECT_EQ(read_local_datetime_field("2024-01-02T24:00:00").error(), kOutOfRange);
  EXPECT_EQ(read_local_datetime_field("2024-01-02X03:04:05").error(), kInvalid);
}

}  // namespace
}  // namespace kyv
