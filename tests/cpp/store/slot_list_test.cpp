// SlotList::insert_ordered puts entries back where their keys belong, whether
// their holes are still there, were dropped at the end, or were squeezed out, and
// reports every entry it moves. A list of one tag keeps short entries and turns
// to long ones at the first entry of another tag, keeping every entry, hole key
// and position.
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
  // Positions grow with age reversed: the last index is the newest entry. Testing i before the
  // decrement lets the unsigned index stop at 0 and makes an empty list yield nothing.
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
    // The list calls this for entries it shifts, while push and insert_ordered return the position
    // of the entry they add. Both must reach pos, or a later remove would hit the wrong index.
    auto moved = [&](uint32_t edge, uint32_t p) { pos[edge] = p; };
    for (uint32_t e = 0; e < c.size; ++e) pos[e] = list.push(e, e + 1000);
    std::vector<uint32_t> all = newest_first(list, pos);
    for (uint32_t e : c.removed) {
      list.remove(pos.at(e), moved);
      pos.erase(e);
    }
    std::vector<uint32_t> back = c.removed;
    // Reversed, this is the order of an undo; unreversed, entries return while others that were
    // removed later are still absent, so the right spot must be found by key.
    if (c.reverse_restore) std::reverse(back.begin(), back.end());
    auto key_of = [](uint32_t edge) { return uint64_t{edge}; };
    // The edge number serves as the key, so key order is the order of the original pushes and the
    // restored list must equal all.
    for (uint32_t e : back) pos[e] = list.insert_ordered(e, e + 1000, e, key_of, moved);
    EXPECT_EQ(newest_first(list, pos), all);
    EXPECT_EQ(list.live(), c.size);
  }
}

TEST(SlotListInsertOrdered, RandomRemovalsAndRestoresKeepTheOrder) {
  // A fixed seed, so a failing step number can be reproduced.
  std::mt19937 rng(7);
  SlotList list;
  std::map<uint32_t, uint32_t> pos;
  auto moved = [&](uint32_t edge, uint32_t p) { pos[edge] = p; };
  auto key_of = [](uint32_t edge) { return uint64_t{edge}; };
  for (uint32_t e = 0; e < 64; ++e) pos[e] = list.push(e, e + 1000);
  std::vector<uint32_t> gone;
  for (int step = 0; step < 2000; ++step) {
    // Restores when something is gone and either the draw is odd or nothing is live; otherwise
    // removes. The 64 edges are split between pos and gone, so one of the two branches always has
    // something to work on.
    if (!gone.empty() && (pos.empty() || rng() % 2)) {
      size_t k = rng() % gone.size();
      uint32_t e = gone[k];
      gone.erase(gone.begin() + static_cast<long>(k));
      pos[e] = list.insert_ordered(e, e + 1000, e, key_of, moved);
    } else if (!pos.empty()) {
      auto it = pos.begin();
      std::advance(it, static_cast<long>(rng() % pos.size()));
      // Copied out of the map because pos.erase(e) invalidates the iterator.
      uint32_t e = it->first;
      list.remove(it->second, moved);
      pos.erase(e);
      gone.push_back(e);
    }
    std::vector<uint32_t> want;
    // pos is sorted by edge, which is also the key, so walking it backwards gives the expected
    // newest-first order.
    for (auto it = pos.rbegin(); it != pos.rend(); ++it) want.push_back(it->first);
    ASSERT_EQ(newest_first(list, pos), want) << "step " << step;
  }
}

// tag matters for Push, Restore and Retag; Remove and Drop ignore it and leave it at 0.
struct LayoutOp {
  enum Kind { Push, Remove, Drop, Restore, Retag } kind;  // Drop: removed, its hole keeps no key
  uint32_t edge;
  uint32_t tag = 0;
};

