// A MATCH that follows another MATCH with no WITH between them, starting at a node
// the first one bound, is answered over batches (the batched path does not turn it
// away) with the row pipeline's answer on every store: rows in order, a
// relationship of the first MATCH matched again by the second, variable-length
// hops, counts and groups, and a WITH after the second MATCH feeding the rest of
// the part; a form whose values fail on some rows is left to the row pipeline.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exec/exec_test_support.h"
#include "exec/vector/optional_test_support.h"

namespace kyv::exec_test {
namespace {

TEST(SecondMatch, BatchedAnswersAreTheRowPipelines) {
  expect_batched_answers({
      "MATCH (a:N) MATCH (a)-[r:R]->(b) RETURN a.i AS i, r.w AS w, b.i AS j",
      "MATCH (a:N) WHERE a.k = 1 MATCH (a)-[:R]->(b) WHERE b.i < a.i RETURN a.i AS i, b.i AS j",
      "MATCH (a:N) MATCH (a)-[:R]->(b)-[:R]->(c) RETURN a.i AS i, c.i AS j LIMIT 2000",
      "MATCH (a:N)-[r:S]->(b) MATCH (b)-[s:S]->(c) RETURN id(r) = id(s) AS same, s = r AS eq",
      "MATCH (a:N) WHERE a.i < 300 MATCH (a)-[:R*2]->(f) RETURN a.i AS i, f.i AS j",
      "MATCH (a:N) WHERE a.i < 300 MATCH (a)-[:R*2]->(f) WITH a, max(f.i) AS m RETURN a.i AS i, m",
      "MATCH (a:N) MATCH (a)-[r:R]->(b) RETURN a.k AS k, count(*) AS c, count(DISTINCT b) AS d ORDER BY k",
      "MATCH (a:N) MATCH (a)-[r:R]->(b) RETURN a.i AS i, b.i AS j ORDER BY j DESC, i LIMIT 1030",
      "MATCH (a:N) MATCH (a)-[:R]->(b) WITH a, count(b) AS d WHERE d = 2 RETURN count(*) AS c",
      // The first MATCH's start looked up by the value its WHERE pins it to.
      "MATCH (a:N) WHERE a.i = 22 MATCH (a)-[r]-(b) RETURN a.i AS i, id(r) AS r, b.i AS j",
      "MATCH (a:N) WHERE a.k = 3 AND a.i > 700 MATCH (a)-[:R]->(b) RETURN a.i AS i, b.i AS j",
      "MATCH (a:N) WHERE a.i = 40 OPTIONAL MATCH (a)-[:S]->(b) RETURN a.i AS i, b.i AS j",
      "MATCH (a:N) WHERE a.i = 41 WITH a MATCH (a)-[:R]->(b) RETURN a.i AS i, b.i AS j",
  });
}

TEST(SecondMatch, ValuesThatFailOnSomeRowsAreLeftToTheRowPipeline) {
  auto store = make_store(StoreKind::PropertyGraph);
  fill_optional_graph(*store);
  for (const std::string query :
       {"MATCH (a:N) MATCH (a)-[:R]->(b) RETURN a.i AS i, CASE b.k WHEN 3 THEN b.i - 'x' END AS q",
        "MATCH (a:N) WHERE CASE a.k WHEN 4 THEN a.i - 'x' ELSE true END MATCH (a)-->(b) RETURN b.i AS j"}) {
    SCOPED_TRACE(query);
    EXPECT_FALSE(batched_answer(*store, query).has_value());
    EXPECT_EQ(engine_answer(*store, query, false), engine_answer(*store, query, true));
    EXPECT_EQ(engine_answer(*store, query, false).rfind("error: ", 0), 0u);
  }
}

}  // namespace
}  // namespace kyv::exec_test
