// What the three stable-index stores promise beyond the shared suite: slot reuse
// and the slot order of all_nodes, and the same answers from each kind.
#include <gtest/gtest.h>

#include <random>
#include <tuple>

#include "kyv/store/property_rows.h"
#include "store_test_support.h"

namespace kyv::store_test {
namespace {

// Runs its typed cases on a fresh store of each of three kinds and checks which slots, ids and
// list orders come out of creating, deleting and restoring. Some cases state the expected slots
// outright; others build two stores in two ways, such as one by one and as a batch, and compare
// them list by list and id by id. In those pairs the inputs come from one generator or one table,
// so a difference can only come from the way of building. The last plain test runs one script on
// all three kinds and compares text traces of their answers.
template <typename Store>
class StableStore : public ::testing::Test {
 protected:
  Store store;
};

using StableStores = ::testing::Types<PropertyGraph, GraphrsBackend, RustworkxCoreBackend>;
TYPED_TEST_SUITE(StableStore, StableStores);

TYPED_TEST(StableStore, FreedSlotsAreReusedLastFreedFirst) {
  // Slots count from 0 and ids from 1, so deleting nodes 1 and 3 frees slots 0 and then 2. The
  // next node, id 4, takes slot 2, freed last, and id 5 takes slot 0. Since all_nodes walks by
  // slot, the order reads 5, 2, 4 and not ascending ids.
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
  // On a store with no freed slots, relationships take slots in creation order, which the reuse
  // check below builds on.
  EXPECT_EQ(s.relationship_slot(r3), 2u);
  (void)r1;
  (void)r2;
  // Outgoing of a, newest first: r3, r1; then incoming: r3 (gone), r2. So r2's
  // slot (1) is freed last and is the first reused.
  ASSERT_TRUE(s.detach_delete_node(a).ok());
  // Node a is gone, so the new relationship needs another live start node beside b.
  uint64_t c = s.create_node({}, {});
  uint64_t next = s.create_relationship(c, b, "T", {}).value();
  // The id counter goes on from 3 although the slot is an old one: slots are reused, ids are not.
  EXPECT_EQ(next, 4u);
  EXPECT_EQ(s.relationship_slot(next), 1u);
  std::vector<uint64_t> order;
  for (const auto& v : s.all_relationships()) order.push_back(v.id());
  EXPECT_EQ(order, std::vector<uint64_t>{next});
}

// A relationship whose map was replaced: every read, change, deletion and
// restoration finds the new map beside its type.
TYPED_TEST(StableStore, RelationshipWithReplacedMapStaysOneRecord) {
  auto& s = this->store;
  uint64_t a = s.create_node({}, {}), b = s.create_node({}, {});
  uint64_t r1 = s.create_relationship(a, b, "KNOWS", props({{"w", 1}})).value();
  uint64_t r2 = s.create_relationship(a, b, "LIKES", props({{"w", 2}})).value();
  EXPECT_EQ(int_props(s.get_relationship(r1)->properties()), (IntProps{{"w", 1}}));
  // Replacing drops the old map whole: "w" must not survive, and the set that follows adds "y" to
  // the new map, which gives x 5, y 6.
  ASSERT_TRUE(s.replace_relationship_properties(r1, props({{"x", 5}})).ok());
  ASSERT_TRUE(s.set_relationship_property(r1, "y", PropertyValue::integer(6)).ok());
  const IntProps changed{{"x", 5}, {"y", 6}};

  // Checks whichever of the two relationships a walk hands over. r2 is never written to, so its
  // "w" 2 also shows that the change to r1 did not spill over to its neighbour.
  auto seen = [&](const RelationshipView& v) {
    EXPECT_EQ(v.rel_type(), v.id() == r1 ? "KNOWS" : "LIKES");
    EXPECT_EQ(int_props(v.properties()), v.id() == r1 ? changed : (IntProps{{"w", 2}}));
  };
  seen(*s.get_relationship(r1));
  for (const auto& e : s.outgoing_relationships(a)) seen(e.relationship);
  for (const auto& e : s.incoming_relationships(b)) seen(e.relationship);
  for (const auto& v : s.all_relationships()) seen(v);
  // Two parallel relationships give two paths of one step. These stores list the newest first, so
  // r2 is path 0 and r1, the changed one, is path 1.
  auto paths = s.all_shortest_paths(a, b);
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[1].relationships[0].rel_type, "KNOWS");
  EXPECT_EQ(int_props(paths[1].relationships[0].properties), changed);
  // r1 must still be listed under its type once, at its first slot 0, after its map was replaced.
  EXPECT_EQ(s.type_slots("KNOWS"), (std::vector<uint32_t>{0}));
  EXPECT_EQ(s.remove_relationship_property(r1, "x").value()->as_int(), 5);

