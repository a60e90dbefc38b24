// The WITH step of EXISTS subqueries, on hand-built records.
#include "exec/projection/projection_test_support.h"
#include "exec/projection/value_makers.h"

namespace kyv {
namespace {

using projection_test::Fixture;
using projection_test::make_record;
using projection_test::parse_with;
using projection_test::rows_text;

using test_values::I;
using test_values::S;

// Runs one WITH, its WHERE included, and renders the rows or the error as text. The query must end
// in a WITH, otherwise parse_with records a test failure. The context is empty, so a query here
// has no parameters to use.
std::string step_text(const std::string& query, RecordSet records) {
  Fixture f;
  const WithClause w = parse_with(query);
  auto r = subquery_with_step(f.evaluator(), w.projection, w.where_clause, EvalContext(), std::move(records));
  if (!r.ok()) return "error: " + r.error().to_string();
  return rows_text(*r);
}

// City a occurs for x = 1 and x = 3, so grouping and DISTINCT have something to merge.
RecordSet three() {
  return {make_record({{"x", I(1)}, {"city", S("a")}, {"__hidden", I(0)}}),
          make_record({{"x", I(2)}, {"city", S("b")}, {"__hidden", I(0)}}),
          make_record({{"x", I(3)}, {"city", S("a")}, {"__hidden", I(0)}})};
}

struct StepCase {
  const char* query;
  const char* expected;
};

class SubqueryWith : public ::testing::TestWithParam<StepCase> {};

TEST_P(SubqueryWith, OverThreeRecords) { EXPECT_EQ(step_text(GetParam().query, three()), GetParam().expected); }

// Grouping by city gives a the maximum of 1 and 3 and b the maximum 2; the key k is listed before
// the aggregate m although m is written first. An aggregate may sit inside a larger expression, as
// in count(*) + 1 = 4, but not inside another aggregate. For x % 2 the values are 1, 0, 1, so the
// distinct sum is 1. When an aggregate and a plain item share a name, the aggregate's value
// remains. The star keeps __hidden here.
INSTANTIATE_TEST_SUITE_P(
    Steps, SubqueryWith,
    ::testing::Values(
        StepCase{"WITH count(*) AS c WHERE c > 1", "c=Integer(3)"},
        StepCase{"WITH max(x) AS m, city AS k ORDER BY k", "k=String(\"a\"), m=Integer(3) | k=String(\"b\"), m=Integer(2)"},
        StepCase{"WITH x WHERE x > 1", "x=Integer(2) | x=Integer(3)"},
        StepCase{"WITH *", "x=Integer(1), city=String(\"a\"), __hidden=Integer(0) | "
                           "x=Integer(2), city=String(\"b\"), __hidden=Integer(0) | "
                           "x=Integer(3), city=String(\"a\"), __hidden=Integer(0)"},
        StepCase{"WITH count(*) + 1 AS c", "c=Integer(4)"},
        StepCase{"WITH (count(x)) AS c, collect(x)[0] AS f, CASE WHEN count(*) > 2 THEN 'many' END AS m",
                 "c=Integer(3), f=Integer(1), m=String(\"many\")"},
        StepCase{"WITH sum(count(x)) AS c", "error: Unknown function: count"},
        StepCase{"WITH x.count(count(x)) AS c", "error: Unknown function: x.count"},
        StepCase{"WITH collect(x) AS xs, 1 AS xs", "xs=List([Integer(1), Integer(2), Integer(3)])"},
        StepCase{"WITH sum(DISTINCT x % 2) AS s", "s=Integer(1)"},
        // SKIP and LIMIT count, after DISTINCT and ORDER BY.
        StepCase{"WITH x ORDER BY x DESC SKIP 1 LIMIT 1", "x=Integer(2)"},
        StepCase{"WITH DISTINCT city SKIP 1", "city=String(\"b\")"},
        StepCase{"WITH city, collect(x) AS xs ORDER BY city LIMIT 1",
                 "city=String(\"a\"), xs=List([Integer(1), Integer(3)])"},
        StepCase{"WITH x LIMIT -1", "error: Invalid argument: LIMIT: Cannot limit to a negative number of rows: -1"},
        // The WHERE sees the projected record only.
        StepCase{"WITH x AS y WHERE city = 'a'", "error: Variable not found: city"},
        StepCase{"WITH x - 2 AS y WHERE y", "y=Integer(-1) | y=Integer(1)"}));

TEST(SubqueryWithStep, OverNoRecords) {
  // Without a grouping key, an aggregate makes one row even from no input, so the count is 0; the
  // WHERE in the next query then drops that row.
  EXPECT_EQ(step_text("WITH count(*) AS c", {}), "c=Integer(0)");
  EXPECT_EQ(step_text("WITH count(*) AS c WHERE c > 1", {}), "");
  // With city as key there is no group, and so no row.
  EXPECT_EQ(step_text("WITH city, count(*) AS c", {}), "");
  EXPECT_EQ(step_text("WITH count(*) + 1 AS c", {}), "c=Integer(1)");
}

TEST(SubqueryWithStep, WhereTruthiness) {
  // WHERE takes values of other kinds than boolean without an error. NaN, a date and non-empty
  // strings, lists and maps pass; zeros, empty ones and null do not.
  const char* kept[] = {"0.0/0.0", "1", "'a'", "[0]", "{a: 1}", "date('2020-01-01')", "true"};
  const char* dropped[] = {"0", "0.0", "''", "[]", "{}", "null", "false"};
  // A single record without columns goes in, so exactly one row reaches the WHERE, and the output
  // tells whether it was kept.
  for (const char* v : kept) EXPECT_EQ(step_text(std::string("WITH 1 AS one WHERE ") + v, {Record{}}), "one=Integer(1)") << v;
  for (const char* v : dropped) EXPECT_EQ(step_text(std::string("WITH 1 AS one WHERE ") + v, {Record{}}), "") << v;
}

}  // namespace
}  // namespace kyv
