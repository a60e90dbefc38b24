// The parse tree of a dense text costs about one record per operand, yet reads
// node by node exactly as the grammar leaves it.
#include <gtest/gtest.h>

#include <string>

#include "grammar/tree_text.h"

namespace kyv {
namespace {

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

size_t records_of(const std::string& text) {
  auto r = parse_query(text);
  EXPECT_TRUE(r.ok()) << text.substr(0, 80);
  return r.ok() ? r->data->records.size() : 0;
}

TEST(CompactTree, OneRecordPerOperandOfDenseTexts) {
  constexpr int kTerms = 1000;
  EXPECT_LE(records_of("RETURN [1" + repeat(",1", kTerms) + "]"), kTerms + 20u);
  EXPECT_LE(records_of("RETURN 1" + repeat("+1", kTerms) + " AS s"), kTerms + 20u);
  // a variable keeps a record of its own below the ladder
  EXPECT_LE(records_of("RETURN 1" + repeat(" * x", kTerms)), 3 * kTerms + 20u);
  // with blanks the ladder above a literal and the literal itself are two records
  EXPECT_LE(records_of("RETURN [1" + repeat(" , 1", kTerms) + " ]"), 2 * kTerms + 20u);
}

TEST(CompactTree, SharedRecordsReadAsSeparateNodes) {
  const std::string q = "RETURN 1 +2- x *3, [1 , y]";
  auto r = parse_query(q);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(testing::shape(*testing::find_node(*r, Rule::add_subtract_expression), q),
            "add_subtract_expression(number_literal'1' PLUS'+' number_literal'2' MINUS'-' "
            "multiply_divide_expression(variable(symbol'x') MULT'*' number_literal'3'))");
  // every level of the ladder is there, with its own text where a skip made it longer
  auto element = testing::find_node(*r, Rule::list_literal)->children[0];
  std::string levels;
  for (OptionalNode n = element; n; n = n->children.empty() ? OptionalNode() : n->children.front()) {
    levels += rule_name(n->rule);
    levels += "'" + std::string(n->text(q)) + "' ";
  }
  EXPECT_EQ(levels,
            "expression'1 ' or_expression'1 ' xor_expression'1 ' and_expression'1 ' not_expression'1 ' "
            "comparison_expression'1 ' in_expression'1 ' add_subtract_expression'1 ' "
            "multiply_divide_expression'1 ' power_expression'1 ' unary_expression'1 ' "
            "string_list_null_predicate_expression'1 ' property_or_labels_expression'1 ' atom'1' literal'1' "
            "number_literal'1' ");
}

}  // namespace
}  // namespace kyv
