// The query entry: diagnostic events, result columns and statistics.
#include <mutex>

#include "exec/exec_test_support.h"
#include "kyv/exec/run/diagnostics.h"

namespace kyv::exec_test {
namespace {

// Records every span and event as one line: "kind LEVEL target message field=value ...".
class RecordingCollector : public DiagnosticCollector {
 public:
  // Installs itself and keeps whatever collector the install call hands back, so the destructor
  // can put that one back. Collectors must therefore be destroyed in the reverse order of their
  // creation, as locals in nested scopes are.
  explicit RecordingCollector(LogLevel min = LogLevel::Trace) : min_(min) { previous_ = install_diagnostic_collector(this); }
  ~RecordingCollector() override { install_diagnostic_collector(previous_); }

  // Relies on LogLevel values growing with severity: with min_ at Warn, a Debug record compares
  // lower and is refused. The target plays no part.
  bool enabled(LogLevel level, std::string_view) const override { return level >= min_; }
  void event(const LogRecord& r) override { lines.push_back("event " + text(r)); }
  void enter_span(const LogRecord& r) override { lines.push_back("enter " + text(r)); }
  // Keeps the message alone, without level, target or fields, which is why the expected lines end
  // in a bare "exit execute_with_params".
  void exit_span(const LogRecord& r) override { lines.push_back("exit " + r.message); }

  std::vector<std::string> lines;

