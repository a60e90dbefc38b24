// OPTIONAL MATCH of several parts, or of a chain that names a node twice, and
// the relationship list of a variable-length hop in an OPTIONAL MATCH: answered
// over batches (the batched path does not turn them away) with the row
// pipeline's rows, order and columns on every store, a row none of whose
// matches the WHERE keeps giving one row of nulls; a value that fails on some
// rows only is the row pipeline's error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exec/exec_test_support.h"
#include "exec/vector/optional_test_support.h"

namespace kyv::exec_test {
namespace {

// True when the OPTIONAL MATCH after the first MATCH is a batched stage up to
// the RETURN.
bool staged_after_the_match(GraphBackend& store, const std::string& text) {
  return staged_to_the_return(store, text, true);
}

// True when every clause after the first WITH is a batched stage up to the RETURN.
bool staged_after_the_with(GraphBackend& store, const std::string& text) {
  return staged_to_the_return(store, text, false);
}

// A part that finds nothing on its own is left out by the row pipeline (the
// others then match under the row's names alone): for a node without :R the
// part after it is matched whole, so the inputs are kept few where that can be.
TEST(OptionalParts, AfterAMatchAnswersAreTheRowPipelines) {
  expect_batched_answers(
      {
          // A later part walked from a node of the first; rows with no match.
          "MATCH (a:N) WHERE a.i < 12 OPTIONAL MATCH (a)-[:R]->(b), (b)-[:R]->(c) RETURN a.i AS i, b.i AS j, c.i AS l",
          // A WHERE that drops every match of some rows; counts and collect over nulls.
          "MATCH (a:N) WHERE a.i < 90 OPTIONAL MATCH (a)-[:R]->(b), (b)-[r:R]->(c) WHERE c.k = 2 AND r.w > 0 "
          "RETURN a.i AS i, count(c) AS n, count(DISTINCT b) AS d, collect(c.i) AS cs",
          // Whole entities, ORDER BY over nulls with ties, paging across batch edges.
          "MATCH (a:N) WHERE a.i % 3 <> 0 OPTIONAL MATCH (a)-[r:R]->(b), (a)-[s:S]->(c) RETURN a, r, b, s, c",
          "MATCH (a:N) OPTIONAL MATCH (a)-[:R]->(b), (a)-[:S]->(c) WHERE b.k > 2 "
          "RETURN a.i AS i, b.k AS k ORDER BY k DESC, i SKIP 7 LIMIT 1300",
          // Parts from one start, one of them often empty (its columns null).
          "MATCH (a:N) OPTIONAL MATCH (a)-[:R]->(b), (a)-[:S]->(c) RETURN a.i AS i, b.i AS j, c.i AS l",
          "MATCH (a:N) OPTIONAL MATCH (a)-[:S]->(c), (a)-[:R]->(b) WHERE b.k = 1 RETURN a.i AS i, b.i AS j, c.i AS l",
          // A node named twice; a hop between two bound nodes.
          "MATCH (a:N) OPTIONAL MATCH (a)-[:R]->(b)-[:R]->(a) RETURN a.i AS i, b.i AS j",
          "MATCH (a:N)-[:R]->(b) WHERE a.i < 60 OPTIONAL MATCH (a)-[r:R]->(c), (c)-[s:R]->(b) RETURN a.i AS i, b.i AS j, c.i AS l",
          // A part no row binds, narrowed by its map (found once, or never).
          "MATCH (a:N) WHERE a.i < 40 OPTIONAL MATCH (a)-[:R]->(b), (c:N {i: 4}) RETURN a.i AS i, b.i AS j, c.i AS l",
          "MATCH (a:N) OPTIONAL MATCH (a)-[:R]->(b), (c:N {i: -4}) RETURN a.i AS i, b.i AS j, c.i AS l",
          // A LIMIT that stops early.
          "MATCH (a:N) OPTIONAL MATCH (a)-[:R]->(b), (a)-[:S]->(c) RETURN a.i AS i, c.i AS l LIMIT 5",
      },
      staged_after_the_match);
}

TEST(OptionalParts, AfterAWithOrAnotherOptionalAnswersAreTheRowPipelines) {
  expect_batched_answers(
      {
          "MATCH (a:N) WITH a ORDER BY a.i DESC LIMIT 1200 OPTIONAL MATCH (a)-[:R]->(b), (a)-[:S]->(c) "
          "RETURN a.i AS i, b.i AS j, c.i AS l",
          "MATCH (a:N) WITH a, a.k AS k WHERE a.i < 60 OPTIONAL MATCH (a)-[:R]->(b), (b)-[:R]->(c) WHERE c.k = k "
          "RETURN k, count(c) AS n ORDER BY k",
          // A null node handed on by the OPTIONAL MATCH before: its parts find nothing.
          "MATCH (a:N) WHERE a.i < 30 OPTIONAL MATCH (a)-[:S]->(x) WITH a, x "
          "OPTIONAL MATCH (x)-[:R]->(b), (x)-[:S]->(c) RETURN a.i AS i, x.i AS x, b.i AS j, c.i AS l",
      },
      staged_after_the_with);
  expect_batched_answers({
      "MATCH (a:N) OPTIONAL MATCH (a)-[:S]->(x) OPTIONAL MATCH (x)-[:R]->(b), (x)-[:S]->(c) "
      "RETURN a.i AS i, x.i AS x, count(c) AS n",
  });
}

TEST(OptionalParts, AVariableLengthListIsNullInTheNullRow) {
  expect_batched_answers({
      "MATCH (a:N) OPTIONAL MATCH (a)-[r:R*1..2]->(b) WHERE b.k = 4 RETURN a, r, b",
      "MATCH (a:N) OPTIONAL MATCH (a)-[r:R*1..2]->(b) RETURN a.i AS i, size(r) AS s, r IS NULL AS n "
      "ORDER BY s, i LIMIT 1200",
      "MATCH (a:N) WITH a WHERE a.k < 3 OPTIONAL MATCH (a)-[r:R*2]->(b) WHERE b.k = 1 "
      "RETURN a.i AS i, [x IN r | x.w] AS ws",
      "MATCH (a:N) WITH a WHERE a.k < 3 OPTIONAL MATCH (a)-[r:R*1..2]->(b) RETURN size(r) AS s, count(*) AS c ORDER BY s",
      "OPTIONAL MATCH (a:N {i: -1})-[r*1..2]->(b) RETURN a, r, b",
  });
}

TEST(OptionalParts, AValueThatFailsOnSomeRowsIsTheRowPipelinesError) {
  // Each fails where a node's k is 3 only (a text subtracted from an integer).
  expect_row_pipeline_errors({
      "MATCH (a:N) OPTIONAL MATCH (a)-[:R]->(b), (a)-[:S]->(c) RETURN a.i AS i, CASE b.k WHEN 3 THEN b.i - 'x' END AS q",
      "MATCH (a:N) WHERE a.i < 90 OPTIONAL MATCH (a)-[:R]->(b), (b)-[:R]->(c) "
      "WHERE CASE c.k WHEN 3 THEN c.i - 'x' ELSE true END RETURN count(c) AS n",
      "MATCH (a:N) OPTIONAL MATCH (a)-[r:R*1..2]->(b) RETURN a.i AS i, CASE b.k WHEN 3 THEN size(r) - 'x' END AS q",
  });
}

}  // namespace
}  // namespace kyv::exec_test
