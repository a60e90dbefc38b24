// IdSlotMap answers exactly like a plain map from id to slot, whether an id sits
// in the slot its id names (one bit) or elsewhere (a chunk entry), as entries
// move between the two, chunks empty and fill again, and ids are erased; find_each
// over runs of ids answers as find does.
#include <gtest/gtest.h>

#include <map>
#include <vector>
#include <random>

#include "kyv/store/id_slot_map.h"
#include "test_scale.h"

namespace kyv {
namespace {

void expect_same(const IdSlotMap& map, const std::map<uint64_t, uint32_t>& model, uint64_t highest) {
  for (uint64_t id = 0; id <= highest + 70; ++id) {
    auto it = model.find(id);
    ASSERT_EQ(map.find(id), it == model.end() ? IdSlotMap::kNone : it->second) << "id " << id;
  }
  EXPECT_EQ(map.find(UINT64_MAX), IdSlotMap::kNone);
  // A word's bits name ids in their own slots.
  for (uint64_t w = 0; w <= (highest + 70) / 64; ++w) {
    const uint64_t bits = map.own_slots_word(w);
    for (uint64_t i = 0; i < 64; ++i) {
      if ((bits >> i) & 1) {
        ASSERT_EQ(map.find(64 * w + i + 1), 64 * w + i) << "word " << w;
      }
    }
  }
  // find_each over runs of ids, rising or not, answers as find does, up to the
  // first id it has no entry for.
  for (uint64_t first : {uint64_t{0}, uint64_t{1}, uint64_t{2}, uint64_t{63}, uint64_t{64}, highest / 2, highest}) {
    for (size_t n : {size_t{1}, size_t{5}, size_t{64}, size_t{130}}) {
      for (bool reversed : {false, true}) {
        std::vector<uint64_t> ids;
        for (size_t i = 0; i < n; ++i) ids.push_back(first + (reversed ? n - 1 - i : i));
        std::vector<uint32_t> out(n, 7);
        const size_t found = map.find_each(ids.data(), n, out.data());
        size_t expected = 0;
        while (expected < n && map.find(ids[expected]) != IdSlotMap::kNone) ++expected;
        ASSERT_EQ(found, expected) << "from " << first << " n " << n;
        for (size_t i = 0; i < found; ++i) ASSERT_EQ(out[i], map.find(ids[i])) << "from " << first << " row " << i;
      }
    }
  }
}

TEST(IdSlotMap, FixedSequences) {
  struct Step {
    bool erase;
    uint64_t id;
    uint32_t slot;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases{
      {"ids in their own slots", {{false, 1, 0}, {false, 2, 1}, {false, 3, 2}, {true, 2, 0}}},
      {"an id in another slot", {{false, 1, 0}, {true, 1, 0}, {false, 2, 0}, {false, 3, 1}}},
      {"an id moves to its own slot and back", {{false, 5, 9}, {false, 5, 4}, {false, 5, 7}, {false, 5, 4}}},
      {"a chunk emptied and made again", {{false, 9000, 1}, {true, 9000, 0}, {false, 9001, 2}, {false, 9000, 8999}}},
      {"ids far apart", {{false, 1, 5}, {false, 100000, 99999}, {false, 70000, 3}, {true, 1, 0}}},
      {"slot zero and the highest slot", {{false, 4, 0}, {false, 6, 0xFFFFFFFEu}, {false, 1, 0}}},
      {"erasing ids never entered", {{true, 0, 0}, {true, 50, 0}, {false, 2, 1}, {true, 1000, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IdSlotMap map;
    std::map<uint64_t, uint32_t> model;
    uint64_t highest = 0;
    for (const Step& s : c.steps) {
      highest = std::max(highest, s.id);
      if (s.erase) {
        map.erase(s.id);
        model.erase(s.id);
      } else {
        map.insert(s.id, s.slot);
        model[s.id] = s.slot;
      }
      map.prefetch(s.id);
      expect_same(map, model, highest);
    }
  }
}

TEST(IdSlotMap, RandomEntriesMatchAMap) {
  for (int seed = 1; seed <= 3 * test::test_scale(); ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(static_cast<uint32_t>(seed));
    IdSlotMap map;
    std::map<uint64_t, uint32_t> model;
    const uint64_t highest = 20000;
    for (int step = 0; step < 20000; ++step) {
      const uint64_t id = 1 + rng() % highest;
      switch (rng() % 4) {
        case 0:
          map.erase(id);
          model.erase(id);
          break;
        case 1: {
          const uint32_t slot = static_cast<uint32_t>(rng() % 50000);
          map.insert(id, slot);
          model[id] = slot;
          break;
        }
        default:  // mostly ids in their own slots, as a store that only grew has them
          map.insert(id, static_cast<uint32_t>(id - 1));
          model[id] = static_cast<uint32_t>(id - 1);
      }
    }
    expect_same(map, model, highest);
  }
}

}  // namespace
}  // namespace kyv
