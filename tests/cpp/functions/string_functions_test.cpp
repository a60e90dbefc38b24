/*
 * Checks the string builtins by giving each a name, a list of arguments and the value or error
 * text that must come back. Most cases are rows handed to expect_table, while the case-mapping
 * test runs its own rows through expect_outcome, so one input serves two functions. The rows fix
 * more than results: they also settle which check wins when several apply, such as a null beside a
 * wrongly typed argument. Error texts are compared with their exact wording and function spelling,
 * so rewording a message means changing its row here.
 */
#include <gtest/gtest.h>

#include "function_test_support.h"

namespace kyv::test {
namespace {

// A null argument outranks a wrongly typed one: startswith(1, null) is null, while startswith(1,
// "a") is a type error. The same holds for split(null, 1) and for replace(5, "a", null). An
// implementation that checks types before looking for nulls would fail these rows.
TEST(StringFunctions, PredicatesSplitAndReplace) {
  // Matches are taken from the left and do not overlap: splitting "aaa" at "aa" consumes the first
  // two letters and leaves "" and "a", and replacing "aa" by "b" gives "ba". Inserted text is not
  // searched again, so "abab" with "b" turned into "bb" stops at "abbabb". An empty search text
  // matches at each character boundary, both ends included, which is why "abc" splits into five
  // parts and the emoji is not cut into bytes.
  expect_table({
      {"startswith", {S("abc"), S("ab")}, ok(B(true))},
      {"startswith", {S("abc"), S("")}, ok(B(true))},
      {"startswith", {S("ABC"), S("a")}, ok(B(false))},
      {"endswith", {S("a"), S("abc")}, ok(B(false))},
      {"endswith", {S("h\u00e9llo"), S("llo")}, ok(B(true))},
      {"contains", {S(""), S("")}, ok(B(true))},
      {"contains", {S("abc"), S("bc")}, ok(B(true))},
      // A precomposed é is not e followed by a combining accent: no normalisation.
      {"contains", {S("caf\u00e9"), S("e\u0301")}, ok(B(false))},
      {"startswith", {N(), S("a")}, ok(N())},
      {"startswith", {I(1), N()}, ok(N())},
      {"startswith", {S("a"), N()}, ok(N())},
      {"startswith", {I(1), S("a")}, err("Type error: startsWith() requires string arguments")},
      {"endswith", {S("a"), I(1)}, err("Type error: endsWith() requires string arguments")},
      {"contains", {S("a")}, err("Invalid argument: contains() requires exactly 2 arguments")},
      {"startswith", {}, err("Invalid argument: startsWith() requires exactly 2 arguments")},

      {"split", {S("a,b,,c,"), S(",")}, ok(L({S("a"), S("b"), S(""), S("c"), S("")}))},
      {"split", {S("abc"), S("")}, ok(L({S(""), S("a"), S("b"), S("c"), S("")}))},
      {"split", {S("\u00e9\U0001F600"), S("")}, ok(L({S(""), S("\u00e9"), S("\U0001F600"), S("")}))},
      {"split", {S(""), S(",")}, ok(L({S("")}))},
      {"split", {S(""), S("")}, ok(L({S(""), S("")}))},
      {"split", {S("aaa"), S("aa")}, ok(L({S(""), S("a")}))},
      {"split", {S("a"), N()}, ok(N())},
      {"split", {N(), I(1)}, ok(N())},
      {"split", {S("a"), I(1)}, err("Type error: split() requires string arguments")},
      {"split", {S("a")}, err("Invalid argument: split() requires exactly 2 arguments")},

      {"replace", {S("aaa"), S("aa"), S("b")}, ok(S("ba"))},
      {"replace", {S("abc"), S(""), S("-")}, ok(S("-a-b-c-"))},
      {"replace", {S("\u00e9\U0001F600"), S(""), S("-")}, ok(S("-\u00e9-\U0001F600-"))},
      {"replace", {S(""), S(""), S("x")}, ok(S("x"))},
      {"replace", {S("abab"), S("b"), S("bb")}, ok(S("abbabb"))},
      {"replace", {I(5), S("a"), N()}, ok(N())},
      {"replace", {I(5), S("a"), S("b")}, err("Type error: replace() requires string arguments")},
      {"replace", {S("a"), S("a")}, err("Invalid argument: replace() requires exactly 3 arguments")},
  });
}

// Counts are in code points, not bytes: é takes two bytes in UTF-8 and the emoji four, yet each
// counts as one. A count of zero or below gives an empty text, and one beyond the length gives the
// whole text. A float is refused even when it is whole, as with 2.0.
TEST(StringFunctions, LeftRightSubstringCountCharacters) {
  // The substring rows depend on the order of checks. The text's type comes before a null length,
  // so (5, 1, null) is an error. A start at or past the end then gives "" without looking at the
  // length, so ("abc", 3, "x") succeeds while ("abc", 1, "x") fails. A negative start counts as 0
  // before the length applies: ("hello", -2, 2) is "he". With INT64_MAX as length, adding it to
  // the start would overflow, so the end must be limited another way.
  expect_table({
      {"left", {S("h\u00e9llo"), I(2)}, ok(S("h\u00e9"))},
      {"right", {S("h\u00e9llo"), I(3)}, ok(S("llo"))},
      {"right", {S("h\u00e9llo"), I(4)}, ok(S("\u00e9llo"))},
      {"left", {S("abc"), I(0)}, ok(S(""))},
      {"right", {S("abc"), I(-1)}, ok(S(""))},
      {"left", {S("abc"), I(10)}, ok(S("abc"))},
      {"right", {S("abc"), I(INT64_MAX)}, ok(S("abc"))},
      {"left", {S("\U0001F600\U0001F601"), I(1)}, ok(S("\U0001F600"))},
      // A combining mark is a character of its own.
      {"left", {S("e\u0301x"), I(1)}, ok(S("e"))},
      {"left", {S("abc"), F(2.0)}, err("Type error: left() requires a string and an integer")},
      {"left", {N(), S("x")}, ok(N())},
      {"left", {I(5), N()}, ok(N())},
      {"left", {I(5), I(2)}, err("Type error: left() requires a string and an integer")},
      {"right", {S("a")}, err("Invalid argument: right() requires exactly 2 arguments")},

      {"substring", {S("hello"), I(1), I(3)}, ok(S("ell"))},
      {"substring", {S("hello"), I(-2), I(2)}, ok(S("he"))},
      {"substring", {S("hello"), I(2)}, ok(S("llo"))},
      {"substring", {S("hello"), I(1), I(-1)}, ok(S(""))},
      {"substring", {S("hello"), I(1), I(INT64_MAX)}, ok(S("ello"))},
      {"substring", {S("h\u00e9\U0001F600llo"), I(1), I(2)}, ok(S("\u00e9\U0001F600"))},
      {"substring", {S("abc"), I(5), N()}, ok(S(""))},
      {"substring", {S("abc"), I(3), S("x")}, ok(S(""))},
      {"substring", {S("abc"), I(1), N()}, ok(N())},
      {"substring", {S("abc"), I(1), S("x")}, err("Type error: substring() length must be an integer")},
      {"substring", {I(5), I(1), N()}, err("Type error: substring() requires (string, integer, integer?)")},
      {"substring", {S("abc"), N(), I(1)}, ok(N())},
      {"substring", {N(), I(1)}, ok(N())},
      {"substring", {S("abc")}, err("Invalid argument: substring() requires 2 or 3 arguments")},
  });
}

// The blank between a and b must survive, so trimming may work from the ends alone. In the zero
// width space row the literal is split before "a" because a hex escape takes as many hex digits as
// follow, and \x1ca would be one escape.
TEST(StringFunctions, TrimUsesUnicodeWhiteSpace) {
  // Mixes blanks of one, two and three bytes in UTF-8, so a trim that steps back from the end byte
  // by byte would fail.
  const std::string blanks = "\t\n\v\f\r \u0085\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000";
  expect_table({
      {"trim", {S(blanks + "a b" + blanks)}, ok(S("a b"))},
      {"ltrim", {S(blanks + "a b" + blanks)}, ok(S("a b" + blanks))},
      {"rtrim", {S(blanks + "a b" + blanks)}, ok(S(blanks + "a b"))},
      {"trim", {S(blanks)}, ok(S(""))},
      // U+200B (zero width space) and U+001C are not White_Space.
      {"trim", {S("\u200b\x1c" "a")}, ok(S("\u200b\x1c" "a"))},
      {"trim", {N()}, ok(N())},
      {"trim", {I(1)}, err("Type error: trim() requires a string, got INTEGER")},
      {"ltrim", {L({})}, err("Type error: ltrim() requires a string, got LIST")},
      {"rtrim", {}, err("Invalid argument: rtrim() requires exactly 1 argument")},
  });
}

// Expected texts from Python's str.upper() and str.lower(), which apply the same
// full Unicode mappings, final sigma included.
TEST(StringFunctions, CaseMappingIsFullUnicode) {
  // One input with both of its expected mappings; lower is derived from text and not from upper,
  // so "straße" keeps its ß there.
  struct Row {
    const char* text;
    const char* upper;
    const char* lower;
  };
  // The rows cover mappings that a character-by-character table gets wrong. Some results grow, as
  // ß becomes SS and the fi ligature becomes FI. A sigma ending a word becomes the final form even
  // before a full stop, but a sigma standing alone does not. The titlecase letter U+01C5 differs
  // from both its upper and lower forms, and the U+10400 row needs code points beyond 16 bits.
  const Row rows[] = {
      {"stra\u00dfe", "STRASSE", "stra\u00dfe"},
      {"\u039f\u0394\u039f\u03a3", "\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2"},
      {"\u039f\u0394\u039f\u03a3 \u039a\u0391\u039b\u039f\u03a3.", "\u039f\u0394\u039f\u03a3 \u039a\u0391\u039b\u039f\u03a3.",
       "\u03bf\u03b4\u03bf\u03c2 \u03ba\u03b1\u03bb\u03bf\u03c2."},
      {"\u03a3", "\u03a3", "\u03c3"},
      {"\u0130stanbul", "\u0130STANBUL", "i\u0307stanbul"},
      {"\u01c5ungla", "\u01c4UNGLA", "\u01c6ungla"},
      {"\ufb01x", "FIX", "\ufb01x"},
      {"\U00010400\U00010428", "\U00010400\U00010400", "\U00010428\U00010428"},
      {"e\u0301T\u00c9", "E\u0301T\u00c9", "e\u0301t\u00e9"},
      {"\u0149", "\u02bcN", "\u0149"},
  };
  for (const Row& r : rows) {
    expect_outcome({"toupper", {S(r.text)}, ok(S(r.upper))});
    expect_outcome({"tolower", {S(r.text)}, ok(S(r.lower))});
  }
  expect_table({
      {"toupper", {N()}, ok(N())},
      {"toupper", {I(1)}, err("Type error: toUpper() requires a string, got INTEGER")},
      {"tolower", {B(true)}, err("Type error: toLower() requires a string, got BOOLEAN")},
      {"tolower", {S("a"), S("b")}, err("Invalid argument: toLower() requires exactly 1 argument")},
  });
}

// The first argument's type is looked at before the argument count: (1, 2) reports the INTEGER,
// whereas two arguments starting with a string or a list report the count. With no argument there
// is no type to name, so the count error applies.
TEST(StringFunctions, ReverseLooksAtItsFirstArgument) {
  expect_table({
      {"reverse", {S("abc")}, ok(S("cba"))},
      {"reverse", {S("a\U0001F600\u00e9")}, ok(S("\u00e9\U0001F600a"))},
      // Combining marks are reversed with everything else.
      {"reverse", {S("e\u0301x")}, ok(S("x\u0301e"))},
      {"reverse", {L({I(1), I(2)})}, ok(L({I(2), I(1)}))},
      {"reverse", {N()}, ok(N())},
      {"reverse", {}, err("Invalid argument: reverse() requires exactly 1 argument")},
      {"reverse", {S("a"), S("b")}, err("Invalid argument: reverse() requires exactly 1 argument")},
      {"reverse", {L({}), I(2)}, err("Invalid argument: reverse() requires exactly 1 argument")},
      {"reverse", {I(1), I(2)}, err("Type error: reverse() requires a string or list, got INTEGER")},
      {"reverse", {M({})}, err("Type error: reverse() requires a string or list, got MAP")},
  });
}

// Floats print the shortest digits that read back as the same double, without an exponent and
// without a trailing ".0". So 3.0 gives "3", 0.1 + 0.2 needs seventeen digits, and 1.5e-300 is
// "0." followed by 299 zeros and "15". The sign of negative zero is kept.
TEST(StringFunctions, ToStringOfScalars) {
  expect_table({
      {"tostring", {F(3.0)}, ok(S("3"))},
      {"tostring", {F(-0.5)}, ok(S("-0.5"))},
      {"tostring", {F(0.1)}, ok(S("0.1"))},
      {"tostring", {F(1e21)}, ok(S("1000000000000000000000"))},
      {"tostring", {F(1e-7)}, ok(S("0.0000001"))},
      {"tostring", {F(1.5e-300)}, ok(S("0." + std::string(299, '0') + "15"))},
      {"tostring", {F(123456.789)}, ok(S("123456.789"))},
      {"tostring", {F(0.1 + 0.2)}, ok(S("0.30000000000000004"))},
      {"tostring", {F(-0.0)}, ok(S("-0"))},
      {"tostring", {F(0.0)}, ok(S("0"))},
      {"tostring", {F(std::numeric_limits<double>::quiet_NaN())}, ok(S("NaN"))},
      {"tostring", {F(std::numeric_limits<double>::infinity())}, ok(S("inf"))},
      {"tostring", {F(-std::numeric_limits<double>::infinity())}, ok(S("-inf"))},
      {"tostring", {I(INT64_MIN)}, ok(S("-9223372036854775808"))},
      {"tostring", {I(42)}, ok(S("42"))},
      {"tostring", {B(true)}, ok(S("true"))},
      {"tostring", {B(false)}, ok(S("false"))},
      {"tostring", {S("x")}, ok(S("x"))},
      {"tostring", {N()}, ok(N())},
      {"tostring", {L({I(1)})}, err("Type error: toString() cannot convert LIST to string")},
      {"tostring", {M({})}, err("Type error: toString() cannot convert MAP to string")},
      {"tostring", {Value::node(NodeValue{})}, err("Type error: toString() cannot convert NODE to string")},
      {"tostring", {}, err("Invalid argument: toString() requires exactly 1 argument")},
  });
}

TEST(StringFunctions, ToStringOfTemporalsIsTheDisplayText) {
  DateTimeValue noon;
  // The time of day is given as seconds since midnight and nanoseconds, so 12 * 3600 is noon.
  noon.utc = CivilDateTime{CivilDate{2024, 3, 1}, TimeOfDay{12 * 3600, 0}};
  DateTimeValue paris = noon;
  // The utc field stays at noon and the offset is added for display, which is why this value
  // prints as 13:00+01:00.
  paris.offset = 3600;
  paris.timezone_name = DateTimeValue::zone("Europe/Paris");
  // Zero seconds are left out of times. Duration months fold into years, so 14 prints as 1Y2M, but
  // hours do not fold into days, so 36 hours stay PT36H. Each part carries its own sign, as -90
  // seconds shows with -1M-30S, and an empty duration still prints PT0S.
  expect_table({
      {"tostring", {Value(noon)}, ok(S("2024-03-01T12:00Z"))},
      {"tostring", {Value(paris)}, ok(S("2024-03-01T13:00+01:00[Europe/Paris]"))},
      {"tostring", {Value(DateValue{CivilDate{2024, 2, 29}})}, ok(S("2024-02-29"))},
      {"tostring", {Value(LocalTimeValue{TimeOfDay{3661, 500000000}})}, ok(S("01:01:01.5"))},
      {"tostring", {Value(DurationValue{14, 3, 0, 0})}, ok(S("P1Y2M3D"))},
      {"tostring", {Value(DurationValue{0, 0, -90, 0})}, ok(S("PT-1M-30S"))},
      {"tostring", {Value(DurationValue{0, 0, 36 * 3600, 0})}, ok(S("PT36H"))},
      {"tostring", {Value(DurationValue{})}, ok(S("PT0S"))},
      {"tostring", {Value(ExtendedDateValue{-300000, 1, 2})}, ok(S("-300000-01-02"))},
  });
}

}  // namespace
}  // namespace kyv::test
