// One text run again and again on one store: the plans and layouts its runs share,
// the parameters of each run, and the values a result keeps after its run has
// ended (under the sanitizers, a value that still pointed into the run would
// show). Every run must answer as the row pipeline answers the same call.
#include "exec/exec_test_support.h"
#include "kyv/exec/run/reference_pipeline.h"

namespace kyv::exec_test {
namespace {

// A text long enough to be held outside a std::string's own bytes.
std::string long_text(const std::string& tag) { return tag + std::string(40, '-') + tag; }

Value text_list(std::initializer_list<const char*> items) {
  ValueList list;
  for (const char* item : items) list.push_back(Value::string(long_text(item)));
  return Value::list(std::move(list));
}

void fill(GraphBackend& store) {
  ASSERT_TRUE(execute_with_params(store,
                                  "UNWIND range(1, 30) AS i CREATE (:P {id: i, name: 'p' + toString(i), "
                                  "age: i % 7})",
                                  {})
                  .ok());
}

using Params = std::vector<std::pair<std::string, Value>>;

ParameterMap map_of(const Params& params) {
  ParameterMap out;
  for (const auto& [name, value] : params) out.insert(name, value);
  return out;
}

struct Calls {
  const char* query;
  std::vector<Params> runs;  // one run each, in order, on the same store
};

TEST(RepeatedRuns, EachRunAnswersAsTheRowPipeline) {
  const std::vector<Calls> cases = {
      // The values of the parameters leave the run in its rows.
      {"RETURN $s AS s, $l AS l, $m AS m",
       {{{"s", Value::string(long_text("a"))}, {"l", text_list({"x", "y"})}, {"m", Value::integer(1)}},
        {{"s", Value::integer(2)}, {"l", text_list({})}, {"m", Value::string(long_text("b"))}},
        {{"s", text_list({"z"})}, {"l", Value::null()}, {"m", Value::floating(0.5)}}}},
      {"UNWIND $l AS x RETURN x, size(x) AS n",
       {{{"l", text_list({"a", "b", "c"})}}, {{"l", text_list({"d"})}}, {{"l", Value::integer(3)}}}},
      // A kept batch plan, run with another key, another type of key, a value
      // that finds nothing, and without its parameter.
      {"MATCH (n:P {id: $id}) RETURN n.name AS name, n.age AS age, $tag AS tag",
       {{{"id", Value::integer(3)}, {"tag", Value::string(long_text("t"))}},
        {{"id", Value::integer(17)}, {"tag", text_list({"u"})}},
        {{"id", Value::floating(5.0)}, {"tag", Value::null()}},
        {{"id", Value::string("3")}, {"tag", Value::integer(1)}},
        {{"tag", Value::integer(1)}},
        {{"id", Value::integer(4)}, {"tag", Value::string(long_text("v"))}}}},
      {"MATCH (n:P) WHERE n.id IN $ids RETURN n.id AS id, $ids AS ids ORDER BY id",
       {{{"ids", Value::list({Value::integer(2), Value::integer(9)})}},
        {{"ids", Value::list({})}},
        {{"ids", Value::list({Value::integer(30), Value::integer(1), Value::integer(30)})}}}},
      // Errors on some runs only: the next run answers again.
      {"MATCH (n:P {id: $id}) RETURN n.name AS name, 10 / $d AS q",
       {{{"id", Value::integer(6)}, {"d", Value::integer(2)}},
        {{"id", Value::integer(6)}, {"d", Value::integer(0)}},
        {{"id", Value::integer(7)}, {"d", Value::string("x")}},
        {{"id", Value::integer(8)}, {"d", Value::integer(5)}}}},
      // Two texts naming the same columns in rows laid out otherwise.
      {"WITH $b AS b, $a AS a RETURN a, b",
       {{{"a", Value::integer(1)}, {"b", Value::string(long_text("b"))}},
        {{"a", Value::string(long_text("a"))}, {"b", Value::integer(2)}}}},
      {"MATCH (n:P {id: $a}) RETURN n.id AS a, n.name AS b",
       {{{"a", Value::integer(1)}}, {{"a", Value::integer(2)}}}},
  };
  for (StoreKind kind : all_store_kinds()) {
    auto store = make_store(kind);
    auto reference_store = make_store(kind);
    fill(*store);
    fill(*reference_store);
    for (const Calls& calls : cases) {
      for (size_t round = 0; round < 2; ++round) {
        for (size_t r = 0; r < calls.runs.size(); ++r) {
          const std::string got = run_text(*store, calls.query, map_of(calls.runs[r]));
          const bool previous = force_reference_pipeline(true);
          const std::string expected = run_text(*reference_store, calls.query, map_of(calls.runs[r]));
          force_reference_pipeline(previous);
          EXPECT_EQ(got, expected) << store_name(kind) << ": " << calls.query << " run " << r << " round " << round;
        }
      }
    }
  }
}

// A run that changes the graph, then the same read again: the kept plan reads
// the graph as it is now.
TEST(RepeatedRuns, KeptPlanReadsTheChangedGraph) {
  for (StoreKind kind : all_store_kinds()) {
    auto store = make_store(kind);
    fill(*store);
    const std::string read = "MATCH (n:P {id: $id}) RETURN n.name AS name, n.seen AS seen";
    auto id = [](int64_t i) { return map_of({{"id", Value::integer(i)}}); };
    EXPECT_EQ(run_text(*store, read, id(5)), "name=String(\"p5\"), seen=Null") << store_name(kind);
    ASSERT_TRUE(execute_with_params(*store, "MATCH (n:P {id: $id}) SET n.seen = $t, n.id = 50",
                                    map_of({{"id", Value::integer(5)}, {"t", Value::string(long_text("s"))}}))
                    .ok());
    EXPECT_EQ(run_text(*store, read, id(5)), "") << store_name(kind);
    EXPECT_EQ(run_text(*store, read, id(50)),
              "name=String(\"p5\"), seen=String(\"" + long_text("s") + "\")")
        << store_name(kind);
  }
}

}  // namespace
}  // namespace kyv::exec_test
