// The rule list: its fixed order and printed names.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "kyv/cypher/grammar/rule.h"

namespace kyv {
namespace {

// Pins the numeric values and printed names of selected rules, then checks that no two rules share
// a name. Adding or moving a rule shifts the values behind it and fails here.
TEST(RuleList, OrderAndNames) {
  EXPECT_EQ(kRuleCount, 208u);
  const std::pair<Rule, const char*> spots[] = {
      {Rule::EOI, "EOI"}, {Rule::create_constraint, "create_constraint"}, {Rule::ALL, "ALL"},
      {Rule::pattern, "pattern"}, {Rule::dash, "dash"}, {Rule::range_literal, "range_literal"},
      {Rule::bracket_access, "bracket_access"}, {Rule::atom, "atom"}, {Rule::parameter, "parameter"},
      {Rule::relationships_pattern, "relationships_pattern"}, {Rule::variable, "variable"}, {Rule::ON, "ON"},
      {Rule::COMMA, "COMMA"}, {Rule::namespace_, "namespace"}, {Rule::NULL_, "NULL"}, {Rule::WITH_KW, "WITH_KW"},
  };
  // Paired with spots by index, so both arrays need the same order and length; COMMA at 207 is the
  // last of the 208 values.
  const size_t positions[] = {0, 10, 20, 83, 96, 100, 140, 146, 166, 186, 192, 200, 207, 66, 138, 134};
  for (size_t i = 0; i < std::size(spots); ++i) {
    EXPECT_EQ(static_cast<size_t>(spots[i].first), positions[i]) << spots[i].second;
    EXPECT_STREQ(rule_name(spots[i].first), spots[i].second);
  }
  std::set<std::string> names;
  // The set drops repeats, so its size reaches kRuleCount only if the names all differ.
  for (size_t i = 0; i < kRuleCount; ++i) names.insert(rule_name(static_cast<Rule>(i)));
  EXPECT_EQ(names.size(), kRuleCount);
}

}  // namespace
}  // namespace kyv