  // The place is read while r1 is still live and handed to the restore, which puts the deleted
  // record back between the same nodes.
  auto place = s.relationship_place(r1);
  auto gone = s.delete_relationship(r1);
  ASSERT_TRUE(gone.ok());
  EXPECT_EQ(gone.value().rel_type, "KNOWS");
  // "x" was taken out just before, so the record handed back holds only "y". For the same reason
  // the restored r1 is compared directly below and not through seen, which still expects both
  // keys.
  EXPECT_EQ(int_props(gone.value().properties), (IntProps{{"y", 6}}));
  ASSERT_TRUE(s.restore_relationship(a, b, gone.value(), place).ok());
  seen(*s.get_relationship(r2));
  EXPECT_EQ(int_props(s.get_relationship(r1)->properties()), (IntProps{{"y", 6}}));
  EXPECT_EQ(s.get_relationship(r1)->rel_type(), "KNOWS");
  ASSERT_TRUE(s.detach_delete_node(a).ok());
  EXPECT_EQ(s.edge_count(), 0u);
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
    // 7 and 3 leave the same remainder by 4, so the condition holds just when i + j is a multiple
    // of 4: 1 to 3, 2 to 2, 2 to 6 and so on, nine relationships with three self-loops among them.
    // Four of them touch node 3 and go with it.
    for (uint64_t i = 1; i <= 6; ++i)
      for (uint64_t j = 1; j <= 6; ++j)
        if ((i * 7 + j * 3) % 4 == 0) (void)s->create_relationship(i, j, "R", {});
    (void)s->detach_delete_node(3);
    // Made after the deletion so that the freed slot is taken again: node 7 appears in all_nodes
    // where node 3 was, giving 1, 2, 7, 4, 5, 6.
    s->create_node({}, {});
    for (const auto& n : s->all_nodes()) t += std::to_string(n.id()) + ",";
    // The bar keeps the sections apart, so ids moved from one walk to the next cannot give an
    // equal trace.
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
    // Makes 1 to 1, 2 to 4, 3 to 3, 4 to 2, 1 to 1 and 2 to 4 under ids 1 to 6. Deleting id 2 then
    // leaves a gap ahead of id 6 in the outgoing list of node 2 and the incoming list of node 4.
    for (uint64_t i = 0; i < 6; ++i) (void)s.create_relationship(1 + i % 4, 1 + (i * 3) % 4, "T", {});
    (void)s.delete_relationship(2);
    // Node 9 does not exist, so its create fails in both stores and its result is dropped; the
    // other five succeed. The pair 1 to 2 comes twice, so one list has to take two entries from
    // the same batch.
    const std::vector<RelationshipEndpoints> batch{{1, 2}, {3, 3}, {2, 1}, {1, 4}, {9, 1}, {1, 2}};
    if (reserve) s.reserve_relationships(batch);
    for (const auto& e : batch) (void)s.create_relationship(e.start_node_id, e.end_node_id, "U", {});
  };
  TypeParam plain, reserved;
  build(plain, false);
  build(reserved, true);
  for (uint64_t id = 1; id <= 4; ++id) {
    // Ids are compared along with ends and types, in list order, so a shifted id or a swapped pair
    // shows even where the ends agree.
    std::vector<std::tuple<uint64_t, uint64_t, uint64_t, std::string>> want, got;
    for (const auto& r : plain.node_relationships(id))
      want.emplace_back(r.start_node_id, r.end_node_id, r.relationship.id(), r.relationship.rel_type());
    for (const auto& r : reserved.node_relationships(id))
      got.emplace_back(r.start_node_id, r.end_node_id, r.relationship.id(), r.relationship.rel_type());
    EXPECT_EQ(got, want) << "node " << id;
  }
  EXPECT_EQ(reserved.edge_count(), plain.edge_count());
}

