// What the NetworKit-style store does differently from the stable-index stores:
// oldest-first lists changed by swap-removal, ids of the graph's edges, and maps
// replaced whole beside the label and type indexes.
#include <random>

#include <gtest/gtest.h>

#include "kyv/algo/bfs.h"

#include "store_test_support.h"

namespace kyv::store_test {
namespace {

class NetworKitStore : public ::testing::Test {
 protected:
  uint64_t node(std::vector<std::string> labels = {}) { return s.create_node(std::move(labels), {}); }
  uint64_t rel(uint64_t a, uint64_t b, std::string t = "T") { return s.create_relationship(a, b, std::move(t), {}).value(); }
  NetworKitBackend s;
};

TEST_F(NetworKitStore, DeletionMovesTheLastEntryIntoTheGap) {
  uint64_t a = node(), b = node(), c = node(), d = node();
  uint64_t r0 = rel(a, b), r1 = rel(a, c), r2 = rel(a, d);
  EXPECT_EQ(r0, 0u);
  EXPECT_EQ(ids_of(s.outgoing_relationships(a)), (std::vector<uint64_t>{r0, r1, r2}));
  ASSERT_TRUE(s.delete_relationship(r0).ok());
  EXPECT_EQ(ids_of(s.outgoing_relationships(a)), (std::vector<uint64_t>{r2, r1}));
}

TEST_F(NetworKitStore, ParallelRelationshipsKeepTheirOwnEntries) {
  uint64_t a = node(), b = node();
  uint64_t r0 = rel(a, b), r1 = rel(a, b);
  EXPECT_EQ(s.edge_count(), 2u);
  ASSERT_TRUE(s.delete_relationship(r1).ok());
  EXPECT_EQ(s.edge_count(), 1u);
  EXPECT_EQ(ids_of(s.outgoing_relationships(a)), std::vector<uint64_t>{r0});
  EXPECT_EQ(ids_of(s.incoming_relationships(b)), std::vector<uint64_t>{r0});
  EXPECT_EQ(rel_ids_of(*s.shortest_path(a, b)), std::vector<uint64_t>{r0});
}

// An adjacency entry names a relationship's type by a 16-bit tag; the types
// met after the first 65,535 have none, and their walks, counts and searches
// read the type from the relationship's record.
TEST_F(NetworKitStore, TypesPastTheTagsRangeAreReadFromTheRecords) {
  const uint64_t a = node(), b = node();
  constexpr int kTypes = 65'540;
  std::vector<uint64_t> ids;
  for (int t = 0; t < kTypes; ++t) ids.push_back(rel(t % 2 == 0 ? a : b, t % 2 == 0 ? b : a, "T" + std::to_string(t)));
  const auto out_a = s.outgoing_relationships(a);
  ASSERT_EQ(out_a.size(), static_cast<size_t>(kTypes / 2));
  for (const auto& entry : out_a) {
    EXPECT_EQ(entry.other_node_id, b);
    EXPECT_EQ(entry.relationship.rel_type(), "T" + std::to_string(entry.relationship.id()));
  }
  for (const int t : {0, 65'533, 65'534, 65'535, 65'536, 65'539}) {
    SCOPED_TRACE("type T" + std::to_string(t));
    const std::vector<std::string> types{"T" + std::to_string(t)};
    const uint64_t from = t % 2 == 0 ? a : b, to = t % 2 == 0 ? b : a;
    EXPECT_EQ(s.relationship_count(from, PathDirection::Outgoing, types), 1u);
    EXPECT_EQ(s.relationship_count(to, PathDirection::Outgoing, types), 0u);
    EXPECT_EQ(s.relationship_count(to, PathDirection::Both, types), 1u);
    auto path = s.shortest_path(from, to, PathFilter{PathDirection::Outgoing, types});
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(rel_ids_of(*path), std::vector<uint64_t>{ids[t]});
    EXPECT_FALSE(s.shortest_path(to, from, PathFilter{PathDirection::Outgoing, types}).has_value());
  }
}

TEST_F(NetworKitStore, GraphEdgesCarryRelationshipIds) {
  uint64_t a = node(), b = node();
  rel(a, b);
  uint64_t r1 = rel(b, a);
  auto ia = s.id_to_index(a), ib = s.id_to_index(b);
  ASSERT_TRUE(ia && ib);
  auto out_b = s.graph().out_neighbors(*ib);
  ASSERT_EQ(out_b.size(), 1u);
  EXPECT_EQ(out_b[0].id(), r1);
  EXPECT_EQ(out_b[0].node(), *ia);
  EXPECT_FALSE(out_b[0].weight().has_value());

  // A freed graph index is reused, the id is not.
  ASSERT_TRUE(s.detach_delete_node(a).ok());
  uint64_t c = node();
  EXPECT_EQ(c, 3u);
  EXPECT_EQ(s.id_to_index(c), ia);
  auto pair = s.node_ids_of_indexes(*ia, *ib);
  ASSERT_TRUE(pair.has_value());
  EXPECT_EQ(pair->first, c);
  EXPECT_EQ(pair->second, b);
  EXPECT_FALSE(s.node_ids_of_indexes(*ia, 99).has_value());
}

TEST_F(NetworKitStore, ReplacedMapsKeepLabelAndTypeIndexes) {
  uint64_t a = node({"A"});
  ASSERT_TRUE(s.replace_node_properties(a, props({{"x", 1}})).ok());
  EXPECT_EQ(s.label_members("A"), std::vector<uint64_t>{a});
  EXPECT_EQ(int_props(s.get_node(a)->properties()), (IntProps{{"x", 1}}));
  node();  // any other change
  EXPECT_EQ(s.label_members("A"), std::vector<uint64_t>{a});
  EXPECT_EQ(int_props(s.get_node(a)->properties()), (IntProps{{"x", 1}}));

  uint64_t r = rel(a, a, "OLD");
  ASSERT_TRUE(s.replace_relationship_properties(r, props({{"w", 4}})).ok());
  EXPECT_EQ(s.get_relationship(r)->rel_type(), "OLD");
  EXPECT_EQ(int_props(s.get_relationship(r)->properties()), (IntProps{{"w", 4}}));
  EXPECT_EQ(s.type_members("OLD"), std::vector<uint64_t>{r});

  // A replaced map that is then deleted leaves nothing behind.
  ASSERT_TRUE(s.replace_node_properties(a, props({{"z", 3}})).ok());
  ASSERT_TRUE(s.detach_delete_node(a).ok());
  EXPECT_FALSE(s.get_node(a).has_value());
  EXPECT_TRUE(s.label_members("A").empty());
  EXPECT_TRUE(s.type_members("OLD").empty());
  EXPECT_FALSE(s.replace_node_properties(a, PropertyMap{}).ok());
  EXPECT_FALSE(s.replace_relationship_properties(r, PropertyMap{}).ok());
}

// Properties are kept by key, their order apart from their values: an entity
// whose keys were set, removed and set again keeps its own order (not the order
// the keys were first used in), beside another with the same keys in another
// order, through a deletion and its restore; the column readers and the lookup
// index follow every step.
TEST_F(NetworKitStore, KeyOrderSurvivesDeletionAndRestore) {
  auto text = [](PropertiesRef p) {
    std::string out;
    for (const auto& [k, v] : p) out += k + "=" + std::to_string(v.as_int()) + " ";
    return out;
  };
  auto read = [&](bool nodes, const char* key, uint64_t id) {
    const PropertyKey k = intern_property_key(key);
    const ColumnValue v = (nodes ? s.node_property_column(k) : s.relationship_property_column(k))->read_one(id);
    return v.tag == ColumnValue::Tag::Int ? v.i : -1;
  };
  auto found = [&](const char* key, int64_t value) {
    std::vector<uint64_t> ids;
    s.for_each_node_with_label_property("A", key, PropertyValue::integer(value), [&](const NodeView& n) {
      ids.push_back(n.id());
      return true;
    });
    return ids;
  };

  const uint64_t x = s.create_node({"A"}, props({{"a", 1}, {"b", 2}}));
  const uint64_t y = s.create_node({"A"}, props({{"c", 7}, {"a", 8}}));
  EXPECT_EQ(found("a", 1), std::vector<uint64_t>{x});  // builds the index of (A, a)
  ASSERT_TRUE(s.set_node_property(x, "c", PropertyValue::integer(3)).ok());
  ASSERT_TRUE(s.remove_node_property(x, "a").ok());
  ASSERT_TRUE(s.set_node_property(x, "a", PropertyValue::integer(4)).ok());
  ASSERT_TRUE(s.set_node_property(x, "b", PropertyValue::integer(5)).ok());
  const uint64_t r = s.create_relationship(x, y, "T", props({{"w", 1}})).value();
  ASSERT_TRUE(s.set_relationship_property(r, "v", PropertyValue::integer(2)).ok());
  ASSERT_TRUE(s.remove_relationship_property(r, "w").ok());
  ASSERT_TRUE(s.set_relationship_property(r, "w", PropertyValue::integer(3)).ok());

  auto check_live = [&](const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(text(s.get_node(x)->properties()), "b=5 c=3 a=4 ");
    EXPECT_EQ(text(s.get_node(y)->properties()), "c=7 a=8 ");
    EXPECT_EQ(text(s.get_relationship(r)->properties()), "v=2 w=3 ");
    EXPECT_EQ(read(true, "a", x), 4);
    EXPECT_EQ(read(true, "a", y), 8);
    EXPECT_EQ(read(false, "w", r), 3);
    EXPECT_EQ(found("a", 4), std::vector<uint64_t>{x});
    EXPECT_TRUE(found("a", 1).empty());
  };
  check_live("after the changes");

  const auto place = s.relationship_place(r);
  auto gone_rel = s.delete_relationship(r);
  ASSERT_TRUE(gone_rel.ok());
  auto gone_node = s.delete_node(x);
  ASSERT_TRUE(gone_node.ok());
  EXPECT_EQ(text(gone_node->properties), "b=5 c=3 a=4 ");
  EXPECT_EQ(text(gone_rel->properties), "v=2 w=3 ");
  EXPECT_EQ(text(s.get_node(y)->properties()), "c=7 a=8 ");
  EXPECT_EQ(read(true, "a", x), -1);
  EXPECT_EQ(read(false, "w", r), -1);
  EXPECT_TRUE(found("a", 4).empty());

  ASSERT_TRUE(s.restore_node(std::move(*gone_node)).ok());
  ASSERT_TRUE(s.restore_relationship(x, y, std::move(*gone_rel), place).ok());
  check_live("after the restore");
}

TEST_F(NetworKitStore, RelationshipSearchFailsAgainstDirection) {
  uint64_t a = node(), b = node();
  rel(b, a);
  EXPECT_FALSE(s.shortest_path(a, b).has_value());
  EXPECT_EQ(node_ids_of(*s.shortest_path(a, a)), std::vector<uint64_t>{a});
}

// The store's searches against the one-sided breadth-first search they must
// match: the graph algorithms' search for the default filter, and the plain
// search over each relationship's type for a filter by type, on random
// multigraphs whose lists deletions have reordered and with a relationship
// whose type changed (deleted and restored in place under another type).
TEST_F(NetworKitStore, ShortestPathsAreThoseOfTheOneSidedSearch) {
  std::mt19937 rng(5);
  const uint32_t n = 30;
  std::vector<uint64_t> nodes;
  for (uint32_t i = 0; i < n; ++i) nodes.push_back(node());
  std::vector<uint64_t> rels;
  for (int i = 0; i < 70; ++i) rels.push_back(rel(nodes[rng() % n], nodes[rng() % n], rng() % 3 ? "A" : "B"));
  for (int i = 0; i < 12; ++i) (void)s.delete_relationship(rels[rng() % rels.size()]);
  for (int round = 0; round < 2; ++round) {
    if (round == 1) {  // a relationship changes its type
      for (uint64_t r : rels)
        if (s.get_relationship(r) && s.get_relationship(r)->rel_type() == "A") {
          const auto ends = *s.relationship_endpoints(r);
          const auto place = s.relationship_place(r);
          auto gone = s.delete_relationship(r);
          ASSERT_TRUE(gone.ok());
          gone->rel_type = "B";
          ASSERT_TRUE(s.restore_relationship(ends.start_node_id, ends.end_node_id, std::move(*gone), place).ok());
          break;
        }
    }
    for (uint64_t a : nodes) {
      for (uint64_t b : nodes) {
        const uint32_t ia = static_cast<uint32_t>(*s.id_to_index(a)), ib = static_cast<uint32_t>(*s.id_to_index(b));
        // Default filter: the predecessors of the graph algorithms' search, over
        // the first out-list entry between consecutive nodes.
        auto route = path_from_predecessors(bfs_distances(s.graph(), ia, ib, true), ib);
        auto found = s.shortest_path(a, b);
        ASSERT_EQ(route.has_value(), found.has_value()) << a << "->" << b;
        if (found) {
          std::vector<uint64_t> want_rels;
          for (size_t k = 0; k + 1 < route->size(); ++k)
            for (const auto& e : s.graph().out_neighbors((*route)[k]))
              if (e.node() == (*route)[k + 1]) {
                want_rels.push_back(*e.id());
                break;
              }
          EXPECT_EQ(rel_ids_of(*found), want_rels) << a << "->" << b;
        }
        // Relationships of type A in either direction.
        PathFilter filter{PathDirection::Both, {"A"}};
        auto one = search_shortest_path(ia, ib, [&](uint32_t u, auto&& step) {
          for (auto list : {s.graph().out_neighbors(u), s.graph().in_neighbors(u)})
            for (const auto& e : list)
              if (s.get_relationship(*e.id())->rel_type() == "A") step(*e.id(), e.node());
        });
        auto typed = s.shortest_path(a, b, filter);
        ASSERT_EQ(one.has_value(), typed.has_value()) << a << "->" << b;
        if (typed) {
          EXPECT_EQ(rel_ids_of(*typed), one->rels) << a << "->" << b;
        }
      }
    }
  }
}

}  // namespace
}  // namespace kyv::store_test
