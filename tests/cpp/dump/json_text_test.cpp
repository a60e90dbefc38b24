// The JSON text of the dump: written bytes (layout, escapes, numbers) and the
// reader's messages with their positions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "dump_test_support.h"
#include "kyv/dump/json_float_text.h"
#include "kyv/dump/json_writer.h"
#include "kyv/dump/record_reading.h"

namespace kyv::dump {
namespace {

using testing::read_error;
using testing::read_text;

// The helper starts from an empty string, so the result is exactly what append_json_float appends
// for one value, with nothing around it.
std::string float_text(double d) {
  std::string s;
  append_json_float(s, d);
  return s;
}

// The table pins where the notation changes. From 1e-5 up to just below 1e16 the text is plain
// decimal, and a whole number keeps a ".0", so 100.0 does not turn into the integer 100. Outside
// that range an exponent with an explicit sign is used: 1e15 gives "1000000000000000.0" but 1e16
// gives "1e+16". The literal 9007199254740993.0 is 2^53 + 1, which no double can hold; it has
// already become ...992 before the code under test sees it.
TEST(JsonFloatText, FormsByDecimalExponent) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {100.0, "100.0"},
      {0.1, "0.1"},
      {1.5, "1.5"},
      {-2.25, "-2.25"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {1.5e16, "1.5e+16"},
      {123456789012345.6, "123456789012345.6"},
      {1e-5, "0.00001"},
      {1.25e-5, "0.0000125"},
      {1e-6, "1e-6"},
      {1.5e300, "1.5e+300"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
      {9007199254740993.0, "9007199254740992.0"},
      {0.30000000000000004, "0.30000000000000004"},
  };
  // Comparing text rather than doubles keeps the two zero rows apart, because 0.0 == -0.0 is true
  // while "0.0" and "-0.0" differ.
  for (const auto& c : cases) EXPECT_EQ(float_text(c.value), c.text) << c.text;
}

// The parameter is a plain function pointer, so a lambda passed here must not capture anything.
// The flush has to come before sink.text is read, since the writer may still hold the tail of the
// output in its buffer.
std::string write_with(void (*body)(JsonWriter&)) {
  StringSink sink;
  JsonWriter w(sink, 256);  // small buffer: flushes in the middle too
  body(w);
  EXPECT_TRUE(w.flush());
  return sink.text;
}

// The calls must come in pairs: key() before each member's value, element() before each array
// item. The expected text shows two spaces of indentation for each open container and no newline
// after the last brace.
TEST(JsonWriter, LayoutOfNestedContainers) {
  const std::string text = write_with([](JsonWriter& w) {
    w.begin_object();
    w.key("a");
    w.integer(-5);
    w.key("empty_list");
    // No element() comes between begin and end, and that is what makes the writer close on the
    // same line: "[]" here, and "{}" for the empty map.
    w.begin_array();
    w.end_array();
    w.key("empty_map");
    w.begin_object();
    w.end_object();
    w.key("list");
    w.begin_array();
    w.element();
    // This is 2^64 - 1, too large for a signed 64-bit integer, so it has to go through
    // unsigned_integer and not integer.
    w.unsigned_integer(18446744073709551615ull);
    w.element();
    w.begin_object();
    w.key("x");
    w.null();
    w.end_object();
    w.end_array();
    w.key("t");
    w.boolean(true);
    w.end_object();
  });
  EXPECT_EQ(text,
            "{\n  \"a\": -5,\n  \"empty_list\": [],\n  \"empty_map\": {},\n  \"list\": [\n"
            "    18446744073709551615,\n    {\n      \"x\": null\n    }\n  ],\n  \"t\": true\n}");
}

TEST(JsonWriter, StringEscapes) {
  StringSink sink;
  JsonWriter w(sink);
  // The zero byte is appended as a one-character std::string because a string built from a literal
  // ends at its first NUL, and the byte would be lost before it reached the writer.
  w.string(std::string("tab\there\nquote\"back\\slash/\x01\x1f\x7f\b\f\r") + "\xc3\xa9\xf0\x9f\x98\x80" +
           std::string(1, '\0'));
  ASSERT_TRUE(w.flush());
  EXPECT_EQ(sink.text,
            "\"tab\\there\\nquote\\\"back\\\\slash/\\u0001\\u001f\x7f\\b\\f\\r\xc3\xa9\xf0\x9f\x98\x80\\u0000\"");
}

// Both the 5000-byte string and the indentation of 40 levels have to survive a 256-byte buffer, so
// single pieces of output must be split over several flushes.
TEST(JsonWriter, LongStringsAndDeepIndentationCrossTheBuffer) {
  const std::string long_text(5000, 'a');
  StringSink sink;
  {
    JsonWriter w(sink, 256);
    // Each pass opens an array and announces an item in it, so the next array nests inside the
    // previous one and the string ends up at level 40.
    for (int i = 0; i < 40; ++i) {
      w.begin_array();
      w.element();
    }
    // The newline puts an escape right after the long plain run, so the switch from copied bytes
    // to an escape is covered too.
    w.string(long_text + "\n");
    for (int i = 0; i < 40; ++i) w.end_array();
    ASSERT_TRUE(w.flush());
  }
  EXPECT_NE(sink.text.find(long_text + "\\n\""), std::string::npos);
  // 40 levels at two spaces each make 80. The newline before and the quote after the spaces make
  // this an exact count, not a minimum.
  EXPECT_NE(sink.text.find("\n" + std::string(80, ' ') + "\""), std::string::npos);
  EXPECT_EQ(sink.text.back(), ']');
}

// This sink refuses every write and leaves a message in the inherited error_, so a writer fails
// the first time it has to empty its buffer.
class FailingSink final : public ByteSink {
 public:
  bool write(const char*, size_t) override {
    error_ = "No space left on device (os error 28)";
    return false;
  }
};

TEST(JsonWriter, SinkFailureStopsWriting) {
  FailingSink sink;
  JsonWriter w(sink, 256);
  // At least 10000 bytes go into a 256-byte buffer, so the writer has to call the sink inside this
  // loop. The failure must therefore show in failed() before flush() is called, and later calls
  // must do no harm.
  for (int i = 0; i < 100; ++i) w.string(std::string(100, 'x'));
  EXPECT_TRUE(w.failed());
  EXPECT_FALSE(w.flush());
}

// ---------------------------------------------------------------- reading

const std::string kValid =
    R"({"format_version": 1, "kyv_version": "0.4.1", "backend": "PropertyGraph", "created_at": "t", "nodes": [], "edges": []})";

// Lines count from 1 and columns count the bytes since the last newline, so empty input fails at
// column 0. A refused string, null or boolean is reported at its last byte, a refused array or
// object at its opening bracket, and a number at the byte after it if there is one: in
// {"format_version": -1} the digit is column 21 and the error says 22. Bad UTF-8 is reported at
// the closing quote, because the bytes are judged once the string is complete.
TEST(JsonReader, MessagesAndPositions) {
  // The fields are std::string rather than const char* because some rows are put together at run
  // time, such as kValid + "x". kValid is 118 bytes long, hence column 119 there.
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n   ", "EOF while parsing a value at line 2 column 3"},
      {"5", "invalid type: integer `5`, expected struct GraphDump at line 1 column 1"},
      {"\"x\"", "invalid type: string \"x\", expected struct GraphDump at line 1 column 3"},
      {"null ", "invalid type: null, expected struct GraphDump at line 1 column 4"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"\xef\xbb\xbf{}", "expected value at line 1 column 1"},
      {R"({"format_version" 1})", "expected `:` at line 1 column 19"},
      {R"({"format_version": 1,})", "trailing comma at line 1 column 22"},
      {R"({"format_version": 1 2})", "expected `,` or `}` at line 1 column 22"},
      {R"({1: 2})", "key must be a string at line 1 column 2"},
      {R"({"format_version": tru})", "expected ident at line 1 column 23"},
      {R"({"format_version": -})", "invalid number at line 1 column 21"},
      {R"({"format_version": 01})", "invalid number at line 1 column 21"},
      {R"({"format_version": 1.})", "invalid number at line 1 column 22"},
      {R"({"format_version": 1e})", "invalid number at line 1 column 22"},
      {R"({"format_version": 1e+})", "invalid number at line 1 column 23"},
      {R"({"format_version": 1e999})", "number out of range at line 1 column 25"},
      {R"({"format_version": -1e999})", "number out of range at line 1 column 26"},
      {R"({"format_version": -1})", "invalid value: integer `-1`, expected u32 at line 1 column 22"},
      {R"({"format_version": 4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 30"},
      {R"({"format_version": "1"})", "invalid type: string \"1\", expected u32 at line 1 column 22"},
      {R"({"format_version": 1.5})", "invalid type: floating point `1.5`, expected u32 at line 1 column 23"},
      {R"({"format_version": 1e0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 23"},
      {R"({"format_version": 18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e+19`, expected u32 at line 1 column 40"},
      {R"({"format_version": true})", "invalid type: boolean `true`, expected u32 at line 1 column 23"},
      {R"({"format_version": [1]})", "invalid type: sequence, expected u32 at line 1 column 20"},
      {R"({"format_version": {}})", "invalid type: map, expected u32 at line 1 column 20"},
      {R"({"format_version": ])", "expected value at line 1 column 20"},
      {R"({"nodes": 5})", "invalid type: integer `5`, expected a sequence at line 1 column 12"},
      {R"({"kyv_version": 5})", "invalid type: integer `5`, expected a string at line 1 column 18"},
      {"{\"a\x01\": 1}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
      {"{\"a\n\": 1}", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {R"({"a\q": 1})", "invalid escape at line 1 column 5"},
      {R"({"a\uZ000": 1})", "invalid escape at line 1 column 6"},
      {R"({"\uDC00": 1})", "lone leading surrogate in hex escape at line 1 column 8"},
      {R"({"\uD800x": 1})", "unexpected end of hex escape at line 1 column 9"},
      {R"({"\uD800\u0041": 1})", "lone leading surrogate in hex escape at line 1 column 14"},
      {"{\"\xff\": 1}", "invalid unicode code point at line 1 column 4"},
      {"{\"\xed\xa0\x80\": 1}", "invalid unicode code point at line 1 column 6"},
      {"{\"abc", "EOF while parsing a string at line 1 column 5"},
      {R"({"format_version": 1})", "missing field `kyv_version` at line 1 column 21"},
      {R"({"format_version": 1, "format_version": 2})", "duplicate field `format_version` at line 1 column 39"},
      {R"([1, "a"])", "invalid length 2, expected struct GraphDump with 6 elements at line 1 column 8"},
      {R"([1, "a", "b", "c", [], [], 5])", "trailing characters at line 1 column 28"},
      {R"([1, "a", "b", "c", [], [],])", "trailing comma at line 1 column 27"},
      {R"([1, "a", "b", "c", [], [] 5])", "trailing characters at line 1 column 27"},
      {kValid + "x", "trailing characters at line 1 column 119"},
      {"{\n  \"format_version\": 1,\n  \"x\": [1 2]\n}", "expected `,` or `]` at line 3 column 11"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.error) << c.text;
}

// A dump may be an object with its members in any order, or an array of six values by position.
// The reader does not judge the content: version 7 and backend "Nope" are both accepted.
TEST(JsonReader, ValidDocumentsInBothForms) {
  EXPECT_EQ(read_error(kValid), "ok");
  EXPECT_EQ(read_error(kValid + "\n  \t\r\n"), "ok");
  EXPECT_EQ(read_error(R"([7, "v", "b", "c", [], []])"), "ok");
  const auto r = read_text(R"({"edges": [], "nodes": [], "created_at": "t", "backend": "Nope", "kyv_version": "9",
      "format_version": 4294967295, "extra": {"deep": [[{"x": null}], -0.5e-3, "s\u00e9\ud83d\ude00"]}})");
  // The assertion stops the test on failure, so the fields below are not compared in a dump that
  // was only partly read.
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.dump.format_version, 4294967295u);
  EXPECT_EQ(r.dump.backend, "Nope");
}

// A skipped member is not held to the nesting limit that applies to property values. A million
// levels would overflow the call stack if each one took a function call.
TEST(JsonReader, SkippedMembersNestToAnyDepthWithoutRecursion) {
  const size_t depth = 1000000;
  std::string deep = "{\"unknown\": " + std::string(depth, '[') + std::string(depth, ']');
  // Dropping kValid's opening brace lets its members continue the object that already holds
  // "unknown", so the document stays complete and must read as "ok".
  deep += kValid.substr(1).insert(0, ", ");
  EXPECT_EQ(read_error(deep), "ok");
  std::string objects = "{\"unknown\": ";
  for (size_t i = 0; i < depth; ++i) objects += "{\"k\":";
  objects += "1" + std::string(depth, '}') + ", " + kValid.substr(1);
  // read_text leaves the error empty on success, whereas read_error answers "ok".
  EXPECT_EQ(read_text(objects).error, "");
  // Unbalanced nesting is still refused.
  std::string broken = "{\"unknown\": " + std::string(depth, '[') + std::string(depth - 1, ']') + "}";
  // With one ] too few, the closing brace arrives while the outermost array is still open. The
  // first 19 characters are the message without its position.
  EXPECT_EQ(read_text(broken).error.substr(0, 19), "expected `,` or `]`");
}

TEST(JsonReader, SkippedStringsFailExactlyAsReadStringsDo) {
  // A skipped member's string is checked as it streams by, in parts; every verdict
  // and position must be the one a string that is read and kept gets. The unknown
  // key has the length of "kyv_version", so both texts put the string at the same
  // place.
  const std::string big(200000, 'a');
  const struct {
    std::string body;
    const char* verdict;  // how the kept string's reading begins its answer
  } cases[] = {
      {big + "\xc3\xa9\xf0\x9f\x98\x80" + big, "duplicate"},             // characters across the parts
      {std::string(65535, 'a') + "\xf0\x9f\x98\x80" + big, "duplicate"},  // one straddling the first cut
      {big + "\\u00e9\\ud83d\\ude00" + big, "duplicate"},                 // escapes
      {"\xff" + big, "invalid unicode"},                                 // bad byte in a dropped part
      {big + "\xf0\x9f\x98" + big, "invalid unicode"},                   // truncated sequence
      {std::string(65536, '\x80') + big, "invalid unicode"},             // continuation bytes only
      {"\xff" + big + "\x01", "control character"},                      // a later failure wins
      {"\xff" + big + "\\q", "invalid escape"},
      {"\xff" + big, "EOF while parsing a string"},                      // (left open below)
  };
  // The loop variable must stay a reference, because the next lines find the last row by its
  // address. With a copy, no row would count as the open one.
  for (const auto& c : cases) {
    const std::string& body = c.body;
    const bool closed = &c != &cases[std::size(cases) - 1];
    // The tail closes the string and goes on with the members of kValid, which include a second
    // "kyv_version". A string that is accepted under the first key thus ends in the duplicate
    // error. The open row gets no tail, so its input ends inside the string.
    const std::string tail = closed ? "\", " + kValid.substr(1) : std::string();
    const std::string read = "{\"kyv_version\": \"" + body + tail;
    const std::string skipped = "{\"kyv_versioX\": \"" + body + tail;
    std::string expected = read_error(read);
    // rfind with position 0 matches only at the start, so this is a prefix test and the position
    // at the end of the message stays out of it.
    EXPECT_EQ(expected.rfind(c.verdict, 0), 0u) << expected;
    // The skipped text holds just one real "kyv_version", so a sound string leads to "ok" there
    // and not to the duplicate error.
    if (expected.rfind("duplicate", 0) == 0) expected = "ok";  // the kept one is read twice
    EXPECT_EQ(read_error(skipped), expected) << body.size();
    // As a key inside a skipped member, against the same key of a property map.
    const std::string node = R"({"format_version": 1, "kyv_version": "0.4.1", "backend": "b", "created_at": "t", )"
                             R"("edges": [], "nodes": [{"id": 1, "labels": [], )";
    const std::string rest = closed ? "\": \"Null\"}" : std::string();
    // "propertieX" is as long as "properties", which keeps the columns equal. The skipped variant
    // adds an empty "properties" map after the unknown member, so that the node still has one.
    // Failures happen inside the body, before the two texts differ again.
    EXPECT_EQ(read_error(node + "\"propertieX\": {\"" + body + rest + (closed ? ", \"properties\": {}}]}" : "")),
              read_error(node + "\"properties\": {\"" + body + rest + (closed ? "}]}" : "")))
        << body.size();
  }
}

// The rows sit at rounding limits: 2.4703282292062328e-324 is just over half the smallest double
// and must round up to it, while 1e-400 falls to zero and keeps its sign. An exponent too long for
// any integer type is out of range after 1 but harmless after 0.
TEST(JsonReader, NumbersParseExactly) {
  // Through a Float property: text in, bits out.
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"-9223372036854775808", -9223372036854775808.0},
      {"18446744073709551615", 18446744073709551615.0},
      {"5e-324", 5e-324},
      {"2.4703282292062328e-324", 5e-324},
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"-0.0", -0.0},
      {"1.7976931348623157e308", std::numeric_limits<double>::max()},
      {"0.1", 0.1},
      {"100000000000000000000000000000000000000000000000000000000000000000000000000000000", 1e80},
      {"1e99999999999999999999999999", -1},  // out of range
      {"0e99999999999999999999999999", 0.0},
      {"0.000000000000000000000000000000000000000000000000000000000000000000000000001e75", 1.0},
  };
  for (const auto& c : cases) {
    auto r = read_text(testing::document_with_property(std::string("{\"Float\": ") + c.text + "}"));
    // The value -1 marks a row that must be refused; no row here really parses to -1. A new row
    // with that value would be taken for a failure.
    if (c.value == -1) {
      EXPECT_FALSE(r.ok) << c.text;
      EXPECT_EQ(r.error.substr(0, 19), "number out of range") << c.text;
      continue;
    }
    ASSERT_TRUE(r.ok) << c.text << ": " << r.error;
    const double got = r.dump.nodes.at(0).properties.find("p")->as_float();
    // The bytes are compared because == would accept 0.0 where -0.0 is expected.
    EXPECT_EQ(std::memcmp(&got, &c.value, sizeof got), 0) << c.text << " gave " << got;
  }
  // A long mantissa keeps its rounding: just above the halfway point between two floats.
  std::string halfway = "9007199254740993." + std::string(2000, '0') + "1";
  // 9007199254740993 lies exactly between the doubles ...992 and ...994, and a tie goes to ...992.
  // Only the 1 after 2000 zeros lifts it over the middle, so a parser that dropped late digits
  // would give the wrong neighbour.
  auto r = read_text(testing::document_with_property("{\"Float\": " + halfway + "}"));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.dump.nodes.at(0).properties.find("p")->as_float(), 9007199254740994.0);
}

