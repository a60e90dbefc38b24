// The answer of a one-part query on the batched road alone, and the row
// pipeline's answer, as text, for tests that compare the two.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "exec/exec_test_support.h"
#include "kyv/cypher/ast/builder.h"
#include "kyv/cypher/grammar/parser.h"
#include "kyv/exec/eval/evaluator.h"
#include "kyv/exec/eval/run_caches.h"
#include "kyv/exec/query_entry.h"
#include "kyv/exec/rows/clause_steps.h"
#include "kyv/exec/run/reference_pipeline.h"
#include "kyv/exec/statement_cache.h"
#include "kyv/exec/vector/batched_query.h"
#include "kyv/exec/vector/plan/batch_plan.h"
#include "kyv/exec/vector/plan/kept_plans.h"
#include "kyv/exec/vector/stage/optional_chains.h"
#include "kyv/exec/vector/stage/with_stage.h"
#include "kyv/functions/function_registry.h"

namespace kyv::exec_test {

// The batched path's answer to a one-part `text` (run_batched, else
// run_batched_prefix), or nullopt when it turns the part away.
inline std::optional<std::string> batched_answer(GraphBackend& store, const std::string& text) {
  auto tree = parse_query(text, Rule::script);
  EXPECT_TRUE(tree.ok());
  auto statements = build_statements(*tree);
  EXPECT_TRUE(statements.ok());
  BuiltScript built(std::move(*statements));
  Executor executor = new_executor(store);
  RunCaches caches(&executor.procedures);
  ScopedRunCaches installed(caches);
  ScopedRowLayouts layouts(built.layouts);
  vec::ScopedKeptPlans plans(built.plans);
  const std::vector<Clause>& clauses = built.statements.front().query.parts.front().clauses;
  const EvalContext base(executor.parameters);
  const ClauseRunner runner{executor.evaluator(), &executor, &executor.procedures};
  if (auto whole = vec::run_batched(runner.evaluator, clauses, base)) return rows_text(*whole);
  if (auto prefix = vec::run_batched_prefix(runner, clauses, base)) {
    if (!prefix->ok()) return "error: " + prefix->error().to_string();
    return rows_text(**prefix);
  }
  return std::nullopt;
}

// The row pipeline's answer to `text`, or its error.
inline std::string reference_answer(GraphBackend& store, const std::string& text) {
  const bool previous = force_reference_pipeline(true);
  auto r = execute_with_params(store, text, {});
  force_reference_pipeline(previous);
  return r.ok() ? rows_text(*r) : "error: " + r.error().to_string();
}

// Each of `queries` on every store kind, filled by `fill`: the batched path
// answers it (and `planned`, when given, holds of it), with the row pipeline's
// answer.
inline void expect_batched_answers(void (*fill)(GraphBackend&), const std::vector<std::string>& queries,
                                   bool (*planned)(GraphBackend&, const std::string&) = nullptr) {
  for (StoreKind kind : all_store_kinds()) {
    auto store = make_store(kind);
    fill(*store);
    for (const std::string& query : queries) {
      SCOPED_TRACE(std::string(store_name(kind)) + ": " + query);
      const std::optional<std::string> batched = batched_answer(*store, query);
      ASSERT_TRUE(batched.has_value());
      if (planned != nullptr) {
        EXPECT_TRUE(planned(*store, query));
      }
      EXPECT_EQ(*batched, reference_answer(*store, query));
    }
  }
}

// A result as text: its columns, then its rows.
inline std::string answer_with_columns(const QueryResult& r) {
  std::string columns;
  for (const std::string& c : r.columns) columns += c + ";";
  return columns + " " + rows_text(r);
}

// The whole answer (columns and rows) through the engine, or through the row
// pipeline alone (`reference`).
inline std::string engine_answer(GraphBackend& store, const std::string& query, bool reference,
                                 const ParameterMap& params = {}) {
  const bool previous = force_reference_pipeline(reference);
  auto r = execute_with_params(store, query, params);
  force_reference_pipeline(previous);
  if (!r.ok()) return "error: " + r.error().to_string();
  return answer_with_columns(*r);
}

// The answer (columns and rows) of a part the batched road answers whole
// (run_batched alone); nullopt when it leaves the part to the rows.
inline std::optional<std::string> batched_whole_answer(GraphBackend& store, const std::string& query) {
  auto built = parse_statements(query);
  EXPECT_TRUE(built.ok()) << query;
  if (!built.ok()) return std::nullopt;
  const FunctionRegistry functions = build_function_registry();
  const ExpressionEvaluator evaluator{store, functions};
  const EvalContext base = eval_context_with_parameters(ParameterMap{});
  auto r = vec::run_batched(evaluator, built->at(0).query.parts.at(0).clauses, base);
  if (!r) return std::nullopt;
  return answer_with_columns(*r);
}

// Each of `queries` on every store kind, filled by `fill`: the batched road
// answers it whole (run_batched alone), with the row pipeline's columns and rows.
inline void expect_whole_answers(void (*fill)(GraphBackend&), const std::vector<std::string>& queries) {
  for (StoreKind kind : all_store_kinds()) {
    auto store = make_store(kind);
    fill(*store);
    for (const std::string& query : queries) {
      SCOPED_TRACE(std::string(store_name(kind)) + ": " + query);
      const std::optional<std::string> ours = batched_whole_answer(*store, query);
      ASSERT_TRUE(ours.has_value());
      EXPECT_EQ(*ours, engine_answer(*store, query, true));
    }
  }
}

// Each of `queries` on `store`: the batched road leaves it to the row pipeline
// (run_batched gives no answer), and the engine's answer or error is the row
// pipeline's.
inline void expect_left_to_the_rows(GraphBackend& store, const std::vector<std::string>& queries) {
  for (const std::string& query : queries) {
    SCOPED_TRACE(query);
    EXPECT_FALSE(batched_whole_answer(store, query).has_value());
    EXPECT_EQ(engine_answer(store, query, false), engine_answer(store, query, true));
  }
}

// Each of `queries` on every store kind, filled by `fill`: the row pipeline
// raises an error, and the engine (on whichever road) reports that error.
inline void expect_reference_errors(void (*fill)(GraphBackend&), const std::vector<std::string>& queries) {
  for (StoreKind kind : all_store_kinds()) {
    auto store = make_store(kind);
    fill(*store);
    for (const std::string& query : queries) {
      SCOPED_TRACE(std::string(store_name(kind)) + ": " + query);
      const std::string reference = engine_answer(*store, query, true);
      EXPECT_EQ(reference.rfind("error: ", 0), 0u) << reference;
      EXPECT_EQ(engine_answer(*store, query, false), reference);
    }
  }
}

// True when the batched plan of a one-part `text` runs every clause after its
// first WITH as batched stages, up to its RETURN. `staged_optionals`: the plan
// is the one with a passing WITH put before each OPTIONAL MATCH planned as a
// stage (vec::plan_staged_optionals), else vec::plan_batched's.
inline bool staged_to_the_return(GraphBackend& store, const std::string& text, bool staged_optionals) {
  auto tree = parse_query(text, Rule::script);
  EXPECT_TRUE(tree.ok());
  auto statements = build_statements(*tree);
  EXPECT_TRUE(statements.ok());
  Executor executor = new_executor(store);
  RunCaches caches(&executor.procedures);
  ScopedRunCaches installed(caches);
  const std::vector<Clause>& clauses = statements->front().query.parts.front().clauses;
  const EvalContext base(executor.parameters);
  std::optional<vec::BatchPlan> plan;
  if (!staged_optionals) {
    plan = vec::plan_batched(clauses, executor.evaluator(), base);
  } else if (vec::staged_optionals(clauses)) {
    plan = vec::plan_staged_optionals(clauses, executor.evaluator(), base);
  }
  if (!plan || plan->with == nullptr) return false;
  const vec::BatchPlan* last = &*plan;
  while (last->stage) last = &last->stage->plan;
  return last != &*plan && last->with == nullptr;
}

// The ids of the :N nodes of `store`, in the order of their `i`.
inline std::vector<uint64_t> ids_by_i(GraphBackend& store) {
  std::vector<uint64_t> ids;
  auto r = execute_with_params(store, "MATCH (n:N) RETURN id(n) AS id ORDER BY n.i", {});
  EXPECT_TRUE(r.ok());
  if (!r.ok()) return ids;
  for (const Record& record : r->records) ids.push_back(static_cast<uint64_t>(record.value(0).as_int()));
  return ids;
}

// Adds a relationship of `type` from `from` to `to` whose `w` is `w`.
inline void relate_with_w(GraphBackend& store, uint64_t from, uint64_t to, const char* type, int64_t w) {
  PropertyMap properties;
  properties.insert("w", PropertyValue::integer(w));
  ASSERT_TRUE(store.create_relationship(from, to, type, std::move(properties)).ok());
}

}  // namespace kyv::exec_test
