// A closing FOREACH whose writes are gathered before the first change (after a
// batched read, or over the rows of a parameter list) against the row pipeline
// on every store: rows, error text, statistics and the graph after, for bodies
// of property, map and label writes and removals, nested loops, lists of mixed
// kinds, the same entity written from several rows, and values failing on a late
// row; a failing statement leaves the graph as it was.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "exec/exec_test_support.h"
#include "kyv/exec/run/reference_pipeline.h"
#include "test_scale.h"

namespace kyv::exec_test {
namespace {

// 30 nodes :A (v = i % 5, some :B, a few without v) and relationships :R from
// each node to the next two.
void fill_loop_graph(GraphBackend& store) {
  ASSERT_TRUE(execute_with_params(store,
                                  "UNWIND range(0, 29) AS i CREATE (n:A {v: CASE WHEN i % 7 = 3 THEN null ELSE "
                                  "i % 5 END, s: 'x' + toString(i % 3)}) WITH n, i WHERE i % 3 = 1 SET n:B",
                                  {})
                  .ok());
  ASSERT_TRUE(execute_with_params(store,
                                  "MATCH (a:A), (b:A) WHERE id(b) = id(a) + 1 OR id(b) = id(a) + 2 "
                                  "CREATE (a)-[:R {w: id(a) % 3}]->(b)",
                                  {})
                  .ok());
}

std::string loop_graph_text(GraphBackend& store) {
  return run_text(store, "MATCH (n) RETURN n ORDER BY id(n)") +
         run_text(store, "MATCH (a)-[r]->(b) RETURN id(a) AS a, r, id(b) AS b ORDER BY id(r)");
}

std::string loop_outcome(StoreKind kind, const std::string& query, const ParameterMap& params, bool reference) {
  auto store = make_store(kind);
  fill_loop_graph(*store);
  const std::string before = loop_graph_text(*store);
  const bool previous = force_reference_pipeline(reference);
  auto r = execute_with_params(*store, query, params);
  force_reference_pipeline(previous);
  std::string out;
  if (!r.ok()) {
    out = "error: " + r.error().to_string();
    EXPECT_EQ(loop_graph_text(*store), before) << "a failing statement changed the graph";
  } else {
    const MutationStats& s = r->stats;
    out = rows_text(*r) + "\nstats " + std::to_string(s.nodes_created) + " " + std::to_string(s.properties_set) +
          " " + std::to_string(s.labels_added) + " " + std::to_string(s.labels_removed);
  }
  return out + "\n" + loop_graph_text(*store);
}

TEST(GatheredForeach, MatchesTheRowPipeline) {
  ParameterMap params;
  ValueList keys;
  for (int64_t k : {1, 3, 1}) keys.push_back(Value::integer(k));
  keys.push_back(Value::null());
  params.insert("keys", Value::list(std::move(keys)));
  params.insert("bad", Value::integer(25));
  const std::vector<std::string> queries = {
      "MATCH (n) FOREACH (x IN [1, 2] | SET n.fx = x)",
      "MATCH (n)-[:R]->(m) FOREACH (x IN [n, m] | SET x.hit = coalesce(x.hit, 0) + 1, x:C)",
      "MATCH (n)-[r:R]->(m) FOREACH (x IN [1, null, 'a'] | SET r.t = x, m.k = x REMOVE n.s)",
      "MATCH (n) FOREACH (x IN [1, 2] | SET n:C REMOVE n:B SET n:B, n.z = x REMOVE n:C, n.v)",
      "MATCH (n:B) FOREACH (x IN [1, 2] | FOREACH (y IN [x, 10] | SET n.p = x * y))",
      "MATCH (n) FOREACH (_ IN CASE WHEN n.v > 2 THEN [1] ELSE [] END | SET n.big = true)",
      "MATCH (n)-[r]->(m) FOREACH (x IN [1, 2] | SET n += {k: x}, m += {a: x, b: 2, c: 3, d: 4, v: null}, "
      "r += {t: x})",
      "MATCH (n) FOREACH (x IN [1] | SET n.k = CASE WHEN id(n) = $bad THEN {a: 1} ELSE x END)",
      "MATCH (n) FOREACH (x IN [n.v, 'a'] | SET n.t = x + 1)",
      "MATCH p = (a)-[:R*1..2]->(b) WHERE a.v = 1 FOREACH (n IN nodes(p) | SET n.marked = length(p))",
      "UNWIND $keys AS k MATCH (n:A {v: k}) FOREACH (t IN [k, n.s] | SET n.last = t REMOVE n:B)",
  };
  for (const std::string& query : queries)
    for (StoreKind kind : all_store_kinds())
      EXPECT_EQ(loop_outcome(kind, query, params, false), loop_outcome(kind, query, params, true))
          << store_name(kind) << ": " << query;
}

// Random bodies over random lists: items of the row, the element and constants,
// some failing or refused at a random row.
TEST(GatheredForeach, RandomBodiesMatchTheRowPipeline) {
  std::mt19937 rng(17);
  const std::vector<std::string> lists = {"[1, 2]", "[]", "[null, 1, 'a']", "[n, m]", "[n.v, m.v]", "null",
                                          "CASE WHEN n.v = 2 THEN [n] ELSE [] END"};
  const std::vector<std::string> items = {"x.q = 1",        "n.k = x",          "m.k = n.v",
                                          "n.c = toString(x) + n.s", "n:C", "m += {u: x}",
                                          "n.f = CASE WHEN n.v = 4 THEN n.s + 1 ELSE 1 END"};
  const std::vector<std::string> removals = {"n.v", "m:B", "x.s", "n.k"};
  auto pick = [&](const std::vector<std::string>& from) { return from[rng() % from.size()]; };
  ParameterMap params;
  for (int c = 0; c < 24 * test::test_scale(); ++c) {
    std::string body = "SET " + pick(items) + ", " + pick(items);
    if (rng() % 2) body += " REMOVE " + pick(removals);
    const std::string query = "MATCH (n)-[:R]->(m) FOREACH (x IN " + pick(lists) + " | " + body + ")";
    const StoreKind kind = all_store_kinds()[c % all_store_kinds().size()];
    EXPECT_EQ(loop_outcome(kind, query, params, false), loop_outcome(kind, query, params, true))
        << store_name(kind) << ": " << query;
  }
}

}  // namespace
}  // namespace kyv::exec_test
