// A WITH that neither aggregates nor sorts nor makes its rows DISTINCT hands its
// rows to the batched clauses after it a batch at a time (vector/stage/with_batches.h):
// passed and renamed nodes and relationships, computed items, WHERE on them,
// nulls an OPTIONAL MATCH passed, chains of such WITHs, SKIP and LIMIT. The
// batched path answers these parts itself with the row pipeline's answer on
// every store; a row whose item or WHERE fails makes it give up, and the engine
// then answers with the row pipeline's error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exec/vector/batched_answers.h"

namespace kyv::exec_test {
namespace {

// 1,500 :N nodes (`i`, `k` with ties, `v` null on every fourth node, `s` a
// text) and two :R relationships from each (`w`, absent on every ninth start).
void fill_with_batches(GraphBackend& store) {
  ASSERT_TRUE(execute_with_params(store,
                                  "UNWIND range(0, 1499) AS i CREATE (:N {i: i, k: i % 5, s: 's' + toString(i % 11), "
                                  "v: CASE WHEN i % 4 = 0 THEN null ELSE i % 19 END})",
                                  {})
                  .ok());
  ASSERT_TRUE(execute_with_params(store,
                                  "UNWIND range(0, 1499) AS i MATCH (a:N {i: i}) "
                                  "UNWIND [(i * 3 + 1) % 1500, (i + 7) % 1500] AS j MATCH (b:N {i: j}) "
                                  "CREATE (a)-[:R {w: CASE WHEN i % 9 = 0 THEN null ELSE (i + j) % 13 END}]->(b)",
                                  {})
                  .ok());
}

TEST(WithBatchesTest, PassingWithsAnswerBatchedAsTheRowPipeline) {
  expect_batched_answers(
      fill_with_batches, {
                "MATCH (a)-[r:R]->(b) WITH a, r, b WHERE r.w > 6 AND b.k > a.k RETURN count(*)",
                "MATCH (a)-[r:R]->(b) WITH a AS x, r AS e, b AS y WHERE y.v > x.v RETURN x.i, e.w, y.i",
                "MATCH (a)-[r:R]->(b) WITH a, b.i - a.i AS d, r.w * 2 AS w WHERE d > 0 AND w < 16 RETURN a.i, d, w",
                "MATCH (a)-[r:R]->(b) WITH a, b, r.w AS w WHERE w > 3 WITH b AS c, w + a.k AS s WHERE s > 7 "
                "WITH c.i AS i, s RETURN i, s",
                "MATCH (a)-[r:R]->(b) WITH a, b WITH a, b.s AS s WHERE s STARTS WITH 's1' RETURN a.k AS k, count(*) "
                "ORDER BY k",
                "MATCH (a)-[r:R]->(b) WITH a, r WHERE a.v IS NULL MATCH (a)-[:R]->(c) RETURN a.i, r.w, c.i",
                "MATCH (a:N) OPTIONAL MATCH (a)-[r:R]->(b {k: 3}) WITH a, r, b WHERE a.k > 2 RETURN a.i, r.w, b.i",
                "MATCH (a:N) OPTIONAL MATCH (a)-[r:R]->(b {k: 3}) WITH b AS c, a.i AS i WITH c, i WHERE i > 30 "
                "RETURN count(c), count(*)",
                "MATCH p = (a)-[:R]->(b) WITH p, b.k AS k WHERE k = 2 RETURN length(p), k",
                "MATCH (a)-[r:R]->(b) WITH a, r.w AS w SKIP 1021 LIMIT 1030 RETURN a.i, w",
                "MATCH (a)-[r:R]->(b) WITH a, b LIMIT 1500 WHERE b.k > 3 RETURN a.i, b.i",
                "MATCH (a)-[r:R]->(b) WITH a, b, r.w AS w WHERE w > 5 RETURN a.i, w LIMIT 1100",
                "MATCH (a)-[r:R]->(b) WITH a, b LIMIT 0 RETURN count(*)",
            });
}

// The item or WHERE fails on a few rows only, in a later batch.
TEST(WithBatchesTest, AWithFailingOnSomeRowsGivesUpAndTheRowPipelineReportsIt) {
  const std::vector<std::string> queries = {
      "MATCH (a)-[r:R]->(b) WITH a, CASE WHEN b.i = 1400 THEN b.i - 'x' ELSE 1 END AS d RETURN count(*)",
      "MATCH (a)-[r:R]->(b) WITH a, b WHERE CASE WHEN a.i > 1300 THEN a.s - 1 ELSE true END RETURN a.i",
      "MATCH (a)-[r:R]->(b) WITH a, b WITH a.i AS i, b.s AS s WHERE CASE WHEN i = 1400 THEN s - 1 ELSE i END > 3 "
      "RETURN i",
      "MATCH (a)-[r:R]->(b) WITH a, b.i - a.s AS d SKIP 1100 RETURN a.i",
  };
  for (StoreKind kind : all_store_kinds()) {
    auto store = make_store(kind);
    fill_with_batches(*store);
    for (const std::string& query : queries) {
      SCOPED_TRACE(std::string(store_name(kind)) + ": " + query);
      EXPECT_FALSE(batched_answer(*store, query).has_value());
      const std::string reference = engine_answer(*store, query, true);
      EXPECT_EQ(reference.rfind("error: ", 0), 0u) << reference;
      EXPECT_EQ(engine_answer(*store, query, false), reference);
    }
  }
}

}  // namespace
}  // namespace kyv::exec_test
