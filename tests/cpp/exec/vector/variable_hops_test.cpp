// Variable-length hops on the batched path: the path's parts it answers give the
// row pipeline's rows in its order (paths of several lengths, the last candidate
// first, each path before its extensions), with relationship uniqueness over the
// whole match, zero-length paths, cycles walked both ways, parallel relationships
// and single hops around them; the parts it leaves (a relationship list that is
// read, an error on some rows) still answer as the row pipeline does.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "exec/exec_test_support.h"
#include "kyv/cypher/ast/builder.h"
#include "kyv/exec/run/reference_pipeline.h"
#include "kyv/exec/vector/batched_query.h"
#include "kyv/functions/function_registry.h"

namespace kyv::exec_test {
namespace {

// 600 :N nodes (i, k = i % 5, v an integer but a text on every 97th node) with
// two :R relationships from each (w = i % 3), and a :T ring over the first 20
// with a self-loop, a parallel pair, a relationship back and a chord.
void fill_variable_hops(GraphBackend& store) {
  ASSERT_TRUE(execute_with_params(store,
                                  "UNWIND range(0, 599) AS i CREATE (:N {i: i, k: i % 5, "
                                  "v: CASE WHEN i % 97 = 50 THEN 'text' ELSE i % 11 END})",
                                  {})
                  .ok());
  ASSERT_TRUE(execute_with_params(store,
                                  "UNWIND range(0, 599) AS i UNWIND [(i * 7 + 3) % 600, (i * 13 + 1) % 600] AS j "
                                  "MATCH (a:N {i: i}), (b:N {i: j}) CREATE (a)-[:R {w: i % 3}]->(b)",
                                  {})
                  .ok());
  ASSERT_TRUE(execute_with_params(store,
                                  "UNWIND range(0, 19) AS i MATCH (a:N {i: i}), (b:N {i: (i + 1) % 20}) "
                                  "CREATE (a)-[:T]->(b)",
                                  {})
                  .ok());
  for (const char* extra : {"MATCH (a:N {i: 0}) CREATE (a)-[:T]->(a)",
                            "MATCH (a:N {i: 1}), (b:N {i: 2}) CREATE (a)-[:T]->(b)",
                            "MATCH (a:N {i: 3}), (b:N {i: 2}) CREATE (a)-[:T]->(b)",
                            "MATCH (a:N {i: 5}), (b:N {i: 15}) CREATE (a)-[:T]->(b)"})
    ASSERT_TRUE(execute_with_params(store, extra, {}).ok());
}

// The answer of the whole query through the batched path alone, or nullopt when
// it leaves the query to the row pipeline.
std::optional<std::string> batched(GraphBackend& store, const std::string& query) {
  auto statements = parse_statements(query);
  EXPECT_TRUE(statements.ok()) << query;
  if (!statements.ok()) return std::nullopt;
  const FunctionRegistry functions = build_function_registry();
  const ExpressionEvaluator evaluator{store, functions};
  const EvalContext base;
  auto result = vec::run_batched(evaluator, statements->front().query.parts.front().clauses, base);
  if (!result) return std::nullopt;
  return rows_text(*result);
}

std::string reference(GraphBackend& store, const std::string& query) {
  const bool previous = force_reference_pipeline(true);
  std::string text = run_text(store, query);
  force_reference_pipeline(previous);
  return text;
}

// Each query answered on the batched road, exactly as the row pipeline answers it.
void expect_as_reference(GraphBackend& store, StoreKind kind, const std::vector<std::string>& queries) {
  for (const std::string& query : queries) {
    SCOPED_TRACE(std::string(store_name(kind)) + ": " + query);
    const std::optional<std::string> ours = batched(store, query);
    ASSERT_TRUE(ours.has_value());
    EXPECT_EQ(*ours, reference(store, query));
  }
}

TEST(VariableHops, TheBatchedPathAnswersAsTheRowPipeline) {
  const std::vector<std::string> queries{
      // Lengths mixed: each path before its extensions, the last candidate first.
      "MATCH (a:N {i: 5})-[:R*1..3]->(b) RETURN b.i AS i",
      "MATCH (a:N)-[:R*2]->(b) RETURN a.i AS a, b.i AS b",
      "MATCH (a:N)<-[:R*1..2]-(b:N) RETURN a.i AS a, b.k AS k",
      // Zero length binds the start itself; bounds the other way round find nothing.
      "MATCH (a:N {i: 0})-[*0..2]-(b) RETURN b.i AS i",
      "MATCH (a:N)-[:T*0]->(b) RETURN a.i AS a, b.i AS b",
      "MATCH (a:N {i: 4})-[*0..0]->(b) RETURN b.i AS i",
      "MATCH (a:N)-[:R*3..2]->(b) RETURN count(*) AS n",
      // Cycles, a self-loop, parallel relationships and ones back, walked both
      // ways: a path found again reversed is dropped.
      "MATCH (a:N {i: 0})-[:T*]-(b) RETURN b.i AS i",
      "MATCH (a:N {i: 2})-[:T*2..6]-(b) RETURN b.i AS i",
      "MATCH (a:N {i: 1})-[*1..3]-(b) RETURN b.i AS i",
      "MATCH (a:N)-[:T*1..3]-(b) RETURN a.i AS a, b.i AS b",
      "MATCH (a:N {i: 0})-[:T*]->(b) RETURN b.i AS i",
      // Single hops around a variable-length one: no relationship twice in a match.
      "MATCH (a:N {i: 1})-[:T*1..4]->(b)<-[:T]-(c) RETURN b.i AS b, c.i AS c",
      "MATCH (a:N)-[:T]->(b)-[:T*1..3]-(c) RETURN a.i AS a, b.i AS b, c.i AS c",
      "MATCH (a:N)-[:R]->(b)-[:R*1..2]-(c) RETURN count(*) AS n, count(DISTINCT c) AS d",
      "MATCH (a:N {i: 3})-[:T*1..2]-(b)-[:T*1..2]-(c)-[:T]-(d) RETURN b.i AS b, c.i AS c, d.i AS d",
      // A named relationship list nothing reads, a property map, labels, WHERE,
      // grouping, DISTINCT, ORDER BY with ties, SKIP and LIMIT.
      "MATCH (a:N {i: 4})-[r:R*1..3 {w: 1}]->(b) RETURN b.i AS i",
      "MATCH (a:N {i: 7})-[:R*..3]-(b:N) WHERE b.k = 2 RETURN b.i AS i, b.v AS v ORDER BY v LIMIT 10",
      "MATCH (a:N)-[:R*1..2]->(b) WHERE a.k = 1 RETURN b.k AS k, count(*) AS n ORDER BY k",
      "MATCH (a:N)-[:R*2..3]->(b) RETURN DISTINCT b.k AS k, a.k AS l",
      "MATCH (a:N)-[:R*1..2]->(b) RETURN b.i AS i ORDER BY b.k SKIP 1000 LIMIT 30",
      "MATCH (a:N {i: 9})-[:R*1..2]->(b:N) RETURN count(DISTINCT b) AS n",
      // A node looked up past the hop: only the starts that reach it are expanded.
      "MATCH (a)-[:T*]-(b:N {i: 4}) RETURN a.i AS a",
      "MATCH (a:N)<-[:R*0..2]-(b:N {k: 3})-[:T]->(c) RETURN a.i AS a, b.i AS b, c.i AS c",
  };
  for (StoreKind kind : all_store_kinds()) {
    auto store = make_store(kind);
    fill_variable_hops(*store);
    expect_as_reference(*store, kind, queries);
  }
}

TEST(VariableHops, EndsReadOnlyByDistinctFormsComeInTheOrderOfTheirFirstPaths) {
  // The last hop hands on the first path to each end only (DISTINCT, DISTINCT
  // aggregates, min, max): over the ring's self-loop, parallel pair and
  // relationship back, both ways round, from a zero or one minimum, open or
  // bounded; a minimum of 2 and count(*) walk every path.
  const std::vector<std::string> queries{
      "MATCH (a:N {i: 0})-[:T*]-(b) RETURN DISTINCT b.i AS i",
      "MATCH (a:N {i: 2})-[:T*0..4]-(b) RETURN DISTINCT b.k AS k",
      "MATCH (a:N {i: 3})-[:T*1..]->(b) RETURN collect(DISTINCT b.i) AS l",
      "MATCH (a:N)-[:T*..3]-(b) RETURN a.i AS a, count(DISTINCT b) AS n, min(b.i) AS lo, max(b.i) AS hi",
      "MATCH (a:N)-[:R]->(m)-[:R*1..3]-(b) RETURN DISTINCT a.k AS a, b.k AS b",
      "MATCH (a:N {i: 9})<-[*1..4]-(b:N) WHERE b.k <> 1 RETURN DISTINCT b.i AS i ORDER BY i DESC LIMIT 7",
      "MATCH (a:N {i: 2})-[:T*2..5]-(b) RETURN DISTINCT b.i AS i",
      "MATCH (a:N {i: 2})-[:T*1..5]-(b) RETURN count(*) AS n, count(DISTINCT b) AS d",
  };
  for (StoreKind kind : all_store_kinds()) {
    auto store = make_store(kind);
    fill_variable_hops(*store);
    expect_as_reference(*store, kind, queries);
    // Unbounded over 1,200 relationships, whose paths are far too many to
    // walk: the nodes a breadth-first search from node 0 reaches.
    std::set<int> reached;
    for (std::vector<int> frontier{0}; !frontier.empty();) {
      std::vector<int> next;
      for (int n : frontier)
        for (int m : {(n * 7 + 3) % 600, (n * 13 + 1) % 600})
          if (reached.insert(m).second) next.push_back(m);
      frontier = std::move(next);
    }
    // Searched breadth first (count(DISTINCT) alone), and depth first.
    const std::string expected = "n=Integer(" + std::to_string(reached.size()) + ")";
    EXPECT_EQ(batched(*store, "MATCH (a:N {i: 0})-[:R*]->(b) RETURN count(DISTINCT b) AS n"), expected);
    EXPECT_EQ(batched(*store, "MATCH (a:N {i: 0})-[:R*]->(b) RETURN size(collect(DISTINCT b)) AS n"), expected);
  }
}

TEST(VariableHops, PartsLeftToTheRowPipelineAnswerAsItDoes) {
  // The relationship list read (answered from its value slot), a later node
  // looked up past the hop (which the matcher cannot start from), and a WHERE
  // failing on some rows only.
  const std::vector<std::pair<std::string, bool>> queries{
      {"MATCH (a:N {i: 5})-[r:R*1..2]->(b) RETURN r", true},
      {"MATCH (a:N {i: 5})-[r:R*1..2]->(b) RETURN size(r) AS n, b.i AS i", true},
      {"MATCH (a:N {i: 5})-[r:R*1..2]->(b) WHERE size(r) > 1 RETURN b.i AS i", true},
      {"MATCH (a:N {i: 5})-[r:R*1..2]->(b) RETURN count(r) AS n", true},
      {"MATCH (a:N)-[:R*1..2]->(b) WHERE b.v - 1 > 0 RETURN b.i AS i", false},
      {"MATCH (a:N)-[:R*1..2]->(b:N {i: 7}) RETURN a.i AS i", true},
  };
  for (StoreKind kind : all_store_kinds()) {
    auto store = make_store(kind);
    fill_variable_hops(*store);
    for (const auto& [query, answered] : queries) {
      SCOPED_TRACE(std::string(store_name(kind)) + ": " + query);
      EXPECT_EQ(batched(*store, query).has_value(), answered);
      EXPECT_EQ(run_text(*store, query), reference(*store, query));
    }
  }
}

}  // namespace
}  // namespace kyv::exec_test
