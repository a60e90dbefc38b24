// The stores' counts of a node's relationships against a walk of its lists, on
// random graphs with self-loops, parallel relationships, several types and
// deletions, in every direction and for sets of types.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "store_test_support.h"
#include "test_scale.h"

namespace kyv::store_test {
namespace {

// What a walk of one hop from `node` meets: the outgoing list, the incoming
// list, or both with a self-loop once.
uint64_t walked_count(const GraphBackend& store, uint64_t node, PathDirection direction,
                      const std::vector<std::string>& types) {
  auto wanted = [&](const RelationshipView& r) {
    return types.empty() || std::find(types.begin(), types.end(), r.rel_type()) != types.end();
  };
  uint64_t n = 0;
  if (direction != PathDirection::Incoming)
    store.for_each_outgoing(node, [&](uint64_t, const RelationshipView& r) {
      n += wanted(r);
      return true;
    });
  if (direction != PathDirection::Outgoing)
    store.for_each_incoming(node, [&](uint64_t far, const RelationshipView& r) {
      n += wanted(r) && !(direction == PathDirection::Both && far == node);
      return true;
    });
  return n;
}

template <typename Store>
class RelationshipCount : public ::testing::Test {};
TYPED_TEST_SUITE(RelationshipCount, AllStores);

// Every node (and two unknown ids), every direction, every set of types: the
// one-node call, the batch call and the walk agree.
template <typename Store>
void expect_counts_match_walks(const Store& store, const std::vector<uint64_t>& nodes) {
  const std::vector<std::vector<std::string>> type_sets = {
      {}, {"A"}, {"B"}, {"A", "C"}, {"C", "B", "A"}, {"Nope"}, {"A", "Nope"}};
  std::vector<uint64_t> ids = nodes;
  ids.push_back(nodes.empty() ? 1 : nodes.back() + 1000);
  ids.push_back(kNoEntityId);
  for (const PathDirection direction : {PathDirection::Outgoing, PathDirection::Incoming, PathDirection::Both}) {
    for (const auto& types : type_sets) {
      std::vector<uint64_t> batch(ids.size(), 12345);
      store.relationship_counts(ids, direction, types, batch.data());
      for (size_t i = 0; i < ids.size(); ++i) {
        const uint64_t walked = walked_count(store, ids[i], direction, types);
        ASSERT_EQ(store.relationship_count(ids[i], direction, types), walked)
            << "node " << ids[i] << " direction " << static_cast<int>(direction) << " types " << types.size();
        ASSERT_EQ(batch[i], walked) << "node " << ids[i];
      }
    }
  }
}

TYPED_TEST(RelationshipCount, SelfLoopsAndParallelsCountAsTheWalkMeetsThem) {
  TypeParam store;
  const uint64_t a = store.create_node({}, {}), b = store.create_node({}, {});
  for (const char* type : {"A", "A", "B"}) ASSERT_TRUE(store.create_relationship(a, a, type, {}).ok());
  for (const char* type : {"A", "A", "C"}) ASSERT_TRUE(store.create_relationship(a, b, type, {}).ok());
  ASSERT_TRUE(store.create_relationship(b, a, "A", {}).ok());
  const std::vector<std::string> a_only = {"A"};
  EXPECT_EQ(store.relationship_count(a, PathDirection::Outgoing, a_only), 4u);
  EXPECT_EQ(store.relationship_count(a, PathDirection::Incoming, a_only), 3u);
  EXPECT_EQ(store.relationship_count(a, PathDirection::Both, a_only), 5u);  // each self-loop once
  EXPECT_EQ(store.relationship_count(a, PathDirection::Both, {}), 7u);
  expect_counts_match_walks(store, {a, b});
}

TYPED_TEST(RelationshipCount, RandomGraphsWithDeletionsMatchTheWalk) {
  const int rounds = 6 * test::test_scale();
  for (int round = 0; round < rounds; ++round) {
    std::mt19937_64 rng(round * 7919 + 17);
    TypeParam store;
    // Some rounds keep one type: lists of one type (and a store of one type).
    const std::vector<std::string> types =
        round % 3 == 0 ? std::vector<std::string>{"A"} : std::vector<std::string>{"A", "B", "C"};
    std::vector<uint64_t> nodes;
    const size_t node_count = 5 + rng() % 30;
    for (size_t i = 0; i < node_count; ++i) nodes.push_back(store.create_node({}, {}));
    std::vector<uint64_t> rels;
    const size_t rel_count = rng() % (node_count * 6);
    for (size_t i = 0; i < rel_count; ++i) {
      const uint64_t from = nodes[rng() % nodes.size()];
      // A hub, self-loops and parallels are common.
      const uint64_t to = rng() % 5 == 0 ? from : rng() % 4 == 0 ? nodes[0] : nodes[rng() % nodes.size()];
      auto r = store.create_relationship(from, to, types[rng() % types.size()], {});
      ASSERT_TRUE(r.ok());
      rels.push_back(r.value());
    }
    expect_counts_match_walks(store, nodes);
    // Deletions leave holes in lists (and empty some) and change the layouts.
    std::shuffle(rels.begin(), rels.end(), rng);
    for (size_t i = 0; i < rels.size() / 2; ++i) ASSERT_TRUE(store.delete_relationship(rels[i]).ok());
    if (nodes.size() > 3) {
      ASSERT_TRUE(store.detach_delete_node(nodes[1]).ok());
      nodes.erase(nodes.begin() + 1);
    }
    expect_counts_match_walks(store, nodes);
    // New relationships after the deletions.
    for (size_t i = 0; i < rel_count / 3; ++i) {
      const uint64_t from = nodes[rng() % nodes.size()];
      const uint64_t to = rng() % 4 == 0 ? from : nodes[rng() % nodes.size()];
      ASSERT_TRUE(store.create_relationship(from, to, types[rng() % types.size()], {}).ok());
    }
    expect_counts_match_walks(store, nodes);
  }
}

}  // namespace
}  // namespace kyv::store_test
