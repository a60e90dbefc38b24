// Relationship properties in walk order (store/walk_order.h), on every store:
// numbered walks hand each relationship on with a place of its own, reads
// through the places give what the reads at the slots give, and every kind of
// change drops the numbering.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <set>

#include "kyv/store/property_column_read.h"
#include "kyv/store/walk_order.h"
#include "store_test_support.h"

namespace kyv::store_test {
namespace {

template <typename Store>
class WalkOrderTest : public ::testing::Test {
 protected:
  // 40 nodes, 300 relationships: `w` a float on most (absent on some), `v` an
  // integer, `s` a text, `u` a float no change below touches; some
  // relationships deleted, leaving holes.
  void SetUp() override {
    std::mt19937_64 rng(11);
    for (int i = 0; i < 40; ++i) nodes_.push_back(store_.create_node({"P"}, PropertyMap{}));
    for (int i = 0; i < 300; ++i) {
      PropertyMap m;
      if (rng() % 8 != 0) m.insert("w", PropertyValue::floating(static_cast<double>(rng() % 1000) / 7.0));
      m.insert("v", PropertyValue::integer(static_cast<int64_t>(rng() % 50) - 20));
      m.insert("s", PropertyValue::string("t" + std::to_string(rng() % 5)));
      m.insert("u", PropertyValue::floating(static_cast<double>(i) / 4));
      rels_.push_back(*store_.create_relationship(nodes_[rng() % 40], nodes_[rng() % 40], "R", std::move(m)));
    }
    for (int i = 0; i < 30; ++i) (void)store_.delete_relationship(rels_[rng() % rels_.size()]);  // some twice
  }

  // The handles the walks of `outgoing` lists give, node by node.
  std::vector<PropertiesRef> walk(bool outgoing) const {
    std::vector<PropertiesRef> refs;
    store_.for_each_node([&](const NodeView& node) {
      auto take = [&](uint64_t, const RelationshipView& rel) {
        refs.push_back(rel.properties());
        return true;
      };
      outgoing ? store_.for_each_outgoing(node.id(), take) : store_.for_each_incoming(node.id(), take);
      return true;
    });
    return refs;
  }

  // Reads `key` for `refs` through the places (when they allow it) and at the
  // slots, and checks that both agree; true when the places were read.
  bool reads_agree(const std::vector<PropertiesRef>& refs, const std::string& key) const {
    const PropertyKey k = intern_property_key(key);
    std::vector<ColumnValue> by_place(refs.size()), by_slot(refs.size());
    read_carried_properties(refs.data(), nullptr, refs.size(), k, by_slot.data());
    if (!read_carried_walk_order(refs.data(), nullptr, refs.size(), k, by_place.data())) return false;
    for (size_t i = 0; i < refs.size(); ++i) {
      EXPECT_EQ(by_place[i].tag, by_slot[i].tag) << key << " at " << i;
      if (by_place[i].tag == ColumnValue::Tag::Absent) continue;
      EXPECT_EQ(std::memcmp(&by_place[i].i, &by_slot[i].i, sizeof(int64_t)), 0) << key << " at " << i;
    }
    return true;
  }

  Store store_;
  std::vector<uint64_t> nodes_;
  std::vector<uint64_t> rels_;
};

TYPED_TEST_SUITE(WalkOrderTest, AllStores);

TYPED_TEST(WalkOrderTest, NumberedWalksCarryDistinctPlacesAndReadTheValuesOfTheSlots) {
  // Nothing numbered: no places, and reads go to the slots.
  for (const PropertiesRef& r : this->walk(true)) EXPECT_EQ(r.walk_place(), WalkOrder::kNoPlace);
  EXPECT_FALSE(this->reads_agree(this->walk(true), "w"));

  this->store_.number_walks(PathDirection::Both);
  for (bool outgoing : {true, false}) {
    const std::vector<PropertiesRef> refs = this->walk(outgoing);
    std::set<uint32_t> places;
    for (const PropertiesRef& r : refs) {
      ASSERT_NE(r.walk_place(), WalkOrder::kNoPlace);
      EXPECT_EQ((r.walk_place() & WalkOrder::kIncoming) != 0, !outgoing);
      places.insert(r.walk_place());
    }
    EXPECT_EQ(places.size(), refs.size());
    EXPECT_TRUE(this->reads_agree(refs, "w"));   // floats, some absent
    EXPECT_TRUE(this->reads_agree(refs, "v"));   // integers
    EXPECT_FALSE(this->reads_agree(refs, "s"));  // texts: read at the slots
    EXPECT_FALSE(this->reads_agree(refs, "never"));
  }
  // Handles of both directions in one selection.
  std::vector<PropertiesRef> both = this->walk(true);
  for (const PropertiesRef& r : this->walk(false)) both.push_back(r);
  EXPECT_TRUE(this->reads_agree(both, "w"));
}

TYPED_TEST(WalkOrderTest, EveryChangeDropsTheNumbering) {
  TypeParam& s = this->store_;
  const uint64_t live = first_relationship_id(s);
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"set", [&] { ASSERT_TRUE(s.set_relationship_property(live, "w", PropertyValue::floating(-1.5)).ok()); }},
      {"set another kind", [&] { ASSERT_TRUE(s.set_relationship_property(live, "v", PropertyValue::floating(0.5)).ok()); }},
      {"remove", [&] { ASSERT_TRUE(s.remove_relationship_property(live, "w").ok()); }},
      {"replace", [&] { ASSERT_TRUE(s.replace_relationship_properties(live, props({{"w", 3}})).ok()); }},
      {"create", [&] { ASSERT_TRUE(s.create_relationship(this->nodes_[1], this->nodes_[2], "R", props({{"v", 7}})).ok()); }},
      {"delete and restore", [&] { delete_and_restore_relationship(s, live); }},
      {"create node", [&] { this->nodes_.push_back(s.create_node({"P"}, PropertyMap{})); }},
      {"detach delete", [&] { ASSERT_TRUE(s.detach_delete_node(this->nodes_[5]).ok()); }},
  };
  for (const auto& [name, change] : changes) {
    s.number_walks(PathDirection::Outgoing);
    ASSERT_TRUE(this->reads_agree(this->walk(true), "u")) << name;  // the copy made
    change();
    for (const PropertiesRef& r : this->walk(true)) ASSERT_EQ(r.walk_place(), WalkOrder::kNoPlace) << name;
    // Numbered again, the walks read the values as they are now.
    s.number_walks(PathDirection::Outgoing);
    const std::vector<PropertiesRef> refs = this->walk(true);
    this->reads_agree(refs, "w");
    this->reads_agree(refs, "v");
    EXPECT_TRUE(this->reads_agree(refs, "u")) << name;
  }
}

}  // namespace
}  // namespace kyv::store_test
