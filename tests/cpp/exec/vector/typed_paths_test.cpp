// The batched road answers the forms its shortcuts serve (a hop whose label every
// node carries, groups keyed by whole entities in a flat array, grouped keys read
// a batch at a time, the typed paths of common functions, CASE handing its value
// on) itself, and its answers are the row pipeline's, on every store.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kyv/cypher/ast/builder.h"
#include "kyv/cypher/grammar/parser.h"
#include "kyv/exec/eval/run_caches.h"
#include "kyv/exec/rows/clause_steps.h"
#include "kyv/exec/run/reference_pipeline.h"
#include "kyv/exec/statement_cache.h"
#include "kyv/exec/vector/batched_query.h"
#include "exec/exec_test_support.h"

namespace kyv::exec_test {
namespace {

// 1,300 :P nodes (one of them :Q only when `unlabelled`) whose `name` is ASCII,
// not, long or absent and whose `age` mixes integers, floats and absence, each
// with two :K relationships to others.
void fill_typed_paths(GraphBackend& store, bool unlabelled) {
  ASSERT_TRUE(execute_with_params(store,
                                  "UNWIND range(0, 1299) AS i CREATE (:P {i: i, "
                                  "name: CASE i % 5 WHEN 0 THEN 'ann' WHEN 1 THEN 'éva' WHEN 2 THEN "
                                  "'a name longer than sixteen bytes ' + toString(i % 3) WHEN 3 THEN 'Bo' END, "
                                  "age: CASE i % 4 WHEN 0 THEN i % 90 WHEN 1 THEN toFloat(i % 70) / 2 "
                                  "WHEN 2 THEN -(i % 40) END})",
                                  {})
                  .ok());
  if (unlabelled) {
    ASSERT_TRUE(execute_with_params(store, "MATCH (p:P {i: 5}) REMOVE p:P SET p:Q", {}).ok());
  }
  auto ids = execute_with_params(store, "MATCH (n) RETURN id(n) AS id ORDER BY n.i", {});
  ASSERT_TRUE(ids.ok());
  auto id = [&](int64_t i) { return static_cast<uint64_t>(ids->records[static_cast<size_t>(i)].value(0).as_int()); };
  for (int64_t i = 0; i < 1300; ++i) {
    for (int64_t to : {(i * 7 + 3) % 1300, (i * 13 + 1) % 1300}) {
      PropertyMap properties;
      properties.insert("w", PropertyValue::floating(static_cast<double>(i % 10) / 10));
      ASSERT_TRUE(store.create_relationship(id(i), id(to), "K", std::move(properties)).ok());
    }
  }
}

// The part's answer through the batched road alone, run as a query's run would
// be; nullopt when that road does not answer it.
std::optional<std::string> batched_text(GraphBackend& store, const std::string& text) {
  auto tree = parse_query(text, Rule::script);
  if (!tree.ok()) return std::nullopt;
  auto built = build_statements(*tree);
  if (!built.ok()) return std::nullopt;
  BuiltScript script(std::move(*built));
  Executor executor = new_executor(store);
  executor.parameters = std::make_shared<const ParameterMap>();
  RunCaches caches(&executor.procedures);
  ScopedRunCaches installed(caches);
  ScopedRowLayouts layouts(script.layouts);
  vec::ScopedKeptPlans plans(script.plans);
  const EvalContext base(executor.parameters);
  const std::vector<Clause>& clauses = script.statements.front().query.parts.front().clauses;
  if (auto whole = vec::run_batched(executor.evaluator(), clauses, base)) return rows_text(*whole);
  ClauseRunner runner{executor.evaluator(), &executor, &executor.procedures};
  auto prefix = vec::run_batched_prefix(runner, clauses, base);
  if (!prefix || !prefix->ok()) return std::nullopt;
  return rows_text(**prefix);
}

std::string reference_text(GraphBackend& store, const std::string& query) {
  const bool previous = force_reference_pipeline(true);
  std::string text = run_text(store, query);
  force_reference_pipeline(previous);
  return text;
}

TEST(TypedPaths, TheBatchedRoadAnswersAsTheRowPipeline) {
  const std::vector<std::string> queries{
      // The far node's label: skipped while every node is :P, tested otherwise.
      "MATCH (a:P)-[k:K]->(b:P) WHERE k.w > 0.4 RETURN a.i % 3 AS g, count(*) AS n, avg(k.w) AS w",
      "MATCH (a:P)<-[:K]-(b:P) RETURN count(*) AS n",
      "MATCH (a:P)-[:K]->(b:P)-[:K]->(c:P) RETURN c.i % 4 AS g, count(*) AS n",
      // Groups by entity (flat) and by values read a batch at a time.
      "MATCH (a:P)-[:K]->(b:P) WITH a, count(b) AS d WHERE d > 1 RETURN a.i AS i, d ORDER BY i LIMIT 20",
      "MATCH (a:P)-[:K]->(b:P) RETURN id(b) AS b, count(*) AS n ORDER BY n DESC, b LIMIT 9",
      "MATCH (a:P)-[:K]->(b:P) RETURN b.name AS name, a.age AS age, count(*) AS n ORDER BY n, name, age",
      "MATCH (a:P)-[:K]->(b) RETURN toUpper(b.name) + ' with a long tail' AS t, count(*) AS n ORDER BY t",
      // Typed function paths and CASE.
      "MATCH (p:P) RETURN abs(p.age) AS a, count(*) AS n ORDER BY a",
      "MATCH (p:P) RETURN substring(p.name, 1, 2) AS s, left(p.name, 3) AS l, count(*) AS n ORDER BY s, l",
      "MATCH (p:P) WHERE toLower(substring(p.name, 0, 2)) = 'an' RETURN count(*) AS n",
      "MATCH (p:P) RETURN CASE WHEN p.age < 10 THEN 'low' WHEN p.age < 40 THEN p.name END AS b, count(*) AS n "
      "ORDER BY b",
      "MATCH (p:P) RETURN CASE p.i % 3 WHEN 0 THEN p.age WHEN 1 THEN 'one' ELSE p.name END AS v ORDER BY p.i "
      "LIMIT 1030",
  };
  for (bool unlabelled : {false, true}) {
    for (StoreKind kind : all_store_kinds()) {
      auto store = make_store(kind);
      fill_typed_paths(*store, unlabelled);
      for (const std::string& query : queries) {
        SCOPED_TRACE(std::string(store_name(kind)) + (unlabelled ? " with a :Q node: " : ": ") + query);
        const std::optional<std::string> batched = batched_text(*store, query);
        ASSERT_TRUE(batched.has_value());
        EXPECT_EQ(*batched, reference_text(*store, query));
        EXPECT_EQ(run_text(*store, query), *batched);
      }
    }
  }
}

TEST(TypedPaths, ARowTheTypedPathRefusesIsLeftToTheRowPipeline) {
  // abs() of the smallest integer overflows on that row only; substring() of a
  // number fails: the batched road gives up and the row pipeline raises the error.
  PropertyGraph store;
  fill_typed_paths(store, false);
  ASSERT_TRUE(execute_with_params(store, "MATCH (p:P {i: 7}) SET p.age = -9223372036854775807 - 1", {}).ok());
  for (const std::string query :
       {"MATCH (p:P) RETURN abs(p.age) AS a, count(*) AS n", "MATCH (p:P) RETURN substring(p.age, 0) AS s"}) {
    SCOPED_TRACE(query);
    EXPECT_FALSE(batched_text(store, query).has_value());
    auto ours = execute_with_params(store, query, {});
    const bool previous = force_reference_pipeline(true);
    auto theirs = execute_with_params(store, query, {});
    force_reference_pipeline(previous);
    ASSERT_FALSE(ours.ok());
    ASSERT_FALSE(theirs.ok());
    EXPECT_EQ(ours.error().to_string(), theirs.error().to_string());
  }
}

}  // namespace
}  // namespace kyv::exec_test
