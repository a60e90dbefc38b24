// A failing script leaves nothing behind: every change of every statement, the
// failing statement's own included, is taken back, on all four store kinds.
#include <algorithm>

#include "exec_test_support.h"
#include "kyv/exec/journaled_store.h"
#include "kyv/value/property_value.h"

namespace kyv::exec_test {
namespace {

constexpr const char* kSeed =
    "CREATE (a:Person {name: 'Ann', age: 40}), (b:Person {name: 'Bob', age: 25}), (c:Robot {name: 'C3'}), "
    "(a)-[:KNOWS {since: 2020}]->(b), (b)-[:KNOWS]->(c)";

std::string props_text(const PropertyMap& m) {
  std::string out = "{";
  for (const auto& [k, v] : m) out += k + ":" + format_value_debug(property_value_to_value(v)) + ",";
  return out + "}";
}

std::string node_text(const NodeView& n, bool with_ids) {
  std::vector<std::string> labels(n.labels().begin(), n.labels().end());
  std::sort(labels.begin(), labels.end());
  std::string out = with_ids ? std::to_string(n.id()) : "";
  for (const auto& l : labels) out += ":" + l;
  return out + props_text(n.properties());
}

// The whole graph as text: nodes and relationships (with their endpoints) in a
// canonical order; ids included only when asked for.
std::string graph_text(const GraphBackend& store, bool with_ids) {
  std::vector<std::string> nodes, rels;
  store.for_each_node([&](const NodeView& n) {
    nodes.push_back(node_text(n, with_ids));
    return true;
  });
  store.for_each_relationship([&](const RelationshipView& r) {
    auto ends = store.relationship_endpoints(r.id());
    std::string text = node_text(*store.get_node(ends->start_node_id), with_ids) + "-[" +
                       (with_ids ? std::to_string(r.id()) : "") + ":" + r.rel_type() + props_text(r.properties()) +
                       "]->" + node_text(*store.get_node(ends->end_node_id), with_ids);
    rels.push_back(text);
    return true;
  });
  std::sort(nodes.begin(), nodes.end());
  std::sort(rels.begin(), rels.end());
  std::string out;
  for (const auto& n : nodes) out += n + "\n";
  for (const auto& r : rels) out += r + "\n";
  return out;
}

class Rollback : public ::testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override {
    store_ = make_store(GetParam());
    ASSERT_TRUE(execute_with_params(*store_, kSeed, {}).ok());
  }
  std::unique_ptr<GraphBackend> store_;
};

TEST_P(Rollback, EveryKindOfChangeOfEveryStatementIsTakenBack) {
  const std::string before = graph_text(*store_, false);
  auto r = execute_with_params(*store_,
                               "MATCH (a:Person {name: 'Ann'}) SET a.age = 41, a.extra = 'e' REMOVE a:Person SET a:Changed; "
                               "MATCH (c:Robot) DETACH DELETE c; "
                               "MATCH (b {name: 'Bob'}) REMOVE b.age CREATE (b)-[:NEW {w: 1}]->(:Fresh); "
                               "MATCH ()-[k:KNOWS]->() SET k.since = 1999; "
                               "CREATE (x:Partial {p: 1}) SET x.q = 2 RETURN $missing",
                               {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().to_string(), "Variable not found: parameter $missing");
  EXPECT_EQ(graph_text(*store_, false), before);
  EXPECT_EQ(store_->node_count(), 3u);
  EXPECT_EQ(store_->edge_count(), 2u);
}

TEST_P(Rollback, ChangesWithoutDeletionsKeepEveryId) {
  const std::string before = graph_text(*store_, true);
  auto r = execute_with_params(*store_,
                               "MATCH (a {name: 'Ann'}) SET a.age = 1, a:Extra REMOVE a.name; "
                               "MATCH (a:Person)-[k]->(b:Person) SET k += {w: 2} REMOVE b:Person; "
                               "CREATE (n:New)-[:R]->(m:New); RETURN $missing",
                               {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(graph_text(*store_, true), before);
}

TEST_P(Rollback, TheFailingStatementsOwnWritesGoToo) {
  auto empty = make_store(GetParam());
  auto r = execute_with_params(*empty, "CREATE (:A)-[:R]->(:B) WITH 1 AS x RETURN $missing", {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(empty->node_count(), 0u);
  EXPECT_EQ(empty->edge_count(), 0u);
}

TEST_P(Rollback, ANodeCreatedAndDeletedByTheScriptStaysGone) {
  const std::string before = graph_text(*store_, true);
  auto r = execute_with_params(*store_, "CREATE (:T {k: 1}); MATCH (t:T) DELETE t; RETURN $missing", {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(graph_text(*store_, true), before);
}

TEST_P(Rollback, ASuccessfulScriptKeepsItsChanges) {
  auto r = execute_with_params(*store_, "CREATE (:T); MATCH (c:Robot) DETACH DELETE c", {});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(store_->node_count(), 3u);
  EXPECT_EQ(store_->edge_count(), 1u);
}

TEST_P(Rollback, ParseAndBuildErrorsTouchNothing) {
  const std::string before = graph_text(*store_, true);
  auto r = execute_with_params(*store_, "CREATE (:X); RETURN 1 +", {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, QueryError::Kind::Parse);
  EXPECT_EQ(graph_text(*store_, true), before);
}

INSTANTIATE_TEST_SUITE_P(AllStores, Rollback, ::testing::ValuesIn(all_store_kinds()),
                         [](const auto& info) { return std::string(store_name(info.param)); });

// The journal itself: each change is recorded and taken back newest first.
TEST(UndoJournal, RecordsAndTakesBackDirectChanges) {
  PropertyGraph base;
  const uint64_t a = base.create_node({"A"}, PropertyMap{});
  JournaledStore store(base);
  const uint64_t b = store.create_node({"B"}, PropertyMap{});
  ASSERT_TRUE(store.create_relationship(a, b, "R", PropertyMap{}).ok());
  ASSERT_TRUE(store.set_node_property(a, "x", PropertyValue::integer(1)).ok());
  ASSERT_TRUE(store.add_label(a, "A").ok());  // already there: nothing to take back
  ASSERT_TRUE(store.add_label(a, "C").ok());
  ASSERT_TRUE(store.remove_label(a, "A").ok());
  store.node_mut(a)->properties.insert("y", PropertyValue::integer(2));
  EXPECT_EQ(store.journal().size(), 6u);
  store.roll_back();
  EXPECT_TRUE(store.journal().empty());
  EXPECT_EQ(base.node_count(), 1u);
  EXPECT_EQ(base.edge_count(), 0u);
  EXPECT_EQ(node_text(*base.get_node(a), true), std::to_string(a) + ":A{}");
}

}  // namespace
}  // namespace kyv::exec_test
