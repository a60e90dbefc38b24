// A MATCH of several parts after a WITH (a node named twice, a chain that reaches
// a passed node further on, named paths) runs batched on the WITH's rows: the
// batched path answers these parts itself, with exactly the row pipeline's
// rows, order and columns on every store; where a value or property map can
// fail, it leaves the part to the row pipeline, whose error stands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exec/exec_test_support.h"
#include "exec/vector/batched_answers.h"

namespace kyv::exec_test {
namespace {

// 300 :N nodes (`i`, `k` = i % 7, `v` null on every fifth) with an :R and an
// :S relationship from each (`w`), every 30th :R doubled, every third node with
// an :S to the node after its :R's target and an :R back from there, every
// 40th :R answered the other way: parallel relationships both ways, triangles.
void fill_parts_after_with(GraphBackend& store) {
  ASSERT_TRUE(execute_with_params(store,
                                  "UNWIND range(0, 299) AS i CREATE (:N {i: i, k: i % 7, "
                                  "v: CASE WHEN i % 5 = 0 THEN null ELSE i % 11 END})",
                                  {})
                  .ok());
  // Which nodes i relate, the type, the target node and the weight.
  struct Relate {
    const char* which;
    const char* type;
    const char* to;
    const char* w;
  };
  for (const Relate& r : {
           Relate{"true", "R", "(i * 7 + 3) % 300", "i % 5"},
           Relate{"true", "S", "(i * 13 + 1) % 300", "i % 3"},
           Relate{"i % 30 = 0", "R", "(i * 7 + 3) % 300", "8"},
           Relate{"i % 3 = 0", "S", "(i * 7 + 4) % 300", "5"},
       }) {
    const std::string create = std::string("UNWIND range(0, 299) AS i WITH i WHERE ") + r.which +
                               " MATCH (a:N {i: i}), (b:N {i: " + r.to + "}) CREATE (a)-[:" + r.type +
                               " {w: " + r.w + "}]->(b)";
    ASSERT_TRUE(execute_with_params(store, create, {}).ok()) << create;
  }
  // Answered the other way: parallel relationships both ways, and triangles.
  ASSERT_TRUE(execute_with_params(store,
                                  "UNWIND range(0, 299) AS i WITH i WHERE i % 40 = 0 OR i % 3 = 0 "
                                  "MATCH (a:N {i: i}), (b:N {i: CASE WHEN i % 40 = 0 THEN (i * 7 + 3) % 300 "
                                  "ELSE (i * 7 + 4) % 300 END}) CREATE (b)-[:R {w: 6}]->(a)",
                                  {})
                  .ok());
}

TEST(BatchedPartsAfterWith, AnswerAsTheRowPipeline) {
  expect_batched_answers(fill_parts_after_with, {
      // Parts from a passed node, in every written order.
      "MATCH (a:N {i: 40}) WITH a MATCH (a)-[:R]->(b), (b)-[:S]->(c) RETURN b.i AS b, c.i AS c",
      "MATCH (a:N {i: 40}) WITH a MATCH (b)-[:S]->(c), (a)-[:R]->(b) RETURN b.i AS b, c.i AS c",
      "MATCH (a:N {k: 3}) WITH a MATCH (a)-[:R]->(b), (b)-[:S]->(c) WHERE c.k > 2 "
      "RETURN a.i AS a, b.i AS b, c.i AS c",
      "MATCH (a:N {k: 3}) WITH a MATCH (b)-[:S]->(c), (a)-[:R]->(b) WHERE c.k > 2 "
      "RETURN a.i AS a, b.i AS b, c.i AS c",
      // Closing a triangle through a passed node; parallel relationships both ways.
      "MATCH (a:N {k: 0}) WITH a MATCH (a)-[r]->(b)<-[s]-(c), (c)-[t]-(a) RETURN a.i AS a, r.w AS r, t.w AS t",
      "MATCH (a:N {k: 0}) WITH a MATCH (a)-[r:R]-(b), (b)-[s:R]-(a) RETURN a.i AS a, b.i AS b, r.w AS r, s.w AS s",
      "MATCH (a:N)-[:R]->(x) WITH a, count(*) AS d WHERE d > 1 MATCH (a)-->(b)<--(c), (c)-->(a) "
      "RETURN a.i AS a, b.i AS b, c.i AS c, d",
      // One chain that names a passed node twice or reaches it further on.
      "MATCH (a:N {k: 2}) WITH a MATCH (a)-[:R]->(b)-[:R]->(a) RETURN a.i AS a, b.i AS b",
      "MATCH (a:N {k: 2}) WITH a MATCH (x)-[:S]->(a) RETURN a.i AS a, x.i AS x",
      // Two passed nodes; a passed relationship; a null passed node.
      "MATCH (a:N {k: 1})-[r:R]->(b) WITH a, b, r MATCH (a)-[:S]->(c), (b)-[s]->(c) RETURN a.i AS a, s.w AS s",
      "MATCH (a:N {k: 1})-[r:R]->(b) WITH a, r MATCH (a)-[r]->(x), (x)-[:S]->(y) RETURN x.i AS x, y.i AS y",
      "MATCH (a:N {k: 4}) OPTIONAL MATCH (a)-[:R]->(b:N {k: 6}) WITH a, b "
      "MATCH (a)-[:S]->(c), (b)-[:R]->(d) RETURN a.i AS a, c.i AS c, d.i AS d",
      // Values of the WITH read by the property maps, and carried on.
      "MATCH (a:N {k: 5}) WITH a.i AS x, (a.i + 1) % 300 AS y MATCH (p:N {i: x}), (q:N {i: y}) "
      "RETURN x, p.k AS pk, q.k AS qk",
      "MATCH (a:N {k: 5}) WITH a, a.v AS v MATCH (a)-[:R]->(b), (b)-[:S]->(c) RETURN a.i AS a, v, c.v AS cv",
      // Products with a part no passed node joins.
      "MATCH (a:N {i: 8}) WITH a MATCH (a)-[:R]->(b), (c:N {k: 6}) RETURN b.i AS b, c.i AS c",
      // Named paths, paging across batch edges, ordering with ties, grouping.
      "MATCH (a:N {k: 6}) WITH a MATCH p = (a)-[:R]->(b), q = (b)-[:S]->(c) RETURN p, q ORDER BY c.i LIMIT 20",
      "MATCH (a:N) WITH a MATCH (a)-[:R]->(b), (b)-[:S]->(c) RETURN a.i AS a, c.i AS c SKIP 250 LIMIT 10",
      "MATCH (a:N) WITH a MATCH (a)-[:R]->(b), (b)-[:S]->(c) RETURN c.k AS k, a.i AS a ORDER BY k LIMIT 30",
      "MATCH (a:N) WITH a MATCH (a)-[:R]->(b), (b)-[:S]->(c) RETURN c.k AS k, count(*) AS n ORDER BY k",
      "MATCH (a:N) WITH a MATCH (a)-[:R]->(b), (b)-[:S]->(c) WITH c, count(*) AS n WHERE n > 1 "
      "RETURN c.i AS c, n ORDER BY n DESC, c LIMIT 5",
  });
}

// The relationships of a variable-length hop read as a list past a first MATCH
// (two MATCH clauses joined by a WITH) and in a later stage.
TEST(BatchedPartsAfterWith, ListTheRelationshipsOfVariableHops) {
  expect_batched_answers(fill_parts_after_with, {
      "MATCH (a:N {i: 40}) WITH a MATCH (a)-[r:R*1..2]->(b) RETURN size(r) AS n, [x IN r | x.w] AS ws",
      "MATCH (a:N {i: 40}) WITH a MATCH (a)-[r*1..3]-(b) RETURN b.i AS b, size(r) AS n, r",
      "MATCH (a:N {k: 2}) WITH a MATCH (a)-[r:R*0..2]->(b) RETURN a.i AS a, r ORDER BY a DESC LIMIT 40",
      "MATCH (a:N {k: 2}) WITH a, a.i AS i MATCH (a)-[r:R*1..2]->(b) WITH i, r, b WHERE size(r) = 2 "
      "RETURN i, b.i AS b, [x IN r | x.w] AS ws",
      "MATCH (a:N {k: 2}) WITH a, count(*) AS c MATCH (a)-[r:R*1..2]->(b)-[s:S]->(d) RETURN a.i AS a, r, s.w AS w",
      "MATCH (a:N {k: 2}) WITH a, count(*) AS c MATCH (x)-[r:R*1..2]->(b {i: a.i}) RETURN a.i AS a, x.i AS x, r",
  });
}

TEST(BatchedPartsAfterWith, LeaveWhatCanFailToTheRows) {
  PropertyGraph store;
  fill_parts_after_with(store);
  for (const std::string query : {
           // A value that fails on some rows only.
           "MATCH (a:N {k: 3}) WITH a MATCH (a)-[:R]->(b), (b)-[:S]->(c) RETURN a.i AS a, 9223372036854775804 + c.k AS q",
           // A property map that fails to evaluate on some rows.
           "MATCH (a:N {k: 5}) WITH a, 9223372036854775800 + a.k AS x MATCH (a)-[:R]->(b), (b {k: x + 3})-[:S]->(c) "
           "RETURN a.i AS a",
       }) {
    SCOPED_TRACE(query);
    EXPECT_EQ(engine_answer(store, query, false), engine_answer(store, query, true));
    EXPECT_NE(engine_answer(store, query, true).find("error"), std::string::npos);
  }
}

}  // namespace
}  // namespace kyv::exec_test
