// Patterns of several parts, and chains whose selective node comes later, read
// only the relationships around their anchor: a hub with many relationships sits
// in a graph of many more, and the store counts the adjacency entries and nodes
// it hands out. Matching every part whole (the reference pipeline) reads them
// all, which keeps the bounds below from being vacuous.
#include "exec/match/counting_store.h"
#include "exec/match/matcher_test_support.h"
#include "kyv/exec/run/reference_pipeline.h"

namespace kyv::matcher_test {
namespace {

constexpr int kLeaves = 300;
constexpr int kOthers = 3000;

class PlannedReads : public ::testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override {
    store_ = std::make_unique<CountingStore>(make_store(GetParam()), UINT64_MAX);
    PropertyMap hub_props;
    hub_props.insert("k", PropertyValue::integer(1));
    const uint64_t hub = store_->create_node({"Hub"}, hub_props);
    std::vector<uint64_t> leaves;
    for (int i = 0; i < kLeaves; ++i) leaves.push_back(store_->create_node({"Leaf"}, {}));
    for (int i = 0; i < kLeaves; ++i) {
      ASSERT_TRUE(store_->create_relationship(hub, leaves[i], "T", {}).ok());
      // Every third leaf closes a triangle with the next one.
      if (i % 3 == 0 && i + 1 < kLeaves) {
        ASSERT_TRUE(store_->create_relationship(leaves[i], leaves[i + 1], "T", {}).ok());
      }
    }
    std::vector<uint64_t> others;
    for (int i = 0; i < kOthers; ++i) others.push_back(store_->create_node({"Other"}, {}));
    for (int i = 0; i < kOthers; ++i)
      for (int j = 1; j <= 4; ++j) ASSERT_TRUE(store_->create_relationship(others[i], others[(i + j) % kOthers], "T", {}).ok());
  }

  // The rows' text and the adjacency entries plus nodes the store handed out.
  std::pair<std::string, uint64_t> run(const std::string& query, bool reference = false) {
    const bool before = force_reference_pipeline(reference);
    store_->reset();
    auto r = execute_with_params(*store_, query, {});
    force_reference_pipeline(before);
    const uint64_t reads = store_->adjacency_reads() + store_->node_visits();
    if (!r.ok()) return {"error: " + r.error().to_string(), reads};
    return {rows_text(r->records), reads};
  }

  std::unique_ptr<CountingStore> store_;
};

TEST_P(PlannedReads, PartsSharingVariablesReadAroundTheAnchor) {
  struct Case {
    const char* query;
    bool reference_reads_all;  // whether matching the parts whole reads the whole graph
  };
  const Case cases[] = {
      {"MATCH (a:Hub {k: 1})-->(b)-->(c), (a)-->(c) RETURN count(*) AS n", true},
      {"MATCH (a:Hub {k: 1}) MATCH (a)-->(c), (a)-->(b)-->(c) RETURN count(*) AS n", false},
      {"MATCH (a)-->(c), (a:Hub {k: 1})-->(b)-->(c) RETURN count(*) AS n", true},
      {"MATCH (a:Hub {k: 1})-->(c), (a)-->(b)-->(c) RETURN count(*) AS n", true},
      {"MATCH (b)-->(c), (a:Hub {k: 1})-->(b), (a)-->(c) RETURN count(*) AS n", true},
      {"MATCH (b)-->(c), (a)-->(c), (a:Hub {k: 1})-->(b) RETURN count(*) AS n", true},
  };
  for (const Case& c : cases) {
    auto [expected, reference_reads] = run(c.query, true);
    auto [rows, reads] = run(c.query);
    EXPECT_EQ(rows, expected) << c.query;
    EXPECT_EQ(rows, "Integer(100)") << c.query;
    // The hub's lists (read again for what the parts know of each other), each
    // leaf's few entries and a probe per closing hop; the graph holds 15,000.
    EXPECT_LT(reads, 10 * kLeaves) << c.query;
    if (c.reference_reads_all) {
      EXPECT_GT(reference_reads, 2 * kOthers) << c.query;
    }
  }
}

TEST_P(PlannedReads, ChainsStartFromTheirSelectiveNode) {
  // The chain walks back from the looked-up hub to the nodes that can start it.
  const char* queries[] = {
      "OPTIONAL MATCH (a)-->(b:Hub {k: 1}) RETURN count(a) AS n",
      "MATCH (b:Hub) OPTIONAL MATCH (a)-->(m)<--(b) RETURN count(a) AS n",
  };
  for (const char* q : queries) {
    auto [expected, reference_reads] = run(q, true);
    auto [rows, reads] = run(q);
    EXPECT_EQ(rows, expected) << q;
    EXPECT_LT(reads, 8 * kLeaves) << q;
    EXPECT_GT(reference_reads, 2 * kOthers) << q;
  }
}

TEST_P(PlannedReads, PartsThatFindNothingEndTheRowAtOnce) {
  // For each leaf, the first part finds nothing (the hub has no incoming
  // relationship): the row ends there, as matching the parts in turn ends it,
  // and what the later part knows of `a` (a lookup without a label, a walk of
  // every node) is never asked. Nor is it asked for a start of few candidates.
  const char* queries[] = {
      "MATCH (x:Leaf) MATCH (a:Hub {k: 1})<--(:Leaf), (a {k: 1})-->(b) RETURN count(*) AS n",
      "MATCH (x:Leaf) MATCH (a:Hub {k: 1})<--(:Leaf), (a {k: 1})-[r]-()-[r]->(b) RETURN count(*) AS n",
      "MATCH (x:Leaf) MATCH (a:Hub)<--(y), (a {k: 1})-->(b) RETURN count(*) AS n",
      "MATCH (x:Leaf) MATCH (a:Hub)<--(y), (b)<--(a {k: 1}) RETURN count(*) AS n",
  };
  for (const char* q : queries) {
    auto [expected, reference_reads] = run(q, true);
    auto [rows, reads] = run(q);
    EXPECT_EQ(rows, expected) << q;
    EXPECT_EQ(rows, "Integer(0)") << q;
    // The leaves, and for each a lookup of the hub and its empty incoming list;
    // a walk of every node per leaf would read a million.
    EXPECT_LT(reads, 4 * kLeaves) << q;
    EXPECT_LT(reference_reads, 4 * kLeaves) << q;
  }
}

INSTANTIATE_TEST_SUITE_P(All, PlannedReads, kAllStores, store_name);

}  // namespace
}  // namespace kyv::matcher_test