TEST(SlotListLayout, OneTagIsShortUntilAnotherComes) {
  struct Case {
    const char* name;
    uint64_t key_base;  // an entry's key is its edge plus this
    std::vector<LayoutOp> ops;
    bool wide;
  };
  using O = LayoutOp;
  std::vector<O> many_holes;  // twenty entries, every other one removed, then a second tag
  for (uint32_t e = 0; e < 20; ++e) many_holes.push_back({O::Push, e, 5});
  for (uint32_t e = 0; e < 20; e += 2) many_holes.push_back({O::Remove, e});
  many_holes.push_back({O::Push, 20, 6});
  // Ends by a break at 0 because e is unsigned: subtracting 2 from 0 would wrap around, so a
  // condition such as e >= 0 would never be false.
  for (uint32_t e = 18;; e -= 2) {
    many_holes.push_back({O::Restore, e, 5});
    if (e == 0) break;
  }
  // Two cases turn on the size of the key. With base 1 << 33 the hole of edge 1 needs a key beyond
  // 32 bits, so the list becomes wide with a single tag. With base 0xFFFFFFFE - 2, edge 2 has key
  // 0xFFFFFFFE, which still fits the short form.
  const std::vector<Case> cases{
      {"one tag", 0, {{O::Push, 0, 3}, {O::Push, 1, 3}, {O::Push, 2, 3}}, false},
      {"a second tag", 0, {{O::Push, 0, 3}, {O::Push, 1, 3}, {O::Push, 2, 4}}, true},
      {"a hole before the turn, filled after",
       0,
       {{O::Push, 0, 3}, {O::Push, 1, 3}, {O::Push, 2, 3}, {O::Remove, 1}, {O::Push, 3, 4}, {O::Restore, 1, 3}},
       true},
      {"put back with another tag", 0, {{O::Push, 0, 3}, {O::Push, 1, 3}, {O::Remove, 0}, {O::Restore, 0, 9}}, true},
      {"emptied, then one tag again",
       0,
       {{O::Push, 0, 3}, {O::Push, 1, 4}, {O::Remove, 0}, {O::Remove, 1}, {O::Push, 2, 7}, {O::Push, 3, 7}},
       false},
      {"the only entry retagged", 0, {{O::Push, 0, 3}, {O::Push, 1, 3}, {O::Remove, 0}, {O::Retag, 1, 8}}, false},
      {"one of two retagged", 0, {{O::Push, 0, 3}, {O::Push, 1, 3}, {O::Retag, 0, 8}}, true},
      {"retagged to the same tag", 0, {{O::Push, 0, 3}, {O::Push, 1, 3}, {O::Retag, 0, 3}}, false},
      {"a hole's key past 32 bits",
       uint64_t{1} << 33,
       {{O::Push, 0, 3}, {O::Push, 1, 3}, {O::Push, 2, 3}, {O::Remove, 1}, {O::Restore, 1, 3}},
       true},
      {"a key just below the no-key mark",
       0xFFFFFFFEull - 2,
       {{O::Push, 0, 3}, {O::Push, 1, 3}, {O::Push, 2, 3}, {O::Remove, 1}, {O::Remove, 2}, {O::Restore, 2, 3},
        {O::Restore, 1, 3}},
       false},
      {"holes squeezed and refilled across the turn", 0, many_holes, true},
      {"holes without keys across the turn",
       0,
       {{O::Push, 0, 3}, {O::Push, 1, 3}, {O::Push, 2, 3}, {O::Push, 3, 3}, {O::Push, 4, 3}, {O::Push, 5, 3},
        {O::Push, 6, 3}, {O::Drop, 3}, {O::Remove, 5}, {O::Retag, 0, 8}, {O::Restore, 5, 3}, {O::Restore, 3, 3}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SlotList list;
    // Ordered by key, so reading it backwards gives the order the list should have after each
    // operation.
    std::map<uint64_t, std::pair<uint32_t, uint32_t>> model;  // key -> (edge, tag)
    auto key_of_edge = [&](uint32_t edge) { return c.key_base + edge; };
    auto key_of = [&](const SlotList::Entry& x) { return key_of_edge(x.edge); };
    for (const LayoutOp& op : c.ops) {
      const uint64_t key = key_of_edge(op.edge);
      switch (op.kind) {
        case O::Push:
          list.push(op.edge, op.edge + 1000, op.tag);
          model[key] = {op.edge, op.tag};
          break;
        case O::Remove:
          // Passing the key lets the hole remember where it belongs; Drop uses remove, which gets
          // no key, and a later Restore must find its spot from the neighbours.
          list.remove_key(list.find(op.edge, key, key_of), key);
          model.erase(key);
          break;
        case O::Drop:
          // The callback fails the test if it is called: dropping one entry here must leave the
          // others at their positions.
          list.remove(list.find(op.edge, key, key_of), [](uint32_t, uint32_t) { FAIL() << "moved"; });
          model.erase(key);
          break;
        case O::Restore:
          list.insert_keyed(op.edge, op.edge + 1000, key, key_of, op.tag);
          model[key] = {op.edge, op.tag};
          break;
        case O::Retag:
          list.set_tag(list.find(op.edge, key, key_of), op.tag, ~0u);
          model[key].second = op.tag;
          break;
      }
      // Every live entry where the model has it, found by its key.
      std::vector<std::pair<uint32_t, uint32_t>> want, got;
      for (auto it = model.rbegin(); it != model.rend(); ++it) want.push_back(it->second);
      list.for_each_entry_newest_first([&](const SlotList::Entry& x) {
        EXPECT_EQ(x.far, x.edge + 1000);
        got.emplace_back(x.edge, x.tag);
        return true;
      });
      ASSERT_EQ(got, want);
      ASSERT_EQ(list.live(), model.size());
      for (const auto& [k, v] : model) {
        const uint32_t p = list.find(v.first, k, key_of);
        // Checked before list[p] is read, so a failed lookup ends the test instead of indexing
        // past the end.
        ASSERT_LT(p, list.size());
        ASSERT_EQ(list[p].edge, v.first);
        ASSERT_EQ(list[p].tag, v.second);
      }
    }
    // The form is checked once, after the last operation, so a list that was wide and then emptied
    // may be short again, as in the case that ends with two entries of tag 7.
    EXPECT_EQ(list.wide(), c.wide);
  }
}

}  // namespace
}  // namespace kyv
