// SlotList::insert_ordered puts entries back where their keys belong, whether
// their holes are still there, were dropped at the end, or were squeezed out, and
// reports every entry it moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "kyv/store/slot_list.h"

namespace kyv {
namespace {

// The list's edges newest first, checking the remembered positions on the way.
std::vector<uint32_t> newest_first(const SlotList& list, const std::map<uint32_t, uint32_t>& pos) {
  std::vector<uint32_t> out;
  for (uint32_t i = list.size(); i-- > 0;) {
    if (list[i].edge == SlotList::kHole) continue;
    EXPECT_EQ(pos.at(list[i].edge), i) << "edge " << list[i].edge;
    EXPECT_EQ(list[i].far, list[i].edge + 1000);
    out.push_back(list[i].edge);
  }
  return out;
}

TEST(SlotListInsertOrdered, EntriesGoBackInKeyOrder) {
  struct Case {
    const char* name;
    uint32_t size;
    std::vector<uint32_t> removed;  // in removal order
    bool reverse_restore;           // newest removal first, else oldest first
  };
  const std::vector<Case> cases{
      {"holes still there", 10, {3, 5, 7}, true},
      {"trailing holes dropped", 10, {9, 8, 4}, true},
      {"every entry gone", 4, {0, 1, 2, 3}, true},
      {"holes squeezed out", 40, {1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31, 33, 35, 37, 39, 0, 2}, true},
      {"restored oldest first", 40, {30, 2, 17, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 19, 20, 21, 22, 23, 24, 25}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SlotList list;
    std::map<uint32_t, uint32_t> pos;
    auto moved = [&](uint32_t edge, uint32_t p) { pos[edge] = p; };
    for (uint32_t e = 0; e < c.size; ++e) pos[e] = list.push(e, e + 1000);
    std::vector<uint32_t> all = newest_first(list, pos);
    for (uint32_t e : c.removed) {
      list.remove(pos.at(e), moved);
      pos.erase(e);
    }
    std::vector<uint32_t> back = c.removed;
    if (c.reverse_restore) std::reverse(back.begin(), back.end());
    auto key_of = [](uint32_t edge) { return uint64_t{edge}; };
    for (uint32_t e : back) pos[e] = list.insert_ordered(e, e + 1000, e, key_of, moved);
    EXPECT_EQ(newest_first(list, pos), all);
    EXPECT_EQ(list.live(), c.size);
  }
}

TEST(SlotListInsertOrdered, RandomRemovalsAndRestoresKeepTheOrder) {
  std::mt19937 rng(7);
  SlotList list;
  std::map<uint32_t, uint32_t> pos;
  auto moved = [&](uint32_t edge, uint32_t p) { pos[edge] = p; };
  auto key_of = [](uint32_t edge) { return uint64_t{edge}; };
  for (uint32_t e = 0; e < 64; ++e) pos[e] = list.push(e, e + 1000);
  std::vector<uint32_t> gone;
  for (int step = 0; step < 2000; ++step) {
    if (!gone.empty() && (pos.empty() || rng() % 2)) {
      size_t k = rng() % gone.size();
      uint32_t e = gone[k];
      gone.erase(gone.begin() + static_cast<long>(k));
      pos[e] = list.insert_ordered(e, e + 1000, e, key_of, moved);
    } else if (!pos.empty()) {
      auto it = pos.begin();
      std::advance(it, static_cast<long>(rng() % pos.size()));
      uint32_t e = it->first;
      list.remove(it->second, moved);
      pos.erase(e);
      gone.push_back(e);
    }
    std::vector<uint32_t> want;
    for (auto it = pos.rbegin(); it != pos.rend(); ++it) want.push_back(it->first);
    ASSERT_EQ(newest_first(list, pos), want) << "step " << step;
  }
}

}  // namespace
}  // namespace kyv
