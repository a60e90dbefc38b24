/*
 * Pins the exact texts that parse, execution and query errors print. Errors are built through
 * their factory functions, turned into text with to_string and compared whole, so a change of
 * wording, spacing or argument order fails a test. The types nest: an execution error can carry a
 * parse error, and a query error holds either of the two and prints it without adding anything.
 */
#include <gtest/gtest.h>

#include "kyv/value/errors.h"

namespace kyv {
namespace {

TEST(ErrorsTest, ExecutionErrorTexts) {
  struct Case {
    ExecutionError error;
    const char* text;
  };
  // The wrapped parse error shows one prefix because a missing element has none of its own. The
  // relationship id is the largest unsigned 64-bit number and would print as -1 if it passed
  // through a signed type, while the index has to stay signed to print -1.
  const Case cases[] = {
      {ExecutionError::from_parse(ParseError::missing_element("condition")),
       "Parse error: Missing required element: condition"},
      {ExecutionError::type_error("x"), "Type error: x"},
      {ExecutionError::invalid_operation("+", "MAP", "NODE"), "Cannot apply operator + to MAP and NODE"},
      {ExecutionError::type_mismatch("INTEGER", "STRING"), "Expected INTEGER, got STRING"},
      {ExecutionError::incomparable("MAP", "NODE"), "Cannot compare MAP and NODE"},
      {ExecutionError::invalid_argument("Date overflow"), "Invalid argument: Date overflow"},
      {ExecutionError::unknown_function("f"), "Unknown function: f"},
      {ExecutionError::unknown_procedure("p"), "Unknown procedure: p"},
      {ExecutionError::variable_not_found("n"), "Variable not found: n"},
      {ExecutionError::property_not_found("k"), "Property not found: k"},
      {ExecutionError::label_not_found("L"), "Label not found: L"},
      {ExecutionError::node_not_found(7), "Node not found: 7"},
      {ExecutionError::relationship_not_found(18446744073709551615ULL),
       "Relationship not found: 18446744073709551615"},
      {ExecutionError::constraint_violation("c"), "Constraint violation: c"},
      {ExecutionError::delete_error("d"), "Delete error: d"},
      {ExecutionError::division_by_zero(), "Division by zero"},
      {ExecutionError::invalid_regex("("), "Invalid regex pattern: ("},
      {ExecutionError::index_out_of_bounds(-1, 3), "Index out of bounds: -1 for size 3"},
      {ExecutionError::aggregation_error("a"), "Aggregation error: a"},
      {ExecutionError::path_error("p"), "Path error: p"},
      {ExecutionError::procedure_not_found("p"), "Procedure not found: p"},
      {ExecutionError::internal("i"), "Internal error: i"},
      {ExecutionError::property_access("name", "INTEGER"), "Cannot access property 'name' on INTEGER"},
      {ExecutionError::invalid_index("MAP", "INTEGER"), "Cannot index MAP with INTEGER"},
      {ExecutionError::argument_count("f", "1", 3), "Expected 1 arguments for function 'f', got 3"},
      {ExecutionError::pattern_match("m"), "Pattern matching failed: m"},
      {ExecutionError::graph_operation("g"), "Graph operation failed: g"},
      {ExecutionError::partition_mismatch("q"), "Partition mismatch: q"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.to_string(), c.text);
}

TEST(ErrorsTest, ParseAndQueryErrorTexts) {
  // Only the report is filled in, and the expected text is the prefix followed by that report
  // alone.
  SyntaxError se;
  se.report = "REPORT";
  EXPECT_EQ(ParseError::syntax_error(se).to_string(), "Parse error: REPORT");
  EXPECT_EQ(ParseError::unexpected_rule("expression", "symbol").to_string(),
            "Unexpected rule: expected expression, found symbol");
  // Twenty nines do not fit a 64-bit integer, so the error carries the literal as text.
  EXPECT_EQ(ParseError::integer_overflow("99999999999999999999").to_string(),
            "Integer overflow: 99999999999999999999");
  // A grammar failure carried by the query entry prints the prefix once; wrapped
  // inside an execution error it prints twice.
  EXPECT_EQ(QueryError(ParseError::syntax_error(se)).to_string(), "Parse error: REPORT");
  // The inner parse error already prints its prefix, and the execution error around it puts its
  // own in front.
  EXPECT_EQ(QueryError(ExecutionError::from_parse(ParseError::syntax_error(se))).to_string(),
            "Parse error: Parse error: REPORT");
  EXPECT_EQ(QueryError(ExecutionError::type_error("x")).to_string(), "Type error: x");
}

}  // namespace
}  // namespace kyv