// Numbers that end inside the reader's buffer take a shorter path than numbers
// that cross it; a byte-at-a-time source sends every number the long way. Both
// must give the same kind, the same bits and the same failures at the same place.
TEST(JsonReader, NumbersReadTheSameWhereverTheBufferEnds) {
  // Several entries come in pairs around a limit: 18446744073709551615 is the last value that fits
  // 64 unsigned bits and ...616 the first that does not, and likewise -9223372036854775808 and
  // ...809 for signed. The entries from "2." on are malformed.
  const char* texts[] = {
      "0", "-0", "7", "-7", "1234567890123456789", "9999999999999999999", "-9999999999999999999",
      "18446744073709551615", "18446744073709551616", "-9223372036854775808", "-9223372036854775809",
      "0.0", "-0.0", "0.5", "-1.25", "0.3948234964231735", "123456789012345678901234567890.5",
      "0.0000000000000000000000000000000000001", "1234567890123456789012345678901234567890.5",
      "12345678901234567890123456789012345678901.5", "1.5e3", "1E-7", "2.", "01", "-", "-x", "1.e5", "00.5",
  };
  auto read = [](const std::string& text, size_t chunk, JsonNumber& out, std::string& error) {
    StringSource source(text, chunk);
    JsonReader reader(source);
    // Asking for the ] after the number shows that the read stopped exactly at the number's end
    // and took neither too little nor too much.
    bool ok = reader.read_number(out, "a number") && reader.peek_token() == ']';
    if (!ok) error = reader.failure().text();
    return ok;
  };
  for (const char* t : texts) {
    const std::string text = std::string(t) + "]";
    // Both results start zeroed, so fields that the reader leaves alone for a given kind still
    // compare equal below.
    JsonNumber whole{}, split{};
    std::string whole_error, split_error;
    const bool whole_ok = read(text, SIZE_MAX, whole, whole_error);
    const bool split_ok = read(text, 1, split, split_error);
    ASSERT_EQ(whole_ok, split_ok) << t << ": " << whole_error << " / " << split_error;
    if (!whole_ok) {
      EXPECT_EQ(whole_error, split_error) << t;
      continue;
    }
    ASSERT_EQ(whole.kind, split.kind) << t;
    EXPECT_EQ(whole.u, split.u) << t;
    EXPECT_EQ(whole.i, split.i) << t;
    EXPECT_EQ(std::memcmp(&whole.f, &split.f, sizeof whole.f), 0) << t << ": " << whole.f << " vs " << split.f;
  }
  // The place of a failure after a number is the same both ways.
  for (const char* t : {"[1, -2]", "[18446744073709551615, 0.5]"}) {
    std::string whole_error, split_error;
    for (size_t chunk : {SIZE_MAX, size_t{1}}) {
      StringSource source(t, chunk);
      JsonReader reader(source);
      uint64_t v = 0;
      // read_elements runs the callback for each item. The first item is a valid u64 and the
      // second is not (-2 or 0.5), so the failure comes after a number has already been consumed.
      bool ok = read_elements(reader, [&] { return reader.read_u64(v); });
      ASSERT_FALSE(ok) << t;
      (chunk == 1 ? split_error : whole_error) = reader.failure().text();
    }
    EXPECT_EQ(whole_error, split_error) << t;
  }
}

TEST(JsonReader, DepthLimitCountsEveryOpenContainer) {
  // A node property value starts with 4 containers open; each List level adds 2.
  auto nested_lists = [](int levels) {
    // The text grows from the inside outwards. Each pass wraps it in one object and one array,
    // which is why a level costs two containers.
    std::string v = "\"Null\"";
    for (int i = 0; i < levels; ++i) v = "{\"List\": [" + v + "]}";
    return v;
  };
  // 4 + 2 * 61 = 126 open, then one Integer object: 127.
  std::string ok = nested_lists(61);
  ok.replace(ok.find("\"Null\""), 6, "{\"Integer\": 1}");
  EXPECT_EQ(testing::property_error(ok), "ok");
  // The same 126 containers now end in {"List": []}, which opens two more. That makes 128, one
  // more than the 127 accepted above.
  std::string too_deep = nested_lists(61);
  too_deep.replace(too_deep.find("\"Null\""), 6, "{\"List\": []}");
  EXPECT_EQ(testing::property_error(too_deep), "recursion limit exceeded");
}

}  // namespace
}  // namespace kyv::dump
