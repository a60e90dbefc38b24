// The row-by-row projection on hand-built records: items and column names, `*`,
// DISTINCT, ORDER BY, SKIP and LIMIT with their errors, and the source rows.
#include <cmath>
#include <limits>

#include "exec/exec_test_support.h"
#include "exec/projection/projection_test_support.h"
#include "exec/projection/value_makers.h"

namespace kyv {
namespace {

using projection_test::Fixture;
using projection_test::make_record;
using projection_test::parse_projection;
using projection_test::project_text;

using test_values::I;
using test_values::S;

// Ten records x = 1..10.
RecordSet ten() {
  RecordSet r;
  for (int64_t i = 1; i <= 10; ++i) r.push_back(make_record({{"x", I(i)}}));
  return r;
}

// Name b occurs twice, with ages 30 and 20, so an order by name has a tie to settle and DISTINCT
// has a row to drop. The null age of c shows where nulls sort. Many expected texts below depend on
// the order of these four rows, so a row added or moved here changes them.
RecordSet plain_people() {
  return {make_record({{"name", S("b")}, {"age", I(30)}}), make_record({{"name", S("a")}, {"age", I(40)}}),
          make_record({{"name", S("b")}, {"age", I(20)}}), make_record({{"name", S("c")}, {"age", Value::null()}})};
}

// One row of the paging table: a query run over ten(), and the text project_text gives for it,
// which is either the rows or "error: " followed by the message.
struct PagingCase {
  const char* query;
  const char* expected;
};

class Paging : public ::testing::TestWithParam<PagingCase> {};

TEST_P(Paging, OverTenRecords) {
  ParameterMap params;
  // The two parameters are bound for all cases, also for those that use neither. The case with
  // $missing needs that name to stay unbound here.
  params.insert("s", I(2));
  params.insert("f", Value::floating(1.0));
  EXPECT_EQ(project_text(GetParam().query, ten(), params), GetParam().expected);
}

// SKIP applies first and LIMIT counts what is left, so SKIP 8 LIMIT 99 gives 9 and 10. A null
// count acts as if the clause were absent. With SKIP 9 and the largest int64_t as LIMIT, the sum
// of the two does not fit in int64_t, yet row 10 must still come out. A float is refused even when
// it is whole, as 2.0 is, both as a literal and as a parameter. When both counts are negative, the
// error names SKIP.
INSTANTIATE_TEST_SUITE_P(
    SkipLimit, Paging,
    ::testing::Values(
        PagingCase{"RETURN x LIMIT 0", ""}, PagingCase{"RETURN x SKIP 0 LIMIT 2", "x=Integer(1) | x=Integer(2)"},
        PagingCase{"RETURN x SKIP 2 LIMIT 3", "x=Integer(3) | x=Integer(4) | x=Integer(5)"},
        PagingCase{"RETURN x SKIP 10", ""}, PagingCase{"RETURN x SKIP 99 LIMIT 1", ""},
        PagingCase{"RETURN x SKIP 8 LIMIT 99", "x=Integer(9) | x=Integer(10)"},
        PagingCase{"RETURN x SKIP null LIMIT 1", "x=Integer(1)"}, PagingCase{"RETURN x SKIP $s LIMIT 1", "x=Integer(3)"},
        PagingCase{"RETURN x SKIP 8 LIMIT null", "x=Integer(9) | x=Integer(10)"},
        PagingCase{"RETURN x SKIP 9 LIMIT 9223372036854775807", "x=Integer(10)"},
        PagingCase{"RETURN x ORDER BY x DESC SKIP 1 LIMIT 2", "x=Integer(9) | x=Integer(8)"},
        PagingCase{"RETURN x LIMIT -1", "error: Invalid argument: LIMIT: Cannot limit to a negative number of rows: -1"},
        PagingCase{"RETURN x SKIP -3", "error: Invalid argument: SKIP: Cannot skip a negative number of rows: -3"},
        PagingCase{"RETURN x LIMIT 2.0", "error: Invalid argument: Syntax error: LIMIT requires an integer value, got float"},
        PagingCase{"RETURN x SKIP $f", "error: Invalid argument: Syntax error: SKIP requires an integer value, got float"},
        PagingCase{"RETURN x SKIP 'a'", "error: Invalid argument: SKIP: Expected integer, got STRING"},
        PagingCase{"RETURN x LIMIT true", "error: Invalid argument: LIMIT: Expected integer, got BOOLEAN"},
        PagingCase{"RETURN x LIMIT [1]", "error: Invalid argument: LIMIT: Expected integer, got LIST"},
        PagingCase{"RETURN x LIMIT {a: 1}", "error: Invalid argument: LIMIT: Expected integer, got MAP"},
        PagingCase{"RETURN x SKIP -1 LIMIT -1", "error: Invalid argument: SKIP: Cannot skip a negative number of rows: -1"},
        // No row is bound while SKIP and LIMIT are evaluated.
        PagingCase{"RETURN x SKIP x", "error: Variable not found: x"},
        PagingCase{"RETURN x LIMIT $missing", "error: Variable not found: parameter $missing"},
        // An error of the items comes before an error of SKIP or LIMIT.
        PagingCase{"RETURN x - 'a' AS y LIMIT -1", "error: Type error: Cannot subtract STRING from INTEGER"}));

// The counts are checked even when there is no row to page. The second query is the control:
// without the bad SKIP, the same empty input is no error.
TEST(PlainProjection, BadPagingFailsEvenOverNoRecords) {
  EXPECT_EQ(project_text("RETURN x SKIP -1", {}),
            "error: Invalid argument: SKIP: Cannot skip a negative number of rows: -1");
  EXPECT_EQ(project_text("RETURN x", {}), "");
}

TEST(PlainProjection, ColumnNamesAndItems) {
  // The map for n is built in a lambda called on the spot, because its entry goes in through a
  // separate insert call.
  RecordSet one{make_record({{"n", Value::map([] {
                                       ValueMap m;
                                       m.insert("name", S("Ann"));
                                       return m;
                                     }())},
                             {"x", I(2)}})};
  // An item without an alias is named by its source text as written, so the double spaces in "x  +
  // 1" survive in the column name.
  EXPECT_EQ(project_text("RETURN n.name, x  +  1, x AS y", one),
            "n.name=String(\"Ann\"), x  +  1=Integer(3), y=Integer(2)");
  // Items see the input, never an earlier item.
  EXPECT_EQ(project_text("RETURN 1 AS x, x AS y", one), "x=Integer(1), y=Integer(2)");
  // Two items with one name give a single column, which holds the value of the later item.
  EXPECT_EQ(project_text("RETURN 1 AS x, 2 AS x", one), "x=Integer(2)");
  EXPECT_EQ(project_text("RETURN nope", one), "error: Variable not found: nope");
}

TEST(PlainProjection, StarSkipsInternalColumns) {
  RecordSet rows{make_record({{"b", I(1)}, {"__last_node__", I(9)}, {"a", I(2)}, {"_", I(3)}, {"__sort_0__", I(4)}})};
  // The names __last_node__ and __sort_0__ are left out of the star, while a lone underscore is an
  // ordinary column and stays.
  EXPECT_EQ(project_text("WITH *", rows), "b=Integer(1), a=Integer(2), _=Integer(3)");
  // Items after the star are appended behind its columns: c is 1 + 2 = 3.
  EXPECT_EQ(project_text("RETURN *, b + a AS c", rows), "b=Integer(1), a=Integer(2), _=Integer(3), c=Integer(3)");
}

// Rows of one input may come in several layouts; each output row follows its own
// input's columns, also when a layout comes back after another one.
TEST(PlainProjection, StarOverRowsOfSeveralLayouts) {
  // Must be in scope before the records are made: rows built inside it with the same names in the
  // same order share one layout, which the check below needs.
  ScopedRowLayouts layouts;
  RecordSet rows{make_record({{"a", I(1)}, {"b", I(2)}}), make_record({{"b", I(3)}}),
                 make_record({{"b", I(4)}, {"a", I(5)}}), make_record({{"a", I(6)}, {"b", I(7)}})};
  // Checks the setup: if the first and fourth rows had separate layouts, no layout would come back
  // after another and the case would go untested.
  ASSERT_EQ(rows[0].layout(), rows[3].layout());
  // The item a overwrites the star's column where the row has one, at that column's place: first
  // in row one, second in row three. Row two has only b, so there a is appended.
  EXPECT_EQ(project_text("RETURN *, 0 AS a", rows),
            "a=Integer(0), b=Integer(2) | b=Integer(3), a=Integer(0) | b=Integer(4), a=Integer(0) | "
            "a=Integer(0), b=Integer(7)");
  // Sorting moves whole rows with their own columns: b runs 7, 4, 3, 2, and the row with b = 3
  // still has no a.
  EXPECT_EQ(project_text("WITH * ORDER BY b DESC", rows),
            "a=Integer(6), b=Integer(7) | b=Integer(4), a=Integer(5) | b=Integer(3) | a=Integer(1), b=Integer(2)");
}

TEST(PlainProjection, DistinctKeepsFirstOfEqualRows) {
  RecordSet rows{make_record({{"x", I(1)}}), make_record({{"x", Value::floating(1.0)}}), make_record({{"x", I(1)}}),
                 make_record({{"x", Value::null()}}), make_record({{"x", Value::null()}})};
  // Integer 1 and float 1.0 are different rows to DISTINCT, though they are equal as numbers,
  // while two nulls count as the same row.
  EXPECT_EQ(project_text("RETURN DISTINCT x", rows), "x=Integer(1) | x=Float(1.0) | x=Null");
  // DISTINCT before paging: two distinct rows, not the first two rows.
  EXPECT_EQ(project_text("RETURN DISTINCT x LIMIT 2", rows), "x=Integer(1) | x=Float(1.0)");
  EXPECT_EQ(project_text("RETURN DISTINCT x SKIP 2", rows), "x=Null");
}

TEST(PlainProjection, DistinctComparesVisibleColumnsOnly) {
  // One row per name, whatever the ages that order them; the first row of each name
  // brings its key.
  EXPECT_EQ(project_text("RETURN DISTINCT name ORDER BY age", plain_people()),
            "name=String(\"b\") | name=String(\"a\") | name=String(\"c\")");
  // With b standing for age 30, a for 40 and c for null, descending order puts the null first and
  // gives c, a, b.
  EXPECT_EQ(project_text("RETURN DISTINCT name ORDER BY age DESC", plain_people()),
            "name=String(\"c\") | name=String(\"a\") | name=String(\"b\")");
}

TEST(PlainProjection, OrderByProjectedOrInputColumns) {
  EXPECT_EQ(project_text("RETURN name AS n ORDER BY n", plain_people()),
            "n=String(\"a\") | n=String(\"b\") | n=String(\"b\") | n=String(\"c\")");
  // Ties keep their incoming order; nulls come last ascending and first descending.
  EXPECT_EQ(project_text("RETURN age ORDER BY name", plain_people()),
            "age=Integer(40) | age=Integer(30) | age=Integer(20) | age=Null");
  // The sort can use age although it is not projected: the ages 20, 30, 40 and null give b, b, a,
  // c, and the output shows name alone.
  EXPECT_EQ(project_text("WITH name ORDER BY age", plain_people()),
            "name=String(\"b\") | name=String(\"b\") | name=String(\"a\") | name=String(\"c\")");
  EXPECT_EQ(project_text("RETURN age ORDER BY age DESC", plain_people()),
            "age=Null | age=Integer(40) | age=Integer(30) | age=Integer(20)");
  // The second key decides only among equal names, so b with 30 comes before b with 20. DESC
  // belongs to age alone; name still ascends.
  EXPECT_EQ(project_text("RETURN name, age ORDER BY name, age DESC", plain_people()),
            "name=String(\"a\"), age=Integer(40) | name=String(\"b\"), age=Integer(30) | "
            "name=String(\"b\"), age=Integer(20) | name=String(\"c\"), age=Null");
  // A projected column hides the input column of the same name.
  EXPECT_EQ(project_text("RETURN -age AS age ORDER BY age", plain_people()),
            "age=Integer(-40) | age=Integer(-30) | age=Integer(-20) | age=Null");
}

TEST(PlainProjection, OrderByErrorIsReported) {
  // The item itself evaluates without error; the failure comes from the sort key and fails the
  // whole projection.
  EXPECT_EQ(project_text("RETURN name ORDER BY name - 1", plain_people()),
            "error: Type error: Cannot subtract INTEGER from STRING");
  // A name found neither among the projected columns nor in the input is an error, not a null key.
  EXPECT_EQ(project_text("RETURN name ORDER BY height", plain_people()), "error: Variable not found: height");
}

TEST(PlainProjection, OrderByMixedKindsAndNaN) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  RecordSet rows{make_record({{"v", Value::null()}}), make_record({{"v", Value::floating(nan)}}),
                 make_record({{"v", I(2)}}),          make_record({{"v", S("s")}}),
                 make_record({{"v", Value::floating(1.5)}}), make_record({{"v", Value::boolean(false)}}),
                 make_record({{"v", projection_test::ints({1})}}), make_record({{"v", Value::floating(-0.0)}}),
                 make_record({{"v", I(0)}})};
  // Ascending order of kinds is list, string, boolean, number, NaN, null. Integers and floats sort
  // together by value, so 1.5 comes before 2.
  EXPECT_EQ(project_text("RETURN v ORDER BY v", rows),
            "v=List([Integer(1)]) | v=String(\"s\") | v=Boolean(false) | v=Float(-0.0) | v=Integer(0) | "
            "v=Float(1.5) | v=Integer(2) | v=Float(NaN) | v=Null");
  // Not the exact reverse of the ascending text: -0.0 and 0 tie, and ties keep their incoming
  // order, so -0.0 is ahead of 0 in both directions.
  EXPECT_EQ(project_text("RETURN v ORDER BY v DESC", rows),
            "v=Null | v=Float(NaN) | v=Integer(2) | v=Float(1.5) | v=Float(-0.0) | v=Integer(0) | "
            "v=Boolean(false) | v=String(\"s\") | v=List([Integer(1)])");
}

TEST(PlainProjection, ColumnNamedLikeASortKeyLeavesWithIt) {
  RecordSet rows{make_record({{"x", I(2)}}), make_record({{"x", I(1)}})};
  // One sort key uses the name __sort_0__, so an item with that alias is missing from the output.
  // The order still follows x: with the constant 5 as key, the rows would tie and stay 2, 1.
  EXPECT_EQ(project_text("RETURN x, 5 AS __sort_0__ ORDER BY x", rows), "x=Integer(1) | x=Integer(2)");
  // There is no second sort key here, so __sort_1__ is an ordinary column and is kept.
  EXPECT_EQ(project_text("RETURN x, 5 AS __sort_1__ ORDER BY x", rows),
            "x=Integer(1), __sort_1__=Integer(5) | x=Integer(2), __sort_1__=Integer(5)");
}

// The rows of `text` (joined with " | ") from `begin`, at most `count` of them.
std::string page_of(const std::string& text, size_t begin, size_t count) {
  // The end passed may lie past the last row, as 190 + 30 = 220 does for 200 rows, so
  // join_rows_text has to stop at the last one.
  return exec_test::join_rows_text(exec_test::split_rows_text(text), begin, begin + count);
}

TEST(PlainProjection, TopKEqualsFullSort) {
  RecordSet rows;
  // The keys run through all of 0..10 every eleven rows, so each key has 18 or 19 ties. The column
  // i tells tied rows apart, so a page that breaks ties differently from the full sort shows up in
  // the text.
  for (int64_t i = 0; i < 200; ++i) rows.push_back(make_record({{"k", I((i * 37) % 11)}, {"i", I(i)}}));
  const std::string full = project_text("RETURN k, i ORDER BY k DESC", rows);
  // The skip and limit numbers repeat what the text says and must be changed together with it.
  struct Page {
    const char* text;
    size_t skip, limit;
  };
  // The highest key, 10, has 18 rows, so LIMIT 7 cuts through a tie and SKIP 5 LIMIT 13 ends
  // exactly where that tie ends. SKIP 190 LIMIT 30 runs past the end and leaves ten rows.
  for (const Page& page : {Page{"LIMIT 7", 0, 7}, Page{"SKIP 5 LIMIT 13", 5, 13}, Page{"SKIP 190 LIMIT 30", 190, 30},
                           Page{"LIMIT 1", 0, 1}, Page{"SKIP 3 LIMIT 0", 3, 0}}) {
    EXPECT_EQ(project_text(std::string("RETURN k, i ORDER BY k DESC ") + page.text, rows),
              page_of(full, page.skip, page.limit))
        << page.text;
  }
}

TEST(PlainProjection, SourceRowsFollowSortingAndPaging) {
  Fixture f;
  const Projection p = parse_projection("RETURN name ORDER BY age DESC SKIP 1 LIMIT 2");
  std::vector<size_t> sources;
  // Called directly, because project_text has no way to hand out the source rows.
  auto r = execute_projection(p, f.evaluator(), EvalContext(), plain_people(), &sources);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(projection_test::rows_text(*r), "name=String(\"a\") | name=String(\"b\")");
  // Each entry is the input index of the output row at the same position. By descending age the
  // input order is 3, 1, 0, 2; SKIP 1 drops 3 and LIMIT 2 keeps 1 and 0.
  EXPECT_EQ(sources, (std::vector<size_t>{1, 0}));
}

TEST(PlainProjection, LimitWithoutOrderStopsEarly) {
  // Rows past the limit are never evaluated, so their error cannot show.
  RecordSet rows{make_record({{"x", I(1)}}), make_record({{"x", S("a")}})};
  EXPECT_EQ(project_text("RETURN x + 1 AS y LIMIT 1", rows), "y=Integer(2)");
  // With LIMIT 2 the second row is needed, so its error replaces the whole result, the good first
  // row included.
  EXPECT_EQ(project_text("RETURN x - 1 AS y LIMIT 2", rows), "error: Type error: Cannot subtract INTEGER from STRING");
}

TEST(PlainProjection, LimitZeroEvaluatesEveryRow) {
  // LIMIT 0 keeps nothing but stops nothing early: every row's error counts.
  RecordSet rows{make_record({{"x", I(1)}}), make_record({{"x", S("a")}})};
  // The three forms cover no skip, a skip inside the two rows, and a skip past them with a limit
  // that comes from a parameter.
  for (const char* paging : {"LIMIT 0", "SKIP 1 LIMIT 0", "SKIP 5 LIMIT $zero"}) {
    ParameterMap params;
    params.insert("zero", I(0));
    EXPECT_EQ(project_text(std::string("RETURN x - 1 AS y ") + paging, rows, params),
              "error: Type error: Cannot subtract INTEGER from STRING")
        << paging;
    // The control: the same paging over an item that cannot fail gives no rows and no error, so
    // the errors above come from evaluating the items.
    EXPECT_EQ(project_text(std::string("RETURN x AS y ") + paging, rows, params), "") << paging;
  }
}

}  // namespace
}  // namespace kyv
