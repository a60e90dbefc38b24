// SKIP and LIMIT over the rows of a shortest-path MATCH stop its searches where
// they stop the row pipeline's: on a chain of nodes, one search for each pair,
// the store counts the searches asked of it and the adjacency entries it hands
// out (routes found from both ends read the lists). A page of a few rows costs
// no more than the row pipeline's, and far less than all the rows would.
#include "exec/match/counting_store.h"
#include "exec/match/matcher_test_support.h"
#include "kyv/exec/run/reference_pipeline.h"

namespace kyv::matcher_test {
namespace {

constexpr int kPagedChain = 40;

class ShortestPages : public ::testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override {
    store_ = std::make_unique<CountingStore>(make_store(GetParam()), UINT64_MAX);
    uint64_t previous = 0;
    for (int i = 0; i < kPagedChain; ++i) {
      PropertyMap props;
      props.insert("i", PropertyValue::integer(i));
      const uint64_t id = store_->create_node({"N"}, props);
      if (i > 0) {
        ASSERT_TRUE(store_->create_relationship(previous, id, "R", {}).ok());
      }
      previous = id;
    }
  }

  // The rows of `query` (or its error) on one road, with the searches asked and
  // adjacency entries read.
  std::pair<std::string, uint64_t> run(const std::string& query, bool reference) {
    const bool previous = force_reference_pipeline(reference);
    store_->reset();
    ParameterMap params;
    params.insert("s", Value::integer(2));
    auto r = execute_with_params(*store_, query, std::move(params));
    force_reference_pipeline(previous);
    const uint64_t work = store_->path_searches() + store_->adjacency_reads();
    if (!r.ok()) return {"error: " + r.error().to_string(), work};
    return {rows_text(r->records), work};
  }

  std::unique_ptr<CountingStore> store_;
};

TEST_P(ShortestPages, APageStopsTheSearches) {
  const std::string pairs = "MATCH (a:N), (b:N) WHERE a.i < b.i ";
  const std::string shortest = pairs + "MATCH p = shortestPath((a)-[*]->(b)) ";
  const std::string all = pairs + "MATCH p = allShortestPaths((a)-[*]->(b)) ";
  struct Case {
    std::string query;
    bool as_reference;  // the same searches as the row pipeline's
  };
  const uint64_t every_shortest = run(shortest + "RETURN count(*) AS c", false).second;
  const uint64_t every_all = run(all + "RETURN count(*) AS c", false).second;
  ASSERT_GT(every_shortest, 700u);  // a search for each of the 780 pairs
  const Case cases[] = {
      {shortest + "RETURN a.i AS a, b.i AS b, length(p) AS n SKIP $s LIMIT 3", true},
      {shortest + "RETURN a.i AS a, b.i AS b LIMIT 1", true},
      {shortest + "WITH a, b, p RETURN a.i AS a, length(p) AS n SKIP $s LIMIT 3", true},
      {shortest + "WITH a, b, p SKIP $s LIMIT 3 RETURN a.i AS a, b.i AS b", true},
      {shortest + "WITH a, b, p WHERE length(p) > 1 RETURN a.i AS a, b.i AS b SKIP $s LIMIT 3", true},
      {shortest + "UNWIND nodes(p) AS x RETURN a.i AS a, x.i AS x SKIP $s LIMIT 3", true},
      {shortest + "MATCH (b)-->(c) RETURN a.i AS a, c.i AS c SKIP $s LIMIT 3", true},
      {shortest + "RETURN DISTINCT b.i AS b SKIP $s LIMIT 2", true},
      {"MATCH (a:N) MATCH (b:N) WHERE a.i < b.i OPTIONAL MATCH p = shortestPath((a)-[*]->(b)) "
       "RETURN a.i AS a, length(p) AS n SKIP $s LIMIT 3",
       true},
      // The ends bound by the other parts of the same MATCH.
      {"MATCH (a:N), (b:N), p = shortestPath((a)-[*]->(b)) WHERE a.i < b.i RETURN a.i AS a, b.i AS b SKIP $s LIMIT 3",
       true},
      // Routes found from both ends: other reads, as few.
      {all + "RETURN a.i AS a, b.i AS b, length(p) AS n SKIP $s LIMIT 3", false},
  };
  for (const Case& c : cases) {
    const auto [answer, work] = run(c.query, false);
    const auto [reference, reference_work] = run(c.query, true);
    EXPECT_EQ(answer, reference) << c.query;
    if (c.as_reference) {
      EXPECT_LE(work, reference_work) << c.query;
    }
    EXPECT_LT(work * 20, c.as_reference ? every_shortest : every_all) << c.query;
  }
}

// The reading clauses before the shortest-path MATCH, a product of MATCH clauses
// (after an UNWIND, through a WITH, judged by a WHERE), stop with the searches:
// their rows come a batch at a time, not all of them before the first search.
// The walks of their nodes stop too: a page hands out fewer nodes than every row
// (a product walks each of its later parts' nodes once, then the first part's
// nodes as its rows are wanted).
TEST_P(ShortestPages, APageStopsTheReadingRows) {
  const std::string route = "MATCH p = shortestPath((a)-[*]->(b)) ";
  const std::string page = "RETURN a.i AS a, b.i AS b, length(p) AS n SKIP $s LIMIT 3";
  const std::string readings[] = {
      "MATCH (a:N) MATCH (b:N) ",
      "MATCH (a:N) MATCH (b:N) WHERE a.i < b.i ",
      "MATCH (a:N) MATCH (b:N) MATCH (c:N) WHERE c.i = b.i + 1 ",
      "MATCH (a:N) MATCH (c:N) MATCH (b:N) WHERE a.i < b.i AND c.i > 30 ",
      "MATCH (a:N) WITH a WHERE a.i >= 3 MATCH (b:N) WHERE b.i > a.i ",
      "MATCH (a:N)-->(x) MATCH (b:N) WHERE b.i > x.i ",
      "MATCH (a:N) MATCH (b:N) MATCH (b)-->(c) WHERE c.i > a.i ",
      "UNWIND range(0, 39) AS k MATCH (a:N {i: k}) MATCH (b:N) WHERE b.i > k ",
      "UNWIND range(0, 39) AS k MATCH (a:N) WHERE a.i = k MATCH (b:N) MATCH (c:N) WHERE c.i = b.i ",
  };
  for (const std::string& reading : readings) {
    const std::string query = reading + route + page;
    const std::string answer = run(query, false).first;
    const uint64_t searches = store_->path_searches();
    const uint64_t visits = store_->node_visits();
    EXPECT_EQ(answer, run(query, true).first) << query;
    EXPECT_LE(searches, store_->path_searches()) << query;  // the row pipeline's
    EXPECT_LE(searches, 10u) << query;
    run(reading + route + "RETURN count(*) AS c", false);
    EXPECT_GT(store_->path_searches(), 50 * searches) << query;
    EXPECT_LT(visits, store_->node_visits()) << query;
  }
}

INSTANTIATE_TEST_SUITE_P(All, ShortestPages, kAllStores, store_name);

}  // namespace
}  // namespace kyv::matcher_test
