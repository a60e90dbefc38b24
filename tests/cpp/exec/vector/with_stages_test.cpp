// The clauses after a WITH run batched on the WITH's rows (vector/stage/with_stage.h):
// chains of WITH stages, aggregates then MATCH, DISTINCT, ORDER BY with ties and
// nulls then LIMIT then MATCH, WITH WHERE, names a WITH drops, an UNWIND's
// variable read past the pattern, calls over aggregates, items computed over an
// aggregate (`count(*) * 2`, `collect(x)[0]`). The batched path
// answers these parts itself, and every answer (or error) is the row
// pipeline's, on every store.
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

namespace kyv::exec_test {
namespace {

// 2,100 :N nodes (`i`, `k` with ties, `v` null on every fifth node, `s` a text)
// and two :R relationships from each (`w`, absent on every tenth).
void fill_with_stages(GraphBackend& store) {
  ASSERT_TRUE(execute_with_params(store,
                                  "UNWIND range(0, 2099) AS i CREATE (:N {i: i, k: i % 7, s: 'c' + toString(i % 13), "
                                  "v: CASE WHEN i % 5 = 0 THEN null ELSE i % 23 END})",
                                  {})
                  .ok());
  for (const char* to : {"(i * 7 + 3) % 2100", "(i * 13 + 1) % 2100"}) {
    const std::string create = std::string("UNWIND range(0, 2099) AS i MATCH (a:N {i: i}), (b:N {i: ") + to +
                               "}) CREATE (a)-[:R {w: CASE WHEN i % 10 = 0 THEN null ELSE i % 17 END}]->(b)";
    ASSERT_TRUE(execute_with_params(store, create, {}).ok());
  }
}

std::string rows_with_columns(const QueryResult& r) {
  std::string columns;
  for (const std::string& c : r.columns) columns += c + ";";
  return columns + " " + rows_text(r);
}

// The engine's answer, or the row pipeline's alone (`reference`).
std::string answer(GraphBackend& store, const std::string& query, const ParameterMap& params, bool reference) {
  const bool previous = force_reference_pipeline(reference);
  auto r = execute_with_params(store, query, params);
  force_reference_pipeline(previous);
  if (!r.ok()) return "error: " + r.error().to_string();
  return rows_with_columns(*r);
}

// The answer of the batched path called directly on the query's one part;
// nullopt when it leaves the part to the row pipeline.
std::optional<std::string> batched(GraphBackend& store, const std::string& query, const ParameterMap& params) {
  auto tree = parse_query(query, Rule::script);
  if (!tree.ok()) return "parse error";
  auto statements = build_statements(*tree);
  if (!statements.ok()) return "build error";
  const std::vector<Clause>& clauses = statements->front().query.parts.front().clauses;
  JournaledStore journaled(store);
  Executor executor = new_executor(journaled);
  executor.parameters = std::make_shared<const ParameterMap>(params);
  RunCaches caches(&executor.procedures);
  ScopedRunCaches installed(caches);
  const ClauseRunner runner{executor.evaluator(), &executor, &executor.procedures};
  const EvalContext base(executor.parameters);
  std::optional<std::string> out;
  if (auto whole = vec::run_batched(runner.evaluator, clauses, base)) {
    out = rows_with_columns(*whole);
  } else if (auto prefix = vec::run_batched_prefix(runner, clauses, base)) {
    out = prefix->ok() ? rows_with_columns(**prefix) : "error: " + QueryError(prefix->error()).to_string();
  }
  journaled.read_all_pending();
  return out;
}

ParameterMap id_list() {
  ValueList ids;
  for (int64_t i : {4, 17, 2099, 5000, 17, 0}) ids.push_back(Value::integer(i));
  ParameterMap params;
  params.insert("ids", Value::list(std::move(ids)));
  params.insert("k", Value::integer(3));
  return params;
}

// Parts the batched path now answers whole.
const std::vector<std::string>& answered() {
  static const std::vector<std::string> queries{
      // Two to four stages.
      "MATCH (a:N)-[:R]->(b) WITH DISTINCT b WHERE b.k > 2 MATCH (b)-[:R]->(c) "
      "WITH c.s AS s, count(*) AS n WHERE n > 1 RETURN s, n ORDER BY n DESC, s LIMIT 5",
      "MATCH (a:N) WITH a.k AS k, count(*) AS n WITH k, n * 2 AS m WHERE k <> 3 WITH m, k ORDER BY k DESC "
      "RETURN k, m",
      "MATCH (a:N) WHERE a.i < 300 WITH a, a.v AS v MATCH (a)-[r:R]->(b) WITH b, v, r.w AS w "
      "MATCH (b)-[:R]->(c) WITH c.k AS k, sum(w) AS sw, max(v) AS mv RETURN k, sw, mv ORDER BY k",
      // Aggregates, then MATCH from the grouped node.
      "MATCH (a:N)-[:R]->(b) WITH b, count(*) AS d WHERE d > 1 MATCH (b)-[s:R]->(c) "
      "RETURN b.i AS i, d, c.i AS c ORDER BY i, c LIMIT 1030",
      "MATCH (a:N)-[:R]->(b) WITH b, collect(a.i) AS froms MATCH (b)<-[:R]-(x) "
      "RETURN b.i AS i, size(froms) AS n, count(x) AS back ORDER BY i SKIP 1000 LIMIT 40",
      // ORDER BY with ties and nulls, LIMIT, then MATCH.
      "MATCH (a:N) WITH a ORDER BY a.v, a.k LIMIT 1100 MATCH (a)-[:R]->(b) RETURN a.i AS i, b.v AS v",
      "MATCH (a:N) WITH a, a.v AS v ORDER BY v DESC SKIP 7 LIMIT 50 MATCH (a)-[r:R]->(b) "
      "RETURN v, a.i AS i, r.w AS w",
      // DISTINCT values and entities, WHERE over projected names only.
      "MATCH (a:N)-[:R]->(b) WITH DISTINCT b.k AS k, a.v AS v WHERE v IS NULL OR v > 20 "
      "RETURN k, v ORDER BY k, v",
      "MATCH (a:N)-[:R]->()-[:R]->(c) WITH DISTINCT c WHERE c.v < 3 RETURN c.i AS i ORDER BY i LIMIT 20",
      "MATCH (a:N) WITH a.s AS s, a.k AS k WHERE k = $k WITH DISTINCT s RETURN s ORDER BY s",
      // A MATCH whose variables are all new, its property maps reading the row.
      "MATCH (a:N) WHERE a.i < 300 WITH a.k AS k, a MATCH (b:N {k: k}) WHERE b.i < 1200 "
      "RETURN a.i AS a, b.i AS b ORDER BY a, b LIMIT 1500",
      "MATCH (a:N) WITH a LIMIT 20 MATCH ()-[r:R]->(x) WHERE x.k = a.k RETURN a.i AS a, count(*) AS n ORDER BY a",
      // Nodes and relationships a passing WITH carries past a second MATCH, read whole.
      "MATCH (a:N)-[r:R]->(b) WITH a, b, r MATCH (a)-[:R]->(c) RETURN [b] AS l, coalesce(b) AS x, "
      "labels(b) AS lb, type(r) AS t, r, c.i AS c LIMIT 1100",
      // A WITH drops a name that a later MATCH binds afresh.
      "MATCH (a:N)-[:R]->(b) WHERE a.i < 200 WITH b MATCH (b)-[:R]->(a) RETURN b.i AS b, a.i AS a",
      "MATCH (a:N) WHERE a.i < 50 WITH a.i AS i, a MATCH (a)-->(b) WITH i, b RETURN i, b ORDER BY i, b.i",
      // An UNWIND of a list computed from the WITH's rows.
      "MATCH (a:N) WITH a, range(0, a.k) AS l WHERE a.i < 1500 UNWIND l AS x MATCH (a)-[:R]->(b) "
      "RETURN a.i AS i, x, b.k AS k",
      "MATCH (a:N) WITH a.k AS k, collect(a.i) AS is UNWIND is AS i RETURN k, count(*) AS n, max(i) AS m ORDER BY k",
      // An UNWIND's variable read past the pattern, and calls over aggregates.
      "UNWIND $ids AS x MATCH (p:N {i: x})-[:R]->(f) RETURN x, count(f) AS n, max(f.v) AS oldest",
      "UNWIND $ids AS x MATCH (p:N {i: x})-[:R]->(f) WHERE f.k <> x RETURN x + 1 AS y, f.i AS f",
      "MATCH (p:N)-[:R]->(f) WHERE p.i < 700 RETURN p.k AS k, size(collect(DISTINCT f.s)) AS s, "
      "head(collect(f.i)) AS h ORDER BY k",
      "MATCH (p:N {i: 3})-[:R]->(f) RETURN size(collect(DISTINCT f.s)) AS cities",
      // Aggregates of whole nodes and relationships.
      "MATCH (a:N)-[r:R]->(b) WHERE a.i < 900 WITH a, collect(b) AS bs, collect(DISTINCT r) AS rs "
      "RETURN a.i AS i, size(bs) AS n, rs[0] AS r ORDER BY n DESC, i LIMIT 30",
      // count(DISTINCT v) per group.
      "MATCH (p:N)-[r:R]->(f)-[:R]->(g) RETURN p.k AS k, count(DISTINCT g) AS n, count(DISTINCT r) AS m, "
      "count(*) AS c ORDER BY k",
      "MATCH (p:N)-[:R]->(f) WITH f MATCH (f)-[:R]->(g) WITH g.s AS s, count(DISTINCT g) AS n "
      "RETURN s, n ORDER BY n DESC, s LIMIT 4",
      // Items that compute over an aggregate, with and without grouping keys.
      "MATCH (a:N)-[:R]->(b) RETURN count(*) * 2 AS c, avg(b.v) + 1 AS m, {n: count(DISTINCT b)} AS d",
      "MATCH (a:N)-[r:R]->(b) RETURN a.k AS k, collect(b.i)[0] AS first, sum(r.w) % 5 AS s, "
      "toFloat(count(*)) / 4 AS q, [max(b.s), 1] AS l ORDER BY k",
      "MATCH (a:N)-[:R]->(b) WITH b.k AS k, count(*) * 10 AS n WHERE n > 50 RETURN k, n ORDER BY n DESC, k",
      "MATCH (a:N) RETURN a.s AS s, CASE WHEN count(*) > 160 THEN 'many' ELSE 'few' END AS size, "
      "collect(a.v)[1..3] AS some ORDER BY s",
  };
  return queries;
}

TEST(WithStages, TheBatchedPathAnswersAsTheRowPipeline) {
  const ParameterMap params = id_list();
  for (StoreKind kind : all_store_kinds()) {
    auto store = make_store(kind);
    fill_with_stages(*store);
    for (const std::string& query : answered()) {
      SCOPED_TRACE(std::string(store_name(kind)) + ": " + query);
      const std::string expected = answer(*store, query, params, true);
      ASSERT_EQ(expected.rfind("error", 0), std::string::npos) << expected;
      const auto got = batched(*store, query, params);
      ASSERT_TRUE(got.has_value()) << "left to the row pipeline";
      EXPECT_EQ(*got, expected);
      EXPECT_EQ(answer(*store, query, params, false), expected);
    }
  }
}

// Parts whose later stage fails on some rows, or that read what a WITH dropped:
// the engine's answer is still the row pipeline's, error text included.
TEST(WithStages, ErrorsAndDroppedNamesAreTheRowPipelines) {
  const std::vector<std::string> queries{
      "MATCH (a:N) WITH a, a.s AS s MATCH (a)-[:R]->(b) RETURN b.i - s AS x",
      "MATCH (a:N)-[:R]->(b) WITH b, count(*) AS d WITH b, d WHERE b.i > 2000 RETURN b.i / (b.i - 2050) AS x",
      "MATCH (a:N) WITH a.k AS k, count(*) AS n WHERE k - 'x' > 0 RETURN k",
      "MATCH (a:N) WITH a.i AS i ORDER BY i LIMIT 1500 WITH i WHERE i > 1200 RETURN i - a.i AS x",
      "MATCH (a:N) WITH a.i AS i WHERE a.k = 2 RETURN i ORDER BY i LIMIT 3",
      "MATCH (a:N) WITH DISTINCT a.k AS k LIMIT 3 WHERE k > 1 RETURN k",
      "MATCH (a:N) WITH a.k AS k, a WHERE any(a IN [1, 2] WHERE a = k) RETURN count(*) AS n",
      "MATCH (a:N)-[r:R]->(b) WITH a, toString(r.w) + 'x' AS t MATCH (a)-[:R]->(c) RETURN t, c.i LIMIT 3000",
      "MATCH (a:N) WITH a.v AS v, count(*) AS n RETURN toInteger('1' + toString(v)) * 9223372036854775 AS x",
      "MATCH (a:N) WITH a, CASE WHEN a.i = 2000 THEN 5 ELSE [a.i, null] END AS l UNWIND l AS x RETURN x",
      "MATCH (a:N) WITH a.s AS s UNWIND [1, s] AS x RETURN x - 1 AS y",
      "MATCH (a:N) RETURN a.k AS k, collect(a.s)[0] - 1 AS x",
      "MATCH (a:N) WHERE a.i < 0 RETURN count(*) * 2 AS c, toString(sum(a.i)) AS s, collect(a.i)[0] AS f",
      "MATCH (a:N) RETURN a.k AS k, sum(a.i) * 9223372036854775 AS x",
  };
  for (StoreKind kind : all_store_kinds()) {
    auto store = make_store(kind);
    fill_with_stages(*store);
    for (const std::string& query : queries) {
      SCOPED_TRACE(std::string(store_name(kind)) + ": " + query);
      EXPECT_EQ(answer(*store, query, {}, false), answer(*store, query, {}, true));
    }
  }
}

}  // namespace
}  // namespace kyv::exec_test
