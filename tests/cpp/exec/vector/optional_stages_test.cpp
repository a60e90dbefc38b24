// Nulls through WITH stages and OPTIONAL MATCH after a WITH on the batched path:
// a WITH that passes an OPTIONAL MATCH's null node or relationship on to a stage
// (counted, grouped, filtered, returned, matched from), and an OPTIONAL MATCH as
// the stage after a WITH (from a passed node, a null one, or a new start), are
// answered over batches (the batched path does not turn them away) with the row
// pipeline's answer on every store.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "exec/exec_test_support.h"
#include "exec/vector/optional_test_support.h"
#include "kyv/exec/vector/plan/batch_plan.h"
#include "kyv/exec/vector/stage/with_stage.h"

namespace kyv::exec_test {
namespace {

void fill_optional_stages(GraphBackend& store) { fill_optional_graph(store); }

// True when the batched plan of a one-part `text` runs every clause after its
// first WITH as batched stages, up to its RETURN.
bool stages_to_the_return(GraphBackend& store, const std::string& text) {
  return exec_test::staged_to_the_return(store, text, false);
}

TEST(OptionalStages, BatchedAnswersAreTheRowPipelines) {
  const std::vector<std::string> queries{
      // Nulls a WITH passes on: counted, filtered, grouped, returned.
      "MATCH (a:N) OPTIONAL MATCH (a)-[:R]->(b) WITH a, b RETURN count(b) AS nb, count(*) AS c",
      "MATCH (a:N) OPTIONAL MATCH (a)-[r:R]->(b) WITH r, b RETURN count(DISTINCT b) AS d, count(r) AS nr",
      "MATCH (a:N) OPTIONAL MATCH (a)-[:R]->(b) WITH a, b WHERE b IS NULL RETURN a.i AS i",
      "MATCH (a:N) OPTIONAL MATCH (a)-[:R]->(b) WITH b, count(*) AS n RETURN b.i AS i, n ORDER BY n DESC, i LIMIT 9",
      "MATCH (a:N) OPTIONAL MATCH (a)-[r:R]->(b) WITH a, r, b RETURN a.i AS i, r, b, labels(b) AS l LIMIT 1100",
      "MATCH (a:N) OPTIONAL MATCH (a)-[:R]->(b) WITH a, b WITH b, a.k AS k RETURN k, count(b) AS n ORDER BY k",
      // A MATCH from a null node matches nothing.
      "MATCH (a:N) OPTIONAL MATCH (a)-[:S]->(b) WITH a, b MATCH (b)-[:R]->(c) RETURN a.i AS i, c.i AS j",
      // An OPTIONAL MATCH after a WITH: from a passed node, a null one, or a new start.
      "MATCH (p:N) WITH p ORDER BY p.k, p.i LIMIT 10 OPTIONAL MATCH (p)-[:R]->(f) RETURN p.i AS i, count(f) AS c",
      "MATCH (p:N) WITH p LIMIT 1200 OPTIONAL MATCH (p)-[r:R]->(f) WHERE f.k > 2 RETURN p.i AS i, r.w AS w, f",
      "MATCH (p:N) WITH p, count(*) AS n OPTIONAL MATCH (p)-[:R]->(f) WITH p, count(f) AS c WHERE c = 0 "
      "RETURN count(*) AS c",
      "MATCH (a:N) OPTIONAL MATCH (a)-[:S]->(b) WITH a, b OPTIONAL MATCH (b)-[:R]->(c) "
      "RETURN a.i AS i, b.i AS j, c.i AS l",
      "MATCH (p:N) WITH p.k AS k LIMIT 20 OPTIONAL MATCH (q:N {i: k * 400})-[:R]->(x) RETURN k, q.i AS q, x.i AS x",
  };
  expect_batched_answers(queries, stages_to_the_return);
}

TEST(OptionalStages, AValueThatFailsOnSomeRowsIsTheRowPipelinesError) {
  PropertyGraph store;
  fill_optional_stages(store);
  // The CASE fails where f.k = 3 only (a text subtracted from an integer).
  for (const std::string query :
       {"MATCH (p:N) WITH p OPTIONAL MATCH (p)-[:R]->(f) RETURN p.i AS i, CASE f.k WHEN 3 THEN f.i - 'x' END AS q",
        "MATCH (a:N) OPTIONAL MATCH (a)-[:R]->(f) WITH f WHERE CASE f.k WHEN 3 THEN f.i - 'x' ELSE true END "
        "RETURN count(f) AS n"}) {
    SCOPED_TRACE(query);
    const std::string expected = reference_answer(store, query);
    EXPECT_EQ(expected.rfind("error: ", 0), 0u);
    EXPECT_EQ(run_text(store, query), expected);
  }
}

}  // namespace
}  // namespace kyv::exec_test
