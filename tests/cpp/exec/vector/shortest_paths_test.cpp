// shortestPath and allShortestPaths between nodes that earlier clauses, or the
// other parts of the same MATCH, bind are answered from the batched rows of
// those clauses with exactly the row pipeline's answer on every store: the
// routes' order, no row (or a null path for an OPTIONAL MATCH) where there is
// no route, errors the clauses after them raise on some rows. Forms whose
// search could fail or follows a bound relationship are left to the row
// pipeline.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "exec/exec_test_support.h"
#include "exec/vector/batched_answers.h"
#include "kyv/exec/query_entry.h"

namespace kyv::exec_test {
namespace {

// `n` :N nodes (`i`, `k` = i % 7): an :R from each to the next and one to
// (7i + 3) % n, an :S from every third to (13i + 1) % n (parallel to an :R now
// and then), so that several routes of least length tie.
void fill_ring(GraphBackend& store, int64_t n) {
  ASSERT_TRUE(execute_with_params(store, "UNWIND range(0, " + std::to_string(n - 1) +
                                             ") AS i CREATE (:N {i: i, k: i % 7})",
                                  {})
                  .ok());
  auto ids = execute_with_params(store, "MATCH (n:N) RETURN id(n) AS id ORDER BY n.i", {});
  ASSERT_TRUE(ids.ok());
  auto id = [&](int64_t i) { return static_cast<uint64_t>(ids->records[static_cast<size_t>(i)].value(0).as_int()); };
  auto relate = [&](int64_t from, int64_t to, const char* type) {
    ASSERT_TRUE(store.create_relationship(id(from), id(to), type, PropertyMap{}).ok());
  };
  for (int64_t i = 0; i < n; ++i) {
    relate(i, (i + 1) % n, "R");
    relate(i, (i * 7 + 3) % n, "R");
    if (i % 3 == 0) relate(i, (i * 13 + 1) % n, "S");
  }
}

void fill_large(GraphBackend& store) { fill_ring(store, 1200); }
// The row pipeline searches a shortest-path part of several parts for every pair
// of nodes before its join: small enough for that.
void fill_small(GraphBackend& store) { fill_ring(store, 40); }

TEST(BatchedShortestPaths, AnswerPathsBetweenNodesOfEarlierClausesAsTheRowPipeline) {
  expect_batched_answers(
      fill_large,
      {
          "MATCH (a:N {i: 0}) MATCH (b:N) WHERE b.k = 1 MATCH p = shortestPath((a)-[*..6]-(b)) "
          "RETURN b.i AS b, length(p) AS n, [x IN nodes(p) | x.i] AS ns",
          "MATCH (a:N {i: 0}) MATCH (b:N {k: 3}) MATCH p = allShortestPaths((a)-[*..4]-(b)) "
          "RETURN b.i AS b, [r IN relationships(p) | id(r)] AS rs",
          "MATCH (a:N {i: 9}) MATCH (b:N {k: 2}) MATCH p = shortestPath((a)<-[:R|S*]-(b)) "
          "RETURN b.i AS b, p ORDER BY length(p) DESC, b LIMIT 12",
          // Over a batch edge: no route gives a null path, ties in the order kept.
          "MATCH (a:N {i: 3}) MATCH (b:N) OPTIONAL MATCH p = shortestPath((a)-[:R|S*..3]->(b)) "
          "RETURN b.i AS b, length(p) AS n ORDER BY n SKIP 3 LIMIT 1100",
          "MATCH (a:N {i: 2}) MATCH (b:N) MATCH p = shortestPath((a)-[*..2]->(b)) RETURN length(p) AS n, count(*) AS c",
          // A start that is its own end: its one-node path, or the way round.
          "MATCH (a:N {k: 4}) MATCH (b:N {i: 4}) MATCH p = shortestPath((a)-[*0..2]->(b)) RETURN a.i AS a, length(p) AS n",
          "MATCH (a:N {i: 4}) MATCH (b:N {i: 4}) MATCH p = shortestPath((a)-[:R*]->(b)) RETURN [x IN nodes(p) | x.i] AS ns",
          // The MATCH's WHERE judging each row with its path.
          "MATCH (a:N {i: 0}) MATCH (b:N) WHERE b.k > 3 MATCH p = shortestPath((a)-[*..5]-(b)) "
          "WHERE length(p) % 2 = 1 RETURN b.i AS b, length(p) AS n",
          "MATCH (a:N {i: 3}) MATCH (b:N {k: 2}) OPTIONAL MATCH p = shortestPath((a)-[*..4]->(b)) "
          "WHERE nodes(p)[1].k = 5 RETURN b.i AS b, [x IN nodes(p) | x.i] AS ns",
          // The relationship variable: the route's list, or its one relationship.
          "MATCH (a:N {i: 0}) MATCH (b:N {k: 3}) MATCH p = shortestPath((a)-[r*..4]-(b)) "
          "RETURN b.i AS b, [x IN r | id(x)] AS rs, length(p) AS n",
          "MATCH (a:N {k: 1}) MATCH (b:N {k: 2}) OPTIONAL MATCH q = allShortestPaths((a)-[r:R]->(b)) "
          "RETURN a.i AS a, b.i AS b, id(r) AS r, q LIMIT 1050",
          // An error of the RETURN on some rows only.
          "MATCH (a:N {i: 0}) MATCH (b:N {k: 5}) MATCH p = shortestPath((a)-[*..4]-(b)) "
          "RETURN b.i AS b, 9223372036854775804 + length(p) AS x",
      });
}

// The clauses after the MATCH run batched on its rows (vector/stage/shortest_stage.h):
// WITH stages with their WHERE, aggregates, DISTINCT, ORDER BY with ties, an UNWIND
// of the path's nodes, a MATCH from an end; all the shortest routes found from both
// ends (vector/scan/both_ways_routes.h) in the order the search from the start lists them.
TEST(BatchedShortestPaths, RunTheClausesAfterTheMatchOnItsRowsAsTheRowPipeline) {
  expect_batched_answers(
      fill_large,
      {
          "MATCH (a:N {i: 0}) MATCH (b:N) WHERE b.k < 3 MATCH p = shortestPath((a)-[*..6]-(b)) "
          "WITH b, length(p) AS n WHERE n > 2 RETURN n, count(*) AS c, min(b.i) AS first ORDER BY n",
          "MATCH (a:N {i: 5}) MATCH (b:N) MATCH p = shortestPath((a)-[:R*..4]->(b)) "
          "RETURN DISTINCT length(p) AS n ORDER BY n DESC",
          "MATCH (a:N {i: 7}) MATCH (b:N {k: 4}) MATCH p = allShortestPaths((a)-[*]-(b)) "
          "UNWIND nodes(p)[1..-1] AS x RETURN x.k AS k, count(*) AS c ORDER BY c DESC, k",
          "MATCH (a:N {i: 1}) MATCH (b:N {k: 6}) MATCH p = shortestPath((a)-[:R*..5]->(b)) "
          "MATCH (b)-[:S]->(c) RETURN b.i AS b, c.i AS c, length(p) AS n ORDER BY n, b, c LIMIT 40",
          "MATCH (a:N {i: 8}) MATCH (b:N) OPTIONAL MATCH p = shortestPath((a)-[:S*..2]->(b)) "
          "WITH b, p WHERE p IS NULL RETURN count(*) AS missing",
          "MATCH (a:N {i: 2}) MATCH (b:N) MATCH p = shortestPath((a)-[r*..5]-(b)) WHERE b.i % 4 = 1 "
          "WITH b, r, p ORDER BY length(p) DESC, b.i SKIP 10 LIMIT 1030 "
          "RETURN b.i AS b, size(r) AS s, [x IN nodes(p) | x.i] AS ns",
          // All the shortest routes: ties on every store, a lower bound above the
          // least length (the longer routes found by the row matcher), no route
          // within the upper bound, a hop without length.
          "MATCH (a:N {i: 11}) MATCH (b:N {k: 2}) MATCH p = allShortestPaths((a)-[:R|S*]->(b)) "
          "RETURN b.i AS b, [x IN relationships(p) | id(x)] AS rs",
          "MATCH (a:N {i: 11}) MATCH (b:N {k: 5}) MATCH p = allShortestPaths((a)<-[*..4]-(b)) "
          "RETURN b.i AS b, [x IN nodes(p) | x.i] AS ns",
          "MATCH (a:N {i: 3}) MATCH (b:N) WHERE b.i < 60 MATCH p = allShortestPaths((a)-[*3..4]-(b)) "
          "RETURN b.i AS b, [x IN nodes(p) | x.i] AS ns",
          "MATCH (a:N {i: 3}) MATCH (b:N) OPTIONAL MATCH p = allShortestPaths((a)-[:S*..3]->(b)) "
          "RETURN length(p) AS n, count(*) AS c ORDER BY n",
          "MATCH (a:N {i: 4}) MATCH (b:N) MATCH p = allShortestPaths((a)-[r:R]-(b)) RETURN b.i AS b, id(r) AS r",
          // An error of a WITH on some rows only.
          "MATCH (a:N {i: 0}) MATCH (b:N {k: 5}) MATCH p = shortestPath((a)-[*..4]-(b)) "
          "WITH b, 9223372036854775804 + length(p) AS x RETURN count(x) AS c",
      });
}

TEST(BatchedShortestPaths, AnswerPathsBetweenTheOtherPartsOfTheirMatchAsTheRowPipeline) {
  expect_batched_answers(
      fill_small,
      {
          "MATCH (a:N {i: 3}), (b:N {i: 30}), p = shortestPath((a)-[:R*]-(b)) RETURN length(p) AS n, p",
          "MATCH (a:N), (b:N), p = allShortestPaths((a)-[*..3]->(b)) WHERE a.i = 0 AND b.k = 6 "
          "RETURN b.i AS b, [x IN nodes(p) | x.i] AS ns",
          "MATCH (a:N {i: 5}), (b:N), p = shortestPath((a)-[*2..3]->(b)) RETURN b.i AS b, length(p) AS n",
      });
}

// An end that nothing before binds is found by its labels and property map, as
// the row matcher finds its candidates, each pair searched in the order of its
// loops (start, then end).
TEST(BatchedShortestPaths, FindEndsThatNothingBeforeBindsByTheirPatternAsTheRowPipeline) {
  expect_batched_answers(
      fill_small,
      {
          "MATCH (a:N {i: 0}) MATCH p = shortestPath((a)-[:R*]->(b:N {k: 2})) RETURN b.i AS b",
          "MATCH p = shortestPath((a:N {i: 3})-[*]-(b {i: 30})) RETURN length(p) AS n, p",
          "MATCH p = allShortestPaths((a:N {k: 1})-[:R|S*..4]->(b:N {k: 2})) "
          "RETURN a.i AS a, b.i AS b, [r IN relationships(p) | id(r)] AS rs",
          "MATCH (c:N {i: 5}), p = shortestPath((a:N {k: 3})<-[*]-(c)) WITH a, length(p) AS n "
          "RETURN n, collect(a.i) AS starts ORDER BY n",
      });
}

TEST(BatchedShortestPaths, LeaveSearchesThatCouldFailOrFollowBoundRelationshipsToTheRowPipeline) {
  auto store = make_store(StoreKind::PropertyGraph);
  fill_small(*store);
  for (const std::string query : {
           "MATCH (a:N {i: 0}) MATCH (b:N) MATCH p = shortestPath((a)-[:R* {w: 1 / 0}]->(b)) RETURN b.i AS b",
           "MATCH (a:N {i: 0})-[r:R]->(c) MATCH (b:N) MATCH p = shortestPath((a)-[r*]->(b)) RETURN b.i AS b",
           "OPTIONAL MATCH p = shortestPath((a:N {i: 0})-[:R*]->(b:N {k: 2})) RETURN b.i AS b",
           "MATCH p = shortestPath((a:N {i: 0})-[:R*]->(b:N {k: 1 / 0})) RETURN b.i AS b",
           "MATCH (a:N {i: 0}) MATCH (b:N) MATCH p = shortestPath((a)-[:R]->()-[:R]->(b)) RETURN b.i AS b",
       }) {
    SCOPED_TRACE(query);
    EXPECT_FALSE(batched_answer(*store, query).has_value());
  }
}

}  // namespace
}  // namespace kyv::exec_test
