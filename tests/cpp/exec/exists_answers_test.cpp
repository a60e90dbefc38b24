// EXISTS { Q } stops at the first row it can, yet answers exactly whether Q, run
// as a query of its own, returns a row: paging, grouping, DISTINCT, empty UNWINDs
// and filtered procedure rows decide the answer as they decide the query's rows.
#include "exec/exec_test_support.h"

namespace kyv::exec_test {
namespace {

constexpr const char* kExistsSeed =
    "CREATE (a:Person {name: 'Ann', age: 40}), (b:Person {name: 'Bob', age: 25}), (c:Robot {name: 'C3'}), "
    "(a)-[:KNOWS {since: 2020}]->(b), (b)-[:KNOWS]->(c)";

class ExistsAnswers : public ::testing::TestWithParam<StoreKind> {
 protected:
  std::unique_ptr<GraphBackend> seeded() {
    auto store = make_store(GetParam());
    EXPECT_TRUE(execute_with_params(*store, kExistsSeed, {}).ok());
    return store;
  }
};

// The answer, and the same subquery run on its own by the query loop.
TEST_P(ExistsAnswers, AgreeWithTheSubqueryRunOnItsOwn) {
  struct Case {
    const char* subquery;
    bool answer;
  };
  const Case cases[] = {
      // Paging of the last RETURN.
      {"MATCH (n) RETURN n LIMIT 0", false},
      {"MATCH (n) RETURN n LIMIT 1", true},
      {"MATCH (n) RETURN n SKIP 2", true},
      {"MATCH (n) RETURN n SKIP 3", false},
      {"MATCH (n) RETURN n ORDER BY n.age SKIP 1 LIMIT 1", true},
      {"MATCH (n) RETURN n ORDER BY n.name DESC SKIP 3 LIMIT 1", false},
      // DISTINCT before paging: three nodes, two label lists.
      {"MATCH (n) RETURN DISTINCT labels(n) AS l SKIP 1", true},
      {"MATCH (n) RETURN DISTINCT labels(n) AS l SKIP 2", false},
      {"MATCH (n) RETURN DISTINCT n.missing AS m", true},
      // Aggregates: one row without grouping keys, one row per group with them.
      {"MATCH (n:Nope) RETURN count(n) AS c", true},
      {"MATCH (n:Nope) RETURN n.name AS k, count(n) AS c", false},
      {"MATCH (n) RETURN count(*) AS c SKIP 1", false},
      {"MATCH (n) RETURN n.name AS k, count(*) AS c SKIP 2", true},
      {"MATCH (n) RETURN n.name AS k, count(*) AS c SKIP 3", false},
      // WITH that groups, sorts or pages, then more clauses.
      {"MATCH (n) WITH count(n) AS c WHERE c > 2 RETURN c", true},
      {"MATCH (n) WITH count(n) AS c WHERE c > 5 RETURN c", false},
      {"MATCH (n) WITH n ORDER BY n.age LIMIT 1 MATCH (n)-->(m) RETURN m", true},
      {"MATCH (n) WITH n LIMIT 0 RETURN n", false},
      {"MATCH (n) WITH n SKIP 3 RETURN n", false},
      {"MATCH (n) WITH n SKIP 2 RETURN n", true},
      {"MATCH (n) WITH DISTINCT labels(n) AS l RETURN l SKIP 1", true},
      {"MATCH (n) WITH n WHERE n.age > 30 RETURN n", true},
      {"MATCH (n) WITH n.age AS age WHERE age > 50 RETURN age", false},
      // UNWIND.
      {"UNWIND [] AS x RETURN x", false},
      {"UNWIND null AS x RETURN x", false},
      {"UNWIND [] AS x RETURN count(x) AS c", true},
      {"MATCH (n) UNWIND [] AS x RETURN n", false},
      {"UNWIND [1, 2, 3] AS x WITH x WHERE x > 2 RETURN x", true},
      // Procedures: YIELD ... WHERE drops rows; a lone CALL yields its rows.
      {"CALL db.labels() YIELD label WHERE label = 'Robot' RETURN label", true},
      {"CALL db.labels() YIELD label WHERE label = 'Nope' RETURN label", false},
      {"CALL db.labels() YIELD label WHERE label = 'Nope'", false},
      {"CALL db.labels()", true},
      {"MATCH (n) CALL db.labels() YIELD label WHERE label = 'Nope' RETURN n", false},
      // MATCH: WHERE, joins, variable length, OPTIONAL, parts without RETURN.
      {"MATCH (n) WHERE n.age > 100 RETURN n", false},
      {"MATCH (n) WHERE 1 RETURN n", true},
      {"MATCH (n)", false},
      {"MATCH (a)-[:KNOWS]->(b), (b)-[:KNOWS]->(c) RETURN c", true},
      {"MATCH (a)-[:KNOWS]->(b), (c:Robot)-[:KNOWS]->(d) RETURN a", false},
      {"MATCH (a)-[:KNOWS*1..2]->(b), (b:Robot) RETURN a", true},
      {"MATCH (a)-[:KNOWS*2]->(b), (a)-[:KNOWS]->(c) WHERE c.age < 30 RETURN b", true},
      {"MATCH (x:Robot), (a)-[*1..3]->(x), (a:Person {age: 25}) RETURN a", true},
      {"MATCH (x:Robot), (a)-[*1..3]->(x), (a:Person {age: 99}) RETURN a", false},
      {"MATCH p = (a)-[*]->(b) WHERE length(p) > 1 RETURN p", true},
      {"MATCH p = (a)-[*]->(b) WHERE length(p) > 2 RETURN p", false},
      {"OPTIONAL MATCH (x:Nope) RETURN x", true},
      {"MATCH (n:Nope) OPTIONAL MATCH (n)-->(m) RETURN m", false},
      {"MATCH (a:Robot) MATCH (a)-->(b) RETURN b", false},
      // UNION: a row of any part.
      {"RETURN 1 AS x LIMIT 0 UNION RETURN 2 AS x LIMIT 0", false},
      {"MATCH (n) RETURN n.name AS x LIMIT 0 UNION ALL UNWIND [] AS y RETURN y AS x", false},
      {"MATCH (n) RETURN n LIMIT 0 UNION MATCH (n:Robot) RETURN n", true},
      {"UNWIND [] AS x RETURN x UNION MATCH (n) RETURN n.name AS x SKIP 2", true},
  };
  for (const Case& c : cases) {
    auto store = seeded();
    const std::string exists = std::string("RETURN EXISTS { ") + c.subquery + " } AS e";
    EXPECT_EQ(run_text(*store, exists), c.answer ? "e=Boolean(true)" : "e=Boolean(false)") << c.subquery;
    auto alone = execute_with_params(*store, c.subquery, {});
    ASSERT_TRUE(alone.ok()) << c.subquery;
    EXPECT_EQ(!alone->records.empty(), c.answer) << c.subquery;
  }
}

// Correlated subqueries, one answer per outer row.
TEST_P(ExistsAnswers, PerOuterRow) {
  struct Case {
    const char* exists;
    const char* answers;  // for Ann, Bob, C3
  };
  const Case cases[] = {
      {"EXISTS { (p)-[:KNOWS*1..3]->(:Robot) }", "true true false"},
      {"EXISTS { (p)-[*]->(q) WHERE q.age < 30 }", "true false false"},
      {"EXISTS { MATCH (p)-[*]->(q) RETURN q SKIP 1 }", "true false false"},
      {"EXISTS { MATCH (p)-->(q) RETURN q LIMIT 0 }", "false false false"},
      {"EXISTS { MATCH (p)-->(q) RETURN count(q) AS c }", "true true true"},
      {"EXISTS { MATCH (p)-->(q) RETURN q.name AS k, count(q) AS c }", "true true false"},
      {"EXISTS { MATCH (p)<-[*0..]-(q) WITH count(q) AS c WHERE c > 1 RETURN c }", "false true true"},
      {"EXISTS { MATCH (p)-[*0..]->(q) RETURN DISTINCT labels(q) AS l SKIP 1 }", "true true false"},
      {"EXISTS { MATCH (p)-[*]-(q) WHERE q <> p RETURN q UNION MATCH (p:Robot) RETURN p AS q }", "true true true"},
      {"EXISTS { UNWIND [] AS x MATCH (p)-->(q) RETURN q }", "false false false"},
  };
  for (const Case& c : cases) {
    auto store = seeded();
    const std::string query = std::string("MATCH (p) RETURN ") + c.exists + " AS e ORDER BY p.name";
    auto r = execute_with_params(*store, query, {});
    ASSERT_TRUE(r.ok()) << query << ": " << r.error().to_string();
    std::string answers;
    for (const Record& row : r->records) {
      if (!answers.empty()) answers += " ";
      const Value* e = record_get(row, "e");
      answers += e && e->is(Value::Kind::Boolean) ? (e->as_bool() ? "true" : "false") : "?";
    }
    EXPECT_EQ(answers, c.answers) << query;
  }
}

// Errors met on the way to the first row stay errors, in every part of a UNION;
// an updating clause anywhere is refused.
TEST_P(ExistsAnswers, Errors) {
  const Case cases[] = {
      {"RETURN EXISTS { UNWIND 5 AS x RETURN x } AS e", "error: Type error: UNWIND requires a list, got INTEGER"},
      {"RETURN EXISTS { MATCH (n) RETURN n UNION UNWIND 'a' AS x RETURN x AS n } AS e",
       "error: Type error: UNWIND requires a list, got STRING"},
      {"RETURN EXISTS { MATCH (n) RETURN n UNION MATCH (m) SET m.a = 1 RETURN m AS n } AS e",
       "error: Internal error: Mutating clause in read-only EXISTS subquery"},
      {"RETURN EXISTS { MATCH (n) WITH n RETURN nope } AS e", "error: Variable not found: nope"},
  };
  auto store = seeded();
  for (const Case& c : cases) EXPECT_EQ(run_text(*store, c.input), c.expected) << c.input;
  EXPECT_EQ(run_text(*store, "MATCH (n) WHERE n.a IS NOT NULL RETURN count(n) AS c"), "c=Integer(0)");
}

INSTANTIATE_TEST_SUITE_P(AllStores, ExistsAnswers, ::testing::ValuesIn(all_store_kinds()),
                         [](const auto& info) { return std::string(store_name(info.param)); });

}  // namespace
}  // namespace kyv::exec_test
