// The typed comparisons of compiled WHERE against the evaluator's operator, on
// random pairs of stored and computed values of every kind.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "kyv/exec/eval/evaluator_parts.h"
#include "kyv/exec/vector/expression/compiled_predicate.h"
#include "kyv/exec/vector/expression/scalar_order.h"
#include "kyv/value/value_debug.h"
#include "kyv/value/value_order.h"

namespace kyv::vec {
namespace {

std::vector<Value> sample_values() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  return {Value::null(), Value::boolean(true), Value::boolean(false), Value::integer(0), Value::integer(1),
          Value::integer(-1), Value::integer(std::numeric_limits<int64_t>::max()),
          Value::integer(std::numeric_limits<int64_t>::min()), Value::integer((int64_t{1} << 53) + 1),
          Value::floating(0.0), Value::floating(-0.0), Value::floating(1.0), Value::floating(2.5),
          Value::floating(nan), Value::floating(-nan), Value::floating(inf), Value::floating(-inf),
          Value::floating(9007199254740992.0), Value::string(""), Value::string("a"), Value::string("b"),
          Value::string("ab"), Value::string("\xc3\xa9"), Value::string("a text longer than sixteen bytes"),
          Value::list({Value::integer(1), Value::null()}), Value::list({}),
          Value(DateValue{}), Value::list({Value::integer(1), Value::integer(2)})};
}

std::string truth_text(std::optional<Truth> t) {
  if (!t) return "error";
  return *t == Truth::Unknown ? "Null" : *t == Truth::True ? "Boolean(true)" : "Boolean(false)";
}

std::string general_text(BinaryOperator op, const Value& l, const Value& r) {
  auto v = eval::apply_to_values(op, l, r);
  return v.ok() ? format_value_debug(*v) : "error";
}

TEST(CompiledCompare, AgreesWithTheEvaluatorOnEveryKind) {
  const std::vector<Value> values = sample_values();
  std::vector<PropertyValue> stored;
  for (const Value& v : values) stored.push_back(value_to_property_value(v));
  const BinaryOperator ops[] = {BinaryOperator::Equal,    BinaryOperator::NotEqual,
                                BinaryOperator::LessThan, BinaryOperator::LessThanOrEqual,
                                BinaryOperator::GreaterThan, BinaryOperator::GreaterThanOrEqual};
  std::mt19937 rng(7);
  for (int round = 0; round < 4000; ++round) {
    const size_t a = rng() % values.size(), b = rng() % values.size();
    const BinaryOperator op = ops[rng() % 6];
    const std::string want = general_text(op, values[a], values[b]);
    // Stored against computed, computed against stored, stored against stored; an
    // absent property reads as null.
    const OperandValue left_stored{values[a].is_null() ? nullptr : &stored[a], nullptr};
    const OperandValue right_stored{values[b].is_null() ? nullptr : &stored[b], nullptr};
    const std::string case_text = format_value_debug(values[a]) + " op " + std::to_string(static_cast<int>(op)) +
                                  " " + format_value_debug(values[b]);
    EXPECT_EQ(truth_text(compare_operands(op, left_stored, OperandValue{nullptr, &values[b]})), want) << case_text;
    EXPECT_EQ(truth_text(compare_operands(op, OperandValue{nullptr, &values[a]}, right_stored)), want) << case_text;
    EXPECT_EQ(truth_text(compare_operands(op, left_stored, right_stored)), want) << case_text;
  }
}

// The order of ORDER BY over scalars read in place (from a stored value and from a
// computed one) is compare_values' on every pair, mixed kinds, NaN, floats at the
// edge of the integers and texts that differ only past a prefix or in a high byte.
TEST(CompiledCompare, ScalarOrderIsTheSortOrder) {
  std::vector<Value> values = sample_values();
  for (const char* text : {"\xff", "a\xff", "ab\x01", "aaaaaaaaaaaaaa", "aaaaaaaaaaaaaaa", "aaaaaaaaaaaaaaab"})
    values.push_back(Value::string(text));
  values.push_back(Value::floating(9223372036854775807.0));
  values.push_back(Value::floating(-9223372036854775808.0));
  values.push_back(Value::floating(0.5));
  std::vector<PropertyValue> stored;
  for (const Value& v : values) stored.push_back(value_to_property_value(v));
  for (size_t a = 0; a < values.size(); ++a) {
    for (size_t b = 0; b < values.size(); ++b) {
      const Scalar x = scalar_of(OperandValue{&stored[a], nullptr});
      const Scalar y = scalar_of(OperandValue{nullptr, &values[b]});
      if (x.tag == Tag::Other || y.tag == Tag::Other) continue;
      EXPECT_EQ(compare_scalars_in_order(x, y), compare_values(values[a], values[b]))
          << format_value_debug(values[a]) << " vs " << format_value_debug(values[b]);
    }
  }
}

}  // namespace
}  // namespace kyv::vec
