// Pattern predicates and EXISTS subqueries inside the expressions of a batched
// part are answered by the batched path (it does not turn the part away) with
// exactly the row pipeline's answer on every store: a hop between two bound
// nodes, a hop from one bound node, null ends of an OPTIONAL MATCH row,
// self-loops, parallel relationships, both directions; patterns the walk does
// not take and EXISTS subqueries run through the evaluator with the row's
// elements bound; a value that fails on some rows leaves the part to the row
// pipeline, which reports the error.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "exec/vector/batched_answers.h"

namespace kyv::exec_test {
namespace {

// 1,100 :N nodes (i, k = i % 6, every fourth also :M) with an :R from each to
// (3i + 1) % 1100 and an :S back from every fifth of those; every eleventh node
// has an :R self-loop, every ninth :R is doubled.
void fill_patterns(GraphBackend& store) {
  ASSERT_TRUE(execute_with_params(store, "UNWIND range(0, 1099) AS i CREATE (:N {i: i, k: i % 6})", {}).ok());
  ASSERT_TRUE(execute_with_params(store, "MATCH (n:N) WHERE n.i % 4 = 0 SET n:M", {}).ok());
  auto ids = execute_with_params(store, "MATCH (n:N) RETURN id(n) AS id ORDER BY n.i", {});
  ASSERT_TRUE(ids.ok());
  auto id = [&](int64_t i) { return static_cast<uint64_t>(ids->records[static_cast<size_t>(i)].value(0).as_int()); };
  for (int64_t i = 0; i < 1100; ++i) {
    const int64_t to = (3 * i + 1) % 1100;
    for (int copy = 0; copy < (i % 9 == 0 ? 2 : 1); ++copy) {
      ASSERT_TRUE(store.create_relationship(id(i), id(to), "R", PropertyMap()).ok());
    }
    if (i % 5 == 0) {
      ASSERT_TRUE(store.create_relationship(id(to), id(i), "S", PropertyMap()).ok());
    }
    if (i % 11 == 0) {
      ASSERT_TRUE(store.create_relationship(id(i), id(i), "R", PropertyMap()).ok());
    }
  }
}

TEST(BatchedPatterns, AnswersAreTheRowPipelines) {
  const std::vector<std::string> queries{
      // Between two bound nodes, either way, with parallel relationships.
      "MATCH (a:N)-[:R]->(b) WHERE NOT (b)-[:S]->(a) RETURN a.i AS i, b.i AS j",
      "MATCH (a:N)-[:R]->(b) WHERE (a)<-[:S]-(b) RETURN count(*) AS c",
      "MATCH (a:N)-[:R]->(b) RETURN a.i AS i, (a)-[:R|S]-(b) AS p, (b:M)-->(a) AS q",
      // Self-loops.
      "MATCH (a:N) WHERE (a)-[:R]->(a) RETURN a.i AS i",
      "MATCH (a:N) WHERE (a)--(a) RETURN count(*) AS c",
      // From one bound node: the walk stops at the first match.
      "MATCH (a:N) WHERE NOT ()-[:S]->(a) RETURN count(*) AS c",
      "MATCH (a:N) WHERE (a)-[:R]->(:M) RETURN a.i AS i",
      "MATCH (a:N) RETURN a.i AS i, (a)<-[x:R]-(y:M) AS p",
      // Null ends of an OPTIONAL MATCH row match nothing.
      "MATCH (a:N) OPTIONAL MATCH (a)-[:S]->(b) RETURN a.i AS i, (b)-->(a) AS p, NOT (a)-->(b) AS q",
      // Left to the evaluator: longer patterns, properties, comprehensions, subqueries.
      "MATCH (a:N)-[:R]->(b) WHERE (b)-[:R]->()-[:R]->(a) RETURN count(*) AS c",
      "MATCH (a:N)-[:R]->(b) WHERE (b)-[:S]->({k: a.k}) RETURN count(*) AS c",
      "MATCH (a:N) RETURN a.i AS i, size([(a)-[:R]->(f) | f.i]) AS n",
      "MATCH (a:N) WHERE EXISTS { (a)-[:R]->(f) WHERE f.k > 3 } RETURN a.i AS i",
      "MATCH (a:N)-[:R]->(b) WHERE EXISTS { MATCH (b)-[:S]->(f) WHERE f.k = a.k RETURN f } RETURN count(*) AS c",
      "MATCH (a:N) RETURN a.i AS i, EXISTS { MATCH (a)-->(f) WITH f.k AS k WHERE k > 4 RETURN k } AS e",
      "MATCH (a:N) OPTIONAL MATCH (a)-[:S]->(b) RETURN a.i AS i, EXISTS { MATCH (b)-->(c) RETURN c } AS e",
      "MATCH (a:N)-[:S]->(b) WHERE EXISTS { (b)-[:R]->()<-[:S]-(a) } RETURN count(*) AS c",
  };
  expect_batched_answers(fill_patterns, queries);
}

TEST(BatchedPatterns, AValueThatFailsOnSomeRowsIsLeftToTheRowPipeline) {
  PropertyGraph store;
  fill_patterns(store);
  for (const std::string query :
       {"MATCH (a:N)-[:R]->(b) WHERE (b)-[:S]->(a) AND b.k - CASE a.k WHEN 5 THEN 'x' ELSE 1 END > 0 RETURN a.i",
        "MATCH (a:N) WHERE EXISTS { MATCH (a)-->(f) WHERE f.k - CASE f.k WHEN 5 THEN 'x' ELSE 1 END > 0 RETURN f } "
        "RETURN a.i"}) {
    SCOPED_TRACE(query);
    EXPECT_FALSE(batched_answer(store, query).has_value());
    const std::string expected = reference_answer(store, query);
    EXPECT_EQ(expected.rfind("error: ", 0), 0u);
    EXPECT_EQ(run_text(store, query), expected);
  }
}

TEST(BatchedPatterns, SubqueriesReadingNamesTheBatchDoesNotHoldAreTurnedAway) {
  PropertyGraph store;
  fill_patterns(store);
  // `WITH *` carries the enclosing row on; an updating clause fails in the evaluator.
  for (const std::string query : {"MATCH (a:N) WHERE EXISTS { MATCH (a)-->(f) WITH * RETURN f } RETURN count(*) AS c",
                                  "MATCH (a:N) WHERE EXISTS { MATCH (a)-->(f) CREATE (f)-[:T]->(a) RETURN f } "
                                  "RETURN count(*) AS c"}) {
    SCOPED_TRACE(query);
    EXPECT_FALSE(batched_answer(store, query).has_value());
    EXPECT_EQ(run_text(store, query), reference_answer(store, query));
  }
}

}  // namespace
}  // namespace kyv::exec_test
