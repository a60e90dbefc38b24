// The sets of the statistics: each id, pair and label counts once, however it
// arrives (recorded as new by a creation, inserted, or merged in).
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "kyv/exec/run/mutation_stats.h"

namespace kyv {
namespace {

constexpr uint64_t kAllOnes = std::numeric_limits<uint64_t>::max();

TEST(MutationStatsSets, IdsCountOnceWhereverTheyCameFrom) {
  EntityIdSet ids;
  for (uint64_t id = 1; id <= 1000; ++id) ids.insert_new(id);
  ids.insert_new(kAllOnes);  // the table's own empty mark is an id like any other
  EXPECT_EQ(ids.size(), 1001u);
  EXPECT_FALSE(ids.insert(500));
  EXPECT_FALSE(ids.insert(kAllOnes));
  EXPECT_TRUE(ids.insert(0));
  EXPECT_TRUE(ids.contains(1000));
  EXPECT_TRUE(ids.erase(1000));
  EXPECT_FALSE(ids.erase(1000));
  EXPECT_TRUE(ids.erase(kAllOnes));
  EXPECT_FALSE(ids.contains(kAllOnes));
  EXPECT_EQ(ids.size(), 1000u);  // 0 to 999

  EntityIdSet other;
  other.insert_new(999);
  other.insert_new(5000);
  other.insert_new(kAllOnes);
  ids.insert_all(other);
  EXPECT_EQ(ids.size(), 1002u);
  EXPECT_TRUE(ids.contains(5000));
  EXPECT_TRUE(ids.contains(kAllOnes));
}

TEST(MutationStatsSets, PropertyPairsCountOnceAcrossNumberings) {
  PropertyKeySet pairs;
  const uint32_t a = pairs.key_number("a");
  const uint32_t b = pairs.key_number("b");
  EXPECT_EQ(pairs.key_number("a"), a);
  for (uint64_t id = 1; id <= 100; ++id) {
    pairs.insert_new(id, a);
    pairs.insert_new(id, b);
  }
  EXPECT_EQ(pairs.size(), 200u);
  EXPECT_FALSE(pairs.insert(7, "a"));
  EXPECT_TRUE(pairs.insert(7, "c"));
  EXPECT_TRUE(pairs.insert(kAllOnes, "a"));
  EXPECT_EQ(pairs.size(), 202u);

  // The other set numbers its names in another order: pairs meet by name.
  PropertyKeySet other;
  other.insert_new(1, other.key_number("c"));
  other.insert_new(1, other.key_number("b"));
  other.insert_new(200, other.key_number("a"));
  pairs.insert_all(other);
  EXPECT_EQ(pairs.size(), 204u);  // (1, c) and (200, a) are new, (1, b) is not
  // Many names: the numbering stays exact past the names a scan handles.
  for (int k = 0; k < 40; ++k) pairs.insert(3, "k" + std::to_string(k));
  for (int k = 0; k < 40; ++k) EXPECT_FALSE(pairs.insert(3, "k" + std::to_string(k)));
  EXPECT_EQ(pairs.size(), 244u);
}

TEST(MutationStatsSets, LabelNamesCountOnceInPlaceAndPastIt) {
  // Sets of each size around the names kept in place: inserts, copies, moves and
  // unions answer the same whether the names sit in place or in the hash set.
  const std::vector<std::string> all = {"A", "B", "C", "D", "a label name past the short string room"};
  for (size_t n = 0; n <= all.size(); ++n) {
    SCOPED_TRACE(n);
    LabelNameSet set;
    for (size_t i = 0; i < n; ++i) EXPECT_TRUE(set.insert(all[i]));
    for (size_t i = 0; i < n; ++i) EXPECT_FALSE(set.insert(all[i]));
    EXPECT_EQ(set.size(), n);

    LabelNameSet copy = set;
    LabelNameSet moved = std::move(copy);
    EXPECT_EQ(copy.size(), 0u);
    EXPECT_TRUE(copy.insert("A"));  // a moved-from set takes names again
    EXPECT_EQ(moved.size(), n);

    // United with a set holding the last name and a new one, both ways round.
    LabelNameSet other;
    other.insert(all.back());
    other.insert("E");
    LabelNameSet into = moved;
    into.insert_all(other);
    const size_t united = n + (n < all.size() ? 2u : 1u);
    EXPECT_EQ(into.size(), united);
    other.insert_all(moved);
    EXPECT_EQ(other.size(), united);

    const auto& names = moved.names();  // the names kept in place go into the hash set
    EXPECT_EQ(names.size(), n);
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(names.count(all[i]), 1u);
    EXPECT_EQ(moved.size(), n);
    EXPECT_FALSE(n > 0 && moved.insert(all[0]));
  }
  // A set let go leaves its room to the next one, which starts empty.
  {
    LabelNameSet gone;
    for (const std::string& name : all) gone.insert(name);
  }
  LabelNameSet next;
  EXPECT_TRUE(next.empty());
  EXPECT_TRUE(next.names().empty());
  EXPECT_TRUE(next.insert(all.back()));
  EXPECT_TRUE(next.insert("A"));
  EXPECT_EQ(next.size(), 2u);
  LabelNameSet assigned;
  assigned.insert("Z");
  assigned = std::move(next);  // the names it held let go
  EXPECT_EQ(assigned.size(), 2u);
  EXPECT_EQ(assigned.names().count("Z"), 0u);
}

TEST(MutationStatsSets, MergingTakesOverOrUnites) {
  MutationStats clause;
  clause.nodes_created = 2;
  clause.created_nodes.insert_new(1);
  clause.created_nodes.insert_new(2);
  clause.set_node_properties.insert_new(1, clause.set_node_properties.key_number("x"));
  clause.added_labels.insert("L");

  MutationStats loop;
  merge_stats(loop, std::move(clause));  // the loop has nothing yet: it takes the sets over
  MutationStats again;
  again.nodes_created = 1;
  again.created_nodes.insert_new(3);
  again.set_node_properties.insert(1, "x");
  again.set_node_properties.insert(3, "x");
  again.added_labels.insert("L");
  merge_stats(loop, again);
  loop.derive_counters();
  EXPECT_EQ(loop.nodes_created, 3u);
  EXPECT_EQ(loop.created_nodes.size(), 3u);
  EXPECT_EQ(loop.properties_set, 2u);
  EXPECT_EQ(loop.labels_added, 1u);
}

// A set let go leaves nothing behind for the next one made on the thread: names
// are numbered from 0 again and no pair is already present, whether the last set
// was small or large.
TEST(MutationStatsSets, ANewSetStartsEmptyAfterOthersWentAway) {
  for (const size_t pairs : {size_t{1}, size_t{3}, size_t{40}, size_t{500}}) {
    {
      PropertyKeySet gone;
      gone.key_number("first");
      const uint32_t k = gone.key_number("second");
      for (uint64_t id = 0; id < pairs; ++id) gone.insert(id, k);
      EXPECT_EQ(gone.size(), pairs);
    }
    PropertyKeySet fresh;
    EXPECT_TRUE(fresh.empty());
    EXPECT_EQ(fresh.key_number("second"), 0u) << pairs;
    EXPECT_TRUE(fresh.insert(0, fresh.key_number("second"))) << pairs;
    EXPECT_TRUE(fresh.insert(0, fresh.key_number("first"))) << pairs;
    EXPECT_EQ(fresh.size(), 2u);
  }
}

}  // namespace
}  // namespace kyv
