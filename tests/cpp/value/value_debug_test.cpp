/*
 * Pins the exact debug text of runtime values, from whole values down to the floats, quoted
 * strings, dates, times and offsets inside them. The tests are tables of input and expected text
 * and do not depend on each other, sharing just a few builders. The whole-value rows show how the
 * parts are nested, and the later tables probe one part formatter at a time at its limits. Since
 * the text also serves as an identity key, one test checks that certain pairs differ, and another
 * compares float digits with a data file that has to be present.
 */
#include "kyv/value/value_debug.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "kyv/value/value.h"

namespace kyv {
namespace {

// The debug text lists map entries in insertion order, so the order of the arguments is part of
// what the tests expect.
ValueMap map_of(std::initializer_list<std::pair<const char*, Value>> entries) {
  ValueMap m;
  for (const auto& [k, v] : entries) m.insert(k, v);
  return m;
}

// Returns a fresh node on each call, so a test can change its copy without affecting another row.
NodeValue alice() { return NodeValue{1, {"Person"}, map_of({{"name", Value::string("Alice")}})}; }

// The date-time passed in is UTC, not the local one that gets printed. Without a zone argument the
// name stays unset and prints as None.
DateTimeValue datetime(CivilDateTime utc, int32_t offset, const char* zone = nullptr) {
  DateTimeValue d;
  d.utc = utc;
  d.offset = offset;
  if (zone) d.timezone_name = DateTimeValue::zone(zone);
  return d;
}

TEST(ValueDebugTest, WholeValueTexts) {
  struct Case {
    Value value;
    const char* text;
  };
  // Used with both signs below, since a NaN carries a sign bit that must not show in the text.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A Time prints its stored time as it is, so 45000 seconds with offset 3600 gives 12:30:00 and
  // +01:00. A DateTime stores UTC, so 11:00 with the same offset prints as 12:00. Durations are
  // not normalised: 14 months and 7200 seconds stay as they are. Ids print as unsigned, so 2^64 -
  // 1 appears in full here although its stored form is -1.
  const Case cases[] = {
      {Value::null(), "Null"},
      {Value::boolean(true), "Boolean(true)"},
      {Value::integer(-5), "Integer(-5)"},
      {Value::integer(std::numeric_limits<int64_t>::min()), "Integer(-9223372036854775808)"},
      {Value::floating(1.0), "Float(1.0)"},
      {Value::floating(nan), "Float(NaN)"},
      {Value::floating(-nan), "Float(NaN)"},
      {Value::list({Value::integer(1), Value::string("a")}), "List([Integer(1), String(\"a\")])"},
      {Value::list({}), "List([])"},
      {Value::map({}), "Map({})"},
      {Value::map(map_of({{"b", Value::null()}, {"a", Value::list({Value::null()})}})),
       "Map({\"b\": Null, \"a\": List([Null])})"},
      {Value::node(alice()),
       "Node(NodeValue { id: 1, labels: [\"Person\"], properties: {\"name\": String(\"Alice\")} })"},
      {Value::relationship(RelationshipValue{3, "KNOWS", 1, 2, {}}),
       "Relationship(RelationshipValue { id: 3, rel_type: \"KNOWS\", start_node_id: 1, end_node_id: 2, "
       "properties: {} })"},
      {Value::node(NodeValue{18446744073709551615ULL, {}, {}}),
       "Node(NodeValue { id: 18446744073709551615, labels: [], properties: {} })"},
      {Value::path(PathValue{{NodeValue{1, {}, {}}, NodeValue{2, {"A", "B"}, {}}},
                             {RelationshipValue{7, "R", 1, 2, {}}}}),
       "Path(PathValue { nodes: [NodeValue { id: 1, labels: [], properties: {} }, NodeValue { id: 2, "
       "labels: [\"A\", \"B\"], properties: {} }], relationships: [RelationshipValue { id: 7, rel_type: "
       "\"R\", start_node_id: 1, end_node_id: 2, properties: {} }] })"},
      {Value::path(PathValue{{NodeValue{1, {}, {}}}, {}}),
       "Path(PathValue { nodes: [NodeValue { id: 1, labels: [], properties: {} }], relationships: [] })"},
      {Value(DateValue{{2024, 2, 29}}), "Date(DateValue { date: 2024-02-29 })"},
      {Value(TimeValue{{12 * 3600 + 30 * 60, 500000000}, 3600}),
       "Time(TimeValue { time: 12:30:00.500, offset: +01:00 })"},
      {Value(LocalTimeValue{{59, 1000}}), "LocalTime(LocalTimeValue { time: 00:00:59.000001 })"},
      {Value(datetime({{2024, 1, 1}, {11 * 3600, 0}}, 3600, "Europe/Paris")),
       "DateTime(DateTimeValue { datetime: 2024-01-01T12:00:00+01:00, timezone_name: "
       "Some(\"Europe/Paris\") })"},
      {Value(datetime({{2024, 1, 1}, {11 * 3600, 0}}, 0)),
       "DateTime(DateTimeValue { datetime: 2024-01-01T11:00:00+00:00, timezone_name: None })"},
      {Value(LocalDateTimeValue{{{-1, 12, 31}, {86399, 123456789}}}),
       "LocalDateTime(LocalDateTimeValue { datetime: -0001-12-31T23:59:59.123456789 })"},
      {Value(DurationValue{14, 3, 7200, 0}),
       "Duration(DurationValue { months: 14, days: 3, seconds: 7200, nanos: 0 })"},
      {Value(DurationValue{-1, -2, -3, -4}),
       "Duration(DurationValue { months: -1, days: -2, seconds: -3, nanos: -4 })"},
      {Value(ExtendedDateValue{-1000000, 12, 31}),
       "ExtendedDate(ExtendedDateValue { year: -1000000, month: 12, day: 31 })"},
      {Value(ExtendedLocalDateTimeValue{{20000, 1, 2}, 3, 4, 5, 0}),
       "ExtendedLocalDateTime(ExtendedLocalDateTimeValue { date: ExtendedDateValue { year: 20000, "
       "month: 1, day: 2 }, hour: 3, minute: 4, second: 5, nanosecond: 0 })"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_value_debug(c.value), c.text);
}

TEST(ValueDebugTest, AppendsToTheGivenBuffer) {
  // The buffer starts with text in it to show that appending neither clears it nor adds a
  // separator between two values.
  std::string out = "row: ";
  append_value_debug(out, Value::integer(7));
  append_value_debug(out, Value::null());
  EXPECT_EQ(out, "row: Integer(7)Null");
}

// The debug text is the identity key: these pairs must stay apart.
TEST(ValueDebugTest, DistinctValuesHaveDistinctTexts) {
  struct Case {
    Value a, b;
  };
  NodeValue changed = alice();
  // Inserting under a key that is already there has to change the node's text; the id and label
  // stay the same, so the property alone sets the pair apart.
  changed.properties.insert("name", Value::string("Bob"));
  NodeValue other_id = alice();
  // Here only the id differs, with label and properties equal.
  other_id.id = 2;
  // Several of these pairs count as equal or tied elsewhere, such as 1 and 1.0, 0.0 and -0.0, or
  // two maps with the same entries in another order. Their texts must differ all the same, so the
  // identity key is finer than value equality.
  const Case cases[] = {
      {Value::integer(1), Value::floating(1.0)},
      {Value::floating(0.0), Value::floating(-0.0)},
      {Value::map(map_of({{"a", Value::integer(1)}, {"b", Value::integer(2)}})),
       Value::map(map_of({{"b", Value::integer(2)}, {"a", Value::integer(1)}}))},
      {Value::node(alice()), Value::node(changed)},
      {Value::node(alice()), Value::node(other_id)},
      // Same instant, different offsets; with and without a zone name.
      {Value(datetime({{2024, 1, 1}, {0, 0}}, 3600)), Value(datetime({{2024, 1, 1}, {0, 0}}, 7200))},
      {Value(datetime({{2024, 1, 1}, {0, 0}}, 3600)),
       Value(datetime({{2024, 1, 1}, {0, 0}}, 3600, "Europe/Paris"))},
      {Value(DateValue{{2024, 1, 2}}), Value(ExtendedDateValue{2024, 1, 2})},
  };
  for (const Case& c : cases) EXPECT_NE(format_value_debug(c.a), format_value_debug(c.b));
  // NaN goes the other way: values with different sign or payload bits share one text and so one
  // identity, although NaN does not equal itself as a number.
  EXPECT_EQ(format_value_debug(Value::floating(std::nan("1"))),
            format_value_debug(Value::floating(-std::numeric_limits<double>::quiet_NaN())));
}

TEST(ValueDebugTest, FloatLayout) {
  struct Case {
    double value;
    const char* text;
  };
  // The rows close in on the two switches of layout. 0.0001 is still plain and 0.00001 becomes
  // 1e-5; 9999999999999998.0 is still plain and 1e16 is not. Plain whole numbers get ".0", which
  // keeps them apart from integers, while a mantissa such as the 1 in 1e16 gets none. The largest
  // finite double and the smallest positive one cover the ends of the range.
  const Case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {0.5, "0.5"},
      {100.0, "100.0"},
      {0.1, "0.1"},
      {0.0001, "0.0001"},
      {0.00011, "0.00011"},
      {0.00001, "1e-5"},
      {-2.5e-7, "-2.5e-7"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {123456789012345.6, "123456789012345.6"},
      {1e16, "1e16"},
      {1.5e16, "1.5e16"},
      {-1e100, "-1e100"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  // The value is streamed too, so a failure names the row.
  for (const Case& c : cases) EXPECT_EQ(format_float_debug(c.value), c.text) << c.value;
}

// Python's repr writes the same shortest digits under the same layout thresholds;
// it differs only in the exponent ("1e+16", "1e-05") and in "nan".
std::string from_python_repr(std::string repr) {
  // This has to be handled before the search for 'e' only in the sense that the word needs
  // replacing; "inf" and "-inf" contain no 'e' and pass through the next return unchanged.
  if (repr == "nan") return "NaN";
  size_t e = repr.find('e');
  if (e == std::string::npos) return repr;
  std::string mantissa = repr.substr(0, e);
  std::string exponent = repr.substr(e + 1);
  std::string sign;
  // Traced for "1e-05": the mantissa is "1" and the exponent "-05"; the sign is set aside as "-",
  // the zeros go, and the parts join to "1e-5". For "1e+16" the plus is dropped and the result is
  // "1e16".
  if (exponent[0] == '+' || exponent[0] == '-') {
    if (exponent[0] == '-') sign = "-";
    exponent.erase(0, 1);
  }
  // Leading zeros can only be removed once the sign is gone. An exponent made of zeros alone would
  // vanish entirely, but repr does not write one, as it uses an exponent only for very small or
  // very large numbers.
  exponent.erase(0, exponent.find_first_not_of('0'));
  return mantissa + "e" + sign + exponent;
}

TEST(ValueDebugTest, FloatDigitsMatchPythonRepr) {
  std::ifstream in(std::string(KYV_TEST_DATA_DIR) + "/float_texts.txt");
  // Stops the test at once with a clear message; otherwise the loop would read nothing and only
  // the final count would fail.
  ASSERT_TRUE(in) << "missing float_texts.txt";
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string hex, repr;
    // A line holds two fields split by white space: the bits of the double in hexadecimal, then
    // Python's text for it.
    fields >> hex >> repr;
    // Building the double from its bits avoids parsing a decimal text, which would bring a second
    // conversion into the check. A blank line leaves hex empty, and std::stoull then throws.
    double d = std::bit_cast<double>(std::stoull(hex, nullptr, 16));
    EXPECT_EQ(format_float_debug(d), from_python_repr(repr)) << "bits " << hex;
    ++checked;
  }
  // A lower bound on the number of lines, so a cut-off or empty data file cannot pass unnoticed.
  EXPECT_GT(checked, 4000);
}

TEST(ValueDebugTest, QuotedTextEscapes) {
  struct Case {
    // A std::string instead of a character pointer, because one row has a zero byte in the middle
    // and needs an explicit length.
    std::string text;
    const char* quoted;
  };
  const Case cases[] = {
      {"plain ascii ~", "\"plain ascii ~\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\b", "\"a\\\\b\""},
      {"it's", "\"it's\""},
      {"\t\r\n", "\"\\t\\r\\n\""},
      {std::string("a\0b", 3), "\"a\\0b\""},
      {"\x01", "\"\\u{1}\""},
      {"\x7f", "\"\\u{7f}\""},
      {"\u0085", "\"\\u{85}\""},         // Cc
      {"\u00a0", "\"\\u{a0}\""},         // Zs other than the space
      {"\u3000", "\"\\u{3000}\""},       // Zs
      {"e\u0301", "\"e\\u{301}\""},      // combining acute: grapheme extender
      {"\u0301", "\"\\u{301}\""},
      {"\u200d", "\"\\u{200d}\""},       // zero width joiner
      {"\u00ad", "\"\\u{ad}\""},         // soft hyphen, Cf
      {"\u2028\u2029", "\"\\u{2028}\\u{2029}\""},
      {"\ue000", "\"\\u{e000}\""},       // private use
      {"\xcd\xb8", "\"\\u{378}\""},      // unassigned
      {"\U000E0001", "\"\\u{e0001}\""},  // language tag, Cf
      {"caf\u00e9 \u4e2d\u6587 \U0001F600", "\"caf\u00e9 \u4e2d\u6587 \U0001F600\""},
      {"\u02c6", "\"\u02c6\""},          // modifier letter below U+0300 prints as itself
      {"\xff\xc3", "\"\xff\xc3\""},      // bytes that are not UTF-8 pass through
  };
  for (const Case& c : cases) {
    // Each row starts from an empty buffer because append_quoted adds to what is there.
    std::string out;
    append_quoted(out, c.text);
    EXPECT_EQ(out, c.quoted);
  }
}

TEST(ValueDebugTest, DateTexts) {
  struct Case {
    int64_t year;
    unsigned month, day;
    const char* text;
  };
  // Years are padded to four digits, so 45 gives 0045. From 10000 on a plus sign is added, and
  // negative years carry a minus in front of the padded digits, as in -0001. Year 0 is valid and
  // has no sign.
  const Case cases[] = {
      {2024, 2, 29, "2024-02-29"}, {0, 1, 1, "0000-01-01"},       {9999, 12, 31, "9999-12-31"},
      {10000, 1, 1, "+10000-01-01"}, {-1, 3, 4, "-0001-03-04"},   {-262143, 1, 1, "-262143-01-01"},
      {262142, 12, 31, "+262142-12-31"}, {45, 6, 7, "0045-06-07"},
  };
  for (const Case& c : cases) {
    std::string out;
    append_debug_date(out, c.year, c.month, c.day);
    EXPECT_EQ(out, c.text);
  }
}

TEST(ValueDebugTest, TimeTexts) {
  struct Case {
    TimeOfDay time;
    const char* text;
  };
  // The fraction takes three, six or nine digits, whichever is the shortest that loses nothing:
  // 120000000 ns gives .120, 123456000 gives .123456 and 100 gives .000000100. A zero fraction is
  // left out. Nanoseconds of 1000000000 or more mark a leap second, so second 59 prints as 60 and
  // only the remainder, 500000000 in the last row, forms the fraction.
  const Case cases[] = {
      {{0, 0}, "00:00:00"},
      {{86399, 0}, "23:59:59"},
      {{3661, 500000000}, "01:01:01.500"},
      {{3661, 120000000}, "01:01:01.120"},
      {{3661, 1000}, "01:01:01.000001"},
      {{3661, 123456000}, "01:01:01.123456"},
      {{3661, 1}, "01:01:01.000000001"},
      {{3661, 100}, "01:01:01.000000100"},
      {{86399, 1000000000}, "23:59:60"},           // leap second
      {{86399, 1500000000}, "23:59:60.500"},
  };
  for (const Case& c : cases) {
    std::string out;
    append_debug_time(out, c.time);
    EXPECT_EQ(out, c.text);
  }
}

TEST(ValueDebugTest, OffsetTexts) {
  struct Case {
    int32_t offset;
    const char* text;
  };
  // Seconds appear only when they are not zero: -19800 is 5 hours 30 minutes and gives -05:30,
  // while 3661 gives +01:01:01. The row for -59 matters because hours and minutes are both zero
  // there, so the sign has to come from the whole offset and not from the hour.
  const Case cases[] = {
      {0, "+00:00"},       {3600, "+01:00"},     {-3600, "-01:00"},       {-19800, "-05:30"},
      {3661, "+01:01:01"}, {-59, "-00:00:59"},   {86399, "+23:59:59"},    {-86399, "-23:59:59"},
  };
  for (const Case& c : cases) {
    std::string out;
    append_debug_offset(out, c.offset);
    EXPECT_EQ(out, c.text);
  }
}

// The local date-time of a DateTime is its UTC date-time moved by the offset,
// across day, month and year ends.
TEST(ValueDebugTest, DateTimeShowsLocalDateTime) {
  struct Case {
    CivilDateTime utc;
    int32_t offset;
    const char* datetime;
  };
  // In the fourth row 86000 + 1000 is 87000 seconds, 600 past midnight, so the date moves to 1 May
  // and the time is 00:10:00. The two rows for 1 March step back into a leap and a common
  // February. In the last row the extra nanoseconds of the leap second must survive the shift, so
  // 23:59:60 becomes 00:59:60 on the next day.
  const Case cases[] = {
      {{{2024, 12, 31}, {23 * 3600 + 30 * 60, 0}}, 3600, "2025-01-01T00:30:00+01:00"},
      {{{2024, 3, 1}, {30 * 60, 0}}, -3600, "2024-02-29T23:30:00-01:00"},
      {{{2023, 3, 1}, {30 * 60, 0}}, -3600, "2023-02-28T23:30:00-01:00"},
      {{{2024, 4, 30}, {86000, 0}}, 1000, "2024-05-01T00:10:00+00:16:40"},
      {{{0, 1, 1}, {0, 0}}, -1, "-0001-12-31T23:59:59-00:00:01"},
      {{{2016, 12, 31}, {86399, 1000000000}}, 3600, "2017-01-01T00:59:60+01:00"},
  };
  for (const Case& c : cases) {
    // The table holds just the date-time part, and the fixed text around it is added here. No row
    // has a zone name, so the ending is the same throughout.
    std::string expected = std::string("DateTime(DateTimeValue { datetime: ") + c.datetime +
                           ", timezone_name: None })";
    EXPECT_EQ(format_value_debug(Value(datetime(c.utc, c.offset))), expected);
  }
}

}  // namespace
}  // namespace kyv