 private:
  // Fields come out in the order the record holds them, so the expected strings in the tests also
  // pin the field order.
  static std::string text(const LogRecord& r) {
    std::string out = std::string(log_level_name(r.level)) + " " + r.target + " " + r.message;
    for (const auto& f : r.fields) {
      out += " " + f.name + "=";
      // Numbers are written bare and text in single quotes, e.g. rows=1 but error='...'. A field
      // holding neither uint64_t nor std::string would make std::get throw.
      if (const auto* n = std::get_if<uint64_t>(&f.value)) {
        out += std::to_string(*n);
      } else {
        out += "'" + std::get<std::string>(f.value) + "'";
      }
    }
    return out;
  }
  LogLevel min_;
  DiagnosticCollector* previous_ = nullptr;
};

// The query's result is dropped on purpose: failing queries are run here too, and only the
// recorded lines matter. The lines are copied out before the collector's destructor restores the
// previous one.
std::vector<std::string> events_of(const std::string& query, ParameterMap params = {}) {
  RecordingCollector collector;
  PropertyGraph store;
  (void)execute_with_params(store, query, std::move(params));
  return collector.lines;
}

// The parameter is never used by the query but still counts in param_count. query_length=55 covers
// the whole script, both statements included. The counters are summed over the script (2 + 2 nodes
// created), while rows=1 comes from the last statement.
TEST(Diagnostics, SuccessfulScript) {
  ParameterMap params;
  params.insert("unused", Value::integer(1));
  EXPECT_EQ(events_of("CREATE (:A), (:B); CREATE (:C)-[:R]->(:D) RETURN 1 AS x", std::move(params)),
            (std::vector<std::string>{
                "enter DEBUG kyv execute_with_params query_length=55 param_count=1",
                "event DEBUG kyv Parsing query",
                "event DEBUG kyv Building AST",
                "event DEBUG kyv AST built statement_count=2",
                "event DEBUG kyv Executing statements",
                "event DEBUG kyv Query completed rows=1 nodes_created=4 relationships_created=1 statements_executed=2",
                "exit execute_with_params",
            }));
}

// The text ends after the operator, so neither "Building AST" nor any later event may appear. The
// span must still be closed on this early way out.
TEST(Diagnostics, ParseFailureStopsAfterParsing) {
  EXPECT_EQ(events_of("RETURN 1 +"), (std::vector<std::string>{
                                          "enter DEBUG kyv execute_with_params query_length=10 param_count=0",
                                          "event DEBUG kyv Parsing query",
                                          "exit execute_with_params",
                                      }));
}

TEST(Diagnostics, FailingStatementWarns) {
  // Seven lines: the span's enter, four events up to "Executing statements", the warning at index
  // 5 and the exit. No "Query completed" follows, and the third statement is not reported
  // separately. The statement number in the warning counts from 1.
  auto lines = events_of("RETURN 1; RETURN $nope; RETURN 3");
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[5],
            "event WARN kyv statement failed; rolling back prior mutations statement=2 total=3 "
            "error='Variable not found: parameter $nope'");
}

// With the threshold at Warn, the DEBUG span must leave no trace either: its exit line would be a
// second entry and break the size check.
TEST(Diagnostics, OnlyEnabledLevelsAreBuilt) {
  RecordingCollector collector(LogLevel::Warn);
  PropertyGraph store;
  (void)execute_with_params(store, "RETURN 1; RETURN $nope", {});
  ASSERT_EQ(collector.lines.size(), 1u);
  // Searching backwards from position 0 can only match at the very start, so this is a prefix test
  // that leaves the rest of the warning open.
  EXPECT_EQ(collector.lines[0].rfind("event WARN kyv statement failed", 0), 0u);
}

TEST(QueryEntry, ColumnsOfTheLastStatement) {
  // One store serves the whole table, so the order of the cases matters: db.labels() first runs
  // while the :A node from an earlier case exists, and again after every node was deleted, when no
  // columns are expected.
  PropertyGraph store;
  struct ColumnCase {
    std::string query;
    std::vector<std::string> columns;
  };
  // Named items keep their columns even when UNWIND gives no rows, whereas RETURN * over no rows
  // gives none. With rows, * lists b before a, so the names are not sorted.
  const std::vector<ColumnCase> cases = {
      {"UNWIND [] AS x RETURN x AS a, x + 1", {"a", "x + 1"}},
      {"RETURN 1 AS x; UNWIND [] AS y RETURN y", {"y"}},
      {"RETURN 1 AS x; CREATE (:A)", {}},
      {"UNWIND [1] AS b WITH b, 2 AS a RETURN *", {"b", "a"}},
      {"UNWIND [] AS b RETURN *", {}},
      {"CALL dbms.procedures()", {"name", "description", "mode"}},
      {"CALL db.labels()", {"label"}},
      {"MATCH (n) DETACH DELETE n", {}},
      {"CALL db.labels()", {}},
      {"RETURN 1 AS x UNION RETURN 2 AS y", {"x"}},
  };
  for (const auto& c : cases) {
    auto r = execute_with_params(store, c.query, {});
    ASSERT_TRUE(r.ok()) << c.query << ": " << r.error().to_string();
    EXPECT_EQ(r->columns, c.columns) << c.query;
  }
}

// Filled by position, and all fields share one type, so a change in their order compiles silently.
// Keep it in step with the braces in counters_of and in the expectations.
struct Counters {
  uint64_t nodes_created, nodes_deleted, relationships_created, relationships_deleted, properties_set, labels_added,
      labels_removed;
  friend bool operator==(const Counters&, const Counters&) = default;
};

Counters counters_of(GraphBackend& store, const std::string& query) {
  auto r = execute_with_params(store, query, {});
  // EXPECT rather than ASSERT, because the ASSERT macros return without a value and this function
  // has one to give. A failed query is reported here and then yields all zeros.
  EXPECT_TRUE(r.ok()) << query << ": " << (r.ok() ? "" : r.error().to_string());
  if (!r.ok()) return {};
  const MutationStats& s = r->stats;
  return {s.nodes_created, s.nodes_deleted, s.relationships_created, s.relationships_deleted,
          s.properties_set, s.labels_added, s.labels_removed};
}

TEST(QueryEntry, StatisticsAreSummedOverStatementsAndUnionParts) {
  PropertyGraph store;
  // Four nodes but three labels added: the two :A nodes count their shared label once.
  EXPECT_EQ(counters_of(store, "CREATE (:A {x: 1}), (:A); CREATE (:B)-[:R]->(:C)"), (Counters{4, 0, 1, 0, 1, 3, 0}));
  // Each UNION part writes a property and a label: the union reports both parts.
  EXPECT_EQ(counters_of(store, "MATCH (a:A) SET a.y = 1 RETURN 1 AS x UNION MATCH (b:B) SET b.z = 2, b:Q RETURN 2 AS x"),
            (Counters{0, 0, 0, 0, 3, 1, 0}));
  // The label :U is written by both parts and counted once, so with :V the sum is 2, against three
  // nodes created.
  EXPECT_EQ(counters_of(store, "CREATE (:U) RETURN 1 AS x UNION ALL CREATE (:U)-[:R]->(:V) RETURN 1 AS x"),
            (Counters{3, 0, 1, 0, 0, 2, 0}));
  // Two nodes lose :A and one loses :V, yet the count is 2, one for each label name.
  EXPECT_EQ(counters_of(store, "MATCH (v:V) REMOVE v:V RETURN 1 AS x UNION MATCH (a:A) REMOVE a:A RETURN 1 AS x"),
            (Counters{0, 0, 0, 0, 0, 0, 2}));
  // Deletes the two :U nodes made above. One of them still has its :R relationship to the node
  // that lost :V, and DETACH removes that as well.
  const Counters deleted = counters_of(store, "MATCH (n:U) DETACH DELETE n RETURN 1 AS x UNION ALL RETURN 2 AS x");
  EXPECT_EQ(deleted.nodes_deleted, 2u);
  EXPECT_EQ(deleted.relationships_deleted, 1u);
}

TEST(QueryEntry, ResultsAreTheSameOnEveryStore) {
  for (StoreKind k : all_store_kinds()) {
    auto store = make_store(k);
    // Variables do not carry over between statements: the second one finds the pair again by its
    // pattern, which matches once in the fresh store, giving 1 + 2.
    EXPECT_EQ(run_text(*store, "CREATE (a:A {v: 1})-[:R]->(b:B {v: 2}); MATCH (a)-[r]->(b) RETURN a.v + b.v AS s"),
              "s=Integer(3)")
        << store_name(k);
  }
}

}  // namespace
}  // namespace kyv::exec_test
