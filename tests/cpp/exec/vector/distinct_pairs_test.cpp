// The log of a DISTINCT count's (group, value) pairs: each group's count is the
// number of distinct (kind, value) pairs added to it, whether the pairs pack
// into one word or not, across the settles of a log that outgrows its bound.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include "kyv/exec/vector/output/distinct_pairs.h"
#include "test_scale.h"

namespace kyv::vec {
namespace {

struct Case {
  const char* name;
  size_t pairs;
  uint64_t groups;
  uint64_t values;     // values drawn below this (0: any word)
  uint64_t value_bias;  // added to every value
  int kinds;
};

TEST(DistinctPairs, CountsEachGroupsDistinctPairs) {
  const Case cases[] = {
      {"empty", 0, 1, 10, 0, 1},
      {"one", 1, 1, 10, 0, 1},
      {"few repeats", 300, 3, 20, 0, 2},
      {"one word, past the bound", 700'000, 40, 150'000, 0, 1},
      {"one word, mostly repeats", 600'000, 5, 2'000, 0, 3},
      {"two words", 400'000, 1'000, 0, 0, 2},
      {"values of the top bit, group 0", 5'000, 1, 1'000, uint64_t{1} << 63, 1},
  };
  std::mt19937_64 rng(11);
  for (int round = 0; round < kyv::test::test_scale(); ++round) {
    for (const Case& c : cases) {
      DistinctPairs log;
      std::map<uint64_t, std::set<std::tuple<uint8_t, uint64_t>>> expected;
      for (size_t i = 0; i < c.pairs; ++i) {
        const uint64_t group = rng() % c.groups;
        const uint8_t kind = static_cast<uint8_t>(rng() % static_cast<uint64_t>(c.kinds));
        const uint64_t value = (c.values == 0 ? rng() : rng() % c.values) + c.value_bias;
        const int times = rng() % 4 == 0 ? 2 : 1;  // a pair right after itself
        for (int t = 0; t < times; ++t) log.add(group, kind, value);
        expected[group].emplace(kind, value);
      }
      std::map<uint64_t, int64_t> counted;
      uint64_t last = 0;
      bool first = true;
      log.count_groups([&](uint64_t group, int64_t n) {
        EXPECT_TRUE(first || group > last) << c.name;
        first = false;
        last = group;
        counted[group] += n;
      });
      ASSERT_EQ(counted.size(), expected.size()) << c.name;
      for (const auto& [group, values] : expected)
        EXPECT_EQ(counted[group], static_cast<int64_t>(values.size())) << c.name << " group " << group;
    }
  }
}

}  // namespace
}  // namespace kyv::vec
