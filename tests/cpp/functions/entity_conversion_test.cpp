/*
 * Checks the built-in functions that read nodes and relationships, convert values to integers,
 * floats or booleans, pick the first non-null value, test a range and read the clock. Most cases
 * are table rows: a function name in lower case, its arguments, and the value or error text
 * expected, so a reworded message needs its row changed too. Two builders make entities from plain
 * values with no store at hand, which leaves the functions nothing but the argument to read. The
 * clock has no fixed answer, so it is bracketed between two readings instead.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "function_test_support.h"

namespace kyv::test {
namespace {

// Null properties are inserted like the others, which the keys() and properties() rows rely on.
// The vectors are taken by value so their contents can be moved into the node without touching the
// caller's.
Value node_with(uint64_t id, std::vector<std::string> labels, std::vector<std::pair<std::string, Value>> props) {
  NodeValue n;
  n.id = id;
  n.labels = std::move(labels);
  for (auto& [k, v] : props) n.properties.insert(k, std::move(v));
  return Value::node(std::move(n));
}

// The ends are bare ids, with no node built or looked up for them. That is why startNode() can
// give back no more than an id.
Value rel_with(uint64_t id, std::string type, uint64_t from, uint64_t to,
               std::vector<std::pair<std::string, Value>> props) {
  RelationshipValue r;
  r.id = id;
  r.rel_type = std::move(type);
  r.start_node_id = from;
  r.end_node_id = to;
  for (auto& [k, v] : props) r.properties.insert(k, std::move(v));
  return Value::relationship(std::move(r));
}

// Nulls split the rows: keys() leaves out a null property of a node or relationship but keeps a
// null entry of a map, while properties() keeps nulls in both. startNode() of a relationship from
// 7 expects a node with id 7 and no labels or properties, although `n` has that id and carries
// both.
TEST(EntityFunctions, ReadTheArgumentAlone) {
  Value n = node_with(7, {"A", "B"}, {{"a", I(1)}, {"b", N()}, {"c", S("x")}});
  Value r = rel_with(9, "KNOWS", 7, 8, {{"w", F(0.5)}, {"z", N()}});
  // An id with all 64 bits set reads as -1 when the same bits are taken as a signed integer.
  // Clamping would give INT64_MAX instead and fail the row.
  Value big_id = node_with(UINT64_MAX, {}, {});
  expect_table({
      {"id", {n}, ok(I(7))},
      {"id", {r}, ok(I(9))},
      {"id", {big_id}, ok(I(-1))},  // bit for bit
      {"id", {S("x")}, err("Type error: id() requires a node or relationship, got STRING")},
      {"type", {r}, ok(S("KNOWS"))},
      {"type", {n}, err("Type error: type() requires a relationship, got NODE")},
      {"labels", {n}, ok(L({S("A"), S("B")}))},
      {"labels", {r}, err("Type error: labels() requires a node, got RELATIONSHIP")},
      {"keys", {n}, ok(L({S("a"), S("c")}))},
      {"keys", {r}, ok(L({S("w")}))},
      {"keys", {M({{"a", I(1)}, {"b", N()}})}, ok(L({S("a"), S("b")}))},
      {"keys", {L({})}, err("Type error: keys() requires a node, relationship, or map, got LIST")},
      {"properties", {n}, ok(M({{"a", I(1)}, {"b", N()}, {"c", S("x")}}))},
      {"properties", {r}, ok(M({{"w", F(0.5)}, {"z", N()}}))},
      {"properties", {M({{"q", I(2)}})}, ok(M({{"q", I(2)}}))},
      {"properties", {I(1)}, err("Type error: properties() requires a node, relationship, or map, got INTEGER")},
      {"startnode", {r}, ok(node_with(7, {}, {}))},
      {"endnode", {r}, ok(node_with(8, {}, {}))},
      {"startnode", {n}, err("Type error: startNode() requires a relationship, got NODE")},
      {"endnode", {}, err("Invalid argument: endNode() requires exactly 1 argument")},
  });
  // A null argument has to be answered before the type check, or id(null) would be a type error
  // rather than null.
  for (const char* f : {"id", "type", "labels", "keys", "properties", "startnode", "endnode",
                        "tointeger", "tofloat", "toboolean"})
    expect_outcome({f, {N()}, ok(N())});
  // A missing argument is not a null one: type() with nothing is an error, while type(null) is
  // null.
  expect_table({
      {"id", {n, n}, err("Invalid argument: id() requires exactly 1 argument")},
      {"type", {}, err("Invalid argument: type() requires exactly 1 argument")},
      {"labels", {}, err("Invalid argument: labels() requires exactly 1 argument")},
      {"keys", {}, err("Invalid argument: keys() requires exactly 1 argument")},
      {"properties", {}, err("Invalid argument: properties() requires exactly 1 argument")},
  });
}

// coalesce() tests for null, not for truth or content: 0 is chosen over 1, and a list holding only
// a null counts as a value. With no arguments it gives null instead of an error.
TEST(EntityFunctions, CoalesceAndTimestamp) {
  expect_table({
      {"coalesce", {}, ok(N())},
      {"coalesce", {N(), N()}, ok(N())},
      {"coalesce", {N(), I(0), I(1)}, ok(I(0))},
      {"coalesce", {N(), L({N()})}, ok(L({N()}))},
      {"timestamp", {I(1)}, err("Invalid argument: timestamp() takes no arguments")},
  });
  // This needs the system clock, since a steady clock's epoch is unspecified and its readings
  // could not be compared with a timestamp.
  auto now_ms = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  // The call must stay between the two readings. All three may fall in the same millisecond, so
  // the bounds below are inclusive.
  int64_t before = now_ms();
  ExecResult<Value> t = call("timestamp", {});
  int64_t after = now_ms();
  // These two stop the test on failure, because the lines after them read the result as an
  // integer.
  ASSERT_TRUE(t.ok());
  ASSERT_TRUE(t->is(Value::Kind::Integer));
  EXPECT_GE(t->as_int(), before);
  EXPECT_LE(t->as_int(), after);
}

// Text that is no number gives null, but a type with no conversion is an error. Fractions are cut
// toward zero (-4.7 gives -4), NaN gives 0, and values out of range stop at the nearest limit. The
// limit must be applied before any cast: 9.3e18 is above 2^63, about 9.22e18, and casting such a
// double to int64_t is undefined in C++.
TEST(ConversionFunctions, ToInteger) {
  expect_table({
      {"tointeger", {S("42")}, ok(I(42))},
      {"tointeger", {S("+7")}, ok(I(7))},
      {"tointeger", {S("-0")}, ok(I(0))},
      {"tointeger", {S("4.7")}, ok(I(4))},
      {"tointeger", {S("-4.7")}, ok(I(-4))},
      {"tointeger", {S("1e3")}, ok(I(1000))},
      {"tointeger", {S("-9223372036854775808")}, ok(I(INT64_MIN))},
      {"tointeger", {S("9223372036854775807")}, ok(I(INT64_MAX))},
      {"tointeger", {S("9223372036854775808")}, ok(I(INT64_MAX))},
      {"tointeger", {S("-99999999999999999999")}, ok(I(INT64_MIN))},
      {"tointeger", {S("NaN")}, ok(I(0))},
      {"tointeger", {S("inf")}, ok(I(INT64_MAX))},
      {"tointeger", {S("-Infinity")}, ok(I(INT64_MIN))},
      {"tointeger", {S("1e400")}, ok(I(INT64_MAX))},
      {"tointeger", {S("1e-400")}, ok(I(0))},
      {"tointeger", {S(" 42")}, ok(N())},
      {"tointeger", {S("42 ")}, ok(N())},
      {"tointeger", {S("")}, ok(N())},
      {"tointeger", {S("+")}, ok(N())},
      {"tointeger", {S("0x10")}, ok(N())},
      {"tointeger", {S("1_000")}, ok(N())},
      {"tointeger", {S("\u0661")}, ok(N())},  // Arabic-Indic digit one: not ASCII
      {"tointeger", {B(true)}, ok(I(1))},
      {"tointeger", {B(false)}, ok(I(0))},
      {"tointeger", {F(-3.99)}, ok(I(-3))},
      {"tointeger", {F(9.3e18)}, ok(I(INT64_MAX))},
      {"tointeger", {F(-9.3e18)}, ok(I(INT64_MIN))},
      {"tointeger", {F(std::numeric_limits<double>::quiet_NaN())}, ok(I(0))},
      {"tointeger", {L({I(1)})}, err("Type error: Cannot convert LIST to integer")},
      {"tointeger", {Value(DurationValue{})}, err("Type error: Cannot convert DURATION to integer")},
      {"tointeger", {}, err("Invalid argument: toInteger() requires exactly 1 argument")},
  });
}

// Overflow and underflow depend on digits and exponent together: 0.0000000000000001e400 is 1e384,
// still infinite, while thirty digits with e-400 come to about 1.2e-371 and give 0. The
// twenty-digit exponents do not fit in 64 bits, yet must still give infinity or 0.
// 9007199254740993 is 2^53 + 1, halfway between two doubles, and rounds to the even one, 2^53.
TEST(ConversionFunctions, ToFloatReadsTheWholeText) {
  const double inf = std::numeric_limits<double>::infinity();
  // The NaN row needs a comparison that matches NaN with NaN, which == on doubles does not.
  expect_table({
      {"tofloat", {S("1.5")}, ok(F(1.5))},
      {"tofloat", {S(".5")}, ok(F(0.5))},
      {"tofloat", {S("1.")}, ok(F(1.0))},
      {"tofloat", {S("+1e3")}, ok(F(1000.0))},
      {"tofloat", {S("-2.5E-3")}, ok(F(-0.0025))},
      {"tofloat", {S("-INF")}, ok(F(-inf))},
      {"tofloat", {S("infinity")}, ok(F(inf))},
      {"tofloat", {S("NaN")}, ok(F(std::numeric_limits<double>::quiet_NaN()))},
      {"tofloat", {S("1e400")}, ok(F(inf))},
      {"tofloat", {S("-1e400")}, ok(F(-inf))},
      {"tofloat", {S("0.000001e-400")}, ok(F(0.0))},
      {"tofloat", {S("123456789012345678901234567890e-400")}, ok(F(0.0))},
      {"tofloat", {S("0.0000000000000001e400")}, ok(F(inf))},
      {"tofloat", {S("0.1")}, ok(F(0.1))},
      {"tofloat", {S("1.e5")}, ok(F(100000.0))},
      {"tofloat", {S("007.50")}, ok(F(7.5))},
      {"tofloat", {S("5E+0002")}, ok(F(500.0))},
      {"tofloat", {S("-.5e-1")}, ok(F(-0.05))},
      {"tofloat", {S("4.9e-324")}, ok(F(4.9e-324))},
      {"tofloat", {S("1.7976931348623157e308")}, ok(F(1.7976931348623157e308))},
      {"tofloat", {S("1e99999999999999999999")}, ok(F(inf))},
      {"tofloat", {S("1e-99999999999999999999")}, ok(F(0.0))},
      {"tofloat", {S("+-1")}, ok(N())},
      {"tofloat", {S("1e5.0")}, ok(N())},
      {"tofloat", {S("infinit")}, ok(N())},
      {"tofloat", {S("9007199254740993")}, ok(F(9007199254740992.0))},
      {"tofloat", {S(".")}, ok(N())},
      {"tofloat", {S("e5")}, ok(N())},
      {"tofloat", {S("1e")}, ok(N())},
      {"tofloat", {S("1,5")}, ok(N())},
      {"tofloat", {S(" 1")}, ok(N())},
      {"tofloat", {S("nan(1)")}, ok(N())},
      {"tofloat", {S("0x1p3")}, ok(N())},
      {"tofloat", {S("abc")}, ok(N())},
      {"tofloat", {I(3)}, ok(F(3.0))},
      {"tofloat", {F(2.5)}, ok(F(2.5))},
      {"tofloat", {B(true)}, err("Type error: Cannot convert BOOLEAN to float")},
      {"tofloat", {}, err("Invalid argument: toFloat() requires exactly 1 argument")},
  });
}

// Letter case is ignored but spaces are not trimmed. Any integer other than 0 is expected to be
// true, as -5 shows, whereas a float is refused even when it is 1.0.
TEST(ConversionFunctions, ToBoolean) {
  expect_table({
      {"toboolean", {S("TRUE")}, ok(B(true))},
      {"toboolean", {S("False")}, ok(B(false))},
      {"toboolean", {S(" true")}, ok(N())},
      {"toboolean", {S("yes")}, ok(N())},
      {"toboolean", {S("")}, ok(N())},
      {"toboolean", {I(0)}, ok(B(false))},
      {"toboolean", {I(-5)}, ok(B(true))},
      {"toboolean", {B(true)}, ok(B(true))},
      {"toboolean", {F(1.0)}, err("Type error: Cannot convert FLOAT to boolean")},
      {"toboolean", {S("a"), S("b")}, err("Invalid argument: toBoolean() requires exactly 1 argument")},
  });
}

// Both bounds are inclusive, and reversed bounds give false rather than being swapped. A null
// anywhere wins over a type mismatch, so 1 between null and 'x' is null. Sharing a type is not
// enough: three booleans are still an error.
TEST(EntityFunctions, Between) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The casts are needed because brace initialisation rejects narrowing an int variable to
  // uint8_t.
  auto date = [](int y, int m, int d) {
    return Value(DateValue{CivilDate{y, static_cast<uint8_t>(m), static_cast<uint8_t>(d)}});
  };
  // In the row using this, applying the offsets in either direction would move 100 outside its
  // bounds: 100 - 3600 is below 50 + 7200, and 100 + 3600 is above 100.
  auto time_at = [](uint32_t secs, int32_t offset) { return Value(TimeValue{TimeOfDay{secs, 0}, offset}); };
  // The seconds go straight into the UTC field, so the offset does not move the instant: 100 lies
  // between 99 and 101 whatever the offsets are. Adding or subtracting them would make the row
  // false.
  auto instant = [](uint32_t secs, int32_t offset) {
    DateTimeValue d;
    d.utc = CivilDateTime{CivilDate{2020, 1, 1}, TimeOfDay{secs, 0}};
    d.offset = offset;
    return Value(d);
  };
  expect_table({
      {"between", {I(5), I(1), I(10)}, ok(B(true))},
      {"between", {I(1), I(1), I(1)}, ok(B(true))},
      {"between", {I(5), I(10), I(1)}, ok(B(false))},
      {"between", {I(2), F(1.5), I(3)}, ok(B(true))},
      {"between", {F(nan), I(1), I(3)}, ok(B(false))},
      {"between", {I(INT64_MAX), I(INT64_MAX - 1), I(INT64_MAX)}, ok(B(true))},
      {"between", {S("b"), S("a"), S("c")}, ok(B(true))},
      {"between", {S("a"), S("ab"), S("b")}, ok(B(false))},
      {"between", {date(2020, 2, 1), date(2020, 1, 31), date(2020, 2, 1)}, ok(B(true))},
      // Times compare by time of day; the offsets take no part.
      {"between", {time_at(100, 3600), time_at(50, -7200), time_at(100, 0)}, ok(B(true))},
      // Date-times compare by instant.
      {"between", {instant(100, 3600), instant(99, 0), instant(101, -3600)}, ok(B(true))},
      {"between", {N(), I(1), I(2)}, ok(N())},
      {"between", {I(1), N(), S("x")}, ok(N())},
      {"between", {I(1), S("a"), I(2)},
       err("Type error: between() requires comparable values of the same type, got INTEGER, STRING, INTEGER")},
      {"between", {B(true), B(false), B(true)},
       err("Type error: between() requires comparable values of the same type, got BOOLEAN, BOOLEAN, BOOLEAN")},
      {"between", {date(2020, 1, 1), S("a"), date(2020, 1, 1)},
       err("Type error: between() requires comparable values of the same type, got DATE, STRING, DATE")},
      {"between", {I(1), I(2)}, err("Invalid argument: between() requires 3 arguments: value, min, max")},
      {"between", {I(1), I(2), I(3), I(4)}, err("Invalid argument: between() requires 3 arguments: value, min, max")},
  });
}

}  // namespace
}  // namespace kyv::test
