/*
 * Checks the numeric functions by name through the shared registry: argument counts, null and type
 * handling, the kind of the result, and values at the edges of the integer and float ranges. Exact
 * outcomes go through expect_outcome or expect_table, which compare debug texts. Results of
 * transcendental functions that may differ in the last digits are read as doubles and compared
 * with a small tolerance. The random function is tested by its range and by how many distinct
 * values it yields.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "function_test_support.h"

namespace kyv::test {
namespace {

// NaN is unequal to itself as a double, but it can stand in the tables as an expected value
// because they compare texts.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST(MathFunctions, KindsCountsAndNull) {
  // These names share one contract: exactly one argument, null in gives null out, and anything
  // else that is not a number is a type error. A new one-argument function with that contract can
  // be added here to get all five checks.
  const char* one_arg[] = {"abs", "ceil", "floor", "round", "sign", "sqrt", "log", "log10", "exp",
                           "sin", "cos", "tan", "asin", "acos", "atan"};
  for (const char* f : one_arg) {
    std::string name(f);
    expect_outcome({f, {N()}, ok(N())});
    expect_outcome({f, {}, err("Invalid argument: " + name + "() requires exactly 1 argument")});
    expect_outcome({f, {I(1), I(2)}, err("Invalid argument: " + name + "() requires exactly 1 argument")});
    expect_outcome({f, {S("x")}, err("Type error: " + name + "() requires a number, got STRING")});
    expect_outcome({f, {Value(DateValue{})}, err("Type error: " + name + "() requires a number, got DATE")});
  }
  // abs, ceil, floor, round and sign keep the kind of their argument, while sqrt, log, log10 and
  // exp return a float even for an integer. Halves round away from zero: 2.5 gives 3 and -2.5
  // gives -3. Two rows rule out rounding by adding 0.5 and taking the floor: 0.49999999999999994 +
  // 0.5 becomes 1.0 in double arithmetic, and 4503599627370497 + 0.5 becomes 4503599627370498.
  // Arguments outside a function's domain give NaN or an infinity, not an error.
  expect_table({
      {"abs", {I(-3)}, ok(I(3))},
      {"abs", {F(-2.5)}, ok(F(2.5))},
      {"abs", {F(-0.0)}, ok(F(0.0))},
      {"abs", {F(kNaN)}, ok(F(kNaN))},
      {"abs", {I(INT64_MAX)}, ok(I(INT64_MAX))},
      {"abs", {I(INT64_MIN + 1)}, ok(I(INT64_MAX))},
      {"ceil", {F(1.2)}, ok(F(2.0))},
      {"ceil", {F(-1.2)}, ok(F(-1.0))},
      {"floor", {F(-1.2)}, ok(F(-2.0))},
      {"ceil", {I(7)}, ok(I(7))},
      {"floor", {I(7)}, ok(I(7))},
      {"round", {F(2.5)}, ok(F(3.0))},
      {"round", {F(-2.5)}, ok(F(-3.0))},
      {"round", {F(2.4999)}, ok(F(2.0))},
      {"round", {F(0.49999999999999994)}, ok(F(0.0))},
      {"round", {F(-0.4)}, ok(F(-0.0))},
      {"round", {F(4503599627370497.0)}, ok(F(4503599627370497.0))},
      {"round", {F(kInf)}, ok(F(kInf))},
      {"round", {F(kNaN)}, ok(F(kNaN))},
      {"round", {I(7)}, ok(I(7))},
      {"sign", {I(-7)}, ok(I(-1))},
      {"sign", {I(0)}, ok(I(0))},
      {"sign", {I(INT64_MIN)}, ok(I(-1))},
      {"sign", {F(3.5)}, ok(F(1.0))},
      {"sign", {F(-0.0)}, ok(F(0.0))},
      {"sign", {F(kNaN)}, ok(F(0.0))},
      {"sqrt", {I(16)}, ok(F(4.0))},
      {"sqrt", {I(-1)}, ok(F(kNaN))},
      {"log", {I(0)}, ok(F(-kInf))},
      {"log", {I(-1)}, ok(F(kNaN))},
      {"log10", {I(1000)}, ok(F(3.0))},
      {"log10", {F(0.0)}, ok(F(-kInf))},
      {"exp", {I(0)}, ok(F(1.0))},
      {"exp", {I(1000)}, ok(F(kInf))},
      {"asin", {I(2)}, ok(F(kNaN))},
      {"acos", {F(-1.5)}, ok(F(kNaN))},
  });
}

// abs of the most negative integer has no integer result: an overflow error, not
// undefined behaviour.
TEST(MathFunctions, AbsOfMostNegativeIntegerOverflows) {
  expect_outcome({"abs", {I(INT64_MIN)}, err("Invalid argument: integer overflow in abs()")});
}

// Expected values from Python's math module over the same IEEE 754 library.
TEST(MathFunctions, FloatFunctionsAgreeWithPythonMath) {
  struct Row {
    const char* function;
    double argument;
    double expected;
  };
  // The sine of 3.141592653589793 is about 1.2e-16 and not 0, because that double is slightly less
  // than the real pi. The arctangent of 1e10 likewise stays just below half of pi.
  const Row rows[] = {
      {"sqrt", 0.5, 0.7071067811865476},   {"sqrt", 2.0, 1.4142135623730951},
      {"sqrt", 1e10, 100000.0},            {"exp", 0.5, 1.6487212707001282},
      {"exp", -0.5, 0.6065306597126334},   {"exp", 10.0, 22026.465794806718},
      {"log", 0.5, -0.6931471805599453},   {"log", 10.0, 2.302585092994046},
      {"log", 1e10, 23.025850929940457},   {"log10", 0.5, -0.3010299956639812},
      {"log10", 3.141592653589793, 0.4971498726941338},
      {"sin", 0.5, 0.479425538604203},     {"sin", 10.0, -0.5440211108893698},
      {"sin", 3.141592653589793, 1.2246467991473532e-16},
      {"cos", 0.5, 0.8775825618903728},    {"cos", 2.0, -0.4161468365471424},
      {"cos", 3.141592653589793, -1.0},    {"tan", 1.0, 1.5574077246549023},
      {"tan", 2.0, -2.185039863261519},    {"asin", 0.5, 0.5235987755982989},
      {"asin", 1.0, 1.5707963267948966},   {"acos", -0.5, 2.0943951023931957},
      {"acos", 1.0, 0.0},                  {"atan", 0.5, 0.4636476090008061},
      {"atan", 1e10, 1.5707963266948965},  {"atan", -1e10, -1.5707963266948965},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.function) + "(" + std::to_string(r.argument) + ")");
    ExecResult<Value> got = call(r.function, {F(r.argument)});
    // A failed assertion ends the whole test here, since the lines below read the value and its
    // float payload.
    ASSERT_TRUE(got.ok());
    ASSERT_TRUE(got->is(Value::Kind::Float));
    // The comparison accepts a distance of up to 4 units in the last place, so math libraries that
    // round differently still pass; a comparison of texts could fail on the last digit.
    EXPECT_DOUBLE_EQ(got->as_float(), r.expected);
  }
  // An integer argument is converted to a float before the computation.
  ExecResult<Value> from_int = call("atan", {I(2)});
  ASSERT_TRUE(from_int.ok());
  EXPECT_DOUBLE_EQ(from_int->as_float(), 1.1071487177940904);
}

TEST(MathFunctions, Atan2ConstantsAndRand) {
  // The first argument is y and the second x: (0.0, -1.0) gives pi, whereas swapped arguments
  // would give minus half of pi. As with range(), the first null or wrongly typed argument from
  // the left decides the outcome.
  expect_table({
      {"atan2", {I(1), I(1)}, ok(F(0.7853981633974483))},
      {"atan2", {F(0.0), F(-1.0)}, ok(F(3.141592653589793))},
      {"atan2", {N(), S("x")}, ok(N())},
      {"atan2", {S("x"), N()}, err("Type error: atan2() requires numbers, got STRING")},
      {"atan2", {I(1), L({})}, err("Type error: atan2() requires numbers, got LIST")},
      {"atan2", {I(1)}, err("Invalid argument: atan2() requires exactly 2 arguments")},
      {"e", {}, ok(F(2.718281828459045))},
      {"pi", {}, ok(F(3.141592653589793))},
      {"e", {I(1)}, err("Invalid argument: e() takes no arguments")},
      {"pi", {I(1)}, err("Invalid argument: pi() takes no arguments")},
      {"rand", {I(1)}, err("Invalid argument: rand() takes no arguments")},
  });
  // With both arguments negative the angle lies in the third quadrant: atan(0.5) - pi is about
  // 0.4636 - 3.1416 = -2.6779. A plain arctangent of y / x would lose the signs and give 0.4636.
  ExecResult<Value> t = call("atan2", {F(-1.0), F(-2.0)});
  ASSERT_TRUE(t.ok());
  EXPECT_DOUBLE_EQ(t->as_float(), -2.677945044588987);
}

// Successive calls draw from one generator per thread, so they differ even when
// made within the same clock tick.
TEST(MathFunctions, RandGivesDifferentValuesInRange) {
  // The set drops repeated values, so its final size is the number of distinct draws.
  std::set<double> seen;
  for (int i = 0; i < 1000; ++i) {
    ExecResult<Value> r = call("rand", {});
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE(r->is(Value::Kind::Float));
    double d = r->as_float();
    EXPECT_GE(d, 0.0);
    // The upper bound is exclusive: 0.0 may occur, 1.0 may not.
    EXPECT_LT(d, 1.0);
    seen.insert(d);
  }
  // Up to 9 repeats in 1000 draws are tolerated, while a generator seeded anew from the clock on
  // each call would repeat far more often.
  EXPECT_GT(seen.size(), 990u);
}

}  // namespace
}  // namespace kyv::test
