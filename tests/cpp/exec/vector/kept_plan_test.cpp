// The batch plans a cached text keeps from run to run: each run must answer as a
// text run for the first time does, and as the row pipeline does (the same text
// with "WITH *" before its RETURN), whatever its parameters, whatever the store
// gained since, and on several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "kyv/exec/query_entry.h"
#include "kyv/store/property_graph.h"
#include "exec/exec_test_support.h"

namespace kyv::exec_test {
namespace {

// `query` with "WITH *" before its RETURN: the same answer, row by row.
std::string row_by_row(const std::string& query) {
  const size_t at = query.find(" RETURN ");
  return query.substr(0, at) + " WITH *" + query.substr(at);
}

ParameterMap one(const std::string& name, Value v) {
  ParameterMap params;
  params.insert(name, std::move(v));
  return params;
}

// 40 :P nodes (id, age) and a :KNOWS ring with a chord from every fifth node.
void fill_kept_plan(GraphBackend& store, int ages_from) {
  std::string text = "UNWIND range(0, 39) AS i CREATE (:P {id: i, age: " + std::to_string(ages_from) + " + i % 7})";
  ASSERT_TRUE(execute_with_params(store, text, {}).ok());
  ASSERT_TRUE(execute_with_params(store,
                                  "MATCH (a:P), (b:P) WHERE b.id = (a.id + 1) % 40 OR (a.id % 5 = 0 AND b.id = "
                                  "(a.id + 13) % 40) CREATE (a)-[:KNOWS]->(b)",
                                  {})
                  .ok());
}

const std::vector<std::string>& texts() {
  static const std::vector<std::string> all{
      "MATCH (p:P {id: $x}) RETURN p.age AS age, p.id + 1 AS next",
      "MATCH (p:P {id: 5})-[:KNOWS]->(f:P) WHERE f.age > $x RETURN f.id AS fid",
      "MATCH (p:P) WHERE p.age >= $x RETURN p.age AS age, count(*) AS n ORDER BY age",
      "MATCH (p:P) WHERE p.id < $x RETURN count(*) AS n, avg(p.age + $x) AS a",
      "MATCH (p:P) RETURN p.id * $x AS v SKIP $x LIMIT 3",
  };
  return all;
}

TEST(KeptPlan, EveryRunReadsItsOwnParameters) {
  PropertyGraph store;
  fill_kept_plan(store, 20);
  const std::vector<Value> values{Value::integer(3),   Value::integer(22),     Value::floating(22.5),
                                  Value::string("a"),  Value::null(),          Value::integer(-1),
                                  Value::floating(std::numeric_limits<double>::quiet_NaN()), Value::integer(0)};
  for (const std::string& text : texts()) {
    for (int round = 0; round < 2; ++round) {
      for (const Value& v : values) {
        SCOPED_TRACE(text + " with " + format_value_debug(v));
        EXPECT_EQ(run_text(store, text, one("x", v)), run_text(store, row_by_row(text), one("x", v)));
      }
      // A run without the parameter fails as the row pipeline does.
      EXPECT_EQ(run_text(store, text), run_text(store, row_by_row(text)));
      EXPECT_EQ(run_text(store, text, one("y", Value::integer(1))),
                run_text(store, row_by_row(text), one("y", Value::integer(1))));
    }
  }
}

TEST(KeptPlan, PropertiesAndLabelsFirstStoredAfterARunAreSeen) {
  PropertyGraph store;
  fill_kept_plan(store, 20);
  const std::vector<std::string> queries{
      "MATCH (p:P) WHERE p.fresh_key_kp = $x RETURN p.id AS id, p.fresh_key_kp AS k",
      "MATCH (p:FreshLabelKp) RETURN p.id AS id",
      "MATCH (p:P {id: 1})-[:FRESH_TYPE_KP]->(q) RETURN q.id AS id",
  };
  for (const std::string& q : queries) EXPECT_EQ(run_text(store, q, one("x", Value::integer(7))), "") << q;
  ASSERT_TRUE(execute_with_params(store,
                                  "MATCH (p:P {id: 1}), (q:P {id: 2}) SET p.fresh_key_kp = 7, p:FreshLabelKp "
                                  "CREATE (p)-[:FRESH_TYPE_KP]->(q)",
                                  {})
                  .ok());
  EXPECT_EQ(run_text(store, queries[0], one("x", Value::integer(7))), "id=Integer(1), k=Integer(7)");
  EXPECT_EQ(run_text(store, queries[1]), "id=Integer(1)");
  EXPECT_EQ(run_text(store, queries[2]), "id=Integer(2)");
}

TEST(KeptPlan, ThreadsShareTheTextsOnGraphsOfTheirOwn) {
  constexpr int kThreads = 4;
  std::vector<std::unique_ptr<PropertyGraph>> stores;
  // The answers each thread must give, taken on its graph before the threads start.
  std::vector<std::vector<std::string>> expected(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    stores.push_back(std::make_unique<PropertyGraph>());
    fill_kept_plan(*stores.back(), 20 + 10 * t);
    for (const std::string& text : texts())
      for (int x = 0; x < 8; ++x)
        expected[t].push_back(run_text(*stores.back(), row_by_row(text), one("x", Value::integer(20 + 5 * x))));
  }
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 30; ++round) {
        size_t k = 0;
        for (const std::string& text : texts())
          for (int x = 0; x < 8; ++x)
            mismatches[t] += run_text(*stores[t], text, one("x", Value::integer(20 + 5 * x))) != expected[t][k++];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
TEST(KeptPlan, ThreadsStartingOnAFreshTextOfSeveralPartsAgree) {
  constexpr int kThreads = 4;
  std::vector<std::unique_ptr<PropertyGraph>> stores;
  for (int t = 0; t < kThreads; ++t) {
    stores.push_back(std::make_unique<PropertyGraph>());
    fill_kept_plan(*stores.back(), 20 + 10 * t);
  }
  // Each round's text is new to the cache, so the threads race for its first plans.
  for (int round = 0; round < 20; ++round) {
    const std::string first = "MATCH (p:P {id: $x}) RETURN p.age + " + std::to_string(round) + " AS v";
    const std::string second = "MATCH (p:P)-[:KNOWS]->(f:P {id: $x}) RETURN f.age AS v";
    const std::string text = first + " UNION ALL " + second;
    const std::string reference = row_by_row(first) + " UNION ALL " + row_by_row(second);
    std::vector<std::vector<std::string>> expected(kThreads);
    for (int t = 0; t < kThreads; ++t)
      for (int x = 0; x < 6; ++x) expected[t].push_back(run_text(*stores[t], reference, one("x", Value::integer(x))));
    std::atomic<int> ready{0};
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        ready.fetch_add(1);
        while (ready.load() < kThreads) {
        }
        for (int x = 0; x < 6; ++x)
          mismatches[t] += run_text(*stores[t], text, one("x", Value::integer(x))) != expected[t][x];
      });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "round " << round << ", thread " << t;
  }
}

}  // namespace kyv::exec_test
