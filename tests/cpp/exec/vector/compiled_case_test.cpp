// CASE and string functions on the batched road: searched WHENs judged from
// their operands, the simple form's equality on values as they lie, THEN
// constants handed on uncopied into group keys, and toUpper / toLower /
// substring / left written into a reused string. The answers are the row
// pipeline's: nulls, mixed result types, non-ASCII case mappings, substring
// bounds; a row where a function fails leaves the query to the rows, which
// raise the error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exec/vector/batched_answers.h"

namespace kyv::exec_test {
namespace {

// 1,500 :P nodes: i; a: an integer 0..99, null on every 17th; s: a name (some
// non-ASCII: ß, the dotted capital I, a final sigma), null on every 19th;
// f: a boolean, null or a text by i % 5; x: an integer on every 250th node, a
// text elsewhere (a function of strings fails there).
void fill_compiled_case(GraphBackend& store) {
  ASSERT_TRUE(execute_with_params(store,
                                  "UNWIND range(0, 1499) AS i CREATE (:P {i: i, "
                                  "a: CASE WHEN i % 17 = 0 THEN null ELSE (i * 37) % 100 END, "
                                  "s: CASE WHEN i % 19 = 0 THEN null WHEN i % 7 = 0 THEN 'straße' + toString(i) "
                                  "WHEN i % 7 = 1 THEN 'İstanbul' WHEN i % 7 = 2 THEN 'ΟΔΟΣ' + toString(i % 3) "
                                  "WHEN i % 7 = 3 THEN '' ELSE 'ab' + toString(i % 9) + 'Cd' END, "
                                  "f: CASE i % 5 WHEN 0 THEN true WHEN 1 THEN false WHEN 2 THEN null "
                                  "WHEN 3 THEN 'yes' ELSE i END, "
                                  "x: CASE WHEN i % 250 = 7 THEN i ELSE 'x' + toString(i) END})",
                                  {})
                  .ok());
}

TEST(CompiledCase, CaseFormsAnsweredBatched) {
  expect_batched_answers(fill_compiled_case, {
      // Searched CASE: comparisons, null conditions (no branch), a test, a
      // property as its own condition (truth of a non-boolean), mixed results.
      "MATCH (p:P) RETURN CASE WHEN p.a < 30 THEN 'young' WHEN p.a < 60 THEN 'middle' ELSE 'old' END AS b, "
      "count(*) AS n ORDER BY b",
      "MATCH (p:P) RETURN CASE WHEN p.a >= 50 THEN 1 WHEN p.s IS NULL THEN 2.5 WHEN p.s STARTS WITH 'ab' "
      "THEN 'ab' END AS b, count(*) AS n ORDER BY n, b",
      "MATCH (p:P) RETURN CASE WHEN p.f THEN 'truthy' WHEN p.f = false THEN 'false' ELSE p.f END AS b, "
      "count(*) AS n ORDER BY n DESC, b",
      "MATCH (p:P) WHERE p.i > 1400 RETURN p.i AS i, CASE WHEN p.a % 2 = 0 THEN p.s ELSE p.a END AS v "
      "ORDER BY i",
      // Simple CASE: integers against floats, nulls (null equals null here),
      // strings, no ELSE.
      "MATCH (p:P) RETURN CASE p.a % 4 WHEN 1.0 THEN 'one' WHEN 2 THEN 'two' WHEN null THEN 'null' END AS k, "
      "count(*) AS n ORDER BY k",
      "MATCH (p:P) RETURN CASE p.f WHEN true THEN 't' WHEN 'yes' THEN 'y' WHEN null THEN 'n' ELSE 'other' END "
      "AS k, count(*) AS n ORDER BY k",
      "MATCH (p:P) RETURN CASE p.a WHEN null THEN -1 ELSE p.a / 10 END AS k, count(*) AS n ORDER BY k",
      // CASE results as a grouping key with another key.
      "MATCH (p:P) RETURN p.i % 3 AS m, CASE WHEN p.a < 50 THEN 'lo' ELSE 'hi' END AS b, count(*) AS n "
      "ORDER BY m, b",
  });
}

TEST(CompiledCase, StringFunctionsAnsweredBatched) {
  expect_batched_answers(fill_compiled_case, {
      // Case mappings of ASCII and non-ASCII texts (ß to SS, İ, final sigma).
      "MATCH (p:P) RETURN toUpper(p.s) AS u, count(*) AS n ORDER BY u LIMIT 12",
      "MATCH (p:P) RETURN toLower(p.s) AS l, count(*) AS n ORDER BY l LIMIT 12",
      "MATCH (p:P) WHERE toUpper(substring(p.s, 0, 2)) = 'AB' RETURN count(*) AS n",
      "MATCH (p:P) WHERE toLower(p.s) STARTS WITH 'straß' RETURN count(*) AS n",
      "MATCH (p:P) WHERE toLower(p.s) STARTS WITH 'i̇s' RETURN count(*) AS n",
      "MATCH (p:P) WHERE toLower(p.s) ENDS WITH 'ς1' RETURN count(*) AS n",
      "MATCH (p:P) WHERE left(p.s, 3) = 'ab4' RETURN p.i % 5 AS k, count(*) AS n ORDER BY k",
      // Substring bounds: past the end, an empty text, a long length, non-ASCII.
      "MATCH (p:P) RETURN substring(p.s, 3) AS t, substring(p.s, 20, 2) AS e, substring(p.s, 1, 100) AS w, "
      "count(*) AS n ORDER BY t, w LIMIT 15",
      "MATCH (p:P) WHERE p.i < 30 RETURN p.i AS i, left(p.s, 0) AS z, left(p.s, 4) AS l, "
      "toUpper(left(p.s, 2)) AS u ORDER BY i",
  });
}

// A function that fails on a few rows only: the engine's answer is the row
// pipeline's error (or its rows, where the failing rows are filtered out first).
TEST(CompiledCase, FailuresOnSomeRowsMeetTheRowPipeline) {
  const std::vector<std::string> queries = {
      "MATCH (p:P) RETURN toUpper(p.x) AS u, count(*) AS n",
      "MATCH (p:P) WHERE toLower(p.x) STARTS WITH 'x1' RETURN count(*) AS n",
      "MATCH (p:P) RETURN substring(p.s, 0, p.a - 50) AS t, count(*) AS n",
      "MATCH (p:P) RETURN CASE WHEN p.a < 50 THEN toUpper(p.x) ELSE 'x' END AS t, count(*) AS n",
      "MATCH (p:P) WHERE p.x STARTS WITH 'x' RETURN toUpper(p.x) AS u, count(*) AS n ORDER BY u LIMIT 3",
  };
  for (StoreKind kind : all_store_kinds()) {
    auto store = make_store(kind);
    fill_compiled_case(*store);
    for (const std::string& query : queries) {
      SCOPED_TRACE(std::string(store_name(kind)) + ": " + query);
      EXPECT_EQ(engine_answer(*store, query, false), engine_answer(*store, query, true));
    }
  }
}

}  // namespace
}  // namespace kyv::exec_test
