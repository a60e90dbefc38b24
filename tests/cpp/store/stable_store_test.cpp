// What the three stable-index stores promise beyond the shared suite: slot reuse
// and the slot order of all_nodes, and the same answers from each kind.
#include <gtest/gtest.h>

#include <tuple>

#include "store_test_support.h"

namespace kyv::store_test {
namespace {

template <typename Store>
class StableStore : public ::testing::Test {
 protected:
  Store store;
};

using StableStores = ::testing::Types<PropertyGraph, GraphrsBackend, RustworkxCoreBackend>;
TYPED_TEST_SUITE(StableStore, StableStores);

TYPED_TEST(StableStore, FreedSlotsAreReusedLastFreedFirst) {
  auto& s = this->store;
  for (int i = 0; i < 3; ++i) s.create_node({}, {});
  ASSERT_TRUE(s.delete_node(1).ok());
  ASSERT_TRUE(s.delete_node(3).ok());
  EXPECT_EQ(s.create_node({}, {}), 4u);
  EXPECT_EQ(s.create_node({}, {}), 5u);
  std::vector<uint64_t> order;
  for (const auto& v : s.all_nodes()) order.push_back(v.id());
  EXPECT_EQ(order, (std::vector<uint64_t>{5, 2, 4}));
  EXPECT_EQ(s.node_slot(4), 2u);
  EXPECT_EQ(s.node_slot(5), 0u);
}

TYPED_TEST(StableStore, DetachDeleteFreesRelationshipSlotsInListOrder) {
  auto& s = this->store;
  uint64_t a = s.create_node({}, {}), b = s.create_node({}, {});
  uint64_t r1 = s.create_relationship(a, b, "T", {}).value();  // slot 0
  uint64_t r2 = s.create_relationship(b, a, "T", {}).value();  // slot 1
  uint64_t r3 = s.create_relationship(a, a, "T", {}).value();  // slot 2
  EXPECT_EQ(s.relationship_slot(r3), 2u);
  (void)r1;
  (void)r2;
  // Outgoing of a, newest first: r3, r1; then incoming: r3 (gone), r2. So r2's
  // slot (1) is freed last and is the first reused.
  ASSERT_TRUE(s.detach_delete_node(a).ok());
  uint64_t c = s.create_node({}, {});
  uint64_t next = s.create_relationship(c, b, "T", {}).value();
  EXPECT_EQ(next, 4u);
  EXPECT_EQ(s.relationship_slot(next), 1u);
  std::vector<uint64_t> order;
  for (const auto& v : s.all_relationships()) order.push_back(v.id());
  EXPECT_EQ(order, std::vector<uint64_t>{next});
}

TEST(StableStores, SameOperationsGiveSameAnswers) {
  PropertyGraph pg;
  GraphrsBackend gr;
  RustworkxCoreBackend rx;
  std::vector<GraphBackend*> stores{&pg, &gr, &rx};
  std::vector<std::string> traces;
  for (GraphBackend* s : stores) {
    std::string t;
    for (int i = 0; i < 6; ++i) s->create_node({"N"}, props({{"i", i}}));
    for (uint64_t i = 1; i <= 6; ++i)
      for (uint64_t j = 1; j <= 6; ++j)
        if ((i * 7 + j * 3) % 4 == 0) (void)s->create_relationship(i, j, "R", {});
    (void)s->detach_delete_node(3);
    s->create_node({}, {});
    for (const auto& n : s->all_nodes()) t += std::to_string(n.id()) + ",";
    t += "|";
    for (uint64_t i = 1; i <= 7; ++i)
      for (const auto& r : s->node_relationships(i)) t += std::to_string(r.relationship.id()) + ",";
    t += "|";
    for (const auto& p : s->all_shortest_paths(1, 6))
      for (uint64_t id : rel_ids_of(p)) t += std::to_string(id) + ",";
    traces.push_back(t);
  }
  EXPECT_EQ(traces[0], traces[1]);
  EXPECT_EQ(traces[0], traces[2]);
}

// Room made ahead for a batch (lists that already hold entries and holes, a
// self-loop, an unknown id) changes none of the answers.
TYPED_TEST(StableStore, RoomMadeAheadChangesNoAnswer) {
  auto build = [](TypeParam& s, bool reserve) {
    for (int i = 0; i < 4; ++i) s.create_node({}, {});
    for (uint64_t i = 0; i < 6; ++i) (void)s.create_relationship(1 + i % 4, 1 + (i * 3) % 4, "T", {});
    (void)s.delete_relationship(2);
    const std::vector<RelationshipEndpoints> batch{{1, 2}, {3, 3}, {2, 1}, {1, 4}, {9, 1}, {1, 2}};
    if (reserve) s.reserve_relationships(batch);
    for (const auto& e : batch) (void)s.create_relationship(e.start_node_id, e.end_node_id, "U", {});
  };
  TypeParam plain, reserved;
  build(plain, false);
  build(reserved, true);
  for (uint64_t id = 1; id <= 4; ++id) {
    std::vector<std::tuple<uint64_t, uint64_t, uint64_t, std::string>> want, got;
    for (const auto& r : plain.node_relationships(id))
      want.emplace_back(r.start_node_id, r.end_node_id, r.relationship.id(), r.relationship.rel_type());
    for (const auto& r : reserved.node_relationships(id))
      got.emplace_back(r.start_node_id, r.end_node_id, r.relationship.id(), r.relationship.rel_type());
    EXPECT_EQ(got, want) << "node " << id;
  }
  EXPECT_EQ(reserved.edge_count(), plain.edge_count());
}

}  // namespace
}  // namespace kyv::store_test
