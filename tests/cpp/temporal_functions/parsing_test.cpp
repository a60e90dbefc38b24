// Temporal texts: the date, time, offset and date-time forms the constructors accept.
#include "temporal_functions/temporal_test_support.h"

namespace kyv::ttest {
namespace {

// The undashed forms differ by length: 202406 is a year and month, 2024060 a year and day of year,
// 20240229 a full date. Day 60 of 2024 is February 29, since January takes 31 days and 29 remain.
// For weeks, 2024 starts on a Monday, so week 9 starts 56 days later on February 26, and its day 4
// is February 29. A week without a day means its Monday.
TEST(TemporalParsing, DateForms) {
  // The refused texts sit right at the limits of the calendar: 2023 has no day 366, and 2021 has
  // only 52 ISO weeks while 2020 has 53. The é takes two bytes in UTF-8, which makes that text as
  // many bytes long as 2024-060, so a length check alone cannot refuse it. A year of 1000000000
  // gets the range message, but one of twenty digits does not fit 64 bits and gets the general
  // one.
  expect_cases({
      {"date", {S("2024-02-29")}, "DATE 2024-02-29"},
      {"date", {S("20240229")}, "DATE 2024-02-29"},
      {"date", {S("2024-060")}, "DATE 2024-02-29"},
      {"date", {S("2024060")}, "DATE 2024-02-29"},
      {"date", {S("2024-W09-4")}, "DATE 2024-02-29"},
      {"date", {S("2024W094")}, "DATE 2024-02-29"},
      {"date", {S("2024w09")}, "DATE 2024-02-26"},
      {"date", {S("2024-W09")}, "DATE 2024-02-26"},
      {"date", {S("2020W531")}, "DATE 2020-12-28"},
      {"date", {S("2024")}, "DATE 2024-01-01"},
      {"date", {S("2024-06")}, "DATE 2024-06-01"},
      {"date", {S("202406")}, "DATE 2024-06-01"},
      {"date", {S("-0044-03-15")}, "DATE -0044-03-15"},
      {"date", {S("+2024-02-29")}, "DATE 2024-02-29"},
      {"date", {S("-0001-01-01")}, "DATE -0001-01-01"},
      {"date", {S("+1000000-01-31")}, "DATE 1000000-01-31"},
      {"date", {S("+12345678-06-01")}, "DATE 12345678-06-01"},
      {"date", {S("2023-02-29")}, "error: Invalid argument: Invalid date string '2023-02-29'"},
      {"date", {S("2023-366")}, "error: Invalid argument: Invalid date string '2023-366'"},
      {"date", {S("2021W531")}, "error: Invalid argument: Invalid date string '2021W531'"},
      {"date", {S("2024-0é")}, "error: Invalid argument: Invalid date string '2024-0é'"},
      {"date", {S("")}, "error: Invalid argument: Invalid date string ''"},
      // Extended dates must be real dates, and no year reaches beyond the extended range.
      {"date", {S("+1000000-02-31")}, "error: Invalid argument: Invalid date string '+1000000-02-31'"},
      {"date", {S("+1000000000-01-01")},
       "error: Invalid argument: Year 1000000000 is out of range (-999999999 to 999999999)"},
      {"date", {S("-99999999999999999999-01-01")},
       "error: Invalid argument: Invalid date string '-99999999999999999999-01-01'"},
  });
}

// A time without an offset is taken as UTC, while localtime refuses a text that carries an offset.
TEST(TemporalParsing, TimeForms) {
  // Offset minutes may exceed 59 and are carried over: +01:75 is 60 + 75 = 135 minutes, shown as
  // +02:15. The total still has to stay under a day, so +24:00 is refused. A malformed shape, an
  // excessive size and hours that are not digits each have their own message.
  expect_cases({
      {"localtime", {S("12")}, "LOCAL TIME 12:00:00"},
      {"localtime", {S("1230")}, "LOCAL TIME 12:30:00"},
      {"localtime", {S("123045")}, "LOCAL TIME 12:30:45"},
      {"localtime", {S("123045.5")}, "LOCAL TIME 12:30:45.5"},
      {"localtime", {S("12:30:45.123456789")}, "LOCAL TIME 12:30:45.123456789"},
      {"localtime", {S("1a30")}, "error: Invalid argument: Invalid time string '1a30'"},
      {"localtime", {S("12:00+01:00")}, "error: Invalid argument: Invalid time string '12:00+01:00'"},
      {"time", {S("12:00Z")}, "TIME 12:00:00Z"},
      {"time", {S("12:00")}, "TIME 12:00:00Z"},
      {"time", {S("12:00-05:00")}, "TIME 12:00:00-05:00"},
      {"time", {S("12:00+0130")}, "TIME 12:00:00+01:30"},
      {"time", {S("12:00+01")}, "TIME 12:00:00+01:00"},
      {"time", {S("12:00-01:30:15")}, "TIME 12:00:00-01:30:15"},
      {"time", {S("12:00+01:75")}, "TIME 12:00:00+02:15"},
      {"time", {S("12:00+1")}, "error: Invalid argument: Invalid timezone offset format: +1"},
      {"time", {S("12:00+24:00")}, "error: Invalid argument: Invalid timezone offset: +24:00"},
      {"time", {S("12:00+xx:00")}, "error: Invalid argument: Invalid timezone offset hours: xx"},
  });
}

// When a text has both an offset and a zone name, the clock time stays and the zone decides the
// offset: 12:00+05:00[Europe/Paris] becomes 12:00+02:00, which is 10:00 UTC and not 07:00.
TEST(TemporalParsing, DateTimeForms) {
  // Text input refuses a local time that the zone skips (02:30 on 2024-03-31 in Paris) and also
  // one that occurs twice (02:30 on 2024-10-27), with the same message. For the week form, week 22
  // of 2024 starts on May 27, so its day 6 is June 1.
  expect_cases({
      {"datetime", {S("2024-06-01 12:00:00Z")}, "DATE TIME 2024-06-01T12:00Z"},
      {"datetime", {S("2024-06-01T12:00Z")}, "DATE TIME 2024-06-01T12:00Z"},
      {"datetime", {S("2024-06-01T12:00:30.25+05:30")}, "DATE TIME 2024-06-01T12:00:30.25+05:30"},
      {"datetime", {S("2024-06-01T12:00+05")}, "DATE TIME 2024-06-01T12:00+05:00"},
      {"datetime", {S("2024-06-01T12:00+05:00[Europe/Paris]")}, "DATE TIME 2024-06-01T12:00+02:00[Europe/Paris]"},
      {"datetime", {S("2024-01-15T08:00[America/New_York]")}, "DATE TIME 2024-01-15T08:00-05:00[America/New_York]"},
      {"datetime", {S("2024-03-31T02:30[Europe/Paris]")},
       "error: Invalid argument: Ambiguous or invalid datetime for timezone Europe/Paris: 2024-03-31T02:30[Europe/Paris]"},
      {"datetime", {S("2024-10-27T02:30[Europe/Paris]")},
       "error: Invalid argument: Ambiguous or invalid datetime for timezone Europe/Paris: 2024-10-27T02:30[Europe/Paris]"},
      {"datetime", {S("2024-06-01T12:00[Mars/Olympus]")}, "error: Invalid argument: Unknown timezone: Mars/Olympus"},
      {"datetime", {S("20240601T1200")}, "error: Invalid argument: Invalid datetime string '20240601T1200': missing timezone"},
      {"datetime", {S("2024-06-01+02:00")},
       "error: Invalid argument: Invalid datetime string '2024-06-01+02:00': must contain 'T' separator"},
      {"datetime", {S("2024-06-01T12:00")},
       "error: Invalid argument: Invalid datetime string '2024-06-01T12:00': must contain 'T' separator"},
      {"localdatetime", {S("2024-06-01T12:00")}, "LOCAL DATE TIME 2024-06-01T12:00:00"},
      {"localdatetime", {S("2024-W22-6T1230")}, "LOCAL DATE TIME 2024-06-01T12:30:00"},
      {"localdatetime", {S("2024-06-01")}, "LOCAL DATE TIME 2024-06-01T00:00:00"},
      {"localdatetime", {S("+1000000-01-01T10:20:30.5")}, "LOCAL DATE TIME 1000000-01-01T10:20:30.5"},
      {"localdatetime", {S("2024-13-01T12:00")}, "error: Invalid argument: Invalid date string '2024-13-01'"},
  });
}

// Lookup is case-sensitive, and an alias such as US/Pacific is shown as given, not replaced by
// another name for the zone.
TEST(TemporalParsing, ZoneNamesAreExactAndAliasesWork) {
  // Month and day default to 1 and the time to midnight when the map leaves them out. A zone name
  // that is not found is reported here as an invalid offset, whereas the bracketed text form says
  // the timezone is unknown.
  expect_cases({
      {"datetime", {M({{"year", I(2024)}, {"month", I(7)}, {"timezone", S("US/Pacific")}})},
       "DATE TIME 2024-07-01T00:00-07:00[US/Pacific]"},
      {"datetime", {M({{"year", I(2024)}, {"timezone", S("europe/paris")}})},
       "error: Invalid argument: Invalid timezone offset: europe/paris"},
      {"datetime", {M({{"year", I(2024)}, {"timezone", S("Mars/Olympus")}})},
       "error: Invalid argument: Invalid timezone offset: Mars/Olympus"},
  });
}

}  // namespace
}  // namespace kyv::ttest
