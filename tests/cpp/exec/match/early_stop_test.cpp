// Existence tests stop at the first match. On a complete directed graph of ten
// nodes the relationship-unique paths of up to twelve relationships run into the
// billions; a pattern predicate over them must read only a few adjacency entries
// per row. The store counts what it hands out and stops handing out anything
// past a budget, so building all paths first shows as a spent budget, not as a
// test that never ends.
#include "exec/match/counting_store.h"
#include "exec/match/matcher_test_support.h"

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

// EXISTS subqueries, in both written forms, pull their rows one at a time and stop
// at the first row that comes through every clause (for a subquery without
// RETURN the answer, false, is known there too).
TEST_P(EarlyStop, ExistsSubqueriesStopAtTheFirstRow) {
  struct Case {
    const char* exists;
    const char* count;
  };
  const Case cases[] = {
      {"EXISTS { (a)-[*1..12]->() }", "Integer(10)"},
      {"EXISTS { (a)-[*12..12]->() }", "Integer(10)"},
      {"EXISTS { (a)-[*1..12]->(b) WHERE b = a }", "Integer(10)"},
      {"EXISTS { (a)-[r*1..12]->() WHERE size(r) > 3 }", "Integer(10)"},
      {"EXISTS { MATCH (a)-[*1..12]->(b) RETURN b }", "Integer(10)"},
      {"EXISTS { MATCH (a)-[*1..12]->() }", "Integer(0)"},  // no RETURN: no row
      {"EXISTS { MATCH (a)-[*1..12]->(b) WHERE b <> a RETURN b }", "Integer(10)"},
      {"EXISTS { MATCH (a)-[*1..12]->(b) RETURN b LIMIT 1 }", "Integer(10)"},
      {"EXISTS { MATCH (a)-[*1..12]->(b) RETURN b SKIP 5 }", "Integer(10)"},
      {"EXISTS { MATCH (a)-[*1..12]->(b) RETURN DISTINCT b ORDER BY id(b) }", "Integer(10)"},
      {"EXISTS { MATCH (a)-[*1..12]->(b) RETURN count(b) AS c }", "Integer(10)"},
      {"EXISTS { MATCH (a)-[*1..12]->(b) WITH b WHERE b <> a RETURN b }", "Integer(10)"},
      {"EXISTS { MATCH (a)-[*1..12]->(b) MATCH (b)-[*1..12]->(c) RETURN c }", "Integer(10)"},
      {"EXISTS { UNWIND [1, 2] AS x MATCH (a)-[*1..12]->(b) RETURN x }", "Integer(10)"},
      {"EXISTS { MATCH (a)-[*1..12]->(b), (b)-->(c) RETURN c }", "Integer(10)"},
      {"EXISTS { MATCH (a)-[*1..12]->(b) RETURN b UNION MATCH (a)<-[*1..12]-(b) RETURN b }", "Integer(10)"},
      {"EXISTS { MATCH (a)-[*1..12]->(b) RETURN b UNION ALL RETURN a AS b }", "Integer(10)"},
  };
  for (const Case& c : cases) {
    const std::string query = std::string("MATCH (a) WHERE ") + c.exists + " RETURN count(a)";
    auto [result, reads] = run(query);
    EXPECT_EQ(result, c.count) << query;
    EXPECT_LT(reads, 2000u) << query;
  }
}

TEST_P(EarlyStop, TheBudgetCatchesAFullEnumeration) {
  // Counting every path does walk them all: the guard above is not vacuous.
  auto [result, reads] = run("MATCH (a)-[*1..12]->() RETURN count(*)");
  EXPECT_GT(reads, kBudget);
  // So does an EXISTS whose answer needs every row.
  std::tie(result, reads) = run("RETURN EXISTS { MATCH (a)-[*1..12]->(b) RETURN b LIMIT 0 } AS e");
  EXPECT_GT(reads, kBudget);
}

INSTANTIATE_TEST_SUITE_P(All, EarlyStop, kAllStores, store_name);

}  // namespace
}  // namespace kyv::matcher_test
