// Node patterns with a label and a known property value look their candidates up
// in the store instead of walking the label. The rows, their order and the
// errors must be those of the full walk; the counting store shows how many nodes
// were handed out, and can switch the lookups off to give the walk's answer.
#include "exec/match/counting_store.h"
#include "exec/match/matcher_test_support.h"

namespace kyv::matcher_test {
namespace {

class PropertyLookupMatch : public ::testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override { store_ = std::make_unique<CountingStore>(make_store(GetParam()), UINT64_MAX); }

  void load(const std::string& query) {
    auto r = execute_with_params(*store_, query, {});
    ASSERT_TRUE(r.ok()) << query << ": " << r.error().to_string();
  }
  std::string run(const std::string& query, ParameterMap params = {}) {
    store_->reset();
    auto r = execute_with_params(*store_, query, std::move(params));
    if (!r.ok()) return "error: " + r.error().to_string();
    last_stats_ = r->stats;
    return rows_text(r->records);
  }
  // The query's rows with the store's lookups and with the label walk alone.
  struct Both {
    std::string looked_up, walked;
    uint64_t looked_up_visits, walked_visits;
  };
  Both run_both(const std::string& query, const ParameterMap& params = {}) {
    Both b;
    store_->set_lookups(false);
    b.walked = run(query, params);
    b.walked_visits = store_->node_visits();
    store_->set_lookups(true);
    b.looked_up = run(query, params);
    b.looked_up_visits = store_->node_visits();
    return b;
  }

  // Nodes with repeated keys, several labels, numbers of both kinds and slots
  // reused after deletions, so that the label's order is not creation order.
  void load_people() {
    load("UNWIND range(0, 59) AS i CREATE (:P {name: 'p' + toString(i), k: i % 4, j: i % 3})");
    load("UNWIND range(0, 19) AS i CREATE (:P:Q {name: 'q' + toString(i), k: toFloat(i % 4), l: [i % 2, 'x']})");
    load("MATCH (n:P) WHERE n.j = 2 AND n.k = 1 DETACH DELETE n");
    load("UNWIND range(0, 9) AS i CREATE (:P {name: 'r' + toString(i), k: 1})");
    load("MATCH (a:P {name: 'p1'}), (b:P {name: 'q3'}) CREATE (a)-[:T {name: 't'}]->(b)");
    load("MATCH (a:P {name: 'q5'}), (b:P {name: 'r2'}) CREATE (a)-[:T {name: 'u'}]->(b)");
    load("CREATE (:Q {name: 'lonely', k: 1})");
  }

