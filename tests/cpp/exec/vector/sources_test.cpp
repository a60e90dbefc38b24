// Parts that begin without a MATCH run batched (vector/stage/value_source.h): an
// UNWIND's elements, or the one empty row a leading WITH projects, feed the
// RETURN's or WITH's outputs and the stages after a WITH (WHERE, UNWIND, MATCH
// from the passed values); `WITH *` runs as the WITH of every bound name
// (vector/plan/star_projection.h); an item over several aggregates is fed batched
// (vector/output/recombined_aggregate.h). The batched path answers these parts itself, on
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
void fill_sources(GraphBackend& store) {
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
  expect_batched_answers(fill_sources, {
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
      // A leading WITH: the one empty row projected, before a clause that makes rows.
      "WITH 1 AS a, 'b' AS b UNWIND [a, 2] AS x RETURN x, b + 'c' AS c",
      "WITH count(*) AS n MATCH (a:N {i: n + 4}) RETURN a.k AS k, n",
      "WITH range(1, 2500) AS xs UNWIND xs AS x RETURN sum(x) AS s, max(x) AS m",
      "WITH [3, 1, 2] AS xs WHERE size(xs) > 5 UNWIND xs AS x RETURN x",
      // A WITH after the UNWIND, then a WHERE, a further UNWIND or a MATCH.
      "UNWIND range(1, 3000) AS i WITH i, i % 4 AS r WHERE r = 1 RETURN i ORDER BY i DESC LIMIT 10",
      // A WITH that passes the element on alone: its WHERE judges the source's batches.
      "UNWIND range(1, 3000) AS x WITH x WHERE x % 7 = 1 RETURN x ORDER BY x DESC LIMIT 5",
      "UNWIND [1, null, 3, null] AS x WITH * WHERE x IS NULL RETURN count(*) AS n",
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

// `WITH *` passes on every name the rows bind, nodes and relationships as ids,
// followed by its own items; its WHERE, DISTINCT, ORDER BY and paging as written.
// One with nothing but a WHERE right after a MATCH is folded into that MATCH.
TEST(ValueSources, WithStarPassesEveryBoundName) {
  expect_batched_answers(fill_sources, {
      "MATCH (a:N)-[r:R]->(b) WITH * WHERE a.k = 1 RETURN a.i AS a, b.i AS b, id(r) - id(a) AS d ORDER BY a",
      "MATCH (a:N)-[r:R]->(b) WITH *, a.k + b.k AS s WHERE s > 5 RETURN s, count(*) AS n ORDER BY s",
      "MATCH (a:N)-[r:R]->(b) WITH * ORDER BY b.v DESC, a.i SKIP 3 LIMIT 1100 RETURN a.i AS a, b.v AS v",
      "MATCH (a:N)-->() WITH DISTINCT * RETURN count(*) AS n",
      "MATCH (a:N)-[:R]->(b) WITH * MATCH (b)-[:R]->(c) RETURN a.i AS a, c.i AS c ORDER BY a DESC LIMIT 1030",
      "MATCH (a:N) OPTIONAL MATCH (a)-[:R]->(b {k: 3}) WITH * RETURN a.i AS a, b.i AS b ORDER BY a",
      "MATCH (a:N) WITH a.k AS k, count(*) AS n WITH * WHERE n > 299 RETURN k, n ORDER BY k",
      "MATCH (a:N) WITH a, a.v AS v WITH *, v * 2 AS w RETURN a.i AS i, w ORDER BY w, i LIMIT 1500",
      "UNWIND range(0, 2099, 2) AS x MATCH (p:N {i: x}) WITH * RETURN x, p.k AS k ORDER BY x DESC LIMIT 20",
      "UNWIND range(1, 3000) AS x WITH * WHERE x % 3 = 0 RETURN sum(x) AS s",
      "WITH *, 5 AS five UNWIND [five, 6] AS f RETURN f",
      // A plain `WITH * WHERE` folded into the MATCH before it; never into an
      // OPTIONAL MATCH, whose WHERE keeps the null rows.
      "MATCH (a:N) WHERE a.v > 3 WITH * WHERE a.v < 10 RETURN a.k AS k, count(*) AS n ORDER BY k",
      "MATCH (a:N) WITH * WITH * WHERE a.k = 2 RETURN count(*) AS n",
      "MATCH (a:N) OPTIONAL MATCH (a)-[:R]->(b {k: 3}) WITH * WHERE b IS NULL RETURN count(*) AS n",
  });
  // Where the MATCH's WHERE rejects the rows the folded WHERE fails on, the
  // answer is still the row pipeline's.
  PropertyGraph store;
  fill_sources(store);
  const std::string query =
      "MATCH (a:N) WHERE a.i > 100 WITH * WHERE CASE WHEN a.i = 50 THEN a.i - 'x' ELSE true END RETURN count(*) AS n";
  EXPECT_EQ(engine_answer(store, query, false), engine_answer(store, query, true));
}

// An item over several aggregates feeds each of them and is put back together
// by the row pipeline's own evaluation over the group.
TEST(ValueSources, ItemsOverSeveralAggregates) {
  expect_batched_answers(fill_sources, {
      "MATCH (a:N) RETURN count(*) + sum(a.v) AS t, sum(a.v) / count(a.v) AS mean",
      "MATCH (a:N) RETURN a.k AS k, {n: count(*), m: max(a.v), l: min(a.v)} AS m ORDER BY k",
      "MATCH (a:N) RETURN a.k AS k, collect(a.i)[0..toInteger(count(*) / 2)][0..3] AS half ORDER BY k",
      "MATCH (a:N)-[:R]->(b) RETURN a.k AS k, count(*) - count(b.v) AS nulls, max(b.v) - min(b.v) AS spread "
      "ORDER BY nulls DESC, k LIMIT 4",
      "MATCH (a:N) WITH a.k AS k, count(*) - count(a.v) AS nulls WHERE nulls > 60 RETURN k, nulls ORDER BY k",
      "MATCH (a:N) RETURN count(DISTINCT a.k) * 10000 + count(*) AS t, "
      "CASE WHEN count(*) > 2000 THEN max(a.i) ELSE min(a.i) END AS c",
      "UNWIND range(1, 3000) AS i RETURN i % 3 AS k, count(*) + sum(i) AS t, [min(i), max(i)] AS r ORDER BY k",
  });
}

TEST(ValueSources, AValueThatFailsOnSomeRowsIsLeftToTheRowPipeline) {
  PropertyGraph store;
  fill_sources(store);
  // Each fails past the first batch only (a text subtracted from an integer, a
  // property of an integer, an UNWIND of no list), or on the list itself.
  for (const std::string query : {
           "UNWIND range(1, 3000) AS x RETURN CASE WHEN x = 2000 THEN x - 'a' ELSE x END AS y",
           "UNWIND range(1, 3000) AS x RETURN x % 5 AS k, sum(CASE WHEN x = 1500 THEN x - 'a' ELSE x END) AS s",
           "UNWIND range(1, 3000) AS x WITH x WHERE CASE WHEN x = 2500 THEN x.a ELSE true END RETURN count(*)",
           "UNWIND range(1, 3000) AS x WITH x UNWIND CASE WHEN x = 1800 THEN x ELSE [x] END AS y RETURN y",
           "UNWIND 5 AS x RETURN x",
           "UNWIND [1, 2] - 'a' AS x RETURN x",
           "MATCH (a:N) RETURN a.k AS k, count(*) + sum(CASE WHEN a.i = 1900 THEN 'a' ELSE a.i END) AS t",
           "MATCH (a:N) WITH * WHERE CASE WHEN a.i = 1700 THEN a.i - 'a' ELSE true END RETURN count(*) AS n",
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
