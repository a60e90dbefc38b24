// The copy of where the lists lead (store/far_lists.h), on every store: made
// only once searches have read as many entries as the store holds
// relationships, each list the far ids append_adjacent gives in its order, and
// dropped by every kind of change.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "kyv/store/far_lists.h"
#include "store_test_support.h"

namespace kyv::store_test {
namespace {

template <typename Store>
class FarListsTest : public ::testing::Test {
 protected:
  // 40 nodes, 300 relationships of two types, self-loops and parallel ones
  // among them; some deleted, leaving holes in the lists.
  void SetUp() override {
    std::mt19937_64 rng(5);
    for (int i = 0; i < 40; ++i) nodes_.push_back(store_.create_node({"P"}, PropertyMap{}));
    for (int i = 0; i < 300; ++i) {
      const uint64_t a = nodes_[rng() % 40];
      const uint64_t b = i % 10 == 0 ? a : nodes_[rng() % 40];
      rels_.push_back(*store_.create_relationship(a, b, rng() % 3 == 0 ? "S" : "R", PropertyMap{}));
      if (i % 15 == 0) rels_.push_back(*store_.create_relationship(a, b, "R", PropertyMap{}));
    }
    for (int i = 0; i < 30; ++i) (void)store_.delete_relationship(rels_[rng() % rels_.size()]);  // some twice
  }

  // The copy for a search after searches that read every relationship's entry once.
  const FarLists* made(bool outgoing, const std::vector<std::string>& types) {
    store_.far_lists(outgoing, types, store_.edge_count());
    return store_.far_lists(outgoing, types, 0);
  }

  // Each list of `lists` is what append_adjacent gives, node by node, and an
  // id past every node has an empty one.
  void same_as_lists(const FarLists& lists, bool outgoing, const std::vector<std::string>& types,
                     const std::string& what) {
    uint64_t largest = 0;
    store_.for_each_node([&](const NodeView& node) {
      largest = std::max(largest, node.id());
      AdjacencyColumns columns;
      store_.append_adjacent(node.id(), outgoing, types, false, columns);
      const std::vector<uint64_t> want(columns.far(), columns.far() + columns.size());
      const auto copied = lists.of(node.id());
      EXPECT_EQ(std::vector<uint64_t>(copied.begin(), copied.end()), want) << what << " node " << node.id();
      return true;
    });
    EXPECT_TRUE(lists.of(largest + 1).empty()) << what;
    EXPECT_TRUE(lists.of(largest + 1000).empty()) << what;
  }

  Store store_;
  std::vector<uint64_t> nodes_;
  std::vector<uint64_t> rels_;
};

TYPED_TEST_SUITE(FarListsTest, AllStores);

template <typename Store>
constexpr bool kKeepsCopies = std::is_base_of_v<StableIndexStore, Store>;

const std::vector<std::vector<std::string>> kTypeSets = {{}, {"R"}, {"S", "R"}, {"T"}};

TYPED_TEST(FarListsTest, MadeOnceTheReadsAddUpAndListsWhatTheWalksList) {
  TypeParam& s = this->store_;
  for (const bool outgoing : {true, false}) {
    for (const auto& types : kTypeSets) {
      const std::string what = std::string(outgoing ? "out" : "in") + " types " + std::to_string(types.size());
      // Reads short of the relationships' number make nothing; a search that
      // brings them up to it makes nothing either, the next one to start does.
      EXPECT_EQ(s.far_lists(outgoing, types, 0), nullptr) << what;
      EXPECT_EQ(s.far_lists(outgoing, types, s.edge_count() - 1), nullptr) << what;
      EXPECT_EQ(s.far_lists(outgoing, types, 0), nullptr) << what;
      EXPECT_EQ(s.far_lists(outgoing, types, 1), nullptr) << what;
      const FarLists* lists = s.far_lists(outgoing, types, 0);
      // The stable-slot stores keep one (and hand the same one on); the
      // NetworKit-style store keeps none.
      ASSERT_EQ(lists != nullptr, kKeepsCopies<TypeParam>) << what;
      if (lists == nullptr) continue;
      EXPECT_EQ(s.far_lists(outgoing, types, 0), lists) << what;
      this->same_as_lists(*lists, outgoing, types, what);
    }
  }
}

TYPED_TEST(FarListsTest, EveryChangeDropsTheCopy) {
  TypeParam& s = this->store_;
  const uint64_t live = first_relationship_id(s);
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"set", [&] { ASSERT_TRUE(s.set_relationship_property(live, "w", PropertyValue::integer(1)).ok()); }},
      {"create",
       [&] { ASSERT_TRUE(s.create_relationship(this->nodes_[1], this->nodes_[2], "R", PropertyMap{}).ok()); }},
      {"self-loop",
       [&] { ASSERT_TRUE(s.create_relationship(this->nodes_[3], this->nodes_[3], "S", PropertyMap{}).ok()); }},
      {"delete",
       [&] {
         uint64_t newest = 0;
         s.for_each_relationship([&](const RelationshipView& r) {
           if (r.id() != live) newest = std::max(newest, r.id());
           return true;
         });
         ASSERT_TRUE(s.delete_relationship(newest).ok());
       }},
      {"delete and restore", [&] { delete_and_restore_relationship(s, live); }},
      {"create node and relationship",
       [&] {
         this->nodes_.push_back(s.create_node({"P"}, PropertyMap{}));
         ASSERT_TRUE(s.create_relationship(this->nodes_.back(), this->nodes_[0], "R", PropertyMap{}).ok());
       }},
      {"detach delete", [&] { ASSERT_TRUE(s.detach_delete_node(this->nodes_[5]).ok()); }},
  };
  const std::vector<std::string> r = {"R"}, any;
  for (const auto& [name, change] : changes) {
    const FarLists* before = this->made(true, r);
    this->made(false, any);
    change();
    ASSERT_EQ(before != nullptr, kKeepsCopies<TypeParam>) << name;
    if (before == nullptr) continue;
    EXPECT_EQ(s.far_lists(true, r, 0), nullptr) << name;
    EXPECT_EQ(s.far_lists(false, any, 0), nullptr) << name;
    // Made again, the copy lists the lists as they are now.
    const FarLists* after = this->made(true, r);
    ASSERT_NE(after, nullptr) << name;
    this->same_as_lists(*after, true, r, name);
    this->same_as_lists(*this->made(false, any), false, any, name);
  }
}

}  // namespace
}  // namespace kyv::store_test
