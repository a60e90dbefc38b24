// SlotSet against std::set: the same members in ascending order, through both of
// its forms (sorted vector and bit map) and the changes between them.
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "kyv/store/slot_set.h"

namespace kyv {
namespace {

std::vector<uint32_t> walk(const SlotSet& s) {
  std::vector<uint32_t> out;
  s.for_each([&](uint32_t p) {
    out.push_back(p);
    return true;
  });
  return out;
}

TEST(SlotSetTest, AgreesWithAnOrderedSetThroughRandomChanges) {
  // Dense ranges turn the set into a bit map; sparse ones keep it a vector.
  for (uint32_t spread : {100u, 5000u, 1000000u}) {
    std::mt19937 rng(spread);
    SlotSet s;
    std::set<uint32_t> model;
    for (int step = 0; step < 20000; ++step) {
      const uint32_t pos = rng() % spread;
      if (rng() % 3 == 0) {
        EXPECT_EQ(s.erase(pos), model.erase(pos) == 1);
      } else {
        EXPECT_EQ(s.insert(pos), model.insert(pos).second);
      }
      if (step % 997 == 0) {
        ASSERT_EQ(walk(s), std::vector<uint32_t>(model.begin(), model.end())) << spread;
        ASSERT_EQ(s.members(), walk(s));
      }
    }
    ASSERT_EQ(s.size(), model.size());
    for (uint32_t p = 0; p < std::min(spread, 2000u); ++p) {
      EXPECT_EQ(s.contains(p), model.count(p) == 1);
      EXPECT_EQ(s.position(p) != SlotSet::npos, model.count(p) == 1);
    }
  }
}

TEST(SlotSetTest, AWalkStopsWhenAskedAndEmptyingResets) {
  SlotSet s;
  for (uint32_t p = 0; p < 200; ++p) s.insert(p * 2);
  int seen = 0;
  EXPECT_FALSE(s.for_each([&](uint32_t) { return ++seen < 3; }));
  EXPECT_EQ(seen, 3);
  for (uint32_t p = 0; p < 200; ++p) EXPECT_TRUE(s.erase(p * 2));
  EXPECT_TRUE(s.empty());
  EXPECT_TRUE(s.insert(4000000000u));
  EXPECT_EQ(s.members(), std::vector<uint32_t>{4000000000u});
}

}  // namespace
}  // namespace kyv