// A batch large enough to fill the lists on several threads leaves the store
// as creating its relationships one by one does: the same slots (freed ones
// first), lists, places in them (which later deletions rely on) and ids; a batch
// that fails leaves the store as it was.
TYPED_TEST(StableStore, BatchOfRelationshipsMatchesOneByOne) {
  TypeParam one, batch;
  std::mt19937 rng(9);
  const uint32_t n = 3000;
  for (auto* s : {&one, &batch})
    for (uint32_t i = 0; i < n; ++i) s->create_node({}, {});
  // The ends are drawn once and then used for both stores; drawing inside the loop over the stores
  // would give them different graphs.
  std::vector<std::pair<uint64_t, uint64_t>> ends;
  for (int i = 0; i < 200; ++i) ends.emplace_back(1 + rng() % n, 1 + rng() % n);
  for (auto* s : {&one, &batch}) {
    for (auto [a, b] : ends) (void)s->create_relationship(a, b, "T", {});
    // Deletes ids 1, 4, 7 up to 199, which is 67 of the 200, and so leaves the 133 relationships
    // expected after the failing batch.
    for (uint64_t id = 1; id <= 200; id += 3) ASSERT_TRUE(s->delete_relationship(id).ok());  // slots to reuse
  }
  std::vector<StableIndexStore::NewRelationship> items;
  std::vector<std::string> types;
  ends.clear();
  for (int i = 0; i < 40000; ++i) {
    ends.emplace_back(1 + rng() % n, 1 + rng() % n);
    types.push_back(i % 3 ? "T" : "U");
  }
  for (size_t i = 0; i < ends.size(); ++i)
    ASSERT_TRUE(one.create_relationship(ends[i].first, ends[i].second, types[i], props({{"i", int64_t(i)}})).ok());
  // Node slots and type ids are asked of the batch store itself, since that is the store that will
  // read them.
  for (size_t i = 0; i < ends.size(); ++i)
    items.push_back({batch.node_slot(ends[i].first), batch.node_slot(ends[i].second), batch.intern_type(types[i])});
  // A failing batch first: nothing of it stays.
  EXPECT_FALSE(batch.create_relationships_at(items, [](size_t i, PropertyMap&) { return i < 30000; }));
  // The callback refuses item 30000, after many items were accepted, and the count must still be
  // the 133 from before.
  EXPECT_EQ(batch.edge_count(), 133u);
  auto first = batch.create_relationships_at(items, [](size_t i, PropertyMap& p) {
    p = props({{"i", int64_t(i)}});
    return true;
  });
  ASSERT_TRUE(first.has_value());
  // The 200 earlier relationships used ids 1 to 200. A first id of 201 shows that the failed batch
  // used up no ids.
  EXPECT_EQ(*first, 201u);
  auto same = [&] {
    ASSERT_EQ(one.edge_count(), batch.edge_count());
    for (uint64_t id = 1; id <= n; ++id) {
      ASSERT_EQ(ids_of(one.outgoing_relationships(id)), ids_of(batch.outgoing_relationships(id))) << id;
      ASSERT_EQ(ids_of(one.incoming_relationships(id)), ids_of(batch.incoming_relationships(id))) << id;
    }
    // Runs over deleted ids too: both stores must agree on which ids are missing, not only on what
    // the live ones hold.
    for (uint64_t id = 1; id < 201 + ends.size(); ++id) {
      ASSERT_EQ(one.relationship_slot(id), batch.relationship_slot(id)) << id;
      auto x = one.get_relationship(id), y = batch.get_relationship(id);
      ASSERT_EQ(x.has_value(), y.has_value());
      if (x) {
        EXPECT_EQ(x->rel_type(), y->rel_type());
        EXPECT_EQ(int_props(x->properties()), int_props(y->properties()));
      }
    }
  };
  same();
  // Wrong places in the lists may not show in a plain walk, but deleting by them would take out
  // the wrong entry, so the stores are compared again afterwards. Some of these ids, such as 19,
  // went in the first round, hence the dropped result.
  for (auto* s : {&one, &batch})
    for (uint64_t id = 5; id < 201 + ends.size(); id += 7) (void)s->delete_relationship(id);
  same();
}

