// Parts that begin without a MATCH run batched (vector/value_source.h): an
// UNWIND's elements, or the one empty row a leading WITH projects, feed the
// RETURN's or WITH's outputs and the stages after a WITH (WHERE, UNWIND, MATCH
// from the passed values). The batched path answers these parts itself, on
// batches of more than 1,024 rows, and every answer is the row pipeline's; a
// value that fails on some rows only leaves the part to the row pipeline, which
// reports the error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exec/vector/batched_answers.h"

namespace kyv::exec_test {
namespace {

// 2,100 :N nodes (`i`, `k` with ties, `v` null on every fifth node) and one :R
// relationship from each.
void fill(GraphBackend& store) {
  ASSERT_TRUE(execute_with_params(store,
                                  "UNWIND range(0, 2099) AS i CREATE (:N {i: i, k: i % 7, "
                                  "v: CASE WHEN i % 5 = 0 THEN null ELSE i % 23 END})",
                                  {})
                  .ok());
  ASSERT_TRUE(execute_with_params(
                  store, "UNWIND range(0, 2099) AS i MATCH (a:N {i: i}), (b:N {i: (i * 7 + 3) % 2100}) CREATE (a)-[:R]->(b)",
                  {})
                  .ok());
}

TEST(ValueSources, TheBatchedPathAnswersPartsWithoutAMatch) {
  expect_batched_answers(fill, {
      // An UNWIND's elements, one row each, past a batch's 1,024 rows.
      "UNWIND range(1, 3000) AS x RETURN x",
      "UNWIND [3, null, 1, 'a', [2], {k: 1}] AS x RETURN x",
      "UNWIND null AS x RETURN x",
      "UNWIND [] AS x RETURN x, count(*) AS n",
      "UNWIND range(1, 3000) AS i RETURN i % 7 AS k, count(*) AS n, sum(i) AS s ORDER BY n DESC, k",
      "UNWIND range(1, 3000) AS i RETURN count(*) AS n, avg(i) AS a, collect(i % 3)[0..4] AS c",
      "UNWIND range(1, 3000) AS i RETURN count(*)",
      // ORDER BY with ties and nulls, DISTINCT, SKIP and LIMIT.
      "UNWIND range(1, 3000) AS i RETURN i % 11 AS k, i ORDER BY k DESC SKIP 1020 LIMIT 7",
      "UNWIND [2, null, 1, 2, null, 3] AS x RETURN x ORDER BY x",
      "UNWIND range(1, 3000) AS i RETURN DISTINCT i % 13 AS k",
      "UNWIND range(1, 3000) AS i RETURN i SKIP 2990",
      // A leading WITH: the one empty row projected.
      "WITH 1 AS a, 'b' AS b RETURN a, b + 'c' AS c",
      "WITH count(*) AS n RETURN n",
      "WITH range(1, 2500) AS xs UNWIND xs AS x RETURN sum(x) AS s, max(x) AS m",
      "WITH [3, 1, 2] AS xs WHERE size(xs) > 5 RETURN xs",
      // A WITH after the UNWIND, then a WHERE, a further UNWIND or a MATCH.
      "UNWIND range(1, 3000) AS i WITH i, i % 4 AS r WHERE r = 1 RETURN i ORDER BY i DESC LIMIT 10",
      "UNWIND range(1, 3000) AS i WITH {age: i % 90, name: 'n' + toString(i % 17)} AS r WHERE r.age > 30 "
      "RETURN r.name ORDER BY r.name LIMIT 10",
      "UNWIND range(1, 1500) AS i WITH i % 9 AS k, count(*) AS n WHERE n > 160 RETURN k, n ORDER BY k",
      "UNWIND range(1, 1200) AS i WITH i UNWIND [i, -i] AS j RETURN count(*) AS n, sum(j) AS s",
      "UNWIND range(0, 2099, 3) AS id WITH id MATCH (p:N {i: id})-[:R]->(f) RETURN id, f.i AS f, f.v AS v",
      "UNWIND range(0, 2099, 3) AS id WITH id MATCH (p:N {i: id}) RETURN p.k AS k, count(*) AS n ORDER BY k",
      // An UNWIND followed by a MATCH was batched before; it still is.
      "UNWIND range(0, 2099, 2) AS x MATCH (p:N {i: x}) RETURN count(p) AS n, sum(p.v) AS s",
  });
}

TEST(ValueSources, AValueThatFailsOnSomeRowsIsLeftToTheRowPipeline) {
  PropertyGraph store;
  fill(store);
  // Each fails past the first batch only (a text subtracted from an integer, a
  // property of an integer, an UNWIND of no list), or on the list itself.
  for (const std::string query : {
           "UNWIND range(1, 3000) AS x RETURN CASE WHEN x = 2000 THEN x - 'a' ELSE x END AS y",
           "UNWIND range(1, 3000) AS x RETURN x % 5 AS k, sum(CASE WHEN x = 1500 THEN x - 'a' ELSE x END) AS s",
           "UNWIND range(1, 3000) AS x WITH x WHERE CASE WHEN x = 2500 THEN x.a ELSE true END RETURN count(*)",
           "UNWIND range(1, 3000) AS x WITH x UNWIND CASE WHEN x = 1800 THEN x ELSE [x] END AS y RETURN y",
           "UNWIND 5 AS x RETURN x",
           "UNWIND [1, 2] - 'a' AS x RETURN x",
       }) {
    SCOPED_TRACE(query);
    EXPECT_FALSE(batched_answer(store, query).has_value());
    const std::string expected = reference_answer(store, query);
    EXPECT_EQ(expected.rfind("error: ", 0), 0u);
    EXPECT_EQ(engine_answer(store, query, false), engine_answer(store, query, true));
  }
}

}  // namespace
}  // namespace kyv::exec_test