  std::unique_ptr<CountingStore> store_;
  MutationStats last_stats_;
};

TEST_P(PropertyLookupMatch, RowsAndOrderAreThoseOfTheLabelWalk) {
  load_people();
  ParameterMap params;
  params.insert("v", Value::integer(1));
  ValueMap m;
  m.insert("k", Value::floating(3.0));
  m.insert("j", Value::integer(0));
  params.insert("m", Value::map(std::move(m)));
  params.insert("s", Value::string("r4"));
  struct Case {
    const char* query;
    bool narrows;  // the lookup hands out fewer nodes than the walk
  };
  const Case cases[] = {
      {"MATCH (n:P {k: 1}) RETURN n", true},
      {"MATCH (n:P {k: 1.0}) RETURN n.name", true},
      {"MATCH (n:P {k: $v}) RETURN n", true},
      {"MATCH (n:P $m) RETURN n", true},
      {"MATCH (n:P {name: $s}) RETURN n", true},
      {"MATCH (n:P:Q {k: 2}) RETURN n", true},
      {"MATCH (n:Q:P {k: 2}) RETURN n", true},
      {"MATCH (n:P {j: 0, k: 2}) RETURN n", true},
      {"MATCH (n:P {k: 1, j: 1}) RETURN n", true},
      {"MATCH (n:P {l: [1, 'x']}) RETURN n", true},
      {"MATCH (n:P {l: [1.0, 'x']}) RETURN n", true},
      {"WITH 2 AS x MATCH (n:P {k: x - 1}) RETURN x, n", true},
      {"UNWIND [3, 1, 2] AS i MATCH (n:P {k: i}) RETURN i, n", true},
      {"MATCH (a:P {k: 1})-[r]->(b) RETURN a, r, b", true},
      {"MATCH (a:P {name: 'p1'}), (b:P {k: 3}) RETURN a, b", true},
      {"MATCH p = shortestPath((a:P {name: 'p1'})-[*]-(b:P {name: 'q3'})) RETURN p", true},
      {"MATCH (n:P) WHERE (n)-->(:P {k: 3.0}) RETURN n", false},
      {"MATCH (n:P {k: 1}) RETURN count(n), collect(n.name)", true},
      {"OPTIONAL MATCH (n:P {k: 9}) RETURN n", true},
      {"MATCH (n:P {k: 1}) WITH n LIMIT 3 RETURN n", true},
      // Values the stores do not look up by: the walk, unchanged.
      {"MATCH (n:P {k: null}) RETURN n", false},
      {"MATCH (n:P {k: date('2020-01-01')}) RETURN n", false},
      {"MATCH (n:P {k: {a: 1}}) RETURN n", false},
      {"MATCH (n {k: 3}) RETURN n", false},
      // Errors come where the walk meets them: only with a candidate of the labels.
      {"MATCH (n:P {k: 'a' - 1}) RETURN n", false},
      {"MATCH (n:Missing {k: 'a' - 1}) RETURN n", false},
      {"MATCH (n:P {k: 1, j: 'a' - 1}) RETURN n", false},
      {"MATCH (n:P {k: 99, j: 'a' - 1}) RETURN n", true},
  };
  for (const Case& c : cases) {
    Both b = run_both(c.query, params);
    EXPECT_EQ(b.looked_up, b.walked) << c.query;
    if (c.narrows) {
      EXPECT_LT(b.looked_up_visits, b.walked_visits) << c.query;
    } else {
      EXPECT_LE(b.looked_up_visits, b.walked_visits) << c.query;
    }
  }
  // The walk's answers themselves, for a few of them.
  EXPECT_EQ(run("MATCH (n:P {k: 1}) WHERE n.name STARTS WITH 'q' RETURN n.name ORDER BY n.name"),
            "q1 | q13 | q17 | q5 | q9");
  EXPECT_EQ(run("MATCH (n:P {k: 1, j: 'a' - 1}) RETURN n").rfind("error: ", 0), 0u);
  EXPECT_EQ(run("MATCH (n:P {k: 99, j: 'a' - 1}) RETURN n"), "");
}

TEST_P(PropertyLookupMatch, LookupsFollowEveryChangeOfARun) {
  load_people();
  const std::string probe = "MATCH (n:P {k: 7}) RETURN n.name";
  EXPECT_EQ(run(probe), "");
  load("MATCH (n:P {name: 'p3'}) SET n.k = 7");
  load("MATCH (n:P {name: 'p2'}) SET n += {k: 7.0}");
  load("MATCH (n:P {name: 'p0'}) SET n = {name: 'p0', k: 7}");
  load("MATCH (n:Q {name: 'lonely'}) SET n:P, n.k = 7");
  load("CREATE (:P {name: 'new', k: 7})");
  load("MATCH (n:P {name: 'p3'}) REMOVE n:P");
  for (bool lookups : {false, true}) {
    store_->set_lookups(lookups);
    EXPECT_EQ(run(probe + " ORDER BY n.name"), "lonely | new | p0 | p2");
  }
  Both b = run_both(probe);
  EXPECT_EQ(b.looked_up, b.walked);
  // A failed script takes its changes back, and the lookups with them.
  auto failed = execute_with_params(*store_,
                                    "MATCH (n:P {k: 7}) SET n.k = 8 WITH n MATCH (m:P {name: 'p4'}) "
                                    "SET m = {name: 'p4', k: 7} CREATE (:P {k: 7, name: 'gone'}) "
                                    "DETACH DELETE n RETURN 'a' - 1",
                                    {});
  ASSERT_FALSE(failed.ok());
  b = run_both(probe);
  EXPECT_EQ(b.looked_up, b.walked);
  EXPECT_EQ(run_both("MATCH (n:P {k: 8}) RETURN n").looked_up, "");
  store_->set_lookups(true);
  EXPECT_EQ(run(probe + " ORDER BY n.name"), "lonely | new | p0 | p2");
}

TEST_P(PropertyLookupMatch, MergeByKeyReadsOneCandidatePerRow) {
  constexpr int kRows = 400;
  const std::string merge = "UNWIND range(1, " + std::to_string(kRows) + ") AS i MERGE (x:L {k: i}) RETURN count(x)";
  // Creating: each row finds nothing and creates its node.
  EXPECT_EQ(run(merge), "Integer(400)");
  EXPECT_EQ(last_stats_.nodes_created, static_cast<uint64_t>(kRows));
  EXPECT_LE(store_->node_visits(), static_cast<uint64_t>(kRows));
  EXPECT_EQ(store_->lookups(), static_cast<uint64_t>(kRows));
  // Matching: each row hands out exactly its own node.
  EXPECT_EQ(run(merge), "Integer(400)");
  EXPECT_EQ(last_stats_.nodes_created, 0u);
  EXPECT_EQ(store_->node_visits(), static_cast<uint64_t>(kRows));
  // Keys that change on match are found under their new values by the next rows.
  EXPECT_EQ(run("UNWIND range(1, 100) AS i MERGE (x:L {k: i}) ON MATCH SET x.k = i + 1000 "
                "MERGE (y:L {k: i + 1000}) RETURN count(*)"),
            "Integer(100)");
  EXPECT_EQ(last_stats_.nodes_created, 0u);
  EXPECT_LE(store_->node_visits(), 200u);
  EXPECT_EQ(run("MATCH (x:L) WHERE x.k > 1000 RETURN count(x)"), "Integer(100)");
  // The same MERGE over the label walk reads every node of the label per row.
  store_->set_lookups(false);
  EXPECT_EQ(run(merge), "Integer(400)");
  EXPECT_EQ(last_stats_.nodes_created, 100u);
  EXPECT_GE(store_->node_visits(), static_cast<uint64_t>(kRows) * kRows);
}

INSTANTIATE_TEST_SUITE_P(AllStores, PropertyLookupMatch, kAllStores, store_name);

}  // namespace
}  // namespace kyv::matcher_test
