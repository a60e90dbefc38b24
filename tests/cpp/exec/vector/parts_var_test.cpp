// Patterns of several parts that hold a variable-length hop are answered by the
// batched path with exactly the row pipeline's answer on every store: rows,
// order, columns; where a value fails on some rows, the engine's answer is the
// row pipeline's error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exec/exec_test_support.h"
#include "exec/vector/batched_answers.h"
#include "kyv/exec/query_entry.h"

namespace kyv::exec_test {
namespace {

// 1,100 :N nodes (`k` = i % 7) with an :R and an :S relationship from each,
// every 50th node with an :R self loop, every 30th :R doubled and every 40th
// answered the other way: parallel relationships both ways and short cycles.
void fill_parts_var(GraphBackend& store) {
  ASSERT_TRUE(execute_with_params(store, "UNWIND range(0, 1099) AS i CREATE (:N {i: i, k: i % 7})", {}).ok());
  auto made = execute_with_params(
      store,
      "MATCH (a:N) WITH a ORDER BY a.i "
      "MATCH (b:N {i: (a.i * 7 + 3) % 1100}), (c:N {i: (a.i * 13 + 1) % 1100}) "
      "CREATE (a)-[:R {w: a.i % 5}]->(b), (a)-[:S {w: a.i % 3}]->(c) "
      "FOREACH (x IN CASE WHEN a.i % 50 = 0 THEN [1] ELSE [] END | CREATE (a)-[:R {w: 9}]->(a)) "
      "FOREACH (x IN CASE WHEN a.i % 30 = 0 THEN [1] ELSE [] END | CREATE (a)-[:R {w: 8}]->(b)) "
      "FOREACH (x IN CASE WHEN a.i % 40 = 0 THEN [1] ELSE [] END | CREATE (b)-[:R {w: 7}]->(a))",
      {});
  ASSERT_TRUE(made.ok());
  ASSERT_EQ(store.edge_count(), 2200u + 22u + 37u + 28u);
}

TEST(BatchedPartsVariableHops, AnswerAsTheRowPipeline) {
  expect_batched_answers(fill_parts_var, {
      // The variable-length hop first, then a part from its end.
      "MATCH (a:N {k: 3})-[:R*1..2]->(b), (b)-[:S]->(c) RETURN a.i AS a, b.i AS b, c.i AS c",
      "MATCH (a:N)-[r:R*2]->(b), (b)-[:S]->(c) WHERE a.i < 40 RETURN a.i AS a, c.i AS c, [x IN r | x.w] AS w",
      // In the second part, from a bound node; both directions.
      "MATCH (a:N {k: 3})-[:S]->(b), (b)-[r:R*1..2]-(c) RETURN b.i AS b, c.i AS c, size(r) AS n",
      "MATCH (a:N {k: 5})-[:S]->(b), (c)<-[r*1..2]-(b) RETURN a.i AS a, c.i AS c, r AS r",
      // Between two bound nodes: every route, in the walk's order.
      "MATCH (a:N {k: 3})-[:R]->(b)-[:S]->(c), (a)-[p*1..2]-(c) RETURN b.i AS b, c.i AS c, [x IN p | x.w] AS w",
      "MATCH (a:N {i: 3})-[*1..2]->(b), (a)-[q*1..2]-(b) RETURN b.i AS b, [x IN q | x.w] AS w",
      "MATCH (a:N {k: 3})-[:R]->(b)-[:R]->(c), (c)-[p:R*0..4]-(a) RETURN b.i AS b, c.i AS c, size(p) AS n",
      "MATCH (a:N {k: 3})-[:R]->(b), (b)-[p:R*2..6]->(a) RETURN b.i AS b, [x IN p | x.w] AS w",
      // A node named twice in one part: cycles through the start.
      "MATCH (a:N)-[r:R*1..3]-(a) WHERE a.i < 200 RETURN a.i AS a, size(r) AS n",
      "MATCH (a:N {k: 0})-[:R]->(b), (b)-[s*2..3]-(b) RETURN a.i AS a, b.i AS b, size(s) AS n",
      // Zero-length hops.
      "MATCH (a:N {i: 5})-[*0..2]->(b), (b)-[t*0..1]-(c) RETURN b.i AS b, c.i AS c, size(t) AS n",
      // A later part that starts elsewhere (matched once, replayed), a product.
      "MATCH (a:N {k: 2})-[:S]->(b), (c:N {k: 1})-[r:R*2]->(b) RETURN a.i AS a, c.i AS c, [x IN r | x.w] AS w",
      "MATCH (a:N {i: 1}), (c:N {i: 2})-[r*1..2]->(d) RETURN a.i AS a, d.i AS d, size(r) AS n",
      // A node looked up past the hop: only the starts that reach it are walked.
      "MATCH (a:N)-[r:R*1..2]->(b:N {i: 17}), (b)-[:S]->(c) RETURN a.i AS a, c.i AS c, size(r) AS n",
      "MATCH (:N)-[:R*0..2]-(b:N {i: 17}), (b)-->(c) RETURN count(*) AS n",
      "MATCH (x:N {i: 5})-[:S]->(y), (a:N)-[:R*1..3]->(b:N {i: 17})-[:S]->(c) RETURN y.i AS y, a.i AS a, c.i AS c",
      // Relationships unique within a part, not across parts.
      "MATCH (a:N {i: 30})-[r*1..2]->(b), (a)-[s:R]->(c) RETURN b.i AS b, c.i AS c, size(r) AS n",
      "MATCH (a:N {i: 60})-[s:R]->(b)-[r*1..2]-(c), (c)-[t]-(a) RETURN b.i AS b, c.i AS c, t.w AS t",
      // WHERE on the list, grouping, ORDER BY with LIMIT, DISTINCT.
      "MATCH (a:N {k: 4})-[r:R*1..2]->(b), (b)-[:S]->(c) WHERE all(x IN r WHERE x.w > 1) "
      "RETURN a.i AS a, c.i AS c",
      "MATCH (a:N {k: 4})-[r:R*1..2]->(b), (b)-[:S]->(c) RETURN c.k AS k, count(*) AS n, sum(size(r)) AS s",
      "MATCH (a:N {k: 6})-[:R*1..3]->(b), (b)-[:S]->(c) RETURN c.k AS k, a.i AS a ORDER BY k DESC LIMIT 25",
      "MATCH (a:N {k: 6})-[:R*1..3]->(b), (b)-[:S]->(c) RETURN DISTINCT c.k AS k SKIP 2 LIMIT 3",
      // After a WITH: from a passed node; the list passed on to a later stage.
      "MATCH (a:N) WHERE a.i % 50 = 3 WITH a MATCH (a)-[r:R*1..2]->(b), (b)-[:S]->(c) RETURN a.i AS a, c.i AS c, size(r) AS n",
      "MATCH (a:N)-[:S]->(b) WHERE a.i % 50 = 3 WITH a, b MATCH (a)-[:R*1..2]->(c), (c)-[:S]->(b) RETURN a.i AS a, b.i AS b",
      "MATCH (a:N) WHERE a.i % 50 = 3 WITH a MATCH (a)-[r:R*1..2]->(b), (b)-->(c) WITH b, r WHERE size(r) = 2 "
      "RETURN b.i AS b, [x IN r | x.w] AS w",
  });
}

// Where a value fails on some rows only, the engine's answer (batched or not)
// is the row pipeline's, error and all.
TEST(BatchedPartsVariableHops, ErrorsAsTheRowPipeline) {
  const std::vector<std::string> queries{
      "MATCH (a:N)-[r:R*1..2]->(b), (b)-[:S]->(c) WHERE c.i - (CASE WHEN c.i = 500 THEN 'x' ELSE 0 END) > 3 "
      "RETURN a.i AS a",
      "MATCH (a:N {k: 1})-[r*1..2]->(b), (b)-[:S]->(c) "
      "RETURN c.i AS c, size(r) - (CASE WHEN c.k = 2 THEN 'x' ELSE 0 END) AS v",
      "MATCH (a:N {k: 1})-[r*1..2 {w: 1 - (CASE WHEN a.i = 8 THEN 'x' ELSE 0 END)}]->(b), (b)-[:S]->(c) "
      "RETURN c.i AS c",
      "MATCH (a:N) WHERE a.i % 20 = 1 WITH a MATCH (a)-[:R*1..2]->(b), (b)-[:S]->(c) "
      "RETURN c.i - (CASE WHEN c.k = 4 AND a.i > 600 THEN 'x' ELSE 0 END) AS v",
  };
  expect_reference_errors(fill_parts_var, queries);
}

}  // namespace
}  // namespace kyv::exec_test
