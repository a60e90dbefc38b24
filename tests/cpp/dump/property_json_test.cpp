// Property values in the dump: every kind written and read back exactly, the
// written forms, and the reader's refusals of malformed forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "dump_test_support.h"
#include "kyv/dump/dump_check.h"
#include "kyv/dump/property_json.h"
#include "kyv/store/property_graph.h"
#include "kyv/value/value_debug.h"

namespace kyv::dump {
namespace {

using testing::property_error;

// The name is both the property key and the label in failure messages. Names must be unique,
// because the round trip puts all cases in one map and expects as many entries as there are cases.
struct Case {
  const char* name;
  PropertyValue value;
};

// Month and day are narrowed to uint8_t here so that callers can pass plain literals. Nothing is
// validated, and a wrong date goes straight into the value.
CivilDate date(int32_t y, unsigned m, unsigned d) { return CivilDate{y, static_cast<uint8_t>(m), static_cast<uint8_t>(d)}; }
// The time is kept as seconds since midnight with the nanoseconds apart: clock(3, 4, 5) is 10800 +
// 240 + 5 = 11045.
TimeOfDay clock(unsigned h, unsigned m, unsigned s, uint32_t nanos = 0) { return TimeOfDay{h * 3600 + m * 60 + s, nanos}; }
// Nanoseconds from this value upwards stand for a leap second: the seconds stay at 59 and the
// fraction is added on top, so kLeap + 500000000 is half a second into second 60.
constexpr uint32_t kLeap = 1000000000;

// The date and time are UTC, and offset is the number of seconds added to get local time. Passing
// a local time here would shift the written text by the offset. Without a zone the name stays
// unset, which is different from an empty one.
PropertyValue datetime(CivilDate d, TimeOfDay t, int32_t offset, const char* zone = nullptr) {
  DateTimeValue v;
  v.utc = CivilDateTime{d, t};
  v.offset = offset;
  if (zone) v.timezone_name = DateTimeValue::zone(zone);
  return PropertyValue(std::move(v));
}

// ExtendedDateForm can hold either an ordinary CivilDate or an ExtendedDateValue, and this helper
// always picks the second. The ordinary alternative is built directly in the table.
PropertyValue extended_date(int64_t y, unsigned m, unsigned d) {
  return PropertyValue(ExtendedDateForm{ExtendedDateValue{y, static_cast<uint8_t>(m), static_cast<uint8_t>(d)}});
}

// The order of the rows matters as little as their number, but each row must be a value that the
// check accepts, since the round trip test first asserts that no case has a problem.
std::vector<Case> round_trip_cases() {
  const double inf = std::numeric_limits<double>::infinity();
  (void)inf;
  // These keys are a tab with a control byte, a four-byte character and the empty string. Each is
  // a legal member name and must come back unchanged, escapes included.
  PropertyMap odd_keys;
  odd_keys.insert("tab\tkey\x01", PropertyValue::integer(1));
  odd_keys.insert("\xf0\x9f\x98\x80", PropertyValue::string("\xf0\x9f\x98\x80"));
  odd_keys.insert("", PropertyValue::null());
  // The negative zero sits in a list inside another list, so its sign is only noticed if the
  // comparison goes down through the containers.
  PropertyList nested{PropertyValue::list({}), PropertyValue::map({}), PropertyValue::null(),
                      PropertyValue::list({PropertyValue::floating(-0.0), PropertyValue::map(odd_keys)})};
  // Many rows sit on a limit: ordinary years run from -262143 to 262142, extended ones to
  // 999999999 either way, and offsets to 86399 seconds. In "datetime local beyond last day" the
  // UTC time is 23:00 on the last ordinary day, and two hours of offset move the local text into
  // year 262143. The value must survive even though its local date is outside the ordinary range.
  return {
      {"null", PropertyValue::null()},
      {"true", PropertyValue::boolean(true)},
      {"false", PropertyValue::boolean(false)},
      {"int max", PropertyValue::integer(std::numeric_limits<int64_t>::max())},
      {"int min", PropertyValue::integer(std::numeric_limits<int64_t>::min())},
      {"int zero", PropertyValue::integer(0)},
      {"float zero", PropertyValue::floating(0.0)},
      {"float minus zero", PropertyValue::floating(-0.0)},
      {"float subnormal", PropertyValue::floating(5e-324)},
      {"float max", PropertyValue::floating(std::numeric_limits<double>::max())},
      {"float lowest", PropertyValue::floating(std::numeric_limits<double>::lowest())},
      {"float 1e15", PropertyValue::floating(1e15)},
      {"float 1e16", PropertyValue::floating(1e16)},
      {"float 1e-5", PropertyValue::floating(1e-5)},
      {"float 1e-6", PropertyValue::floating(1e-6)},
      {"float 0.1", PropertyValue::floating(0.1)},
      {"float whole", PropertyValue::floating(-42.0)},
      {"empty string", PropertyValue::string("")},
      {"control characters", PropertyValue::string(std::string("\x01\x1f\t\n\r\b\f\"\\/\x7f") + '\0' + "end")},
      {"four-byte UTF-8", PropertyValue::string("a\xf0\x9f\x98\x80z\xc3\xa9\xe2\x82\xac")},
      {"empty list", PropertyValue::list({})},
      {"empty map", PropertyValue::map({})},
      {"nested", PropertyValue::list(nested)},
      {"map with odd keys", PropertyValue::map(odd_keys)},
      {"date", PropertyValue(DateValue{date(2024, 2, 29)})},
      {"date year 0", PropertyValue(DateValue{date(0, 1, 1)})},
      {"date year -44", PropertyValue(DateValue{date(-44, 3, 15)})},
      {"date year 12345", PropertyValue(DateValue{date(12345, 12, 31)})},
      {"date first ordinary", PropertyValue(DateValue{date(-262143, 1, 1)})},
      {"date last ordinary", PropertyValue(DateValue{date(262142, 12, 31)})},
      {"time utc", PropertyValue(TimeValue{clock(10, 0, 0), 0})},
      {"time max offset", PropertyValue(TimeValue{clock(23, 59, 59, 999999999), 86399})},
      {"time min offset", PropertyValue(TimeValue{clock(0, 0, 0, 1), -86399})},
      {"time leap", PropertyValue(TimeValue{clock(23, 59, 59, kLeap + 500000000), 3630})},
      {"local time", PropertyValue(LocalTimeValue{clock(10, 0, 0, 500000000)})},
      {"local time micros", PropertyValue(LocalTimeValue{clock(10, 0, 0, 1000)})},
      {"local time leap", PropertyValue(LocalTimeValue{clock(12, 30, 59, kLeap)})},
      {"datetime utc", datetime(date(2024, 1, 2), clock(3, 4, 5), 0)},
      {"datetime zone", datetime(date(2024, 1, 2), clock(3, 4, 5, 123456789), 19800, "Asia/Kolkata")},
      {"datetime offset seconds", datetime(date(1900, 1, 1), clock(0, 0, 0), 3600 + 30)},
      {"datetime negative offset seconds", datetime(date(1900, 1, 1), clock(0, 0, 0), -(4 * 3600 + 56 * 60 + 2))},
      {"datetime leap", datetime(date(2016, 12, 31), clock(23, 59, 59, kLeap + 1), 0)},
      {"datetime leap offset", datetime(date(2016, 12, 31), clock(23, 59, 59, kLeap), -3600)},
      {"datetime negative year", datetime(date(-44, 3, 15), clock(12, 0, 0), 0)},
      {"datetime local beyond last day", datetime(date(262142, 12, 31), clock(23, 0, 0), 7200)},
      {"datetime local before first day", datetime(date(-262143, 1, 1), clock(1, 0, 0), -7200)},
      {"local datetime", PropertyValue(LocalDateTimeValue{CivilDateTime{date(2024, 1, 2), clock(3, 4, 5, 100)}})},
      {"local datetime leap", PropertyValue(LocalDateTimeValue{CivilDateTime{date(2024, 1, 2), clock(3, 4, 59, kLeap)}})},
      {"local datetime far", PropertyValue(LocalDateTimeValue{CivilDateTime{date(-262143, 1, 1), clock(0, 0, 0)}})},
      {"duration", PropertyValue(DurationValue{14, 3, 14706, 7000000})},
      {"duration negative", PropertyValue(DurationValue{-1, -2, -3, -4})},
      {"duration extremes", PropertyValue(DurationValue{std::numeric_limits<int64_t>::min(),
                                                        std::numeric_limits<int64_t>::max(),
                                                        std::numeric_limits<int64_t>::min(),
                                                        std::numeric_limits<int32_t>::min()})},
      {"extended date ordinary", PropertyValue(ExtendedDateForm{date(2024, 1, 1)})},
      {"extended date ordinary far", PropertyValue(ExtendedDateForm{date(200000, 6, 30)})},
      {"extended date 300000", extended_date(300000, 2, 29)},
      {"extended date -300000", extended_date(-300000, 12, 31)},
      {"extended date max", extended_date(999999999, 12, 31)},
      {"extended date min", extended_date(-999999999, 1, 1)},
      {"extended local datetime ordinary", PropertyValue(ExtendedLocalDateTimeForm{CivilDateTime{date(2024, 1, 2), clock(10, 0, 0, 500000000)}})},
      {"extended local datetime ordinary leap", PropertyValue(ExtendedLocalDateTimeForm{CivilDateTime{date(2024, 1, 2), clock(10, 0, 59, kLeap + 7)}})},
      {"extended local datetime extended", PropertyValue(ExtendedLocalDateTimeForm{ExtendedDateTimeParts{ExtendedDateValue{-300000, 1, 2}, clock(3, 4, 5, 1)}})},
      {"extended local datetime extended leap", PropertyValue(ExtendedLocalDateTimeForm{ExtendedDateTimeParts{ExtendedDateValue{999999999, 12, 31}, clock(23, 59, 59, kLeap + 123)}})},
  };
}

// The text names the kind as well as the content, for example Float(3.0), so a value that came
// back as another kind does not pass as equal.
std::string debug_text(const PropertyValue& v) { return format_value_debug(property_value_to_value(v)); }

// Floats compared bit for bit, everywhere in the value.
bool same_bits(const PropertyValue& a, const PropertyValue& b) {
  // The accessors below are chosen by the kind of a but also used on b, so the kinds have to agree
  // first.
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case PropertyValue::Kind::Float: {
      // == would call 0.0 and -0.0 equal. The locals are there because memcmp needs addresses.
      const double x = a.as_float(), y = b.as_float();
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case PropertyValue::Kind::List:
      // The sizes are compared before the loop because one index runs over both lists.
      if (a.as_list().size() != b.as_list().size()) return false;
      for (size_t i = 0; i < a.as_list().size(); ++i)
        if (!same_bits(a.as_list()[i], b.as_list()[i])) return false;
      return true;
    case PropertyValue::Kind::Map:
      if (a.as_map().size() != b.as_map().size()) return false;
      // Entries are matched by position and only their values are compared. A difference in the
      // keys shows up in debug_text and not here.
      for (size_t i = 0; i < a.as_map().size(); ++i)
        if (!same_bits(a.as_map().at_index(i).second, b.as_map().at_index(i).second)) return false;
      return true;
    // Other kinds count as equal once the kinds match, so this function alone does not prove
    // equality. It must be used together with the debug_text comparison.
    default: return true;
  }
}

// All cases travel together in one node and one relationship, through the store, the writer and
// the reader. This covers the values as well as their order and their separation from one another.
TEST(PropertyJson, EveryKindRoundTripsExactly) {
  PropertyGraph store;
  PropertyMap node_props, rel_props;
  const auto cases = round_trip_cases();
  for (const Case& c : cases) {
    // A result that tests false means the value can be written and read back. A case that fails
    // here is a mistake in the table or in the check, not in the writer.
    EXPECT_FALSE(property_value_problem(c.value, kNodeValueLevels)) << c.name;
    node_props.insert(c.name, c.value);
    rel_props.insert(c.name, c.value);
  }
  // The label holds a four-byte character and a tab, and the relationship type below a control
  // byte, so names outside the properties go through escaping too.
  const uint64_t a = store.create_node({"L\xf0\x9f\x98\x80", "tab\t"}, node_props);
  // The relationship starts and ends at the same node, which is why the dump must contain exactly
  // one node and one edge.
  ASSERT_TRUE(store.create_relationship(a, a, "T\x01\xe2\x82\xac", rel_props).ok());
  StringSink sink;
  {
    JsonWriter w(sink);
    write_dump(w, DumpSource{store, "PropertyGraph"}, "t");
    // The flush must succeed before sink.text is used, or the end of the document could still be
    // in the writer.
    ASSERT_TRUE(w.flush());
  }
  // The same text is read twice, once in one piece and once a byte at a time, so that every token
  // with more than one byte is also split between two reads.
  for (size_t chunk : {SIZE_MAX, size_t{1}}) {
    auto r = testing::read_text(sink.text, chunk, chunk == 1 ? 16 : size_t{1} << 20);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.dump.nodes.size(), 1u);
    ASSERT_EQ(r.dump.edges.size(), 1u);
    EXPECT_TRUE(r.dump.nodes[0].labels.contains("L\xf0\x9f\x98\x80"));
    EXPECT_TRUE(r.dump.nodes[0].labels.contains("tab\t"));
    EXPECT_EQ(r.dump.edges[0].edge.rel_type, "T\x01\xe2\x82\xac");
    for (const PropertyMap* got : {&r.dump.nodes[0].properties, &r.dump.edges[0].edge.properties}) {
      // The size is asserted first because the loop indexes both the map and the case table. A
      // missing entry would otherwise be read past the end.
      ASSERT_EQ(got->size(), cases.size());
      for (size_t i = 0; i < cases.size(); ++i) {
        // Lookup is by position and not by key, so the test also demands that the properties keep
        // their insertion order through writing and reading.
        const auto& [key, value] = got->at_index(i);
        EXPECT_EQ(key, cases[i].name);
        EXPECT_EQ(debug_text(value), debug_text(cases[i].value)) << cases[i].name;
        // The bit comparison comes on top of the text comparison: the first covers the floats, the
        // second everything else.
        EXPECT_TRUE(same_bits(value, cases[i].value)) << cases[i].name;
      }
    }
  }
}

// The value is written alone at the top level, so its indentation starts at zero and differs from
// what the same value has inside a dump.
std::string written(const PropertyValue& v) {
  StringSink sink;
  JsonWriter w(sink);
  write_property_value(w, v);
  EXPECT_TRUE(w.flush());
  return sink.text;
}

// Null is the only kind shown as a bare string; the other values here are an object whose single
// member names the kind.
TEST(PropertyJson, WrittenForms) {
  EXPECT_EQ(written(PropertyValue::null()), "\"Null\"");
  EXPECT_EQ(written(PropertyValue::boolean(true)), "{\n  \"Bool\": true\n}");
  EXPECT_EQ(written(PropertyValue::list({})), "{\n  \"List\": []\n}");
  // The half second is written as ".500" here, while the extended local datetime below writes the
  // same fraction as ".5". The two forms do not share one fraction rule.
  EXPECT_EQ(written(PropertyValue(TimeValue{clock(10, 0, 0, 500000000), -3600})),
            "{\n  \"Time\": {\n    \"time\": \"10:00:00.500\",\n    \"offset\": -3600\n  }\n}");
  // With no zone the timezone_name member is left out instead of being written as null, and a zero
  // offset is written "+00:00" rather than "Z".
  EXPECT_EQ(written(datetime(date(2024, 1, 2), clock(3, 4, 5), 0)),
            "{\n  \"DateTime\": {\n    \"datetime\": \"2024-01-02T03:04:05+00:00\"\n  }\n}");
  // The text shows local time: 03:04:05 UTC plus 3630 seconds (1 h 0 min 30 s) is 04:04:35, and
  // the offset keeps its seconds as "+01:00:30".
  EXPECT_EQ(written(datetime(date(2024, 1, 2), clock(3, 4, 5), 3630, "Europe/X")),
            "{\n  \"DateTime\": {\n    \"datetime\": \"2024-01-02T04:04:35+01:00:30\",\n"
            "    \"timezone_name\": \"Europe/X\"\n  }\n}");
  EXPECT_EQ(written(PropertyValue(LocalTimeValue{clock(10, 0, 0, 1000)})),
            "{\n  \"LocalTime\": {\n    \"time\": \"10:00:00.000001\"\n  }\n}");
  // The year is padded to four digits after the sign, so -44 becomes "-0044". A large positive
  // year, as in the next check, carries a plus sign.
  EXPECT_EQ(written(PropertyValue(DateValue{date(-44, 3, 15)})), "{\n  \"Date\": {\n    \"date\": \"-0044-03-15\"\n  }\n}");
  EXPECT_EQ(written(extended_date(300000, 1, 2)), "{\n  \"ExtendedDate\": \"+300000-01-02\"\n}");
  EXPECT_EQ(written(extended_date(-300000, 1, 2)), "{\n  \"ExtendedDate\": \"-300000-01-02\"\n}");
  EXPECT_EQ(written(PropertyValue(ExtendedLocalDateTimeForm{CivilDateTime{date(2024, 1, 2), clock(10, 0, 0, 500000000)}})),
            "{\n  \"ExtendedLocalDateTime\": \"2024-01-02T10:00:00.5\"\n}");
  EXPECT_EQ(written(PropertyValue(DurationValue{-1, 2, -3, 4})),
            "{\n  \"Duration\": {\n    \"months\": -1,\n    \"days\": 2,\n    \"seconds\": -3,\n    \"nanos\": 4\n  }\n}");
}

// The reader accepts more than the writer produces: a tagged null, an integer for a Float, records
// as arrays by position, unknown members, "Z" and a lowercase "t". For the repeated map key "a"
// the last value wins but the first position stays, so a with 2 still comes before b.
TEST(PropertyJson, ReadingAcceptedForms) {
  const struct {
    const char* form;
    const char* debug;
  } cases[] = {
      {R"({"Null": null})", "Null"},
      {R"({"Float": 3})", "Float(3.0)"},
      {R"({"Float": -9223372036854775808})", "Float(-9.223372036854776e18)"},
      {R"({"Map": {"a": {"Integer": 1}, "b": "Null", "a": {"Integer": 2}}})",
       "Map({\"a\": Integer(2), \"b\": Null})"},
      {R"({"Time": ["10:00:00", 86399]})", nullptr},
      {R"({"Time": {"offset": -86399, "junk": [[]], "time": "10:00:00"}})", nullptr},
      {R"({"DateTime": {"datetime": "2024-01-02T03:04:05Z", "timezone_name": null}})", nullptr},
      {R"({"DateTime": ["2024-01-02t03:04:05.5-01:00", "Zone"]})", nullptr},
      {R"({"Duration": [1, 2, 3, 4]})", nullptr},
  };
  for (const auto& c : cases) {
    auto r = testing::read_text(testing::document_with_property(c.form));
    ASSERT_TRUE(r.ok) << c.form << ": " << r.error;
    // Rows without a debug text only require that the form is accepted; what was read is not
    // looked at.
    if (c.debug) {
      EXPECT_EQ(debug_text(*r.dump.nodes[0].properties.find("p")), c.debug) << c.form;
    }
  }
}

// The messages are compared without their position, which the next test covers. A value must have
// exactly one tag, so a second member is refused with "expected value".
TEST(PropertyJson, ReadingRefusals) {
  const std::string variants =
      "one of `Null`, `Bool`, `Integer`, `Float`, `String`, `List`, `Map`, `Date`, `Time`, `LocalTime`, "
      "`DateTime`, `LocalDateTime`, `Duration`, `ExtendedDate`, `ExtendedLocalDateTime`";
  // The rows come close to the limits on purpose. Offset 86400 is one past the largest and fails
  // as an offset, whereas 2147483648 already fails because it does not fit an i32. When several
  // members are missing, the first in the record's order is named: a Duration with only nanos
  // complains about months.
  const struct {
    std::string form;
    std::string error;
  } cases[] = {
      {R"("Bool")", "invalid type: unit variant, expected newtype variant"},
      {R"("integer")", "unknown variant `integer`, expected " + variants},
      {R"({"integer": 1})", "unknown variant `integer`, expected " + variants},
      {R"({"Integer": 1, "Bool": true})", "expected value"},
      {R"({"Integer": 3.0})", "invalid type: floating point `3.0`, expected i64"},
      {R"({"Integer": 9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"Float": null})", "invalid type: null, expected f64"},
      {R"({"Float": "1"})", "invalid type: string \"1\", expected f64"},
      {R"({"Null": 1})", "invalid type: integer `1`, expected unit"},
      {R"({"Bool": 1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"String": ["a"]})", "invalid type: sequence, expected a string"},
      {R"({"List": {}})", "invalid type: map, expected a sequence"},
      {R"({"Map": []})", "invalid type: sequence, expected a map"},
      {R"({7: 1})", "invalid type: integer `7`, expected variant identifier"},
      {R"({})", "expected value"},
      {R"([])", "expected value"},
      {R"(5)", "expected value"},
      {R"({"Date": "2024-01-01"})", "invalid type: string \"2024-01-01\", expected struct DateValue"},
      {R"({"Date": {"date": "2024-13-01"}})", "input is out of range"},
      {R"({"Date": {"date": "2024-01"}})", "premature end of input"},
      {R"({"Date": {"date": "2024-01-01x"}})", "trailing input"},
      {R"({"Date": {}})", "missing field `date`"},
      {R"({"Date": {"date": "2024-01-01", "date": "2024-01-01"}})", "duplicate field `date`"},
      {R"({"Date": []})", "invalid length 0, expected struct DateValue with 1 element"},
      {R"({"Date": ["2024-01-01", 1]})", "trailing characters"},
      {R"({"Time": {"offset": 1}})", "missing field `time`"},
      {R"({"Time": {"time": "10:00:00"}})", "missing field `offset`"},
      {R"({"Time": {"time": "10:00:00", "offset": 86400}})", "invalid timezone offset"},
      {R"({"Time": {"time": "10:00:00", "offset": 2147483648}})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"Time": ["10:00:00"]})", "invalid length 1, expected struct TimeValue with 2 elements"},
      {R"({"DateTime": ["2024-01-02T03:04:05Z"]})", "invalid length 1, expected struct DateTimeValue with 2 elements"},
      {R"({"DateTime": {"datetime": "2024-01-02T03:04:05"}})", "premature end of input"},
      {R"({"DateTime": {"datetime": "2024-01-02T03:04:05+25:00"}})", "input is out of range"},
      {R"({"DateTime": {"datetime": "2024-01-02X03:04:05Z"}})", "input contains invalid characters"},
      {R"({"DateTime": {"datetime": "2024-01-02T03:04:05Zx"}})", "trailing input"},
      {R"({"DateTime": {"datetime": "2024-01-02T03:04:05Z", "timezone_name": 1}})",
       "invalid type: integer `1`, expected a string"},
      {R"({"LocalDateTime": {"datetime": "2024-01-02"}})", "premature end of input"},
      {R"({"Duration": {"months": 1, "days": 2, "seconds": 3}})", "missing field `nanos`"},
      {R"({"Duration": {"nanos": 1}})", "missing field `months`"},
      {R"({"Duration": [1, 2, 3, 4.5]})", "invalid type: floating point `4.5`, expected i32"},
      {R"({"ExtendedDate": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"ExtendedDate": "nope"})", "Invalid date: nope"},
      {R"({"ExtendedDate": "+1000000000-01-01"})", "Invalid date: +1000000000-01-01"},
      {R"({"ExtendedLocalDateTime": "2024-01-02"})", "Invalid datetime: 2024-01-02"},
      {R"({"ExtendedLocalDateTime": "2024-01-02T25:00:00"})", "Invalid time: 25:00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(property_error(c.form), c.error) << c.form;
}

TEST(PropertyJson, RefusalPositions) {
  // A tag without content is refused at the string's last byte, not at the next
  // token (here on the next line).
  const std::string unit = testing::document_with_property("\"Bool\"\n  ");
  // find counts from 0 and columns from 1. The six bytes of "Bool" with its quotes found at index
  // k fill columns k + 1 to k + 6, so adding 6 gives the closing quote.
  EXPECT_EQ(testing::read_error(unit), "invalid type: unit variant, expected newtype variant at line 1 column " +
                                           std::to_string(unit.find("\"Bool\"") + 6));
  // A record's missing member: at the record's closing brace.
  std::string doc = testing::document_with_property(R"({"Date": {}})");
  // The search finds the opening brace of the empty record at index k, which is column k + 1. Its
  // closing brace is therefore column k + 2.
  EXPECT_EQ(testing::read_error(doc), "missing field `date` at line 1 column " + std::to_string(doc.find("{}}") + 2));
}

// The result is dereferenced in the text comparisons, which is only valid when there is a problem.
// The limit of 10 levels is more than these values need, so that the content and not the depth
// causes the refusal.
TEST(PropertyJson, CheckRefusesWhatCannotBeReadBack) {
  EXPECT_EQ(*property_value_problem(PropertyValue::floating(std::nan("")), 10), "float NaN has no JSON form");
  EXPECT_EQ(*property_value_problem(PropertyValue::floating(-HUGE_VAL), 10), "infinite float has no JSON form");
  // The message starts with the way to the bad value, so a problem deep in a container can be
  // located.
  EXPECT_EQ(*property_value_problem(PropertyValue::list({PropertyValue::floating(HUGE_VAL)}), 10),
            "list element 0: infinite float has no JSON form");
  EXPECT_EQ(*property_value_problem(PropertyValue::string("\xff"), 10), "text is not valid UTF-8");
  // These three bytes encode the surrogate U+D800, which UTF-8 does not allow although the byte
  // pattern looks well formed.
  EXPECT_EQ(*property_value_problem(PropertyValue::string("\xed\xa0\x80"), 10), "text is not valid UTF-8");
  // The year is one past the largest extended year, 999999999, which the round trip accepts. The
  // offset of 86400 in the next check is one past its limit in the same way.
  EXPECT_TRUE(property_value_problem(extended_date(1000000000, 1, 1), 10));
  EXPECT_TRUE(property_value_problem(PropertyValue(TimeValue{clock(1, 0, 0), 86400}), 10));
  // The leap second is refused because the time is 01:00:00. The accepted leap cases above all
  // have 59 as their second.
  EXPECT_TRUE(property_value_problem(PropertyValue(LocalTimeValue{clock(1, 0, 0, kLeap)}), 10));
  PropertyMap bad_key;
  bad_key.insert("k\xc0", PropertyValue::integer(1));
  // The bad key cannot be quoted in a message that must itself be readable, so "(not UTF-8)"
  // stands in its place.
  EXPECT_EQ(*property_value_problem(PropertyValue::map(bad_key), 10), "key (not UTF-8): text is not valid UTF-8");
  // Depth: a List costs two levels, a temporal record two, other tagged values one,
  // a bare Null none.
  PropertyValue v = PropertyValue::integer(1);
  EXPECT_FALSE(property_value_problem(v, 1));
  EXPECT_TRUE(property_value_problem(v, 0));
  EXPECT_FALSE(property_value_problem(PropertyValue::null(), 0));
  EXPECT_TRUE(property_value_problem(PropertyValue(DurationValue{}), 1));
  // Each pass wraps the previous value in a new list. After 61 passes the value needs 61 * 2 + 1 =
  // 123 levels.
  for (int i = 0; i < 61; ++i) v = PropertyValue::list({v});
  EXPECT_FALSE(property_value_problem(v, kNodeValueLevels));  // 4 + 122 + 1 = 127 open
  // The same value that just fits in a node is too deep for a relationship, which leaves fewer
  // levels to its property values. The two constants cannot be swapped.
  EXPECT_TRUE(property_value_problem(v, kRelationshipValueLevels));
}

}  // namespace
}  // namespace kyv::dump
