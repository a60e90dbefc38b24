// Existence tests stop at the first match. On a complete directed graph of ten
// nodes the relationship-unique paths of up to twelve relationships run into the
// billions; a pattern predicate over them must read only a few adjacency entries
// per row. The store counts what it hands out and stops handing out anything
// past a budget, so building all paths first shows as a spent budget, not as a
// test that never ends.
#include "counting_store.h"
#include "matcher_test_support.h"

namespace kyv::matcher_test {
namespace {

constexpr int kNodes = 10;
constexpr uint64_t kBudget = 20000;

class EarlyStop : public ::testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override {
    store_ = std::make_unique<CountingStore>(make_store(GetParam()), kBudget);
    std::vector<uint64_t> ids;
    for (int i = 0; i < kNodes; ++i) ids.push_back(store_->create_node({"N"}, {}));
    for (uint64_t a : ids)
      for (uint64_t b : ids)
        if (a != b) {
          ASSERT_TRUE(store_->create_relationship(a, b, "T", {}).ok());
        }
  }

  // The single value the query returns, with the adjacency entries it read.
  std::pair<std::string, uint64_t> run(const std::string& query) {
    store_->reset();
    auto r = execute_with_params(*store_, query, {});
    if (!r.ok()) return {"error: " + r.error().to_string(), store_->adjacency_reads()};
    return {rows_text(r->records), store_->adjacency_reads()};
  }

  std::unique_ptr<CountingStore> store_;
};

TEST_P(EarlyStop, PatternPredicatesStopAtTheFirstPath) {
  struct Case {
    const char* query;
    const char* result;
  };
  const Case cases[] = {
      {"MATCH (a) WHERE (a)-[*1..12]->() RETURN count(a)", "Integer(10)"},
      {"MATCH (a) WHERE (a)-[*12..12]->() RETURN count(a)", "Integer(10)"},  // the first path is a deep one
      {"MATCH (a) WHERE NOT (a)-[:T*]->() RETURN count(a)", "Integer(0)"},
      {"MATCH (a) WHERE (a)-[*1..12]->()-[*1..12]->(a) RETURN count(a)", "Integer(10)"},
      {"MATCH (a) RETURN count(CASE WHEN (a)<-[*..12]-() THEN 1 END)", "Integer(10)"},
  };
  for (const Case& c : cases) {
    auto [result, reads] = run(c.query);
    EXPECT_EQ(result, c.result) << c.query;
    // A few steps per row: nowhere near the paths there are.
    EXPECT_LT(reads, 2000u) << c.query;
  }
}

TEST_P(EarlyStop, TheBudgetCatchesAFullEnumeration) {
  // Counting every path does walk them all: the guard above is not vacuous.
  auto [result, reads] = run("MATCH (a)-[*1..12]->() RETURN count(*)");
  EXPECT_GT(reads, kBudget);
}

INSTANTIATE_TEST_SUITE_P(All, EarlyStop, kAllStores, store_name);

}  // namespace
}  // namespace kyv::matcher_test
