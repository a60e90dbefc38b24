// OPTIONAL MATCH clauses one right after another on the batched path: planned
// with a passing WITH between them, each after the first a batched stage of the
// one before (a null node of the first giving the second's null row), they are
// answered over batches up to the RETURN with the row pipeline's answer on
// every store, and a value that fails on some rows only is the row pipeline's
// error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exec/exec_test_support.h"
#include "exec/vector/optional_test_support.h"
#include "kyv/exec/vector/plan/batch_plan.h"
#include "kyv/exec/vector/stage/optional_chains.h"
#include "kyv/exec/vector/stage/with_stage.h"

namespace kyv::exec_test {
namespace {

// True when the plan of a one-part `text` runs every OPTIONAL MATCH as a batched
// stage up to the part's RETURN.
bool chain_staged_to_the_return(GraphBackend& store, const std::string& text) {
  return exec_test::staged_to_the_return(store, text, true);
}

TEST(OptionalChains, BatchedAnswersAreTheRowPipelines) {
  const std::vector<std::string> queries{
      // Both from the MATCH's node: counted, and returned row by row.
      "MATCH (a:N) OPTIONAL MATCH (a)-[:R]->(b) OPTIONAL MATCH (a)<-[:R]-(c) "
      "RETURN a.i AS i, count(b) AS nb, count(c) AS nc",
      "MATCH (a:N) OPTIONAL MATCH (a)-[r:R]->(b) OPTIONAL MATCH (a)<-[s:R]-(c) RETURN a, r, b.i AS j, s, c",
      // From the first one's node, null where it found nothing.
      "MATCH (a:N) OPTIONAL MATCH (a)-[:S]->(b) OPTIONAL MATCH (b)-[:R]->(c) RETURN a.i AS i, b.i AS j, c.i AS l",
      "MATCH (a:N) OPTIONAL MATCH (a)-[r:R]->(b) WHERE r.w > 1 OPTIONAL MATCH (b)-[:R]->(c) WHERE c.k = 2 "
      "RETURN a.i AS i, b.i AS j, c.i AS l ORDER BY l, i SKIP 10 LIMIT 1200",
      // Three in a row, a WITH that aggregates after them.
      "MATCH (a:N) OPTIONAL MATCH (a)-[:S]->(b) OPTIONAL MATCH (b)-[:R]->(c) OPTIONAL MATCH (c)-[:R]->(d) "
      "WITH a, count(d) AS n RETURN n, count(*) AS c ORDER BY n",
      // A part that begins with them, and ones after a WITH.
      "OPTIONAL MATCH (a:N {i: 4}) OPTIONAL MATCH (a)-[:R]->(b) RETURN a.i AS i, b.i AS j",
      "OPTIONAL MATCH (a:N {i: -1}) OPTIONAL MATCH (a)-[:R]->(b) RETURN a, b",
      "MATCH (p:N) WITH p ORDER BY p.k, p.i LIMIT 1100 OPTIONAL MATCH (p)-[:R]->(f) OPTIONAL MATCH (f)-[:S]->(g) "
      "RETURN p.i AS i, f.i AS j, g.i AS l",
      // One hop that reaches the MATCH's node from a new start, in the order of
      // a walk from every start; a self-loop reached both ways.
      "MATCH (b:N) WHERE b.i < 90 OPTIONAL MATCH (a:N)-[r:R]->(b) RETURN b.i AS i, a.i AS j, r.w AS w",
      "MATCH (b:N) WHERE b.i % 20 = 1 OPTIONAL MATCH (a)-[r]-(b) WHERE r.w > 1 "
      "RETURN b.i AS i, a.i AS j, type(r) AS t",
      "MATCH (b:N {i: 7}) OPTIONAL MATCH (a)<-[:S]-(b) RETURN b.i AS i, count(a) AS n",
      "MATCH (b:N) WHERE b.i < 300 OPTIONAL MATCH (a:N {k: 2})-[:R]->(b) RETURN b.i AS i, a.i AS j",
      "MATCH (b:N) WHERE b.i > 1440 OPTIONAL MATCH (a)-[:R]->(b) OPTIONAL MATCH (c)-[:R]->(a) "
      "RETURN b.i AS i, a.i AS j, c.i AS l",
  };
  expect_batched_answers(queries, chain_staged_to_the_return);
}

TEST(OptionalChains, AValueThatFailsOnSomeRowsIsTheRowPipelinesError) {
  // Each fails where a node's k is 3 only (a text subtracted from an integer).
  expect_row_pipeline_errors({
      "MATCH (a:N) OPTIONAL MATCH (a)-[:R]->(b) OPTIONAL MATCH (b)-[:R]->(c) "
      "RETURN a.i AS i, CASE c.k WHEN 3 THEN c.i - 'x' END AS q",
      "MATCH (a:N) OPTIONAL MATCH (a)-[:R]->(b) OPTIONAL MATCH (b)-[:R]->(c) "
      "WHERE CASE c.k WHEN 3 THEN c.i - 'x' ELSE true END RETURN count(c) AS n",
      "MATCH (b:N) WHERE b.i < 200 OPTIONAL MATCH (a)-[:R]->(b) WHERE CASE a.k WHEN 3 THEN a.i - 'x' ELSE true END "
      "RETURN b.i AS i, a.i AS j",
  });
}

}  // namespace
}  // namespace kyv::exec_test
