// Patterns of several parts and named paths are answered by the batched path
// (run_batched gives a result) with exactly the row pipeline's answer on every
// store: rows, order, columns; where a pattern or value can fail, the batched
// path gives up and the row pipeline's error stands.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kyv/cypher/ast/builder.h"
#include "kyv/exec/eval/evaluator.h"
#include "kyv/exec/query_entry.h"
#include "kyv/exec/run/reference_pipeline.h"
#include "kyv/exec/vector/batched_query.h"
#include "kyv/functions/function_registry.h"
#include "exec/exec_test_support.h"
#include "exec/vector/batched_answers.h"

namespace kyv::exec_test {
namespace {

// 1,200 :N nodes (`k` = i % 7) with an :R and an :S relationship from each,
// every 50th node with a self loop, every 30th :R doubled the same way and every
// 40th answered the other way: parallel relationships both ways.
void fill_parts(GraphBackend& store) {
  ASSERT_TRUE(execute_with_params(store, "UNWIND range(0, 1199) AS i CREATE (:N {i: i, k: i % 7})", {}).ok());
  const std::vector<uint64_t> ids = ids_by_i(store);
  ASSERT_EQ(ids.size(), 1200u);
  auto relate = [&](int64_t from, int64_t to, const char* type, int64_t w) {
    relate_with_w(store, ids[static_cast<size_t>(from)], ids[static_cast<size_t>(to)], type, w);
  };
  for (int64_t i = 0; i < 1200; ++i) {
    const int64_t r = (i * 7 + 3) % 1200, s = (i * 13 + 1) % 1200;
    relate(i, r, "R", i % 5);
    relate(i, s, "S", i % 3);
    if (i % 50 == 0) relate(i, i, "R", 9);
    if (i % 30 == 0) relate(i, r, "R", 8);
    if (i % 40 == 0) relate(r, i, "R", 7);
  }
}


TEST(BatchedParts, AnswerSeveralPartsAndPathsAsTheRowPipeline) {
  const std::vector<std::string> queries{
      // A later part from its bound start; a hop between two bound nodes.
      "MATCH (a:N {k: 3})-[:R]->(b), (b)-[:S]->(c) RETURN a.i AS a, b.i AS b, c.i AS c",
      "MATCH (a:N {k: 3})-[:R]->(b)-[:S]->(c), (a)-[:R]->(c) RETURN b.i AS b, c.i AS c",
      "MATCH (a)-[:R]->(c), (a:N {k: 3})-[:R]->(b)-[:S]->(c) RETURN count(*) AS n",
      // The target of a hop narrowed to what a later hop reaches from a bound node.
      "MATCH (a:N {k: 3})-[:R]->(b)-[:S]->(c), (c)-[:R]->(a) RETURN b.i AS b, c.i AS c",
      "MATCH (a:N {k: 3})-[r]->(b)-[s]->(c)-[t]-(a) RETURN r.w AS r, s.w AS s, t.w AS t",
      // Every order of three parts.
      "MATCH (a:N)-[r]->(b), (b)-[s]->(c), (c)-[t]-(d) WHERE a.k = 1 RETURN a.i AS a, d.i AS d, t.w AS w",
      "MATCH (b)-[s]->(c), (a:N)-[r]->(b), (c)-[t]-(d) WHERE a.k = 1 RETURN a.i AS a, d.i AS d, t.w AS w",
      "MATCH (c)-[t]-(d), (b)-[s]->(c), (a:N)-[r]->(b) WHERE a.k = 1 RETURN a.i AS a, d.i AS d, t.w AS w",
      // Parallel relationships both ways, shared relationships, self loops.
      "MATCH (a:N {k: 0})-[r:R]-(b), (b)-[s:R]-(a) RETURN a.i AS a, b.i AS b, r.w AS r, s.w AS s",
      "MATCH (a:N {k: 0})-[r:R]->(b), (a)-[s:R]->(b) RETURN a.i AS a, r.w AS r, s.w AS s, r = s AS same",
      "MATCH (a)-[r:R]->(b), (b)<-[r]-(a) RETURN a.i AS a, b.i AS b",
      "MATCH (a)-[r]->(a) RETURN a.i AS a, r.w AS w",
      "MATCH (a:N {k: 2})-[:R]->(b), (b)-[r]->(b) RETURN a.i AS a, r.w AS w",
      // Products, an empty part, parts joined on a node that is not a start.
      "MATCH (a:N {k: 1, i: 8}), (b:N {k: 2}) RETURN a.i AS a, b.i AS b",
      "MATCH (a:N {k: 1}), (b:Missing) RETURN a.i AS a",
      "MATCH (a:N {k: 5})-[:R]->(b), (c)-[:S]->(b) RETURN a.i AS a, b.i AS b, c.i AS c",
      // Paging across batch edges, ordering, grouping.
      "MATCH (a)-[r]->(b), (b)-[s]->(c) RETURN r.w AS r, s.w AS s SKIP 1020 LIMIT 10",
      "MATCH (a)-[r]->(b), (b)-[s]->(c) RETURN a.i AS a LIMIT 3",
      "MATCH (a:N)-[:R]->(b), (b)-[:S]->(c) RETURN c.k AS k, count(*) AS n ORDER BY k",
      "MATCH (a:N)-[:R]->(b), (b)-[:S]->(c) RETURN a, c ORDER BY c.i DESC, a.i LIMIT 5",
      // Named paths.
      "MATCH p = (a:N {k: 4})-[:R]->(b)-[:S]->(c) RETURN p",
      "MATCH p = (a:N {k: 4})-->() RETURN p LIMIT 1100",
      "MATCH p = (a)-[r]->(a) RETURN p",
      "MATCH p = (a:N {i: 7}) RETURN p",
      "MATCH p = (a:N {k: 4})<-[:S]-(b), q = (b)-[:R]->(c) RETURN p, q ORDER BY c.i LIMIT 20",
  };
  expect_whole_answers(fill_parts, queries);
}

TEST(BatchedParts, LeaveWhatCanFailToTheRows) {
  PropertyGraph store;
  fill_parts(store);
  expect_left_to_the_rows(store, {
      // A value or WHERE that fails on some rows of a later part.
      "MATCH (a:N)-[:R]->(b), (b)-[:S]->(c) RETURN a.i AS a, 9223372036854775804 + c.k AS q",
      "MATCH (a:N)-[:R]->(b), (b)-[:S]->(c) WHERE 9223372036854775804 + c.k > 1 RETURN a.i AS a",
      // A property map that fails to evaluate.
      "MATCH (a:N)-[:R]->(b), (b {k: 9223372036854775807 + 1})-[:S]->(c) RETURN a.i AS a",
  });
}

}  // namespace
}  // namespace kyv::exec_test
