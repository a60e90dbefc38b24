// Long adjacency lists: many relationships at a few nodes, removed in random
// order, so that the stores' list upkeep (holes, squeezing, swap-removal) is
// exercised well past the sizes of the small randomized test.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "store_test_support.h"

namespace kyv::store_test {
namespace {

template <typename Store>
class DenseAdjacency : public ::testing::Test {
 protected:
  static constexpr bool kNewestFirst = StoreTraits<Store>::kNewestFirst;
  struct Rel {
    uint64_t from, to;
  };

  void link(std::vector<uint64_t>& list, uint64_t id) {
    if (kNewestFirst) list.insert(list.begin(), id); else list.push_back(id);
  }
  void unlink(std::vector<uint64_t>& list, uint64_t id) {
    auto it = std::find(list.begin(), list.end(), id);
    ASSERT_NE(it, list.end());
    if (kNewestFirst) {
      list.erase(it);
    } else {
      *it = list.back();
      list.pop_back();
    }
  }
  void create(uint64_t a, uint64_t b) {
    uint64_t id = store.create_relationship(a, b, "T", {}).value();
    rels[id] = Rel{a, b};
    link(out[a], id);
    link(in[b], id);
  }
  void remove(uint64_t id) {
    ASSERT_TRUE(store.delete_relationship(id).ok());
    unlink(out[rels[id].from], id);
    unlink(in[rels[id].to], id);
    rels.erase(id);
  }
  void check(const char* where) {
    SCOPED_TRACE(where);
    for (uint64_t n = 1; n <= kNodes; ++n) {
      if (!store.get_node(n)) continue;
      EXPECT_EQ(ids_of(store.outgoing_relationships(n)), out[n]) << "out of " << n;
      EXPECT_EQ(ids_of(store.incoming_relationships(n)), in[n]) << "in of " << n;
      EXPECT_EQ(store.degree(n), out[n].size() + in[n].size());
    }
    EXPECT_EQ(store.edge_count(), rels.size());
  }

  static constexpr uint64_t kNodes = 4;
  Store store;
  std::map<uint64_t, Rel> rels;
  std::map<uint64_t, std::vector<uint64_t>> out, in;
};

TYPED_TEST_SUITE(DenseAdjacency, AllStores);

TYPED_TEST(DenseAdjacency, RandomRemovalsKeepListOrder) {
  std::mt19937_64 rng(7);
  for (uint64_t i = 0; i < this->kNodes; ++i) this->store.create_node({}, {});
  // Node 1 is the hub: most relationships start or end there, some are loops.
  for (int round = 0; round < 6; ++round) {
    for (int i = 0; i < 120; ++i) {
      uint64_t other = 1 + rng() % this->kNodes;
      if (rng() % 2) this->create(1, other); else this->create(other, 1);
    }
    this->check("after creating");
    // Remove about two thirds, oldest, newest and middle ones alike.
    std::vector<uint64_t> ids;
    for (const auto& [id, r] : this->rels) ids.push_back(id);
    std::shuffle(ids.begin(), ids.end(), rng);
    ids.resize(ids.size() * 2 / 3);
    for (size_t k = 0; k < ids.size(); ++k) {
      this->remove(ids[k]);
      if (k % 37 == 0) this->check("while removing");
    }
    this->check("after removing");
  }
  // Removing from the oldest end, then the newest end, empties the lists.
  while (!this->rels.empty()) {
    this->remove(this->rels.begin()->first);
    if (!this->rels.empty()) this->remove(std::prev(this->rels.end())->first);
  }
  this->check("emptied");
  ASSERT_TRUE(this->store.delete_node(1).ok());
}

TYPED_TEST(DenseAdjacency, DetachDeleteOfAHubAfterRemovals) {
  std::mt19937_64 rng(11);
  for (uint64_t i = 0; i < this->kNodes; ++i) this->store.create_node({}, {});
  for (int i = 0; i < 300; ++i) {
    uint64_t other = 1 + rng() % this->kNodes;
    if (rng() % 2) this->create(1, other); else this->create(other, 2);
  }
  std::vector<uint64_t> ids;
  for (const auto& [id, r] : this->rels)
    if (id % 3 == 0) ids.push_back(id);
  for (uint64_t id : ids) this->remove(id);
  this->check("before detach");
  ASSERT_TRUE(this->store.detach_delete_node(1).ok());
  // The store removes the hub's relationships in list order: outgoing, then
  // incoming (a loop once).
  std::vector<uint64_t> order = this->out[1];
  for (uint64_t id : this->in[1])
    if (this->rels[id].from != 1) order.push_back(id);
  for (uint64_t id : order) {
    if (this->rels[id].to != 1) this->unlink(this->in[this->rels[id].to], id);
    if (this->rels[id].from != 1) this->unlink(this->out[this->rels[id].from], id);
    this->rels.erase(id);
  }
  this->out.erase(1);
  this->in.erase(1);
  this->check("after detach");
  EXPECT_FALSE(this->store.get_node(1).has_value());
}

// Searches one after another on one store, the graph changing in between: what
// one search marked must not show in the next.
TYPED_TEST(DenseAdjacency, RepeatedSearchesSeeTheCurrentGraph) {
  auto& s = this->store;
  for (int i = 0; i < 3; ++i) s.create_node({}, {});
  ASSERT_TRUE(s.create_relationship(1, 2, "T", {}).ok());
  ASSERT_TRUE(s.create_relationship(2, 3, "T", {}).ok());
  EXPECT_EQ(node_ids_of(*s.shortest_path(1, 3)), (std::vector<uint64_t>{1, 2, 3}));
  EXPECT_FALSE(s.shortest_path(3, 1).has_value());
  EXPECT_TRUE(s.all_shortest_paths(3, 1).empty());
  uint64_t direct = s.create_relationship(1, 3, "T", {}).value();
  auto p = s.shortest_path(1, 3);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(rel_ids_of(*p), std::vector<uint64_t>{direct});
  // Many more nodes than the earlier searches knew, a long chain through them.
  uint64_t prev = 3;
  for (int i = 0; i < 200; ++i) {
    uint64_t n = s.create_node({}, {});
    ASSERT_TRUE(s.create_relationship(prev, n, "T", {}).ok());
    prev = n;
  }
  for (int round = 0; round < 3; ++round) {
    auto far = s.shortest_path(1, prev);
    ASSERT_TRUE(far.has_value());
    EXPECT_EQ(far->relationships.size(), 201u);
    EXPECT_EQ(s.all_shortest_paths(1, prev).size(), 1u);
    EXPECT_FALSE(s.shortest_path(prev, 1).has_value());
  }
  ASSERT_TRUE(s.delete_relationship(direct).ok());
  EXPECT_EQ(node_ids_of(*s.shortest_path(1, 3)), (std::vector<uint64_t>{1, 2, 3}));
}

}  // namespace
}  // namespace kyv::store_test
