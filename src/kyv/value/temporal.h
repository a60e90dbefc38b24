// Temporal payload records shared by Value and PropertyValue.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kyv {

// Ordinary calendar range: years -262143 to 262142 (proleptic Gregorian, year 0 exists).
inline constexpr int64_t kOrdinaryMinYear = -262143;
inline constexpr int64_t kOrdinaryMaxYear = 262142;
// Extended range: years -999,999,999 to 999,999,999.
inline constexpr int64_t kExtendedMinYear = -999999999;
inline constexpr int64_t kExtendedMaxYear = 999999999;
inline constexpr int64_t kNanosPerSecond = 1000000000;
inline constexpr int64_t kSecondsPerDay = 86400;

// A calendar date of the ordinary range.
struct CivilDate {
  int32_t year = 1970;
  uint8_t month = 1;
  uint8_t day = 1;
  friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

// A time of day: seconds since midnight (0..86399) and a nanosecond part
// (0..999,999,999; up to 1,999,999,999 marks a leap second on second 59).
struct TimeOfDay {
  uint32_t secs = 0;
  uint32_t nanos = 0;
  friend bool operator==(const TimeOfDay&, const TimeOfDay&) = default;
};

struct CivilDateTime {
  CivilDate date;
  TimeOfDay time;
  friend bool operator==(const CivilDateTime&, const CivilDateTime&) = default;
};

struct DateValue {
  CivilDate date;
};

struct TimeValue {
  TimeOfDay time;
  int32_t offset = 0;  // seconds east of UTC, -86399..86399
};

struct LocalTimeValue {
  TimeOfDay time;
};

// An instant kept as its UTC date-time plus the offset it is shown at; the local
// date-time is `utc` moved by `offset`.
struct DateTimeValue {
  CivilDateTime utc;
  int32_t offset = 0;
  std::shared_ptr<const std::string> timezone_name;  // IANA zone name, or null

  bool has_zone() const { return timezone_name != nullptr; }
  static std::shared_ptr<const std::string> zone(std::string name) {
    return std::make_shared<const std::string>(std::move(name));
  }
};

struct LocalDateTimeValue {
  CivilDateTime datetime;
};

// Four independent parts; months, days and seconds are never converted into each other.
struct DurationValue {
  int64_t months = 0;
  int64_t days = 0;
  int64_t seconds = 0;
  int32_t nanos = 0;
};

struct ExtendedDateValue {
  int64_t year = 0;
  uint8_t month = 1;
  uint8_t day = 1;
  friend bool operator==(const ExtendedDateValue&, const ExtendedDateValue&) = default;
};

struct ExtendedLocalDateTimeValue {
  ExtendedDateValue date;
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  uint32_t nanosecond = 0;
};

// Stored payload of the ExtendedDate property variant: an ordinary date or an
// extended one.
struct ExtendedDateForm {
  std::variant<CivilDate, ExtendedDateValue> v;
  bool is_ordinary() const { return v.index() == 0; }
  const CivilDate& ordinary() const { return std::get<0>(v); }
  const ExtendedDateValue& extended() const { return std::get<1>(v); }
};

// Stored payload of the ExtendedLocalDateTime property variant.
struct ExtendedDateTimeParts {
  ExtendedDateValue date;
  TimeOfDay time;
};
struct ExtendedLocalDateTimeForm {
  std::variant<CivilDateTime, ExtendedDateTimeParts> v;
  bool is_ordinary() const { return v.index() == 0; }
  const CivilDateTime& ordinary() const { return std::get<0>(v); }
  const ExtendedDateTimeParts& extended() const { return std::get<1>(v); }
};

}  // namespace kyv