// Nodes and a batch of relationships (large enough for the lists to be filled
// on several threads) given their properties as rows, with key orders that
// differ between rows, store what creating each with its map stores; a batch
// whose work beside the linking fails leaves nothing behind.
TYPED_TEST(StableStore, RowsStoreWhatMapsStore) {
  TypeParam maps, rows;
  const PropertyKey a = intern_property_key("a"), b = intern_property_key("b"), c = intern_property_key("c");
  // The same two keys come in both orders, and there are rows with no keys, one key and three
  // keys, so neither the key set nor the row length can be taken from the row before.
  const std::vector<std::vector<PropertyKey>> orders = {{a, b}, {b, a}, {}, {c}, {a, b, c}, {c, a}};
  auto key_name = [](PropertyKey k) { return property_key_name(k); };
  PropertyRows node_rows;
  const uint32_t n = 500;
  for (uint32_t i = 0; i < n; ++i) {
    const auto& order = orders[i % orders.size()];
    IntProps entries;
    // The keys go in first because the row refers to them by the position add_keys returns. Values
    // are appended to one shared sequence, so they must follow in the row's key order: row 1 has
    // keys b, a and values 10, 11.
    const uint32_t at = node_rows.add_keys(order.data(), order.size());
    node_rows.add_row(at, static_cast<uint32_t>(order.size()));
    for (size_t k = 0; k < order.size(); ++k) {
      entries.emplace_back(key_name(order[k]), int64_t(i * 10 + k));
      node_rows.values().push_back(PropertyValue::integer(int64_t(i * 10 + k)));
    }
    maps.create_node({"N"}, props(entries));
  }
  PropertyRows::Reader node_reader(node_rows);
  // The reader hands out rows in the order they were added, so node i + 1 gets row i only if next
  // is called once for each node.
  for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(rows.create_node_at(LabelSet(std::vector<std::string>{"N"}), node_reader.next()), i + 1);
  for (uint64_t id = 1; id <= n; ++id)
    ASSERT_EQ(int_props(maps.get_node(id)->properties()), int_props(rows.get_node(id)->properties())) << id;

  std::mt19937 rng(4);
  std::vector<StableIndexStore::NewRelationship> items;
  PropertyRows rel_rows, failing_rows;
  for (uint32_t i = 0; i < 30000; ++i) {
    const uint64_t from = 1 + rng() % n, to = 1 + rng() % n;
    // Three relationships in a row share a key order before it changes, so both repeated and
    // changing orders occur.
    const auto& order = orders[(i / 3) % orders.size()];
    IntProps entries;
    // Two equal sets of rows are built, one for the call that fails and one for the call that
    // succeeds, so the second does not depend on what the first left of its rows.
    for (PropertyRows* r : {&rel_rows, &failing_rows}) {
      r->add_row(r->add_keys(order.data(), order.size()), static_cast<uint32_t>(order.size()));
      for (size_t k = 0; k < order.size(); ++k) r->values().push_back(PropertyValue::integer(int64_t(i + k)));
    }
    for (size_t k = 0; k < order.size(); ++k) entries.emplace_back(key_name(order[k]), int64_t(i + k));
    ASSERT_TRUE(maps.create_relationship(from, to, "T", props(entries)).ok());
    items.push_back({rows.node_slot(from), rows.node_slot(to), rows.intern_type("T")});
  }
  uint64_t seen = 0;
  EXPECT_FALSE(rows.create_relationships_at(items, failing_rows, [&](uint64_t first) {
    seen = first;
    return false;
  }));
  // The callback did run and was told the first id, 1, so the failure comes from its answer and
  // not from an earlier refusal.
  EXPECT_EQ(seen, 1u);
  EXPECT_EQ(rows.edge_count(), 0u);
  auto first = rows.create_relationships_at(items, rel_rows, [&](uint64_t first) {
    seen = first + 1;
    return true;
  });
  ASSERT_TRUE(first.has_value());
  // The id is 1 again, as the failed call used none up. The callback stores first + 1 this time,
  // so a seen of 2 proves it ran anew.
  EXPECT_EQ(*first, 1u);
  EXPECT_EQ(seen, 2u);
  for (uint64_t id = 1; id <= n; ++id) {
    ASSERT_EQ(ids_of(maps.outgoing_relationships(id)), ids_of(rows.outgoing_relationships(id))) << id;
    ASSERT_EQ(ids_of(maps.incoming_relationships(id)), ids_of(rows.incoming_relationships(id))) << id;
  }
  for (uint64_t id = 1; id <= items.size(); ++id)
    ASSERT_EQ(int_props(maps.get_relationship(id)->properties()), int_props(rows.get_relationship(id)->properties()))
        << id;
}

}  // namespace
}  // namespace kyv::store_test
