/*
 * Tests two kinds of procedures: the built-in listings, called by name through a procedure
 * registry against a graph store, and test procedures, whose rows come from canned records. The
 * listing tests run the same steps on several store backends and expect identical text from each,
 * so a backend that orders or counts differently fails. Results are flattened to text by
 * rows_text, which lets rows, column order and errors be compared with one string. Registries and
 * stores are created inside each test, but registered test procedures live in a table shared by
 * the whole process.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "function_test_support.h"
#include "kyv/functions/builtin_procedures.h"
#include "kyv/functions/procedure_registry.h"
#include "kyv/functions/test_procedures.h"
#include "kyv/store/graphrs_backend.h"
#include "kyv/store/networkit_backend.h"
#include "kyv/store/property_graph.h"
#include "kyv/store/rustworkx_core_backend.h"

namespace kyv::test {
namespace {

// Pairs a backend with a factory, so that a test can create a fresh, empty store for it; the name
// shows up in failure traces.
struct StoreKind {
  const char* name;
  std::function<std::unique_ptr<GraphBackend>()> make;
};

// A backend added to this list is covered by the tests that loop over it, without further changes.
std::vector<StoreKind> store_kinds() {
  return {
      {"PropertyGraph", [] { return std::make_unique<PropertyGraph>(); }},
      {"GraphrsBackend", [] { return std::make_unique<GraphrsBackend>(); }},
      {"RustworkxCoreBackend", [] { return std::make_unique<RustworkxCoreBackend>(); }},
      {"NetworKitBackend", [] { return std::make_unique<NetworKitBackend>(); }},
  };
}

// Gives every key the integer 1, since the listings under test report keys and not values.
PropertyMap props(std::vector<std::string> keys) {
  PropertyMap m;
  for (auto& k : keys) m.insert(k, PropertyValue::integer(1));
  return m;
}

// Rows as text: one line per row, "column=value" pairs joined by ", ".
std::string rows_text(const ProcedureRows& rows) {
  std::string out;
  for (const auto& row : rows) {
    std::string line;
    for (const auto& [column, value] : row) {
      // The separator is added only once the line has content, so a row without columns becomes a
      // bare line break and still counts as a row.
      if (!line.empty()) line += ", ";
      line += column + "=" + format_value_debug(value);
    }
    out += line + "\n";
  }
  return out;
}

// Returns rows or an error in one string. No rows give an empty text, which the "error: " prefix
// keeps distinct from a failure.
std::string call_rows(const ProcedureRegistry& registry, const char* name, const GraphBackend& store,
                      ValueList args = {}) {
  ExecResult<ProcedureRows> r = call_procedure(registry, name, std::move(args), store);
  return r.ok() ? rows_text(r.value()) : "error: " + r.error().to_string();
}

// Rows are in name order, and dbms.procedures lists itself too. Adding a built-in procedure means
// extending this text and the registry size expected below.
const char* const kProceduresRows =
    "name=String(\"db.labels\"), description=String(\"List all node labels in use\"), mode=String(\"Read\")\n"
    "name=String(\"db.propertyKeys\"), description=String(\"List all property keys in use\"), mode=String(\"Read\")\n"
    "name=String(\"db.relationshipTypes\"), description=String(\"List all relationship types in use\"), "
    "mode=String(\"Read\")\n"
    "name=String(\"dbms.procedures\"), description=String(\"List all registered procedures\"), "
    "mode=String(\"Dbms\")\n";

TEST(Procedures, EmptyGraphOnEveryStore) {
  ProcedureRegistry registry = build_procedure_registry();
  EXPECT_EQ(registry.size(), 4u);
  for (const StoreKind& kind : store_kinds()) {
    SCOPED_TRACE(kind.name);
    auto store = kind.make();
    EXPECT_EQ(call_rows(registry, "db.labels", *store), "");
    EXPECT_EQ(call_rows(registry, "db.relationshipTypes", *store), "");
    EXPECT_EQ(call_rows(registry, "db.propertyKeys", *store), "");
    // The list of procedures comes from the registry, so even an empty graph yields all four rows.
    EXPECT_EQ(call_rows(registry, "dbms.procedures", *store), kProceduresRows);
  }
}

TEST(Procedures, ListingsOnASmallGraphOnEveryStore) {
  ProcedureRegistry registry = build_procedure_registry();
  for (const StoreKind& kind : store_kinds()) {
    SCOPED_TRACE(kind.name);
    auto store = kind.make();
    // The two labels differ only in case and must stay separate entries in the listing.
    uint64_t a = store->create_node({"b", "B"}, props({"name", "age"}));
    uint64_t b = store->create_node({"a"}, props({"name"}));
    uint64_t c = store->create_node({"\u00e9t\u00e9", "a"}, props({}));
    // A thousand nodes with one label must still produce a single "Many" row.
    for (int i = 0; i < 1000; ++i) store->create_node({"Many"}, {});
    // The key "name" is now on nodes and on a relationship, while "since" and "weight" are on
    // relationships alone. The calls are asserted because the expected listings need all three
    // relationships.
    ASSERT_TRUE(store->create_relationship(a, b, "KNOWS", props({"since", "name"})).ok());
    ASSERT_TRUE(store->create_relationship(b, c, "LIKES", props({"weight"})).ok());
    ASSERT_TRUE(store->create_relationship(c, a, "KNOWS", {}).ok());

    // Byte order: upper-case ASCII before lower-case, multi-byte UTF-8 last.
    EXPECT_EQ(call_rows(registry, "db.labels", *store),
              "label=String(\"B\")\nlabel=String(\"Many\")\nlabel=String(\"a\")\nlabel=String(\"b\")\n"
              "label=String(\"\u00e9t\u00e9\")\n");
    // KNOWS joins two pairs of nodes but is listed once.
    EXPECT_EQ(call_rows(registry, "db.relationshipTypes", *store),
              "relationshipType=String(\"KNOWS\")\nrelationshipType=String(\"LIKES\")\n");
    // Keys only on relationships are listed; keys on both kinds once.
    EXPECT_EQ(call_rows(registry, "db.propertyKeys", *store),
              "propertyKey=String(\"age\")\npropertyKey=String(\"name\")\npropertyKey=String(\"since\")\n"
              "propertyKey=String(\"weight\")\n");
    // Arguments are ignored.
    EXPECT_EQ(call_rows(registry, "db.relationshipTypes", *store, {N(), L({I(1), I(2)})}),
              "relationshipType=String(\"KNOWS\")\nrelationshipType=String(\"LIKES\")\n");
    EXPECT_EQ(call_rows(registry, "dbms.procedures", *store, {I(1), S("x")}), kProceduresRows);

    // Labels, types and keys of deleted elements, and removed labels, disappear.
    ASSERT_TRUE(store->detach_delete_node(c).ok());
    // Node a keeps its label "b". Label "a" also stays in use after c is gone, because node b
    // carries it.
    ASSERT_TRUE(store->remove_label(a, "B").ok());
    EXPECT_EQ(call_rows(registry, "db.labels", *store),
              "label=String(\"Many\")\nlabel=String(\"a\")\nlabel=String(\"b\")\n");
    // Deleting c took the LIKES relationship and one of the two KNOWS with it; the KNOWS from a to
    // b remains and keeps the type listed.
    EXPECT_EQ(call_rows(registry, "db.relationshipTypes", *store), "relationshipType=String(\"KNOWS\")\n");
    // "weight" existed only on the deleted LIKES relationship, while "since" survives on the
    // remaining KNOWS.
    EXPECT_EQ(call_rows(registry, "db.propertyKeys", *store),
              "propertyKey=String(\"age\")\npropertyKey=String(\"name\")\npropertyKey=String(\"since\")\n");
  }
}

TEST(Procedures, NamesMatchExactly) {
  ProcedureRegistry registry = build_procedure_registry();
  PropertyGraph store;
  // The error repeats the name as the caller wrote it, without changing its case.
  EXPECT_EQ(call_rows(registry, "DB.LABELS", store), "error: Procedure not found: DB.LABELS");
  EXPECT_EQ(call_rows(registry, "db.Labels", store), "error: Procedure not found: db.Labels");
  EXPECT_EQ(call_rows(registry, "nosuch.proc", store, {I(1)}), "error: Procedure not found: nosuch.proc");
  EXPECT_NE(registry.find("db.labels"), nullptr);
  // A lookup needs the full dotted name; the last part alone finds nothing and gives a null
  // pointer.
  EXPECT_EQ(registry.find("labels"), nullptr);
}

TEST(Procedures, SignaturesDescribeTheOutputs) {
  ProcedureRegistry registry = build_procedure_registry();
  // The result of find is dereferenced without a check, which relies on the built-in registry
  // holding this name.
  ProcedureSignature s = registry.find("dbms.procedures")->signature();
  EXPECT_EQ(s.mode, ProcedureMode::Dbms);
  ASSERT_EQ(s.outputs.size(), 3u);
  EXPECT_EQ(s.outputs[0].name, "name");
  EXPECT_EQ(s.outputs[2].name, "mode");
  EXPECT_TRUE(s.parameters.empty());
  ProcedureSignature t = registry.find("db.relationshipTypes")->signature();
  ASSERT_EQ(t.outputs.size(), 1u);
  EXPECT_EQ(t.outputs[0].name, "relationshipType");
  EXPECT_EQ(t.outputs[0].type_name, "STRING");
  // None of the four built-in procedures has the Schema mode, so its text is checked directly.
  EXPECT_STREQ(procedure_mode_text(ProcedureMode::Schema), "Schema");
}

TEST(Procedures, ReplacingAnEntryReleasesTheOldOne) {
  ProcedureRegistry registry;
  registry.register_procedure(make_procedures_procedure({}));
  // The argument is evaluated before the registration, so the new procedure receives the signature
  // of the entry it is about to replace. The old one was given an empty list; the single row
  // expected below therefore shows that the new entry answers the call.
  registry.register_procedure(make_procedures_procedure(registry.signatures()));
  PropertyGraph store;
  EXPECT_EQ(registry.size(), 1u);
  EXPECT_EQ(call_rows(registry, "dbms.procedures", store),
            "name=String(\"dbms.procedures\"), description=String(\"List all registered procedures\"), "
            "mode=String(\"Dbms\")\n");
}

// ---- Test procedures -------------------------------------------------------------------

ProcedureRow row(std::vector<std::pair<std::string, Value>> cells) {
  ProcedureRow r;
  for (auto& [k, v] : cells) r.insert(k, std::move(v));
  return r;
}

// Builds a procedure with four fixed records and the given parameter names. The outputs leave out
// x and y, so these columns can filter records but do not appear in results.
TestProcedure canned(std::string name, std::vector<std::string> parameters) {
  TestProcedure p;
  p.name = std::move(name);
  for (auto& n : parameters) p.parameters.push_back({n, "ANY", 0});
  p.outputs = {{"out", "STRING"}, {"extra", "INTEGER"}};
  // Each record covers a case: x as an integer, x as an equal float, extra stored before out, and
  // no x at all. The second and fourth also lack extra, which shows that a missing output column
  // is left out of the row and not filled with null. Several tests depend on the count of four.
  p.records = {
      row({{"x", I(1)}, {"y", S("a")}, {"out", S("first")}, {"extra", I(10)}}),
      row({{"x", F(1.0)}, {"y", S("b")}, {"out", S("second")}}),
      row({{"x", I(2)}, {"y", S("a")}, {"extra", I(30)}, {"out", S("third")}}),
      row({{"y", S("a")}, {"out", S("no x")}}),
  };
  return p;
}

TEST(TestProcedures, TheSystemTableIsEmpty) {
  // The table is shared with the concurrency test, which adds names starting with
  // "test.concurrent.". The names looked up here must stay different from those, or the result
  // would depend on the order of the tests.
  for (const char* name : {"db.labels", "test.anything", ""}) EXPECT_FALSE(find_test_procedure(name).has_value());
}

TEST(TestProcedures, RowsAreFilteredByParametersAndCutToOutputs) {
  TestProcedure p = canned("test.filter", {"x", "y"});
  // Just the first record passes both tests: the second has a matching x of 1.0 but y is "b", the
  // third has x = 2, and the fourth has no x.
  EXPECT_EQ(rows_text(project_test_procedure_rows(p, {I(1), S("a")})),
            "out=String(\"first\"), extra=Integer(10)\n");
  // Only x is tested; a record without an x column is dropped.
  EXPECT_EQ(rows_text(project_test_procedure_rows(p, {I(1)})),
            "out=String(\"first\"), extra=Integer(10)\nout=String(\"second\")\n");
  // No arguments: every record, output columns in output order.
  EXPECT_EQ(rows_text(project_test_procedure_rows(p, {})),
            "out=String(\"first\"), extra=Integer(10)\nout=String(\"second\")\n"
            "out=String(\"third\"), extra=Integer(30)\nout=String(\"no x\")\n");
  // Surplus arguments are not tested.
  EXPECT_EQ(rows_text(project_test_procedure_rows(p, {I(2), S("a"), S("ignored")})),
            "out=String(\"third\"), extra=Integer(30)\n");
  // No parameters: any arguments keep every record.
  TestProcedure q = canned("test.all", {});
  // With no parameter to compare it to, the argument 99 rejects nothing.
  EXPECT_EQ(project_test_procedure_rows(q, {I(99)}).size(), 4u);
  // No outputs: empty rows, one per kept record.
  q.outputs.clear();
  ProcedureRows empty_rows = project_test_procedure_rows(q, {});
  ASSERT_EQ(empty_rows.size(), 4u);
  EXPECT_TRUE(empty_rows[0].empty());
}

TEST(TestProcedures, LooseEquality) {
  // The gap between 1.0 and the next larger double, used to probe the tolerance of the comparison.
  const double eps = 0x1.0p-52;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Pair {
    Value a, b;
    bool equal;
  };
  // Numbers are equal when they differ by less than eps, whatever their kinds. 1.0 + eps differs
  // by exactly eps and fails, while 1.0 + eps / 2 rounds back to 1.0 and passes. Lists are
  // compared element by element under the same rule, so 1 matches 1.0 inside them. Null equals
  // null, but the map and date pairs are unequal even though both sides are built alike.
  const Pair pairs[] = {
      {N(), N(), true},
      {I(3), F(3.0), true},
      {F(3.0), I(3), true},
      {F(1.0), F(1.0 + eps), false},
      {F(1.0), F(1.0 + eps / 2), true},
      {F(0.0), F(eps * 0.99), true},
      {F(nan), F(nan), false},
      {I(1), S("1"), false},
      {B(true), B(true), true},
      {B(true), I(1), false},
      {S("ab"), S("ab"), true},
      {S("ab"), S("abc"), false},
      {L({I(1), S("a")}), L({F(1.0), S("a")}), true},
      {L({I(1)}), L({I(1), I(2)}), false},
      {M({{"a", I(1)}}), M({{"a", I(1)}}), false},
      {Value(DateValue{}), Value(DateValue{}), false},
      {N(), I(0), false},
  };
  for (const Pair& p : pairs)
    EXPECT_EQ(loose_values_equal(p.a, p.b), p.equal) << format_value_debug(p.a) << " vs " << format_value_debug(p.b);
}

TEST(TestProcedures, MatchingNeedsEveryTestedColumn) {
  ProcedureRow r = row({{"x", I(1)}});
  EXPECT_TRUE(record_matches_columns(r, {"x"}, {I(1)}));
  // Columns and arguments are paired by position up to the shorter list. With one argument y is
  // not tested, so its absence from the record does no harm; with two, the missing y rejects the
  // record. Without columns nothing is tested and the record matches.
  EXPECT_TRUE(record_matches_columns(r, {"x", "y"}, {I(1)}));
  EXPECT_FALSE(record_matches_columns(r, {"x", "y"}, {I(1), I(2)}));
  EXPECT_TRUE(record_matches_columns(r, {}, {I(5)}));
}

// Lookups copy under a shared lock while another thread registers under the
// exclusive lock; a found entry is a whole copy.
TEST(TestProcedures, ConcurrentLookupsAndRegistration) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) {
        // Thread 0 is the sole writer and registers each of five names 40 times, while the other
        // three threads look up the same names.
        if (t == 0) register_test_procedure(canned("test.concurrent." + std::to_string(i % 5), {"x"}));
        auto found = find_test_procedure("test.concurrent." + std::to_string(i % 5));
        // A reader may get here before the first registration of a name, so finding nothing is
        // allowed; a found entry must have all its records.
        if (found) {
          EXPECT_EQ(found->records.size(), 4u);
        }
      }
    });
  }
  // Joining first guarantees that thread 0 has registered all five names, which makes the lookup
  // below certain to succeed.
  for (auto& th : threads) th.join();
  auto p = find_test_procedure("test.concurrent.3");
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(rows_text(project_test_procedure_rows(*p, {I(2)})), "out=String(\"third\"), extra=Integer(30)\n");
}

}  // namespace
}  // namespace kyv::test
