// Writes from a parameter list (`UNWIND $rows AS r` and a closing updating
// clause, or a MATCH by key and a SET) against the row pipeline on every store:
// rows, error text, statistics and the graph after the statement, over random
// lists with repeated, missing and mixed keys and failing rows; a failing
// statement leaves the graph as it was.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "exec/exec_test_support.h"
#include "kyv/exec/run/reference_pipeline.h"
#include "test_scale.h"

namespace kyv::exec_test {
namespace {

// 40 nodes :A or :B (v = i % 6, s a text of i % 3, a few without v) and a
// relationship from each even node to the next.
void fill(GraphBackend& store) {
  ASSERT_TRUE(execute_with_params(store,
                                  "UNWIND range(0, 39) AS i CREATE (n:A {v: CASE WHEN i % 11 = 4 THEN null ELSE "
                                  "i % 6 END, s: 'x' + toString(i % 3)}) WITH n, i WHERE i % 4 = 1 SET n:B",
                                  {})
                  .ok());
  ASSERT_TRUE(execute_with_params(store,
                                  "MATCH (a:A), (b:A) WHERE id(b) = id(a) + 1 AND a.v % 2 = 0 CREATE (a)-[:R]->(b)", {})
                  .ok());
}

std::string graph_text(GraphBackend& store) {
  return run_text(store, "MATCH (n) RETURN n ORDER BY id(n)") +
         run_text(store, "MATCH (a)-[r]->(b) RETURN id(a) AS a, r, id(b) AS b ORDER BY id(r)");
}

std::string outcome(StoreKind kind, const std::string& query, const ParameterMap& params, bool reference) {
  auto store = make_store(kind);
  fill(*store);
  const std::string before = graph_text(*store);
  const bool previous = force_reference_pipeline(reference);
  auto r = execute_with_params(*store, query, params);
  force_reference_pipeline(previous);
  std::string out;
  if (!r.ok()) {
    out = "error: " + r.error().to_string();
    EXPECT_EQ(graph_text(*store), before) << "a failing statement changed the graph";
  } else {
    const MutationStats& s = r->stats;
    out = rows_text(*r) + "\nstats " + std::to_string(s.nodes_created) + " " + std::to_string(s.nodes_deleted) + " " +
          std::to_string(s.relationships_created) + " " + std::to_string(s.relationships_deleted) + " " +
          std::to_string(s.properties_set) + " " + std::to_string(s.labels_added) + " " +
          std::to_string(s.labels_removed);
  }
  return out + "\n" + graph_text(*store);
}

// A random key: integers, their floats, texts, booleans, lists, null.
Value random_key(std::mt19937& rng) {
  switch (rng() % 8) {
    case 0: return Value::integer(static_cast<int64_t>(rng() % 6));
    case 1: return Value::floating(static_cast<double>(rng() % 6));
    case 2: return Value::floating(2.5);
    case 3: return Value::string("x" + std::to_string(rng() % 3));
    case 4: return Value::boolean(true);
    case 5: return Value::list({Value::integer(1), Value::integer(2)});
    case 6: return Value::null();
    default: return Value::integer(static_cast<int64_t>(rng() % 3));
  }
}

Value random_rows(std::mt19937& rng) {
  ValueList rows;
  const size_t count = 1 + rng() % 60;
  for (size_t i = 0; i < count; ++i) {
    if (rng() % 60 == 0) {
      rows.push_back(Value::integer(7));  // not a map
      continue;
    }
    ValueMap row;
    row.insert("i", Value::integer(static_cast<int64_t>(i)));
    if (rng() % 10 != 0) row.insert("k", random_key(rng));
    if (rng() % 5 != 0) row.insert("v", rng() % 2 ? Value::integer(static_cast<int64_t>(i)) : Value::string("t"));
    if (rng() % 50 == 0) {
      ValueMap inner;
      inner.insert("x", Value::integer(1));
      row.insert("w", Value::map(std::move(inner)));  // cannot be stored
    }
    rows.push_back(Value::map(std::move(row)));
  }
  return Value::list(std::move(rows));
}

const std::vector<std::string> kQueries{
    "UNWIND $rows AS r MATCH (n:A {v: r.k}) SET n.x = r.v, n.y = $p",
    "UNWIND $rows AS r MATCH (n:B {s: r.k}) SET n.w = r.w",
    "UNWIND $rows AS r MATCH (n {v: r.k}) SET n.v = r.i, n.z = r.w",
    "UNWIND $rows AS r MATCH (n:A {v: $p}) SET n.c = r.i",
    "UNWIND $rows AS r CREATE (:M {k: r.k, v: r.v, i: r.i})",
    "UNWIND $rows AS r CREATE (c:M:A {k: r.k, w: r.w})",
    "UNWIND $rows AS r CREATE (:M {k: r.k})-[:L {v: r.v}]->(:N {i: r.i})",
    "UNWIND $rows AS r CREATE (n:M {k: r.k, gone: r.missing, p: $p, f: 1.5, whole: r})",
    "UNWIND $rows AS r CREATE (:M)",
    "UNWIND $rows AS r MATCH (n:A {v: r.k, s: r.v}) SET n.q = r.i",
    "UNWIND $rows AS r MATCH (n:A {v: r.k}) SET n.v = r.i, n.x = r.v, n.v = r.k",
    "UNWIND $rows AS r MERGE (m:M {k: r.k}) ON CREATE SET m.c = 1, m.f = r.i ON MATCH SET m.c = m.c + 1",
    "UNWIND $rows AS r MERGE (m:A {v: r.k}) ON MATCH SET m.seen = r.i, m:Seen",
    "UNWIND $rows AS r MERGE (:M {k: r.k})",
    "UNWIND $rows AS r MERGE (m {v: r.k}) ON CREATE SET m.made = r.i ON MATCH SET m.v = r.v, m.w = m.v",
    "UNWIND $rows AS r MERGE (m:M {k: r.k, t: $p}) ON MATCH SET m.c = coalesce(m.c, 0) + r.i, m.last = r.w",
    "UNWIND $rows AS r FOREACH (x IN [r.k, r.i] | CREATE (:F {x: x}))",
    "UNWIND $rows AS r MATCH (a:A {v: r.k}), (b {v: r.i}) CREATE (a)-[:L {w: r.v}]->(b)",
    "UNWIND $rows AS r MATCH (a:A {v: r.k}), (b:B {v: r.v}) CREATE (a)-[:L {w: r.v}]->(b)",
    "UNWIND $rows AS r MATCH (a {v: r.k}), (b:B {v: r.i}) MERGE (a)-[e:M]->(b) "
    "ON CREATE SET e.c = 1 ON MATCH SET e.c = e.c + 1",
    "UNWIND $rows AS r MATCH (n:A {v: r.k}) DETACH DELETE n",
    "UNWIND $rows AS r MATCH (n {v: r.k}) REMOVE n.s, n:A",
    "MATCH (n:A {v: $p}) SET n.x = $p, n.y = 1",
    // Maps merged: each row's (any kind: only a map writes, a map entry stored as it is), a parameter's.
    "UNWIND $rows AS r MATCH (n:A {v: r.k}) SET n += r, n.y = $p",
    "UNWIND $rows AS r MATCH (n {v: r.k}) SET n.v = r.i, n += r, n += $q",
    "UNWIND $rows AS r MATCH (n:B {v: r.k}) SET n += r RETURN id(n) AS i, n.v AS v, n.k AS k",
    "MATCH (n:A {v: $p}) SET n += $q, n.x = 1",
    "MATCH (n {v: $p}) SET n += $q RETURN n",
    "MATCH (n {s: $p}) SET n.x = n.v + 1",
    "MATCH (a:A {v: $p}), (b {s: 'x1'}) CREATE (a)-[:L]->(b)",
    "CREATE (:M {k: $p})",
    "MERGE (m:A {v: $p}) ON CREATE SET m.new = true ON MATCH SET m.seen = coalesce(m.seen, 0) + 1",
};

TEST(ParamListWrites, AnswerAsTheRowPipelineOnEveryStore) {
  std::mt19937 rng(20261214);
  const int rounds = 12 * test::test_scale();
  for (int round = 0; round < rounds; ++round) {
    ParameterMap params;
    params.insert("rows", random_rows(rng));
    params.insert("p", rng() % 2 ? Value::integer(2) : Value::string("x1"));
    ValueMap q;
    q.insert("v", Value::null());
    q.insert("s", Value::string("y"));
    q.insert("a", Value::list({Value::integer(1)}));
    params.insert("q", rng() % 3 ? Value::map(std::move(q)) : Value::integer(3));
    for (StoreKind kind : all_store_kinds()) {
      for (const std::string& query : kQueries) {
        SCOPED_TRACE(std::string(store_name(kind)) + " round " + std::to_string(round) + ": " + query);
        EXPECT_EQ(outcome(kind, query, params, false), outcome(kind, query, params, true));
      }
    }
  }
}

// Lists longer than the batches the writes take, a row that fails at a random
// place (a map stored by SET, a number read as a map by CREATE), and the same
// statement followed by one that fails, so that the whole script is taken back.
TEST(ParamListWrites, LongListsAndFailingRowsAsTheRowPipeline) {
  std::mt19937 rng(1214);
  const std::vector<std::string> queries{
      "UNWIND $rows AS r MATCH (n:A {v: r.k}) SET n.x = r.v, n.k = r.k",
      "UNWIND $rows AS r MATCH (n:A {v: r.k}) SET n.x = r.w",
      "UNWIND $rows AS r CREATE (:M:A {k: r.k, v: r.v, i: r.i})",
      "UNWIND $rows AS r MATCH (a:A {v: r.k}), (b:B {v: r.w}) CREATE (a)-[:L {w: r.v}]->(b)",
      "UNWIND $rows AS r MERGE (m:M {k: r.k}) ON CREATE SET m.c = 1 ON MATCH SET m.c = m.c + 1, m.v = r.v",
      // Keys never null (w): a node made for a key and matched by the later
      // rows of its batch; keys several stored nodes hold; a second entry that
      // sets the stored nodes of a key apart from one made here.
      "UNWIND $rows AS r MERGE (m:M {k: r.w}) ON CREATE SET m.c = 1 ON MATCH SET m.c = m.c + 1",
      "UNWIND $rows AS r MERGE (m:A {v: r.w}) ON MATCH SET m.seen = coalesce(m.seen, 0) + r.i",
      "UNWIND $rows AS r MERGE (m:B {v: r.w, s: 'x9'}) ON CREATE SET m.made = r.i ON MATCH SET m.c = coalesce(m.c, 0) + 1",
  };
  for (int round = 0; round < 3 * test::test_scale(); ++round) {
    ValueList rows;
    const size_t count = 900 + rng() % 1400;
    const size_t failing = rng() % 2 ? rng() % count : count;
    for (size_t i = 0; i < count; ++i) {
      if (i == failing) {
        rows.push_back(Value::integer(7));
        continue;
      }
      ValueMap row;
      row.insert("i", Value::integer(static_cast<int64_t>(i)));
      row.insert("k", random_key(rng));
      if (rng() % 7 != 0) row.insert("v", Value::integer(static_cast<int64_t>(i)));
      row.insert("w", Value::integer(static_cast<int64_t>(rng() % 5)));
      rows.push_back(Value::map(std::move(row)));
    }
    if (failing < count && rng() % 2) {
      // A map where SET stores a value: refused, as the reading of a number.
      ValueMap inner;
      inner.insert("x", Value::integer(1));
      ValueMap row;
      row.insert("k", Value::integer(static_cast<int64_t>(rng() % 6)));
      row.insert("w", Value::map(std::move(inner)));
      rows[failing] = Value::map(std::move(row));
    }
    ParameterMap params;
    params.insert("rows", Value::list(std::move(rows)));
    for (StoreKind kind : all_store_kinds()) {
      for (const std::string& query : queries) {
        for (const std::string& script : {query, query + "; WITH 7 AS x RETURN x.y AS z"}) {
          SCOPED_TRACE(std::string(store_name(kind)) + " round " + std::to_string(round) + ": " + script);
          EXPECT_EQ(outcome(kind, script, params, false), outcome(kind, script, params, true));
        }
      }
    }
  }
}

// The rows, statistics or error of one statement on `store`, on the default
// road or the row pipeline.
std::string run_on(GraphBackend& store, const std::string& query, const ParameterMap& params, bool reference) {
  const bool previous = force_reference_pipeline(reference);
  auto r = execute_with_params(store, query, params);
  force_reference_pipeline(previous);
  if (!r.ok()) return "error: " + r.error().to_string();
  const MutationStats& s = r->stats;
  return rows_text(*r) + "\nstats " + std::to_string(s.nodes_created) + " " + std::to_string(s.relationships_created) +
         " " + std::to_string(s.properties_set) + " " + std::to_string(s.labels_added);
}

// MERGE at a point (a node alone, a relationship between two looked-up nodes),
// run again and again on one store with other writes in between, so that every
// run after the first finds what the earlier ones kept: each answer, its
// statistics or error and the graph after it are the row pipeline's.
TEST(ParamListWrites, PointMergesAsTheRowPipeline) {
  const std::vector<std::string> merges{
      "MERGE (m:A {v: $p})",
      "MERGE (m:A {v: $p}) ON CREATE SET m.made = $q ON MATCH SET m.seen = coalesce(m.seen, 0) + 1, m:Seen",
      "MERGE (m:A:B {v: $p, s: 'x1'}) ON CREATE SET m.c = 1, m:New ON MATCH SET m.c = coalesce(m.c, 0) + $p",
      "MERGE (m {v: $p}) ON MATCH SET m += {w: $q}, m.v = m.v",
      "MERGE (:M {k: $q})",
      "MERGE (m:M {k: $q}) ON CREATE SET m.x = $w ON MATCH SET m.x = $w",
      "MATCH (a:A {v: $p}), (b:A {s: $s}) MERGE (a)-[r:R]->(b) ON CREATE SET r.n = 1 ON MATCH SET r.n = r.n + 1",
      "MATCH (a:A {v: $p}), (b {v: $q}) MERGE (b)<-[r:L]-(a) ON CREATE SET r.n = $q, a.t = b.v "
      "ON MATCH SET r.n = coalesce(r.n, 0) + 1, b:Hit",
      "MATCH (a:A {v: $p}), (b:B {v: $q}) MERGE (a)-[:L]->(b)",
      "MATCH (a:A {v: $p}), (b:A {v: $q}) MERGE (a)-[r:L]->(b) ON MATCH SET r.x = $w ON CREATE SET r += {x: $w}",
      "MATCH (a:A {v: $p}), (b:A {v: $p}) MERGE (a)-[r:S]->(b) ON MATCH SET r.c = coalesce(r.c, 0) + 1",
      // Ends written by an earlier row or match and read by a later one.
      "MATCH (a:A {v: $p}), (b {v: $q}) MERGE (a)-[r:S]->(b) ON CREATE SET a.c = coalesce(a.c, 0) + 1, b.c = a.c "
      "ON MATCH SET a.c = coalesce(a.c, 0) + 10, r.k = a.c",
  };
  const std::vector<std::string> changes{
      "MATCH (n:A {v: 2}) SET n.v = 3",
      "CREATE (:A {v: 2, s: 'x1'})",
      "MATCH ()-[r:R]->() DELETE r",
      "MATCH (n:M) DETACH DELETE n",
      "MATCH (a:A {v: 1}), (b {v: 2}) CREATE (a)-[:S]->(b)",
  };
  std::mt19937 rng(20261215);
  auto value = [&]() {
    switch (rng() % 9) {
      case 0: return Value::null();
      case 1: return Value::string("x1");
      case 2: return Value::floating(2.0);
      case 3: {
        ValueMap inner;
        inner.insert("x", Value::integer(1));
        return Value::map(std::move(inner));
      }
      default: return Value::integer(static_cast<int64_t>(rng() % 4));
    }
  };
  for (StoreKind kind : all_store_kinds()) {
    auto normal = make_store(kind);
    auto reference = make_store(kind);
    fill(*normal);
    fill(*reference);
    for (int step = 0; step < 120 * test::test_scale(); ++step) {
      const std::string& query = rng() % 8 == 0 ? changes[rng() % changes.size()] : merges[rng() % merges.size()];
      ParameterMap params;
      params.insert("p", rng() % 6 == 0 ? value() : Value::integer(static_cast<int64_t>(rng() % 4)));
      params.insert("q", rng() % 4 == 0 ? value() : Value::integer(static_cast<int64_t>(rng() % 4)));
      params.insert("s", Value::string("x" + std::to_string(rng() % 3)));
      if (rng() % 5 != 0) params.insert("w", value());
      SCOPED_TRACE(std::string(store_name(kind)) + " step " + std::to_string(step) + ": " + query);
      ASSERT_EQ(run_on(*normal, query, params, false), run_on(*reference, query, params, true));
      ASSERT_EQ(graph_text(*normal), graph_text(*reference));
    }
  }
}

}  // namespace
}  // namespace kyv::exec_test
