// LabelSet as label numbers: the add order through the in-word and heap forms,
// removal (by name, or by number in place with the position it had), copies
// and set equality, against a plain vector model.
#include "kyv/store/label_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace kyv {
namespace {

std::vector<std::string> members(const LabelSet& s) { return std::vector<std::string>(s.begin(), s.end()); }

TEST(LabelSet, KeepsAddOrderThroughEveryForm) {
  std::mt19937 rng(99);
  for (int round = 0; round < 40; ++round) {
    LabelSet set;
    std::vector<std::string> model;
    const int names = round < 20 ? 4 : 24;
    for (int step = 0; step < 200; ++step) {
      const std::string label = "ls_label_" + std::to_string(rng() % names);
      const bool present = std::find(model.begin(), model.end(), label) != model.end();
      if (rng() % 3 != 0) {
        EXPECT_EQ(set.insert(label), !present);
        if (!present) model.push_back(label);
      } else if (step % 2 == 0) {
        EXPECT_EQ(set.erase(label), present);
        model.erase(std::remove(model.begin(), model.end(), label), model.end());
      } else {
        // By number, in place: the position it had, or npos.
        const auto at = std::find(model.begin(), model.end(), label);
        const size_t position = present ? static_cast<size_t>(at - model.begin()) : LabelSet::npos;
        EXPECT_EQ(set.erase_number(InternedNames::labels().intern(label)), position);
        if (present) model.erase(at);
      }
      ASSERT_EQ(members(set), model) << "round " << round << " step " << step;
      ASSERT_EQ(set.size(), model.size());
      EXPECT_EQ(set.empty(), model.empty());
      for (const auto& l : model) EXPECT_TRUE(set.contains(l));
      // Every name, carried or not, by number: in the word and in a block.
      for (int k = 0; k < names; ++k) {
        const std::string l = "ls_label_" + std::to_string(k);
        const bool carried = std::find(model.begin(), model.end(), l) != model.end();
        ASSERT_EQ(set.contains_number(InternedNames::labels().intern(l)), carried) << l << " step " << step;
      }
      LabelSet copy = set;
      EXPECT_EQ(members(copy), model);
      EXPECT_TRUE(copy == set);
    }
  }
}

TEST(LabelSet, RepeatsCollapseAndEqualityIgnoresOrder) {
  const LabelSet a(std::vector<std::string>{"ls_A", "ls_B", "ls_A", "ls_C", "ls_B"});
  EXPECT_EQ(members(a), (std::vector<std::string>{"ls_A", "ls_B", "ls_C"}));
  const LabelSet b(std::vector<std::string>{"ls_C", "ls_A", "ls_B"});
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a == LabelSet(std::vector<std::string>{"ls_A", "ls_B"}));
  std::vector<std::string> many;
  for (int i = 0; i < 40; ++i) many.push_back("ls_many_" + std::to_string(i % 30));
  const LabelSet m(many);
  EXPECT_EQ(m.size(), 30u);
  EXPECT_EQ(*m.begin(), "ls_many_0");
  EXPECT_FALSE(m.contains("ls_never_used_label"));
  LabelSet moved = LabelSet(many);
  LabelSet target(std::vector<std::string>{"ls_X"});
  target = std::move(moved);
  EXPECT_TRUE(target == m);
  EXPECT_TRUE(moved.empty());  // NOLINT(bugprone-use-after-move): a moved-from set is empty
}

}  // namespace
}  // namespace kyv
