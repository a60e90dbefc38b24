// A chain's last hop that only adds to counts (vector/scan/counted_hops.h): the scan
// hands on one weighted row per row of the earlier hops. Groups, their order,
// their counts and the rows a WITH WHERE keeps stay the row pipeline's, with
// starts of no relationship, self loops, parallel relationships, other types,
// deleted nodes and a node without the far node's label.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "exec/exec_test_support.h"
#include "kyv/cypher/ast/builder.h"
#include "kyv/cypher/grammar/parser.h"
#include "kyv/exec/eval/run_caches.h"
#include "kyv/exec/query_entry.h"
#include "kyv/exec/rows/clause_steps.h"
#include "kyv/exec/run/journaled_store.h"
#include "kyv/exec/run/reference_pipeline.h"
#include "kyv/exec/vector/batched_query.h"
#include "kyv/exec/vector/plan/batch_plan.h"
#include "kyv/exec/vector/scan/counted_hops.h"

namespace kyv::exec_test {
namespace {

// 2,100 :P nodes; node i has i % 5 :R relationships to (i * 7 + j) % 2100
// (none for every fifth node; a self loop from every 21st; the first two
// parallel on every 9th), one :S to i + 1 on odd nodes, every 50th node deleted.
// `unlabelled`: one more node, not a :P, that :R relationships reach.
void fill_counted_hops(GraphBackend& store, bool unlabelled) {
  ASSERT_TRUE(execute_with_params(store, "UNWIND range(0, 2099) AS i CREATE (:P {i: i, k: i % 7})", {}).ok());
  auto ids = execute_with_params(store, "MATCH (n:P) RETURN id(n) AS id ORDER BY n.i", {});
  ASSERT_TRUE(ids.ok());
  auto id = [&](int64_t i) { return static_cast<uint64_t>(ids->records[static_cast<size_t>(i)].value(0).as_int()); };
  for (int64_t i = 0; i < 2100; ++i) {
    for (int64_t j = 0; j < i % 5; ++j) {
      const int64_t to = i % 21 == 0 ? i : i % 9 == 0 && j == 1 ? (i * 7) % 2100 : (i * 7 + j) % 2100;
      ASSERT_TRUE(store.create_relationship(id(i), id(to), "R", {}).ok());
    }
    if (i % 2 == 1 && i + 1 < 2100) {
      ASSERT_TRUE(store.create_relationship(id(i), id(i + 1), "S", {}).ok());
    }
  }
  if (unlabelled) {
    ASSERT_TRUE(execute_with_params(store,
                                    "CREATE (q:Q {i: -1}) WITH q MATCH (a:P) WHERE a.i % 13 = 0 "
                                    "CREATE (a)-[:R]->(q), (q)-[:R]->(a)",
                                    {})
                    .ok());
  }
  ASSERT_TRUE(execute_with_params(store, "MATCH (a:P) WHERE a.i % 50 = 3 DETACH DELETE a", {}).ok());
}

std::string rows_with_columns(const QueryResult& r) {
  std::string columns;
  for (const std::string& c : r.columns) columns += c + ";";
  return columns + " " + rows_text(r);
}

std::string reference(GraphBackend& store, const std::string& query, const ParameterMap& params) {
  const bool previous = force_reference_pipeline(true);
  auto r = execute_with_params(store, query, params);
  force_reference_pipeline(previous);
  if (!r.ok()) return "error: " + r.error().to_string();
  return rows_with_columns(*r);
}

struct Batched {
  std::optional<std::string> text;  // nullopt when the batched path leaves the part
  bool counted = false;             // its plan counts the last hop
};

Batched batched(GraphBackend& store, const std::string& query, const ParameterMap& params) {
  Batched out;
  auto tree = parse_query(query, Rule::script);
  if (!tree.ok()) return out;
  auto statements = build_statements(*tree);
  if (!statements.ok()) return out;
  const std::vector<Clause>& clauses = statements->front().query.parts.front().clauses;
  JournaledStore journaled(store);
  Executor executor = new_executor(journaled);
  executor.parameters = std::make_shared<const ParameterMap>(params);
  RunCaches caches(&executor.procedures);
  ScopedRunCaches installed(caches);
  const ClauseRunner runner{executor.evaluator(), &executor, &executor.procedures};
  const EvalContext base(executor.parameters);
  if (auto plan = vec::plan_batched(clauses, runner.evaluator, base)) out.counted = vec::counts_last_hop(*plan);
  if (auto whole = vec::run_batched(runner.evaluator, clauses, base)) {
    out.text = rows_with_columns(*whole);
  } else if (auto prefix = vec::run_batched_prefix(runner, clauses, base)) {
    out.text = prefix->ok() ? rows_with_columns(**prefix) : "error: " + QueryError(prefix->error()).to_string();
  }
  journaled.read_all_pending();
  return out;
}

TEST(CountedHops, AnswerAsTheRowPipeline) {
  // Counted forms: the last hop read by nothing but the counts.
  const std::vector<std::string> counted{
      "MATCH (p:P)-[:R]->(f:P) WITH p, count(f) AS d WHERE d > $n RETURN p.i AS i, d ORDER BY d DESC, i LIMIT 10",
      "MATCH (p:P)-[:R]->(f:P) WITH p, count(*) AS d WHERE d >= 1 RETURN p.i AS i, d",
      "MATCH (p:P)-[:R]->(f:P) RETURN p, count(*) AS d",
      "MATCH (p:P)<-[:R]-(f) RETURN p.k AS k, count(*) AS n ORDER BY k",
      "MATCH (p:P)-[:R]-(f:P) RETURN p.i AS i, count(f) AS d ORDER BY d DESC, i LIMIT 20",
      "MATCH (p:P)-[:R|S]->() RETURN p.i AS i, count(*) AS d SKIP 1000 LIMIT 30",
      "MATCH (p:P {k: 3})-[:R]->() RETURN p.i AS i, count(*) AS d ORDER BY d DESC, i LIMIT 5",
      "MATCH (p:P)-[:R]->(f:P) WHERE p.k > 2 RETURN count(*) AS n, count(f) AS m",
      "MATCH (p:P)-[:S]->(f) RETURN count(*) AS n",
      "MATCH (p:P)-[:R]->(f:P)-[:R]->(g:P) RETURN f.i AS i, count(g) AS n ORDER BY n DESC, i LIMIT 12",
      "MATCH (p:P)-[:R]->(f)-[:R]-(g) RETURN p.k AS k, count(*) AS n ORDER BY k",
      "MATCH (p:P)-[r:R]->(f:P)-[:R]->(g) WHERE p.i < 700 WITH r, count(*) AS n RETURN count(r) AS rs, sum(n) AS s",
      "MATCH (p:P)-[:R]->(f:P) WITH p.k AS k, count(*) AS n WHERE n > 100 RETURN k, n ORDER BY n",
  };
  // Forms that read the last hop: every match is a row.
  const std::vector<std::string> plain{
      "MATCH (p:P)-[:R]->(f:P) RETURN p.i AS i, count(DISTINCT f) AS d ORDER BY d DESC, i LIMIT 10",
      "MATCH (p:P)-[:R]->(f:P) RETURN p.k AS k, sum(f.i) AS s ORDER BY k",
  };
  ParameterMap params;
  params.insert("n", Value::integer(2));
  for (bool unlabelled : {false, true}) {
    for (StoreKind kind : all_store_kinds()) {
      auto store = make_store(kind);
      fill_counted_hops(*store, unlabelled);
      for (const auto* list : {&counted, &plain}) {
        for (const std::string& query : *list) {
          SCOPED_TRACE(std::string(store_name(kind)) + (unlabelled ? " unlabelled: " : ": ") + query);
          const Batched b = batched(*store, query, params);
          ASSERT_TRUE(b.text.has_value());
          EXPECT_EQ(b.counted, list == &counted);
          EXPECT_EQ(*b.text, reference(*store, query, params));
        }
      }
    }
  }
}

}  // namespace
}  // namespace kyv::exec_test
