// OPTIONAL MATCH on the batched path: a MATCH followed by an OPTIONAL MATCH from
// one of its nodes (directly or through a WITH that passes variables on), and a
// part that begins with an OPTIONAL MATCH, are answered over batches (the
// batched path does not turn them away) with the row pipeline's answer on every
// store: rows, their order, the null rows, counts and groups over null
// elements; and a form whose values fail on some rows is left to the row
// pipeline, which reports the error.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "exec/exec_test_support.h"
#include "exec/vector/optional_test_support.h"

namespace kyv::exec_test {
namespace {

void fill_optional_match(GraphBackend& store) { fill_optional_graph(store); }

TEST(OptionalMatch, BatchedAnswersAreTheRowPipelines) {
  const std::vector<std::string> queries{
      // Rows in order, a null row for each start that finds nothing.
      "MATCH (a:N) OPTIONAL MATCH (a)-[r:R]->(b) RETURN a.i AS i, r.w AS w, b.i AS j",
      "MATCH (a:N) OPTIONAL MATCH (a)-[r:R]->(b) RETURN a, r, b",
      "MATCH (a:N) WHERE a.k = 1 OPTIONAL MATCH (a)-[:R]->(b) WHERE b.i < a.i RETURN a.i AS i, b.i AS j",
      "MATCH (a:N) OPTIONAL MATCH (a)-[:R]->(b)-[:R]->(c) RETURN a.i AS i, c.i AS j LIMIT 2000",
      // A node pattern with properties in the optional chain.
      "MATCH (a:N) OPTIONAL MATCH (a)-[:R]->(b:N {k: 2}) RETURN a.i AS i, b.i AS j",
      // A WHERE that rejects every match: one null row for each start.
      "MATCH (a:N) OPTIONAL MATCH (a)-[r]->(b) WHERE r.w > 10 RETURN a.i AS i, r, b",
      // Nulls through ids, types, labels, label tests, IS NULL and the evaluator.
      "MATCH (a:N) OPTIONAL MATCH (a)-[r]->(b) RETURN id(r) AS r, type(r) AS t, labels(b) AS l, b:N AS n, "
      "r IS NULL AS none, coalesce(b.i, -1) AS c, [x IN [b.i] | x] AS e",
      // The relationship of the first MATCH may be matched again by the optional one.
      "MATCH (a:N)-[r:S]->(b) OPTIONAL MATCH (b)-[s:S]->(c) RETURN id(r) = id(s) AS same, s = r AS eq",
      // Counts, groups, DISTINCT and orders over null elements.
      "MATCH (a:N) OPTIONAL MATCH (a)-[r:R]->(b) RETURN count(*) AS c, count(b) AS n, count(DISTINCT b) AS d",
      "MATCH (a:N) OPTIONAL MATCH (a)-[r:R]->(b) WHERE b.k > a.k RETURN a.i AS i, count(b) AS n",
      "MATCH (a:N) OPTIONAL MATCH (a)-[r:R]->(b) RETURN b, count(*) AS c ORDER BY c DESC, b.i LIMIT 5",
      "MATCH (a:N) OPTIONAL MATCH (a)-[r:R]->(b) RETURN DISTINCT b.k AS k ORDER BY k",
      "MATCH (a:N) OPTIONAL MATCH (a)-[r:R]->(b) RETURN a.i AS i, b.i AS j ORDER BY j DESC, i LIMIT 1030",
      // Through a WITH, and a WITH after it feeding the rest of the part.
      "MATCH (a:N) WITH a OPTIONAL MATCH (a)-[:R]->(b) RETURN a.i AS i, b.i AS j",
      "MATCH (a:N) OPTIONAL MATCH (a)-[:R]->(b) WITH a, count(b) AS d WHERE d = 0 RETURN count(*) AS c",
      // A part that begins with an OPTIONAL MATCH.
      "OPTIONAL MATCH (a:N)-[r:R]->(b) WHERE r.w = 9 RETURN a, r, b",
      "OPTIONAL MATCH (a:N {i: 4})-[r:R]->(b) RETURN a.i AS i, b.i AS j",
  };
  expect_batched_answers(queries);
}

TEST(OptionalMatch, AValueThatFailsOnSomeRowsIsLeftToTheRowPipeline) {
  PropertyGraph store;
  fill_optional_match(store);
  // The CASE fails where b.k = 3 only (a text subtracted from an integer).
  for (const std::string query :
       {"MATCH (a:N) OPTIONAL MATCH (a)-[:R]->(b) RETURN a.i AS i, CASE b.k WHEN 3 THEN b.i - 'x' END AS q",
        "MATCH (a:N) OPTIONAL MATCH (a)-[:R]->(b) WHERE CASE b.k WHEN 3 THEN b.i - 'x' ELSE true END "
        "RETURN count(b) AS n"}) {
    SCOPED_TRACE(query);
    EXPECT_FALSE(batched_answer(store, query).has_value());
    const std::string expected = reference_answer(store, query);
    EXPECT_EQ(expected.rfind("error: ", 0), 0u);
    EXPECT_EQ(run_text(store, query), expected);
  }
}

}  // namespace
}  // namespace kyv::exec_test
