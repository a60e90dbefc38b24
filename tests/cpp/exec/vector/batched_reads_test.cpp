// Reads answered over batches (whole entities made late, sorted and top-k rows,
// DISTINCT, a MATCH whose WITH feeds the rest of the part) answer exactly as the
// row pipeline does, on every store: rows, order, column order and error text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kyv/exec/query_entry.h"
#include "kyv/exec/run/reference_pipeline.h"
#include "exec/exec_test_support.h"

namespace kyv::exec_test {
namespace {

// 2,100 :N nodes whose `v` mixes integers, floats, NaN, texts (some longer than
// a short key holds) and absence, and two :R relationships from each, a few
// without `w`.
void fill_batched_reads(GraphBackend& store) {
  ASSERT_TRUE(execute_with_params(store,
                                  "UNWIND range(0, 2099) AS i CREATE (:N {i: i, k: i % 7, v: CASE i % 6 "
                                  "WHEN 0 THEN i % 11 WHEN 1 THEN toFloat(i % 5) / 2 WHEN 2 THEN 0.0 / 0.0 "
                                  "WHEN 3 THEN 'text number ' + toString(i % 9) + ' long enough' "
                                  "WHEN 4 THEN 'a' ELSE null END})",
                                  {})
                  .ok());
  auto ids = execute_with_params(store, "MATCH (n:N) RETURN id(n) AS id ORDER BY n.i", {});
  ASSERT_TRUE(ids.ok());
  auto id = [&](int64_t i) { return static_cast<uint64_t>(ids->records[static_cast<size_t>(i)].value(0).as_int()); };
  for (int64_t i = 0; i < 2100; ++i) {
    for (int64_t to : {(i * 7 + 3) % 2100, (i * 13 + 1) % 2100}) {
      PropertyMap properties;
      if (i % 10 != 0) properties.insert("w", PropertyValue::integer(i % 17));
      ASSERT_TRUE(store.create_relationship(id(i), id(to), "R", std::move(properties)).ok());
    }
  }
}

std::string reference_text(GraphBackend& store, const std::string& query) {
  const bool previous = force_reference_pipeline(true);
  std::string text = run_text(store, query);
  force_reference_pipeline(previous);
  return text;
}

// A column order the rows text shows, and the text of the whole result.
std::string answer(GraphBackend& store, const std::string& query, bool reference) {
  const bool previous = force_reference_pipeline(reference);
  auto r = execute_with_params(store, query, {});
  force_reference_pipeline(previous);
  if (!r.ok()) return "error: " + r.error().to_string();
  std::string columns;
  for (const std::string& c : r->columns) columns += c + ";";
  return columns + " " + rows_text(*r);
}

TEST(BatchedReads, AnswerAsTheRowPipelineOnEveryStore) {
  const std::vector<std::string> queries{
      "MATCH (n:N) RETURN n ORDER BY n.v DESC, n.k LIMIT 1025",
      "MATCH (n:N) RETURN n.i AS i, n.v AS v ORDER BY v SKIP 1023 LIMIT 3",
      "MATCH (n:N) RETURN DISTINCT n.v AS v, n.k AS k ORDER BY k",
      "MATCH (n:N) RETURN DISTINCT n.v AS v",
      "MATCH (a:N)-[r:R]->(b) RETURN a, r, b.v AS v ORDER BY r.w, v LIMIT 40",
      "MATCH (a:N)<-[r]-(b) WHERE r.w > 8 RETURN r, b SKIP 2047 LIMIT 5",
      "MATCH (a:N)-[r:R]-(b) RETURN DISTINCT b ORDER BY b.i DESC LIMIT 7",
      "MATCH (a:N)-[:R]->(b) WITH b, count(*) AS d WHERE d > 1 RETURN b.v AS v, d ORDER BY d DESC, b.i LIMIT 9",
      "MATCH (a:N)-[:R]->(b) WITH a.v AS v, count(*) AS c RETURN *",
      "MATCH (a:N) WITH a ORDER BY a.v LIMIT 30 MATCH (a)-[:R]->(b) RETURN a.i AS i, b",
      "MATCH (a:N) WITH a, a.k AS k MATCH (a)-[r:R]->(b) RETURN k, r LIMIT 5",
      "MATCH (a:N)-[r:R]->(b) WITH r.w AS w, collect(b.i) AS is RETURN w, size(is) AS n ORDER BY w",
      "MATCH (a:N)-[:R]->(b)-[:R]->(c)-[:R]->(d)-[:R]->(e) RETURN e.k AS k, count(*) AS c",
      "MATCH (a:N)-[r:R]->(b) WITH b, a MATCH (b)-[s:R]->(c) RETURN a.i AS i, c, s ORDER BY c.v, a.i LIMIT 50",
      "MATCH (a:N)-[r:R]->(b) WHERE r.w > 5 WITH b MATCH (b)-[r:R]->(c) RETURN r.w AS w, count(*) AS n",
      "MATCH (a:N) WITH a MATCH (a)-[:R]->(b) WITH b, count(*) AS c WHERE c > 1 RETURN b.v AS v, c LIMIT 20",
      "MATCH (n:N) WHERE n.v + 1 > 0 RETURN n LIMIT 5",
      "MATCH (n:N) RETURN n ORDER BY n.v * 2 LIMIT 3",
      "MATCH (a:N)-[:R]->(b) WITH a, count(b) AS d RETURN a.v - d AS x",
      "MATCH (a:N) WITH a.v * 2 AS x RETURN x LIMIT 3000",
  };
  for (StoreKind kind : all_store_kinds()) {
    auto store = make_store(kind);
    fill_batched_reads(*store);
    for (const std::string& query : queries) {
      SCOPED_TRACE(std::string(store_name(kind)) + ": " + query);
      EXPECT_EQ(answer(*store, query, false), answer(*store, query, true));
    }
  }
}

TEST(BatchedReads, ARunAfterTheFirstKeepsItsAnswer) {
  // The kept plan of a sorted or prefix part serves the next runs of its text.
  PropertyGraph store;
  fill_batched_reads(store);
  for (const std::string query : {"MATCH (n:N) RETURN n.i AS i ORDER BY n.v, i LIMIT 4",
                                  "MATCH (a:N)-[:R]->(b) WITH b, count(*) AS d RETURN max(d) AS m"}) {
    const std::string expected = reference_text(store, query);
    for (int round = 0; round < 3; ++round) EXPECT_EQ(run_text(store, query), expected) << query;
  }
}

}  // namespace
}  // namespace kyv::exec_test
