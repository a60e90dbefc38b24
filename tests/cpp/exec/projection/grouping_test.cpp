// The aggregating projection on hand-built records: grouping keys, aggregates over
// groups and over nothing, expressions around aggregates, ORDER BY keys over the
// projected columns.
#include <algorithm>
#include <limits>

#include "kyv/exec/projection/group_evaluation.h"
#include "exec/exec_test_support.h"
#include "exec/projection/projection_test_support.h"
#include "exec/projection/value_makers.h"

namespace kyv {
namespace {

using projection_test::ints;
using projection_test::make_record;
using projection_test::project_text;

using test_values::I;
using test_values::F;
using test_values::S;

// Entries go in as listed, and that order matters: the debug text shows it, and the grouping test
// below relies on two maps that differ in nothing else.
Value map_of(std::vector<std::pair<std::string, Value>> entries) {
  ValueMap m;
  for (auto& [k, v] : entries) m.insert(k, std::move(v));
  return Value::map(std::move(m));
}

// People with a city, an age and a date.
RecordSet people() {
  // Each record has two columns: n, a map standing in for a node's properties, and d, the first of
  // January of the given year.
  auto person = [](const char* name, Value city, int64_t age, int32_t year) {
    return make_record({{"n", map_of({{"name", S(name)}, {"city", std::move(city)}, {"age", I(age)}})},
                        {"d", Value(DateValue{CivilDate{year, 1, 1}})}});
  };
  // Many expected texts below rest on these rows. The ages add up to 175 and average 35; Oslo and
  // Rome have two people each, and d has a Null city, which forms a group of its own but is left
  // out of collect. A changed or reordered row shifts sums, lists and first-record values alike.
  return {person("a", S("Oslo"), 30, 2019), person("b", S("Rome"), 40, 2021), person("c", S("Oslo"), 20, 2018),
          person("d", Value::null(), 50, 2020), person("e", S("Rome"), 35, 2022)};
}


struct GroupCase {
  const char* query;
  const char* expected;
};

class OverPeople : public ::testing::TestWithParam<GroupCase> {};

TEST_P(OverPeople, Rows) {
  ParameterMap params;
  // The value behind $p. At 100 it turns the age sum of 175 into 275 in the test of expressions
  // around aggregates.
  params.insert("p", I(100));
  EXPECT_EQ(project_text(GetParam().query, people(), params), GetParam().expected) << GetParam().query;
}

// ORDER BY runs after grouping, so it sees the projected columns and expressions that match a
// projected item. count(n) matches its item, but Count(n) does not: it is evaluated anew and fails
// because n is gone. Other keys are computed from the columns: c * 2 + 1 is 3 for the Null city
// and 5 for the others, so SKIP 1 drops the Null city. In the CASE key the Null city gets 0, below
// 30 and 40, and comes first.
INSTANTIATE_TEST_SUITE_P(
    Grouping, OverPeople,
    ::testing::Values(
        GroupCase{"RETURN n.city AS city, count(*) AS c ORDER BY c DESC, city",
                  "city=String(\"Oslo\"), c=Integer(2) | city=String(\"Rome\"), c=Integer(2) | city=Null, c=Integer(1)"},
        GroupCase{"RETURN n.city AS city, count(*) AS c ORDER BY count(*), n.city DESC",
                  "city=Null, c=Integer(1) | city=String(\"Rome\"), c=Integer(2) | city=String(\"Oslo\"), c=Integer(2)"},
        // The grouping columns come first in the record, whatever the item order.
        GroupCase{"RETURN count(*) AS c, n.city AS city ORDER BY city",
                  "city=String(\"Oslo\"), c=Integer(2) | city=String(\"Rome\"), c=Integer(2) | city=Null, c=Integer(1)"},
        GroupCase{"RETURN sum(n.age), avg(n.age), min(n.age), max(n.name), collect(n.city) AS cities",
                  "sum(n.age)=Integer(175), avg(n.age)=Float(35.0), min(n.age)=Integer(20), max(n.name)=String(\"e\"), "
                  "cities=List([String(\"Oslo\"), String(\"Rome\"), String(\"Oslo\"), String(\"Rome\")])"},
        GroupCase{"RETURN n.city AS city, collect(n.name) AS names ORDER BY size(names) DESC, city LIMIT 2",
                  "city=String(\"Oslo\"), names=List([String(\"a\"), String(\"c\")]) | "
                  "city=String(\"Rome\"), names=List([String(\"b\"), String(\"e\")])"},
        GroupCase{"RETURN DISTINCT n.city AS city, count(*) AS c ORDER BY c, city",
                  "city=Null, c=Integer(1) | city=String(\"Oslo\"), c=Integer(2) | city=String(\"Rome\"), c=Integer(2)"},
        GroupCase{"RETURN n.city AS city, count(*) AS c ORDER BY c * 2 + 1, toUpper(city) SKIP 1",
                  "city=String(\"Oslo\"), c=Integer(2) | city=String(\"Rome\"), c=Integer(2)"},
        GroupCase{"RETURN n.city AS city, max(n.age) AS m ORDER BY [m, city]",
                  "city=String(\"Oslo\"), m=Integer(30) | city=String(\"Rome\"), m=Integer(40) | city=Null, m=Integer(50)"},
        GroupCase{"RETURN n.city AS city, max(n.age) AS m ORDER BY {k: m}.k DESC LIMIT 1", "city=Null, m=Integer(50)"},
        GroupCase{"RETURN n.city AS city, max(n.age) AS m ORDER BY m + $p DESC LIMIT 1", "city=Null, m=Integer(50)"},
        GroupCase{"RETURN n.city AS city, max(n.age) AS m ORDER BY CASE WHEN city IS NULL THEN 0 ELSE m END LIMIT 1",
                  "city=Null, m=Integer(50)"},
        // An ORDER BY that needs what the grouping dropped reports the error.
        GroupCase{"RETURN n.city AS city, count(*) AS c ORDER BY n.age", "error: Variable not found: n"},
        GroupCase{"RETURN n.city AS city, count(n) AS c ORDER BY Count(n)", "error: Variable not found: n"},
        GroupCase{"RETURN n.city AS city, count(n) AS c ORDER BY count(n) DESC, city LIMIT 1",
                  "city=String(\"Oslo\"), c=Integer(2)"},
        GroupCase{"RETURN n.city AS city, count(n) AS c ORDER BY c + x", "error: Variable not found: x"},
        // An error of an item ends the projection.
        GroupCase{"RETURN n.city AS city, sum(n.name) AS s", "error: Type error: sum() requires numeric values, got STRING"},
        GroupCase{"RETURN n.city - 1 AS c, count(*)", "error: Type error: Cannot subtract INTEGER from STRING"}));

// Aggregates are computed first and the expression around them is evaluated on their results. A
// plain variable beside an aggregate takes its value from the first record of the group:
// sum(n.age) + n.age is 175 + 30 = 205. Integer division turns the ages into 3, 4, 2, 5, 3, so
// DISTINCT adds 3 + 4 + 2 + 5 = 14 and averages 3.5. An aggregate inside another is not computed
// as one, hence the unknown function count. For the quantifiers, 50 is the one age above 45, which
// makes single true.
INSTANTIATE_TEST_SUITE_P(
    AroundAggregates, OverPeople,
    ::testing::Values(
        GroupCase{"RETURN count(*) * 2 AS a, -count(*) AS b, count() AS c, sum() AS d",
                  "a=Integer(10), b=Integer(-5), c=Integer(5), d=Integer(5)"},
        GroupCase{"RETURN max(n.name) + '!' AS m, toUpper(max(n.name)) AS u, size(collect(n.city)) AS s",
                  "m=String(\"e!\"), u=String(\"E\"), s=Integer(4)"},
        // Aggregated values keep their kind through operators and functions.
        GroupCase{"RETURN collect(n.city) = ['Oslo'] AS l, max(d) < date('2020-01-01') AS t, "
                  "max(d) > date('2020-01-01') AS u, min(d) + duration('P1D') AS m",
                  "l=Boolean(false), t=Boolean(false), u=Boolean(true), m=Date(DateValue { date: 2018-01-02 })"},
        GroupCase{"RETURN collect(n.age) = [30, 40, 20, 50, 35] AS l, collect(DISTINCT n.city) = ['Oslo', 'Rome'] AS c",
                  "l=Boolean(true), c=Boolean(true)"},
        GroupCase{"RETURN date.truncate('year', max(d)) AS y, coalesce(max(n.nope), 0) AS z",
                  "y=Date(DateValue { date: 2022-01-01 }), z=Integer(0)"},
        GroupCase{"RETURN collect(n.age) + [1] AS a, [0] + collect(n.name) AS b, null + collect(n.city) AS c",
                  "a=List([Integer(30), Integer(40), Integer(20), Integer(50), Integer(35), Integer(1)]), "
                  "b=List([Integer(0), String(\"a\"), String(\"b\"), String(\"c\"), String(\"d\"), String(\"e\")]), "
                  "c=List([Null, String(\"Oslo\"), String(\"Rome\"), String(\"Oslo\"), String(\"Rome\")])"},
        GroupCase{"RETURN [v IN collect(n.age) WHERE v > 30 | v * 10] AS big, all(v IN collect(n.age) WHERE v > 10) AS a, "
                  "any(v IN collect(n.age) WHERE v > 45) AS b, none(v IN collect(n.age) WHERE v > 45) AS c, "
                  "single(v IN collect(n.age) WHERE v > 45) AS d",
                  "big=List([Integer(400), Integer(500), Integer(350)]), a=Boolean(true), b=Boolean(true), "
                  "c=Boolean(false), d=Boolean(true)"},
        GroupCase{"RETURN all(v IN collect(n.age) WHERE null) AS a", "a=Boolean(false)"},
        GroupCase{"RETURN [v IN max(n.age) | v] AS x",
                  "error: Type error: Expected list in comprehension, got INTEGER"},
        GroupCase{"RETURN any(v IN sum(n.age) WHERE v) AS x", "error: Type error: Expected list in quantifier, got INTEGER"},
        GroupCase{"RETURN {total: sum(n.age), tag: 'a'} AS m",
                  "m=Map({\"total\": Integer(175), \"tag\": String(\"a\")})"},
        GroupCase{"RETURN sum(n.age) + $p AS a, sum(n.age) + n.age AS b", "a=Integer(275), b=Integer(205)"},
        GroupCase{"RETURN CASE WHEN count(*) > 1 THEN 'many' END AS x", "x=String(\"many\")"},
        GroupCase{"RETURN collect(n.age)[0] AS x", "x=Integer(30)"},
        GroupCase{"RETURN sum(count(n)) AS x", "error: Unknown function: count"},
        GroupCase{"RETURN count(*) + x.count(n) AS x", "error: Unknown function: x.count"},
        GroupCase{"RETURN sum(DISTINCT n.age / 10) AS s, avg(DISTINCT n.age / 10) AS a, "
                  "percentileDisc(n.age, 0.5) AS p",
                  "s=Integer(14), a=Float(3.5), p=Float(35.0)"},
        GroupCase{"RETURN percentileCont(n.age, 1.5) AS p",
                  "error: Invalid argument: percentileCont requires a percentile between 0.0 and 1.0, got 1.5"}));

// Without grouping items, no records still give one row, but there is no first record to evaluate
// the rest on. count(*) + 2 works out to 2 because its other operand is a literal, while operands
// such as size([1, 2]) or x make the result Null.
TEST(Grouping, AggregatesOverNoRecords) {
  EXPECT_EQ(project_text("RETURN count(*) AS c, collect(x) AS l, sum(x) AS s, avg(x) AS a, min(x) AS m, "
                         "count(*) + 2 AS k, count(*) + size([1, 2]) AS z, sum(x) + x AS w, "
                         "CASE WHEN count(*) > 1 THEN 1 END AS case, collect(x)[0] AS first, sum(count(x)) AS sc",
                         {}),
            "c=Integer(0), l=List([]), s=Integer(0), a=Null, m=Null, k=Integer(2), z=Null, w=Null, case=Null, "
            "first=Null, sc=Integer(0)");
  // With a grouping item there is no key and so no group, hence no row at all.
  EXPECT_EQ(project_text("RETURN x AS g, count(*) AS c", {}), "");
  // An unknown function is reported even when there is no record to call it on.
  EXPECT_EQ(project_text("RETURN count(*) + x.count(v) AS c", {}), "error: Unknown function: x.count");
}

// Two keys are the same group exactly when their debug texts agree. So 1 and 1.0 are apart, as are
// 0.0 and -0.0, and maps with the same entries in another order. NaN and -NaN share a group, and
// so do the Nulls, although neither equals itself under ordinary comparison. The 14 records fall
// into 9 groups.
TEST(Grouping, KeysFollowDebugTextIdentity) {
  RecordSet rows{make_record({{"k", I(1)}}),
                 make_record({{"k", F(1.0)}}),
                 make_record({{"k", I(1)}}),
                 make_record({{"k", F(0.0)}}),
                 make_record({{"k", F(-0.0)}}),
                 make_record({{"k", F(std::numeric_limits<double>::quiet_NaN())}}),
                 make_record({{"k", F(-std::numeric_limits<double>::quiet_NaN())}}),
                 make_record({{"k", map_of({{"a", I(1)}, {"b", I(2)}})}}),
                 make_record({{"k", map_of({{"b", I(2)}, {"a", I(1)}})}}),
                 make_record({{"k", map_of({{"a", I(1)}, {"b", I(2)}})}}),
                 make_record({{"k", Value::null()}}),
                 make_record({{"k", Value::null()}}),
                 make_record({{"k", ints({1, 2})}}),
                 make_record({{"k", ints({1, 2})}})};
  // The query has no ORDER BY, so the rows are put in text order before comparing, and the order
  // in which groups come out is not tested here.
  EXPECT_EQ(exec_test::sorted_rows_text(project_text("RETURN k, count(*) AS c", rows)),
            "k=Float(-0.0), c=Integer(1) | k=Float(0.0), c=Integer(1) | k=Float(1.0), c=Integer(1) | "
            "k=Float(NaN), c=Integer(2) | k=Integer(1), c=Integer(2) | "
            "k=List([Integer(1), Integer(2)]), c=Integer(2) | "
            "k=Map({\"a\": Integer(1), \"b\": Integer(2)}), c=Integer(2) | "
            "k=Map({\"b\": Integer(2), \"a\": Integer(1)}), c=Integer(1) | k=Null, c=Integer(2)");
}

TEST(Grouping, ManyGroupsOverManyRecords) {
  RecordSet rows;
  // 5000 is 51 * 97 + 53, so groups 0 to 52 have 52 records and the rest have 51. Group 0 holds
  // the multiples of 97 up to 51 * 97, and 97 * (0 + ... + 51) is 97 * 1326 = 128622. Group 1 has
  // each value one higher, which adds 52.
  for (int64_t i = 0; i < 5000; ++i) rows.push_back(make_record({{"g", I(i % 97)}, {"v", I(i)}}));
  EXPECT_EQ(project_text("RETURN g, count(*) AS c, sum(v) AS s ORDER BY g LIMIT 2", rows),
            "g=Integer(0), c=Integer(52), s=Integer(128622) | g=Integer(1), c=Integer(52), s=Integer(128674)");
  // DISTINCT keeps values in the order first seen. The first 97 records bring 0 to 96 in turn, so
  // the last one collected is 96.
  EXPECT_EQ(project_text("RETURN count(DISTINCT g) AS c, last(collect(DISTINCT g)) AS last", rows),
            "c=Integer(97), last=Integer(96)");
}

// The star stands for the columns a and v, and both become grouping keys placed before c. The
// first two records agree in both and are counted together; the third differs in a alone, and that
// is enough for a second group.
TEST(Grouping, StarWithAggregatesGroupsByTheColumns) {
  RecordSet rows{make_record({{"a", I(1)}, {"v", I(5)}}), make_record({{"a", I(1)}, {"v", I(5)}}),
                 make_record({{"a", I(2)}, {"v", I(5)}})};
  EXPECT_EQ(project_text("RETURN *, count(*) AS c ORDER BY a", rows),
            "a=Integer(1), v=Integer(5), c=Integer(2) | a=Integer(2), v=Integer(5), c=Integer(1)");
}

TEST(ContainsAggregate, WhereTheSearchLooks) {
  using projection_test::parse_expression;
  // An aggregate counts at any depth: in operands, arguments, map values, CASE conditions, list
  // sources, and the body of a list comprehension. The function name is matched whatever its case.
  for (const char* yes : {"count(*) + 1", "size(collect(x))", "[v IN collect(x)]", "{a: max(x)}",
                          "CASE WHEN count(*) > 1 THEN 1 END", "COUNT(x)", "-sum(x)", "reduce(s = 0, v IN collect(x) | s)",
                          "any(v IN collect(x) WHERE v)", "collect(x)[0]", "max(x).name", "n.x IN collect(x)",
                          "(count(*))", "collect(n)[0]:Person", "max(x) IS NULL", "[v IN l | count(v)]"}) {
    EXPECT_TRUE(contains_aggregate(parse_expression(yes))) << yes;
  }
  // A dotted name such as x.count is not the aggregate count. A count inside EXISTS belongs to the
  // subquery's own RETURN, and the search does not enter the pattern comprehension either, though
  // it does enter the body of a list comprehension. Answering true for one of these would turn a
  // plain projection into a grouping one and merge its rows.
  for (const char* no : {"(x)", "x.count(v)", "n:Person", "EXISTS { MATCH (n) RETURN count(*) }",
                         "[(a)-->(b) | count(*)]", "size(x)", "1"}) {
    EXPECT_FALSE(contains_aggregate(parse_expression(no))) << no;
  }
}

}  // namespace
}  // namespace kyv
