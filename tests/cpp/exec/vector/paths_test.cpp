// Functions of a named path and the path as a value (length, nodes,
// relationships, ORDER BY p, collect(p), expressions the evaluator computes
// with the path bound), and a variable-length hop's relationship list, are answered by the batched path with exactly the row
// pipeline's answer on every store; a value that fails on some rows leaves the
// part to the row pipeline, whose error stands.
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

// 1,200 :N nodes (`k` = i % 7), an :R from each and an :S from every third,
// every 50th node with a self loop.
void fill_paths(GraphBackend& store) {
  ASSERT_TRUE(execute_with_params(store, "UNWIND range(0, 1199) AS i CREATE (:N {i: i, k: i % 7})", {}).ok());
  const std::vector<uint64_t> ids = ids_by_i(store);
  ASSERT_EQ(ids.size(), 1200u);
  auto relate = [&](int64_t from, int64_t to, const char* type, int64_t w) {
    relate_with_w(store, ids[static_cast<size_t>(from)], ids[static_cast<size_t>(to)], type, w);
  };
  for (int64_t i = 0; i < 1200; ++i) {
    relate(i, (i * 7 + 3) % 1200, "R", i % 5);
    if (i % 3 == 0) relate(i, (i * 13 + 1) % 1200, "S", i % 4);
    if (i % 50 == 0) relate(i, i, "R", 9);
  }
}


TEST(BatchedPaths, AnswerFunctionsOfAPathAsTheRowPipeline) {
  const std::vector<std::string> queries{
      "MATCH p = (a:N {k: 3})-[:R]->(b) RETURN length(p) AS n, nodes(p) AS ns, relationships(p) AS rs",
      "MATCH p = (a:N)-[:R]->(b)-[:S]->(c) RETURN a.i AS i, LENGTH(p) AS n ORDER BY i DESC LIMIT 5",
      "MATCH p = (a:N {i: 7}) RETURN length(p) AS n, nodes(p) AS ns, relationships(p) AS rs",
      "MATCH p = (a)-[r]->(a) RETURN [x IN nodes(p) | x.i] AS xs, size(relationships(p)) AS s",
      // A path as a value: ordered, grouped, collected, compared.
      "MATCH p = (a:N)-[:R]->(b) RETURN p ORDER BY p DESC LIMIT 3",
      "MATCH p = (a:N)-[:R]->(b) RETURN a.k AS k ORDER BY p LIMIT 1100",
      "MATCH p = (a:N)-[:R]->(b) WHERE a.k = 2 RETURN b.k AS k, collect(p) AS ps ORDER BY k",
      "MATCH p = (a:N)-[:R]->(b) RETURN length(p) AS n, count(*) AS c",
      "MATCH p = (a:N)-[:R]->(b), q = (b)-[:S]->(c) RETURN p = q AS same, nodes(q)[1].i AS x ORDER BY x LIMIT 4",
      // Read in the WHERE, across batch edges.
      "MATCH p = (a:N)-[:R]->(b)-[:R]->(c) WHERE last(nodes(p)).k = 1 AND length(p) = 2 RETURN count(*) AS c",
      "MATCH p = (a:N)-[:R]->(b) WHERE head(relationships(p)).w > 2 RETURN a.i AS a SKIP 1020 LIMIT 10",
  };
  expect_whole_answers(fill_paths, queries);
}

TEST(BatchedPaths, AnswerReadsOfAVariableLengthHopsRelationshipsAsTheRowPipeline) {
  const std::vector<std::string> queries{
      "MATCH (a:N {k: 2})-[r:R*1..3]->(b) RETURN a.i AS a, size(r) AS s, [x IN r | x.w] AS ws",
      "MATCH (a:N {k: 2})-[r*0..2]-(b) RETURN r ORDER BY a.i DESC LIMIT 50",
      "MATCH (a:N)-[r:R*2]->(b) RETURN count(DISTINCT r) AS c, count(r) AS n",
      "MATCH (a:N)-[r*1..2]->(b) WHERE size(r) = 2 AND r[0].w = 1 RETURN count(*) AS c",
      "MATCH (a:N)-[r:R*1..2]->(b)-[s:S]->(c) RETURN a.i AS a, r, s.w AS w SKIP 1020 LIMIT 10",
      "MATCH (a:N {k: 5})-[r:R*1..2]->(b)-[s*1..2]->(c) RETURN [x IN r | id(x)] AS rs, [x IN s | x.w] AS ss",
      "MATCH (a:N)-[r:R*1..2]->(b) RETURN size(r) AS s, count(*) AS c",
  };
  expect_whole_answers(fill_paths, queries);
}

TEST(BatchedPaths, LeaveValuesThatFailOnSomeRowsToTheRows) {
  PropertyGraph store;
  fill_paths(store);
  expect_left_to_the_rows(store, {
      "MATCH p = (a:N)-[:R]->(b) RETURN 9223372036854775804 + last(nodes(p)).i AS q",
      "MATCH p = (a:N)-[:R]->(b) WHERE 9223372036854775804 + length(p) + a.i > 0 RETURN a.i AS a",
      "MATCH (a:N)-[r:R*1..2]->(b) RETURN 9223372036854775804 + size(r) + a.i AS q",
  });
}

}  // namespace
}  // namespace kyv::exec_test
