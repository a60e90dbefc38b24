// Default column names: the canonical text of expressions.
#include <limits>

#include "kyv/exec/eval/expression_text.h"
#include "exec/projection/projection_test_support.h"

namespace kyv {
namespace {

using projection_test::parse_expression;

// The expected text is the canonical form and may differ from the query text, as with 1.0, which
// becomes 1.
struct TextCase {
  const char* query_text;
  const char* expected;
};

class ExpressionTextTable : public ::testing::TestWithParam<TextCase> {};

// The input goes through the parser, so this covers only trees the parser can build. Trees of
// other shapes are put together by hand further down.
TEST_P(ExpressionTextTable, FromParsedTree) {
  EXPECT_EQ(expression_to_text(parse_expression(GetParam().query_text)), GetParam().expected);
}

// The text is a column name, not always a query that parses again: escapes are decoded and not put
// back, so 'it\'s' prints as 'it's'. Different expressions may share one text, since all() and
// single() both give quantifier(...) and each CASE gives just CASE. A function loses its
// namespace, as date.truncate shows. The last row holds the smallest 64-bit integer, whose digits
// without the sign would not fit a signed 64-bit value.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ExpressionTextTable,
    ::testing::Values(
        TextCase{"null", "null"}, TextCase{"true", "true"}, TextCase{"42", "42"}, TextCase{"1.0", "1"},
        TextCase{"2.5", "2.5"}, TextCase{"0.1", "0.1"}, TextCase{"1e-7", "0.0000001"},
        TextCase{"1e21", "1000000000000000000000"}, TextCase{"'it\\'s'", "'it's'"}, TextCase{"\"a\\nb\"", "'a\nb'"},
        TextCase{"$p", "$p"}, TextCase{"n", "n"}, TextCase{"n.name", "n.name"}, TextCase{"m.a.b", "m.a.b"},
        TextCase{"xs[0].name", "(xs[0]).name"}, TextCase{"xs[1..2].name", "(xs[1..2]).name"},
        TextCase{"xs[1..]", "xs[1..]"}, TextCase{"xs[..3]", "xs[..3]"}, TextCase{"n:Person:Admin", "n:Person:Admin"},
        TextCase{"count(DISTINCT n.x)", "count(DISTINCT n.x)"}, TextCase{"count(*)", "count(*)"},
        TextCase{"size([])", "size([])"}, TextCase{"date.truncate('month', d)", "truncate('month', d)"},
        TextCase{"toUpper(x)", "toUpper(x)"}, TextCase{"{a: 1, b: 'x'}", "{a: 1, b: 'x'}"}, TextCase{"{}", "{}"},
        TextCase{"[1, 2]", "[1, 2]"}, TextCase{"CASE WHEN a THEN 1 END", "CASE"},
        TextCase{"CASE x WHEN 2 THEN 1 ELSE 3 END", "CASE"}, TextCase{"[x IN l | x * 2]", "[...]"},
        TextCase{"[(a)-->(b) | b]", "[...]"}, TextCase{"EXISTS { MATCH (n) RETURN n }", "EXISTS {...}"},
        TextCase{"reduce(s = 0, x IN l | s + x)", "reduce(...)"}, TextCase{"all(x IN l WHERE x > 1)", "quantifier(...)"},
        TextCase{"single(x IN l WHERE x > 1)", "quantifier(...)"}, TextCase{"a STARTS WITH 'x'", "a STARTS WITH 'x'"},
        TextCase{"a ENDS WITH 'x'", "a ENDS WITH 'x'"}, TextCase{"a CONTAINS 'x'", "a CONTAINS 'x'"},
        TextCase{"x IN [1, 2]", "x IN [1, 2]"}, TextCase{"x IS NULL", "x IS NULL"},
        TextCase{"x IS NOT NULL", "x IS NOT NULL"}, TextCase{"a =~ 'x.*'", "a =~ 'x.*'"},
        TextCase{"-9223372036854775808", "-9223372036854775808"}, TextCase{"NOT a", "NOT a"}, TextCase{"-x", "-x"}));

// A chained comparison is spelled out with its middle operand repeated: a < b < c becomes a < b
// AND b < c.
INSTANTIATE_TEST_SUITE_P(
    Operators, ExpressionTextTable,
    ::testing::Values(TextCase{"(a + b) * c", "(a + b) * c"}, TextCase{"a + b * c", "a + b * c"},
                      TextCase{"a - b - c", "a - b - c"}, TextCase{"a - (b - c)", "a - (b - c)"},
                      TextCase{"a * b + c", "a * b + c"}, TextCase{"NOT (a AND b)", "NOT (a AND b)"},
                      TextCase{"a OR b AND c", "a OR b AND c"}, TextCase{"(a OR b) AND c", "(a OR b) AND c"},
                      TextCase{"a < b < c", "a < b AND b < c"}, TextCase{"a ^ b % c <> d XOR e", "a ^ b % c <> d XOR e"},
                      TextCase{"a = b OR c <= d", "a = b OR c <= d"}));

Expression var(const char* n) { return Expression(ex::Variable{n}); }
// Builds the operator node directly, so the grouping lies only in the shape of the tree and no
// parentheses from a query text are involved. Both operands are moved into their boxes, not
// copied.
Expression bin(Expression l, BinaryOperator op, Expression r) {
  return Expression(ex::BinaryOp{Box<Expression>(std::move(l)), op, Box<Expression>(std::move(r))});
}
// Puts the double straight into a literal, so infinities, NaN and negative zero reach the printer
// without needing a spelling in the query language.
Expression flt(double d) { return Expression(ex::Literal{Value::floating(d)}); }

TEST(ExpressionText, OperandsInParenthesesOnlyWhenTheyBindLooser) {
  using B = BinaryOperator;
  EXPECT_EQ(expression_to_text(bin(bin(var("a"), B::Add, var("b")), B::Multiply, var("c"))), "(a + b) * c");
  EXPECT_EQ(expression_to_text(bin(var("a"), B::Multiply, bin(var("b"), B::Add, var("c")))), "a * (b + c)");
  // The right operand binds as tightly as its parent, not looser, so it gets no parentheses. The
  // parsed a - (b - c) in the table above does keep them, so there they come from the parsed tree
  // and not from this precedence rule.
  EXPECT_EQ(expression_to_text(bin(var("a"), B::Subtract, bin(var("b"), B::Subtract, var("c")))), "a - b - c");
  EXPECT_EQ(expression_to_text(bin(bin(var("a"), B::And, var("b")), B::Or, var("c"))), "a AND b OR c");
  EXPECT_EQ(expression_to_text(bin(bin(var("a"), B::Or, var("b")), B::And, var("c"))), "(a OR b) AND c");
  // Mixed precedences along a long left chain.
  EXPECT_EQ(expression_to_text(bin(bin(bin(var("a"), B::Or, var("b")), B::Add, var("c")), B::Power, var("d"))),
            "((a OR b) + c) ^ d");
}

TEST(ExpressionText, FloatsWithoutExponent) {
  // The shortest digits are padded with zeros up to the full magnitude. The exact value of the
  // double nearest 1e300 would show other digits.
  EXPECT_EQ(expression_to_text(flt(1e300)), "1" + std::string(300, '0'));
  EXPECT_EQ(expression_to_text(flt(-0.0)), "-0");
  EXPECT_EQ(expression_to_text(flt(-2.5)), "-2.5");
  EXPECT_EQ(expression_to_text(flt(std::numeric_limits<double>::infinity())), "inf");
  EXPECT_EQ(expression_to_text(flt(-std::numeric_limits<double>::infinity())), "-inf");
  EXPECT_EQ(expression_to_text(flt(std::numeric_limits<double>::quiet_NaN())), "NaN");
}

// A printer that recursed into the left operand would go 99,999 levels deep here and could exhaust
// the stack. The tree is also destroyed when the test ends, so its destructor meets the same
// depth.
TEST(ExpressionText, LongOperatorChainNeedsNoDeepStack) {
  Expression e = var("x0");
  // Each round moves the whole tree so far into the left operand of a new Add. Copying it instead
  // would make the loop quadratic.
  for (int i = 1; i < 100000; ++i) e = bin(std::move(e), BinaryOperator::Add, var("x"));
  const std::string text = expression_to_text(e);
  // "x0" gives 2 characters and each of the 99,999 additions appends the 4 of " + x", 399,998 in
  // all. Any parentheses along the chain would change the size.
  EXPECT_EQ(text.size(), 2 + 99999 * 4);
  EXPECT_EQ(text.substr(0, 10), "x0 + x + x");
}

}  // namespace
}  // namespace kyv
