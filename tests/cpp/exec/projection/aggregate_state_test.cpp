// The aggregate states: every function over ordinary values, Nulls, DISTINCT,
// nothing at all, and the errors with their texts.
#include <cmath>
#include <limits>

#include "kyv/exec/projection/aggregate_state.h"
#include "exec/projection/projection_test_support.h"
#include "exec/projection/value_makers.h"

namespace kyv {
namespace {

using projection_test::ints;

using test_values::I;
using test_values::F;
using test_values::S;
Value N() { return Value::null(); }

// Result text of name(DISTINCT?) over values, or "error: ...".
std::string aggregate_text(const std::string& name, bool distinct, ValueList values, ValueList extra = {}) {
  // A failure to create, update or finish the state gets the same "error: " prefix, so a case pins
  // the text of an error but not the step it came from.
  auto state = new_aggregate(name, distinct, extra);
  if (!state.ok()) return "error: " + state.error().to_string();
  for (Value& v : values) {
    // `values` is this function's own copy, so moving out of it leaves the test's parameter
    // intact. The first value that fails ends the run, and the state is then never finished.
    auto status = update_aggregate(*state, std::move(v));
    if (!status.ok()) return "error: " + status.error().to_string();
  }
  auto result = finish_aggregate(std::move(*state));
  if (!result.ok()) return "error: " + result.error().to_string();
  // The debug text carries the kind as well as the value, so Integer(3) and Float(3.0) count as
  // different results.
  return format_value_debug(*result);
}

struct Case {
  const char* name;
  bool distinct;
  ValueList values;
  // Arguments that follow the aggregated value; the percentile functions take their percentile
  // from here.
  ValueList extra;
  const char* expected;
};

class AggregateTable : public ::testing::TestWithParam<Case> {};

TEST_P(AggregateTable, Result) {
  const Case& c = GetParam();
  EXPECT_EQ(aggregate_text(c.name, c.distinct, c.values, c.extra), c.expected);
}

const int64_t kMax = std::numeric_limits<int64_t>::max();
const int64_t kMin = std::numeric_limits<int64_t>::min();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Nulls are not counted, and the name matches in upper case too. DISTINCT tells values apart by
// kind and sign: 1 and 1.0 are two values, 0.0 and -0.0 are two, but NaN and -NaN are one, so the
// last case counts 3 of its 4 inputs.
INSTANTIATE_TEST_SUITE_P(
    Count, AggregateTable,
    ::testing::Values(Case{"count", false, {}, {}, "Integer(0)"}, Case{"count", false, {I(1), N(), I(1)}, {}, "Integer(2)"},
                      Case{"count", true, {I(1), F(1.0), I(1), N()}, {}, "Integer(2)"},
                      Case{"COUNT", false, {S("a")}, {}, "Integer(1)"},
                      Case{"count", true, {F(kNaN), F(-kNaN), F(0.0), F(-0.0)}, {}, "Integer(3)"}));

// Nothing to add gives Integer(0), not Null. One Float among the values makes the total a Float.
// The range is judged on the final total: kMax + 1 - 1 leaves the 64-bit range on the way and
// still succeeds, so an update must not fail on a running total. DISTINCT over 1, 1 and 1.0 keeps
// one Integer and one Float, which add up to 2.0.
INSTANTIATE_TEST_SUITE_P(
    Sum, AggregateTable,
    ::testing::Values(
        Case{"sum", false, {}, {}, "Integer(0)"}, Case{"sum", false, {N(), N()}, {}, "Integer(0)"},
        Case{"sum", false, {I(1), I(2)}, {}, "Integer(3)"}, Case{"sum", false, {I(1), F(2.0)}, {}, "Float(3.0)"},
        Case{"sum", false, {F(1.5), F(1.5)}, {}, "Float(3.0)"}, Case{"Sum", false, {F(0.5), I(1)}, {}, "Float(1.5)"},
        // Integers add exactly: beyond 2^53 nothing is rounded, and only a total
        // outside the 64-bit range fails.
        Case{"sum", false, {I(9007199254740993)}, {}, "Integer(9007199254740993)"},
        Case{"sum", false, {I(9007199254740993), I(2)}, {}, "Integer(9007199254740995)"},
        Case{"sum", false, {I(kMax), I(1), I(-1)}, {}, "Integer(9223372036854775807)"},
        Case{"sum", false, {I(kMin), I(-1), I(1)}, {}, "Integer(-9223372036854775808)"},
        Case{"sum", false, {I(kMax), I(1)}, {}, "error: Invalid argument: integer overflow in sum()"},
        Case{"sum", false, {I(kMin), I(-1)}, {}, "error: Invalid argument: integer overflow in sum()"},
        Case{"sum", false, {I(1), I(1)}, {}, "Integer(2)"},
        Case{"sum", true, {I(1), I(1), F(1.0)}, {}, "Float(2.0)"},
        Case{"sum", false, {S("x")}, {}, "error: Type error: sum() requires numeric values, got STRING"},
        Case{"sum", false, {I(1), Value::boolean(true)}, {}, "error: Type error: sum() requires numeric values, got BOOLEAN"}));

// Unlike sum, an average of nothing is Null, and an average of Integers is a Float even when it is
// whole. Two kMax values average without an error although their sum is outside the 64-bit range.
// DISTINCT drops the second 2, so (2 + 5) / 2 gives 3.5.
INSTANTIATE_TEST_SUITE_P(
    Avg, AggregateTable,
    ::testing::Values(Case{"avg", false, {}, {}, "Null"}, Case{"avg", false, {N()}, {}, "Null"},
                      Case{"avg", false, {I(1), I(2)}, {}, "Float(1.5)"}, Case{"avg", false, {I(2), I(2)}, {}, "Float(2.0)"},
                      Case{"avg", true, {I(2), I(2), I(5)}, {}, "Float(3.5)"},
                      Case{"avg", false, {I(kMax), I(kMax)}, {}, "Float(9.223372036854776e18)"},
                      Case{"avg", false, {ints({1})}, {}, "error: Type error: avg() requires numeric values, got LIST"}));

// The result keeps the kind of the input it came from. Where 1 meets 1.0, the value fed first is
// expected, for min as for max. Nulls are skipped, and with nothing left the result is Null.
INSTANTIATE_TEST_SUITE_P(
    MinMax, AggregateTable,
    ::testing::Values(Case{"min", false, {}, {}, "Null"}, Case{"max", false, {N(), N()}, {}, "Null"},
                      Case{"min", false, {I(1), F(1.0)}, {}, "Integer(1)"}, Case{"max", false, {F(1.0), I(1)}, {}, "Float(1.0)"},
                      Case{"min", false, {I(3), N(), I(-2), I(7)}, {}, "Integer(-2)"},
                      Case{"max", false, {S("b"), S("c"), S("a")}, {}, "String(\"c\")"},
                      // Mixed kinds follow the total order of values: numbers after strings.
                      Case{"max", false, {S("z"), I(1)}, {}, "Integer(1)"},
                      Case{"min", false, {S("z"), I(1)}, {}, "String(\"z\")"},
                      Case{"max", true, {I(1), I(1)}, {}, "Integer(1)"}));

// Values stay in the order they were fed, without the Nulls. DISTINCT keeps the first of equal
// values in its place, and nothing to collect gives an empty list, not Null.
INSTANTIATE_TEST_SUITE_P(
    Collect, AggregateTable,
    ::testing::Values(Case{"collect", false, {}, {}, "List([])"}, Case{"collect", false, {N(), N()}, {}, "List([])"},
                      Case{"collect", false, {I(2), N(), I(1), I(2)}, {}, "List([Integer(2), Integer(1), Integer(2)])"},
                      Case{"collect", true, {I(2), I(1), I(2)}, {}, "List([Integer(2), Integer(1)])"},
                      Case{"collect", true, {I(1), F(1.0)}, {}, "List([Integer(1), Float(1.0)])"}));

// The sample form divides by n - 1, so a single value gives Null; the population form divides by n
// and gives 0.0. The eight values have mean 5 and squared deviations adding up to 32: sqrt(32 / 8)
// is 2.0 and sqrt(32 / 7) is about 2.138. DISTINCT leaves 2, 4, 5, 7, 9, with mean 5.4 and
// sqrt(29.2 / 4), about 2.702.
INSTANTIATE_TEST_SUITE_P(
    StDev, AggregateTable,
    ::testing::Values(
        Case{"stdev", false, {}, {}, "Null"}, Case{"stdev", false, {I(5)}, {}, "Null"},
        Case{"stdevp", false, {I(5)}, {}, "Float(0.0)"},
        Case{"stdevp", false, {I(2), I(4), I(4), I(4), I(5), I(5), I(7), I(9)}, {}, "Float(2.0)"},
        Case{"stdev", false, {I(2), I(4), I(4), I(4), I(5), I(5), I(7), I(9)}, {}, "Float(2.138089935299395)"},
        Case{"stdev", true, {I(2), I(4), I(4), I(4), I(5), I(5), I(7), I(9)}, {}, "Float(2.701851217221259)"},
        Case{"stdevp", false, {Value::boolean(true)}, {}, "error: Type error: stdev() requires numeric values, got BOOLEAN"}));

// Cont interpolates at position p * (n - 1) of the sorted values: for 1, 2, 3, 4 and 0.5 that is
// 1.5, halfway between 2 and 3. With 1, 1, 3 and 0.75 it is again 1.5 and gives 2.0, while
// DISTINCT leaves 1, 3 and gives 1 + 0.75 * 2 = 2.5. Disc picks one of the inputs, here the upper
// of the two middle ones. Both return Floats for Integer input. A percentile out of range is an
// error even when no value was fed.
INSTANTIATE_TEST_SUITE_P(
    Percentiles, AggregateTable,
    ::testing::Values(
        Case{"percentileCont", false, {}, {F(0.5)}, "Null"},
        Case{"percentileCont", false, {I(1), I(2), I(3), I(4)}, {F(0.5)}, "Float(2.5)"},
        Case{"percentileDisc", false, {I(1), I(2), I(3), I(4)}, {F(0.5)}, "Float(3.0)"},
        Case{"percentileCont", false, {I(4), I(1), I(3), I(2)}, {I(1)}, "Float(4.0)"},
        Case{"percentileCont", false, {I(4), I(1), I(3), I(2)}, {I(0)}, "Float(1.0)"},
        Case{"percentileDisc", false, {I(4), I(1), I(3), I(2)}, {I(1)}, "Float(4.0)"},
        Case{"percentileDisc", false, {I(7)}, {F(0.9)}, "Float(7.0)"},
        Case{"percentilecont", false, {I(7)}, {F(0.1)}, "Float(7.0)"},
        Case{"percentileCont", false, {I(1), I(1), I(3)}, {F(0.75)}, "Float(2.0)"},
        Case{"percentileCont", true, {I(1), I(1), I(3)}, {F(0.75)}, "Float(2.5)"},
        Case{"percentileDisc", false, {N(), I(10), N(), I(20)}, {F(0.0)}, "Float(10.0)"},
        Case{"percentileCont", false, {I(1)}, {}, "error: Invalid argument: percentileCont requires a percentile argument"},
        Case{"percentileCont", false, {I(1)}, {S("a")}, "error: Invalid argument: percentileCont requires a percentile argument"},
        Case{"percentileDisc", false, {I(1)}, {N()}, "error: Invalid argument: percentileDisc requires a percentile argument"},
        Case{"percentileDisc", false, {}, {I(2)},
             "error: Invalid argument: percentileDisc requires a percentile between 0.0 and 1.0, got 2"},
        Case{"percentileCont", false, {}, {F(-0.5)},
             "error: Invalid argument: percentileCont requires a percentile between 0.0 and 1.0, got -0.5"},
        Case{"percentileCont", false, {}, {F(kNaN)},
             "error: Invalid argument: percentileCont requires a percentile between 0.0 and 1.0, got NaN"},
        Case{"percentileDisc", false, {ints({1})}, {F(0.5)},
             "error: Type error: percentile functions require numeric values, got LIST"}));

// The error repeats the name as it was written, capitals included. A dotted name is looked up
// whole, so x.count does not fall back to count.
INSTANTIATE_TEST_SUITE_P(Unknown, AggregateTable,
                         ::testing::Values(Case{"x.count", false, {}, {}, "error: Unknown function: x.count"},
                                           Case{"Median", false, {}, {}, "error: Unknown function: Median"}));

TEST(AggregateState, FailedUpdateLeavesTheStateAsItWas) {
  auto state = new_aggregate("sum", true, {});
  ASSERT_TRUE(state.ok());
  ASSERT_TRUE(update_aggregate(*state, I(2)).ok());
  // The rejected value must leave neither the total nor the DISTINCT bookkeeping changed: 2 and 3
  // still add up to 5.
  EXPECT_FALSE(update_aggregate(*state, S("x")).ok());
  ASSERT_TRUE(update_aggregate(*state, I(3)).ok());
  EXPECT_EQ(format_value_debug(*finish_aggregate(std::move(*state))), "Integer(5)");
}

// The sorted order is 1, 3, NaN, so percentiles 0, 0.5 and 1 pick these in turn. NaN needs a fixed
// place because it compares false with every number, which alone gives a sort no valid order.
TEST(AggregateState, PercentilesSortNaNLast) {
  EXPECT_EQ(aggregate_text("percentileDisc", false, {F(kNaN), I(3), I(1)}, {F(0.0)}), "Float(1.0)");
  EXPECT_EQ(aggregate_text("percentileDisc", false, {F(kNaN), I(3), I(1)}, {F(0.5)}), "Float(3.0)");
  EXPECT_EQ(aggregate_text("percentileDisc", false, {F(kNaN), I(3), I(1)}, {F(1.0)}), "Float(NaN)");
}

// Reference values from Python's statistics.stdev and statistics.pstdev, which
// compute exactly and round once.
TEST(AggregateState, StandardDeviationMatchesExactReference) {
  struct Ref {
    std::vector<double> xs;
    double sample, population;
  };
  // The second row catches lost precision: squares near 1e18 do not fit a double's 53-bit mantissa
  // exactly, yet the deviations are just -1, 0 and 1, giving sqrt(2 / 2) and sqrt(2 / 3).
  const Ref refs[] = {
      {{1.5, 2.5, 2.5, 2.75, 3.25, 4.75}, 1.0810874155219827, 0.986893273527251},
      {{1e9 + 1, 1e9 + 2, 1e9 + 3}, 1.0, 0.816496580927726},
      {{0.1, 0.2, 0.3, 0.4}, 0.12909944487358058, 0.11180339887498948},
      {{-5, 3, 1e3, 7.25}, 499.1508362125287, 432.27730448029536},
  };
  for (const Ref& r : refs) {
    ValueList values;
    for (double x : r.xs) values.push_back(F(x));
    auto run = [&](const char* name) {
      auto s = new_aggregate(name, false, {});
      // The values are passed as const here, not moved, because the same list is fed again for the
      // second function.
      for (const Value& v : values) EXPECT_TRUE(update_aggregate(*s, v).ok());
      return finish_aggregate(std::move(*s))->as_float();
    };
    // The tolerance is relative to the reference, so it is equally strict for 0.1 and for 499.
    EXPECT_NEAR(run("stdev"), r.sample, std::abs(r.sample) * 1e-14);
    EXPECT_NEAR(run("stdevp"), r.population, std::abs(r.population) * 1e-14);
  }
}

}  // namespace
}  // namespace kyv
