// Named paths over variable-length hops (`MATCH p = (a)-[:R*1..3]->(b)`) are
// answered by the batched road, the path kept as ids until its row leaves, with
// exactly the row pipeline's answer on every store: the path itself, its length,
// nodes and relationships, in RETURN, WHERE, ORDER BY, DISTINCT, aggregates and
// WITH; steps walked against their direction, zero-length paths, cycles where
// relationship uniqueness matters. A value that fails on some rows leaves the
// part to the row pipeline, whose error stands.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "exec/exec_test_support.h"
#include "exec/vector/batched_answers.h"
#include "kyv/exec/query_entry.h"
#include "kyv/exec/vector/plan/batch_plan.h"
#include "kyv/exec/vector/stage/with_stage.h"
#include "kyv/functions/function_registry.h"

namespace kyv::exec_test {
namespace {

// 1,200 :N nodes (`k` = i % 7): an :R from each to (7i + 3) % 1200 and back
// from every tenth (two-relationship cycles), an :S from every third, a self
// loop on every 50th.
void fill_var_paths(GraphBackend& store) {
  for (const char* step : {
           "UNWIND range(0, 1199) AS i CREATE (:N {i: i, k: i % 7})",
           "MATCH (a:N) MATCH (b:N {i: (a.i * 7 + 3) % 1200}) CREATE (a)-[:R {w: a.i % 5}]->(b)",
           "MATCH (a:N) WHERE a.i % 10 = 0 MATCH (b:N {i: (a.i * 7 + 3) % 1200}) CREATE (b)-[:R {w: 7}]->(a)",
           "MATCH (a:N) WHERE a.i % 3 = 0 MATCH (b:N {i: (a.i * 13 + 1) % 1200}) CREATE (a)-[:S {w: a.i % 4}]->(b)",
           "MATCH (a:N) WHERE a.i % 50 = 0 CREATE (a)-[:R {w: 9}]->(a)",
       })
    ASSERT_TRUE(execute_with_params(store, step, {}).ok()) << step;
}

TEST(BatchedVariablePaths, AnswerAsTheRowPipeline) {
  expect_batched_answers(
      fill_var_paths, {
                // The path whole, over batch edges, both directions, zero length.
                "MATCH p = (a:N)-[:R*1..2]->(b) RETURN p",
                "MATCH p = (a:N)-[*0..2]-(b) WHERE a.k = 1 RETURN length(p) AS l, nodes(p) AS ns, "
                "relationships(p) AS rs",
                "MATCH p = (a:N {k: 4})<-[:R*1..3]-(b) RETURN p, b.i AS b",
                // Cycles: a walk back over the other relationship, never the same one.
                "MATCH p = (a:N)-[:R*2..3]-(b) WHERE b = a RETURN p",
                // Fixed hops around the variable one, two variable hops.
                "MATCH p = (a:N {k: 5})-[:S]->(b)-[:R*1..2]->(c)<-[:R]-(d) RETURN p, length(p) AS l",
                "MATCH p = (a:N {k: 4})-[:R*1..2]->(b)-[:S*0..1]-(c) RETURN [x IN nodes(p) | x.i] AS xs, "
                "[r IN relationships(p) | type(r)] AS ts",
                "MATCH p = (a:N {i: 3})-[r:R*1..3]->(b) RETURN r, p",
                // Sorted, ties kept in walk order, paged, DISTINCT.
                "MATCH p = (a:N)-[:R*2]->(b) RETURN p ORDER BY p DESC LIMIT 5",
                "MATCH p = (a:N)-[:R|S*1..2]->(b) RETURN a.k AS k, p ORDER BY k SKIP 1010 LIMIT 30",
                "MATCH p = (a:N)-[*1..2]-(b) WHERE a.i < 40 RETURN DISTINCT last(nodes(p)).k AS k, length(p) AS l "
                "ORDER BY k, l",
                "MATCH p = (a:N)-[:R*1..2]->(b) RETURN p LIMIT 1100",
                // Read in the WHERE, aggregated.
                "MATCH p = (a:N)-[:R*1..3]->(b) WHERE length(p) = 3 AND last(nodes(p)).k = 2 RETURN count(*) AS c",
                "MATCH p = (a:N {k: 2})-[:R*1..2]->(b) RETURN b.k AS k, count(DISTINCT p) AS d, "
                "size(collect(p)) AS c ORDER BY k",
                "MATCH p = (a:N)-[:R*1..2]-(b) RETURN length(p) AS l, count(*) AS c",
                // Passed on by a WITH, after an UNWIND.
                "MATCH p = (a:N {k: 1})-[:R*1..2]->(b) WITH p, b WHERE b.k > 2 RETURN length(p) AS l, b.i AS i "
                "ORDER BY i, l",
                "MATCH p = (a:N {k: 6})-[:R*1..2]->(b) WITH p, b MATCH (b)-[:S]->(c) RETURN p, c.i AS c",
                "UNWIND [1, 2] AS x MATCH p = (a:N {k: x})-[:R*2]->(b) RETURN x, length(p) AS l, b.i AS b",
                // Walked from each node a MATCH before it binds.
                "MATCH (a:N {k: 3}) MATCH p = (a)-[:R*1..3]->(b) RETURN p, b.i AS b",
                "MATCH (a:N)-[:S]->(c) WHERE a.k = 2 WITH a, c MATCH p = (a)<-[:R*1..2]-(b) "
                "RETURN c.i AS c, length(p) AS l, count(*) AS n ORDER BY c, l",
                // Walked after a WITH stage, from each of its rows.
                "MATCH (a:N {k: 3}) WITH a, a.i % 2 AS odd MATCH p = (a)-[:R*1..2]->(b) RETURN odd, p",
                "MATCH (a:N) WITH a ORDER BY a.i DESC LIMIT 30 MATCH p = (a)<-[:R*1..3]-(b) "
                "RETURN a.i AS a, length(p) AS l, nodes(p) AS ns",
                "MATCH (a:N {k: 2}) WITH a, count(*) AS c MATCH p = (a)-[:R|S*0..2]-(b) WITH p, c "
                "WHERE length(p) > 0 RETURN p LIMIT 1050",
            });
}

TEST(BatchedVariablePaths, ArePlannedAfterAMatchOrAWith) {
  // The path's chain walked from a first MATCH's rows, or as the stage after a
  // WITH (not in the row pipeline behind the WITH's rows).
  PropertyGraph store;
  fill_var_paths(store);
  const FunctionRegistry functions = build_function_registry();
  const ExpressionEvaluator evaluator{store, functions};
  const EvalContext base = eval_context_with_parameters(ParameterMap{});
  for (const auto& [query, staged] : std::vector<std::pair<std::string, bool>>{
           {"MATCH (a:N {k: 3}) MATCH p = (a)-[:R*1..2]->(b) RETURN p", false},
           {"MATCH (a:N {k: 3}) WITH a, a.i % 2 AS odd MATCH p = (a)-[:R*1..2]->(b) RETURN odd, p", true},
           {"MATCH (a:N) WITH a LIMIT 3 MATCH p = (a)-[:R*1..2]->(b) WITH p, b RETURN p", true},
       }) {
    SCOPED_TRACE(query);
    auto built = parse_statements(query);
    ASSERT_TRUE(built.ok());
    auto plan = vec::plan_batched(built->at(0).query.parts.at(0).clauses, evaluator, base);
    ASSERT_TRUE(plan.has_value());
    const vec::BatchPlan& walked = staged ? (plan->stage ? plan->stage->plan : *plan) : *plan;
    EXPECT_EQ(plan->stage != nullptr, staged);
    EXPECT_EQ(walked.chain_path, std::optional<std::string>("p"));
  }
}

TEST(BatchedVariablePaths, LeaveWhatTheyCannotAnswerToTheRows) {
  // A value failing on some rows only; an OPTIONAL MATCH (its null row holds no
  // path).
  const std::vector<std::string> queries{
      "MATCH p = (a:N)-[:R*1..2]->(b) RETURN 9223372036854775804 + length(p) + a.i AS q",
      "MATCH p = (a:N)-[:R*1..2]->(b) WHERE 9223372036854775800 + a.i * length(p) > 0 RETURN count(*) AS c",
      "OPTIONAL MATCH p = (a:N {i: 5})-[:S*1..2]->(b) RETURN p",
      "MATCH (a:N {i: 5}) OPTIONAL MATCH p = (a)-[:S*1..2]->(b) RETURN p",
  };
  for (StoreKind kind : all_store_kinds()) {
    auto store = make_store(kind);
    fill_var_paths(*store);
    for (const std::string& query : queries) {
      SCOPED_TRACE(std::string(store_name(kind)) + ": " + query);
      EXPECT_FALSE(batched_answer(*store, query).has_value());
      EXPECT_EQ(engine_answer(*store, query, false), engine_answer(*store, query, true));
    }
  }
}

}  // namespace
}  // namespace kyv::exec_test
