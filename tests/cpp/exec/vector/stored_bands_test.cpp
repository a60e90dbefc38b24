// Stored properties judged at once on the batched road: a searched CASE whose
// WHENs compare one stored property with constants reads the property once per
// row and compares integers with integers and floats with floats directly, every
// other pair (null, NaN, an integer against a float, a text, a list) as the
// comparison operator does; relationship properties filtered and aggregated over
// batches whose stored maps are fetched ahead. The answers are the row pipeline's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exec/vector/batched_answers.h"

namespace kyv::exec_test {
namespace {

// 1,500 :P nodes: i; a by i % 11: an integer 0..99 (most), a float, NaN, null,
// absent, a text, a list, a boolean; each with two :K relationships to later
// nodes whose w mixes the same kinds.
void fill_stored_bands(GraphBackend& store) {
  ASSERT_TRUE(execute_with_params(store,
                                  "UNWIND range(0, 1499) AS i CREATE (p:P {i: i}) "
                                  "SET p.a = CASE i % 11 WHEN 0 THEN null WHEN 1 THEN 29.5 WHEN 2 THEN 0.0 / 0.0 "
                                  "WHEN 3 THEN 'old' WHEN 4 THEN [1] WHEN 5 THEN true WHEN 6 THEN 60.0 "
                                  "ELSE (i * 37) % 100 END",
                                  {})
                  .ok());
  ASSERT_TRUE(execute_with_params(store,
                                  "MATCH (p:P) WITH collect(p) AS ps UNWIND range(0, 1499) AS i "
                                  "WITH i, ps[i] AS a, ps[(i * 7 + 1) % 1500] AS b, ps[(i + 3) % 1500] AS c, "
                                  "CASE i % 9 WHEN 0 THEN null WHEN 1 THEN 0.5 WHEN 2 THEN 0.0 / 0.0 "
                                  "WHEN 3 THEN 'x' WHEN 4 THEN 1 ELSE toFloat(i % 100) / 100 END AS w "
                                  "CREATE (a)-[:K {n: i, w: w}]->(b), (a)-[:K {n: i + 1500, w: w}]->(c)",
                                  {})
                  .ok());
}

TEST(StoredBands, CaseBandsAnsweredBatched) {
  expect_batched_answers(fill_stored_bands, {
      // Integer constants: integers compared at once; floats, NaN, null, texts,
      // lists and booleans as the operator compares them.
      "MATCH (p:P) RETURN CASE WHEN p.a < 30 THEN 'young' WHEN p.a < 60 THEN 'middle' ELSE 'old' END AS b, "
      "count(*) AS n ORDER BY b",
      // Float constants (floats at once, integers against them as the operator),
      // every operator, no ELSE (null).
      "MATCH (p:P) RETURN CASE WHEN p.a = 29.5 THEN 1 WHEN p.a <> 60.0 THEN 2 WHEN p.a >= 60.0 THEN 3 "
      "WHEN p.a <= 0.5 THEN 4 WHEN p.a > 1.5 THEN 5 END AS b, count(*) AS n ORDER BY b",
      // Constants of mixed kinds, a NaN constant, a text constant.
      "MATCH (p:P) RETURN CASE WHEN p.a > 50 THEN 'a' WHEN p.a < 0.0 / 0.0 THEN 'nan' WHEN p.a < 'p' THEN 't' "
      "WHEN p.a = 10.0 THEN 'ten' ELSE 'e' END AS b, count(*) AS n ORDER BY b",
      // Bands on one property followed by a WHEN on another, and a THEN that reads.
      "MATCH (p:P) WHERE p.i < 40 RETURN p.i AS i, CASE WHEN p.a < 20 THEN p.a WHEN p.a < 70 THEN p.i "
      "WHEN p.i % 2 = 0 THEN 'even' END AS v ORDER BY i",
      // A band on the relationship's property, grouped by the start's.
      "MATCH (a:P)-[k:K]->(b) RETURN CASE WHEN k.w < 0.25 THEN 'low' WHEN k.w < 0.75 THEN 'mid' ELSE 'high' END "
      "AS b, count(*) AS n, sum(k.n) AS s ORDER BY b",
  });
}

TEST(StoredBands, RelationshipPropertiesAnsweredBatched) {
  expect_batched_answers(fill_stored_bands, {
      "MATCH (a:P)-[k:K]->(b:P) WHERE k.w > 0.5 RETURN a.i % 5 AS g, count(*) AS n, avg(k.w) AS w ORDER BY g",
      "MATCH (a)-[k:K]->(b) WHERE k.w >= 1 RETURN count(*) AS n, min(k.w) AS lo, max(k.w) AS hi",
      "MATCH (a)-[k]->(b) WHERE k.w <> 0.5 RETURN sum(k.n) AS s, count(k.w) AS c",
      "MATCH (a)-[k:K]->(b) WHERE k.w IS NULL RETURN count(*) AS n",
      "MATCH (a)-[k:K]->(b) RETURN k.w AS w, count(*) AS n ORDER BY n DESC, w LIMIT 7",
      "MATCH (a)-[k:K]->(b) WHERE k.w < 0.3 RETURN k.n AS n, k.w AS w ORDER BY w DESC, n SKIP 5 LIMIT 20",
  });
}

}  // namespace
}  // namespace kyv::exec_test
