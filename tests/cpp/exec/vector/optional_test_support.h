// The graph and answers the tests of OPTIONAL MATCH on the batched path share.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "exec/exec_test_support.h"
#include "kyv/cypher/ast/builder.h"
#include "kyv/cypher/grammar/parser.h"
#include "kyv/exec/clause_steps.h"
#include "kyv/exec/eval/run_caches.h"
#include "kyv/exec/query_entry.h"
#include "kyv/exec/reference_pipeline.h"
#include "kyv/exec/statement_cache.h"
#include "kyv/exec/vector/batched_query.h"
#include "kyv/exec/vector/kept_plans.h"

namespace kyv::exec_test {

// 1,500 :N nodes (i, k = i % 5) and an :R from every node whose i is not a
// multiple of 3 to two others (w = i % 4), so that a third of the nodes find
// nothing; every seventh node also has an :S to itself (made first).
inline void fill_optional_graph(GraphBackend& store) {
  ASSERT_TRUE(execute_with_params(store, "UNWIND range(0, 1499) AS i CREATE (:N {i: i, k: i % 5})", {}).ok());
  auto ids = execute_with_params(store, "MATCH (n:N) RETURN id(n) AS id ORDER BY n.i", {});
  ASSERT_TRUE(ids.ok());
  auto id = [&](int64_t i) { return static_cast<uint64_t>(ids->records[static_cast<size_t>(i)].value(0).as_int()); };
  for (int64_t i = 0; i < 1500; ++i) {
    if (i % 7 == 0) {
      ASSERT_TRUE(store.create_relationship(id(i), id(i), "S", PropertyMap()).ok());
    }
    if (i % 3 == 0) continue;
    for (int64_t to : {(i * 7 + 1) % 1500, (i + 11) % 1500}) {
      PropertyMap properties;
      properties.insert("w", PropertyValue::integer(i % 4));
      ASSERT_TRUE(store.create_relationship(id(i), id(to), "R", std::move(properties)).ok());
    }
  }
}

// The batched path's answer to a one-part `text`, or nullopt when it turns the
// part away.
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

inline std::string reference_answer(GraphBackend& store, const std::string& text) {
  const bool previous = force_reference_pipeline(true);
  auto r = execute_with_params(store, text, {});
  force_reference_pipeline(previous);
  return r.ok() ? rows_text(*r) : "error: " + r.error().to_string();
}

// Checks on every store, filled by fill_optional_graph, that the batched path
// answers each of `queries` (and that `planned`, when given, holds of it) with
// the row pipeline's answer.
inline void expect_batched_answers(const std::vector<std::string>& queries,
                                   bool (*planned)(GraphBackend&, const std::string&) = nullptr) {
  for (StoreKind kind : all_store_kinds()) {
    auto store = make_store(kind);
    fill_optional_graph(*store);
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

}  // namespace kyv::exec_test
