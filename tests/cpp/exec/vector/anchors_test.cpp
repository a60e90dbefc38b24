// Start nodes pinned by a WHERE on the batched road: `IN` over a list looks the
// start's candidates up value by value and walks them once each in the label's
// order, and the conjuncts that read only the start are judged before its hops
// are expanded. The answers are the row pipeline's on every store, including its
// errors where a conjunct fails on some rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exec/vector/batched_answers.h"

namespace kyv::exec_test {
namespace {

// 2,000 :P nodes (id i, a float on every 10th; name; v an integer but a text on
// every 97th) between :Q nodes, some deleted and others made after them (slots
// reused, ids met twice), and two :R relationships from each :P.
void fill_anchors(GraphBackend& store) {
  for (const char* q : {
           "UNWIND range(0, 1999) AS i CREATE (:P {id: CASE WHEN i % 10 = 3 THEN toFloat(i) ELSE i END, "
           "name: 'n' + toString(i), k: i % 7, v: CASE WHEN i % 97 = 50 THEN 'text' ELSE i % 11 END}), (:Q {id: i})",
           "MATCH (p:P) WHERE p.k = 4 AND p.id % 13 = 0 DETACH DELETE p",
           "UNWIND range(0, 39) AS i CREATE (:P {id: i * 3, name: 'again' + toString(i), k: 9, v: i})",
           "MATCH (a:P) UNWIND [(a.id * 7 + 3) % 2000, (a.id * 13 + 1) % 2000] AS t "
           "MATCH (b:P {id: t}) CREATE (a)-[:R {w: a.k}]->(b)",
       })
    ASSERT_TRUE(execute_with_params(store, q, {}).ok()) << q;
}

TEST(WhereAnchors, ListsAndStartConjunctsAreAnsweredAsTheRowPipeline) {
  expect_batched_answers(fill_anchors, {
      // IN over literal lists: duplicates, 1 and 1.0, floats stored as integers,
      // strings, nulls, an empty list, values no node has, ids met twice.
      "MATCH (p:P) WHERE p.id IN [13, 5, 13, 3, 3.0, 600, 1999, 4000] RETURN p.name, p.id",
      "MATCH (p:P) WHERE p.id IN [null, 7, null] AND p.k < 6 RETURN p.name",
      "MATCH (p:P) WHERE p.id IN [] RETURN p.name",
      "MATCH (p:P) WHERE p.name IN ['n5', 'again2', 'n5', 'none'] RETURN p.id ORDER BY p.id DESC",
      "MATCH (p:P) WHERE p.id IN [true, 'x', 8.5] RETURN count(*)",
      "MATCH (p:P) WHERE (p.id IN [9, 30, 31]) AND NOT p.name = 'n9' RETURN p.name",
      "MATCH (p:P)-[r:R]->(q) WHERE p.id IN [30, 3, 60] RETURN p.name, r.w, q.id",
      "MATCH (p:P {k: 2}) WHERE p.id IN [2, 9, 16, 23, 30] RETURN p.name",
      // Conjuncts that read the start only, before fixed and variable hops.
      "MATCH (a:P)-[:R*2]->(f) WHERE a.id < 10 RETURN a.id, count(f)",
      "MATCH (a:P)-[:R]->(b)-[:R]->(c) WHERE a.k = 3 AND b.k = a.k RETURN count(*)",
      "MATCH (a:P)-[:R*1..2]->(f) WHERE f.k = 1 AND a.name STARTS WITH 'n1' RETURN a.id, f.id LIMIT 1500",
      "MATCH (a:P)-[:R]->(b) WHERE a.v > 5 OR a.id IS NULL RETURN a.id, b.id",
      // A start conjunct that fails on some starts after one the row pipeline
      // reads first: judged with the whole WHERE, where that one lets it.
      "MATCH (a:P)-[:R]->(b) WHERE b.k > 10 AND a.v + 1 > 3 RETURN count(*)",
  });
}

// Queries whose start conjuncts may fail, and lists given as parameters: the
// engine's answer (columns, rows, errors) is the row pipeline's on every store.
TEST(WhereAnchors, ParametersAndFailingConjunctsKeepTheRowPipelinesAnswer) {
  struct Case {
    const char* query;
    Value ids;
  };
  const std::vector<Case> cases = {
      {"MATCH (p:P) WHERE p.id IN $ids RETURN p.name", Value::list({Value::integer(5), Value::floating(5.0),
                                                                     Value::null(), Value::integer(33)})},
      {"MATCH (p:P) WHERE p.id IN $ids RETURN p.name", Value::list({})},
      {"MATCH (p:P) WHERE p.id IN $ids RETURN p.name", Value::integer(5)},
      {"MATCH (p:P) WHERE p.id IN $ids RETURN p.name", Value::null()},
      {"MATCH (p:P) WHERE p.id IN $ids RETURN p.name", Value::list({Value::list({Value::integer(1)})})},
      {"MATCH (p:P)-[:R]->(q) WHERE p.id IN $ids AND q.k >= 0 RETURN p.id, q.id",
       Value::list({Value::integer(60), Value::integer(3), Value::integer(60)})},
      // Fails on a start with a text v, which has matches: the error stays.
      {"MATCH (a:P)-[:R]->(b) WHERE a.v + 1 > 3 RETURN count(*)", Value::null()},
      {"MATCH (a:P)-[:R*1..2]->(b) WHERE (a.v + 1 > 3 AND a.k < 2) AND b.k = 1 RETURN a.id, b.id", Value::null()},
      // A conjunct before it that is false on those starts: no error.
      {"MATCH (a:P)-[:R]->(b) WHERE a.k > 10 AND a.v + 1 > 3 RETURN count(*)", Value::null()},
      // A failing conjunct of a later element read first: its error stays.
      {"MATCH (a:P)-[:R]->(b) WHERE b.v + 1 > 3 AND a.id < 5 RETURN count(*)", Value::null()},
      {"MATCH (a:P)-[:R]->(b) WHERE a.id < 5 AND b.v * 2 > 3 RETURN a.id, b.id", Value::null()},
      {"MATCH (a:P)-[:R*2]->(f) WHERE a.id IN $ids AND f.v > 2 RETURN a.id, f.id",
       Value::list({Value::integer(50), Value::string("n3"), Value::integer(1)})},
  };
  for (StoreKind kind : all_store_kinds()) {
    auto store = make_store(kind);
    fill_anchors(*store);
    for (const Case& c : cases) {
      ParameterMap params;
      params.insert("ids", c.ids);
      SCOPED_TRACE(std::string(store_name(kind)) + ": " + c.query);
      EXPECT_EQ(engine_answer(*store, c.query, false, params), engine_answer(*store, c.query, true, params));
    }
  }
}

}  // namespace
}  // namespace kyv::exec_test
