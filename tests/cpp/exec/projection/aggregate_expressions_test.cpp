// Aggregates nested in every kind of expression, through whole queries: each item
// is computed per group on RETURN and on WITH alike, over no rows, with ORDER BY
// over such items, and the aggregates that cannot be computed once per group.
#include "exec/projection/projection_test_support.h"

namespace kyv {
namespace {

using projection_test::run_text;

// Two groups: k = 'a' with x 1 and 2, k = 'b' with x 4.
const std::string kRows =
    "UNWIND [{k: 'a', x: 1, s: 'ab'}, {k: 'a', x: 2, s: 'ac'}, {k: 'b', x: 4, s: 'b'}] AS r "
    "WITH r, r.k AS k, r.x AS x, r.s AS s ";

// The values are written as run_text prints them. When group_a holds an error, group_b is not read
// and may be empty.
struct ItemCase {
  const char* expression;
  const char* group_a;  // the value for k = 'a', or "error: ..." for both groups
  const char* group_b;
};

// Builds the text of the whole result: "Integer(1)" and "Integer(4)" become k=String("a"),
// v=Integer(1) | k=String("b"), v=Integer(4).
std::string expected_rows(const ItemCase& c) {
  // The prefix must stand at the very start. An error replaces the whole result, so it is compared
  // as it is, without k or row separators.
  if (std::string(c.group_a).rfind("error: ", 0) == 0) return c.group_a;
  return std::string("k=String(\"a\"), v=") + c.group_a + " | k=String(\"b\"), v=" + c.group_b;
}

// Each case runs through both tests below, which share one expected text: an item must give the
// same value, or the same error, in either clause.
class ItemOverGroups : public ::testing::TestWithParam<ItemCase> {};

TEST_P(ItemOverGroups, OnReturn) {
  // k is the grouping key, and ordering by it puts group a first, as expected_rows writes them.
  const std::string query = kRows + "RETURN k, " + GetParam().expression + " AS v ORDER BY k";
  EXPECT_EQ(run_text(query), expected_rows(GetParam())) << query;
}

TEST_P(ItemOverGroups, OnWith) {
  // Here WITH does the grouping, and RETURN just passes on the finished values. The ordering comes
  // last, so that the rows again come out with a first.
  const std::string query = kRows + "WITH k, " + GetParam().expression + " AS v RETURN k, v ORDER BY k";
  EXPECT_EQ(run_text(query), expected_rows(GetParam())) << query;
}

// For group a, collect(x) is [1, 2] and sum(x) is 3; for group b they are [4] and 4. So the reduce
// gives (0 * 10 + 1) * 10 + 2 = 12 and 4, and collect(x)[0] + sum(x) gives 1 + 3 = 4 and 4 + 4 =
// 8. In y * x, the x is that of the group's first record: 2 * 1 = 2 and 4 * 4 = 16. The error
// cases pin the whole message, so rewording one in the engine means changing it here too.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, ItemOverGroups,
    ::testing::Values(
        ItemCase{"collect(x)[0]", "Integer(1)", "Integer(4)"},
        ItemCase{"collect(x)[size(collect(x)) - 1]", "Integer(2)", "Integer(4)"},
        ItemCase{"collect(x)[1..]", "List([Integer(2)])", "List([])"},
        ItemCase{"collect(r)[0].x", "Integer(1)", "Integer(4)"},
        ItemCase{"CASE WHEN count(*) > 1 THEN 'many' ELSE 'few' END", "String(\"many\")", "String(\"few\")"},
        ItemCase{"CASE count(*) WHEN 1 THEN 'one' ELSE 'more' END", "String(\"more\")", "String(\"one\")"},
        // A branch that is not taken does not fail, though its aggregate would.
        ItemCase{"CASE WHEN false THEN sum(s) ELSE count(*) END", "Integer(2)", "Integer(1)"},
        ItemCase{"(count(*))", "Integer(2)", "Integer(1)"},
        ItemCase{"size(collect(x)) > 1 AND true", "Boolean(true)", "Boolean(false)"},
        ItemCase{"sum(x) IN [1, 2, 3]", "Boolean(true)", "Boolean(false)"},
        ItemCase{"('a' + max(s)) STARTS WITH 'aa'", "Boolean(true)", "Boolean(false)"},
        ItemCase{"max(s) ENDS WITH 'c'", "Boolean(true)", "Boolean(false)"},
        ItemCase{"[max(x) IS NULL, max(r.none) IS NOT NULL]", "List([Boolean(false), Boolean(false)])",
                 "List([Boolean(false), Boolean(false)])"},
        ItemCase{"reduce(acc = 0, y IN collect(x) | acc * 10 + y)", "Integer(12)", "Integer(4)"},
        ItemCase{"[y IN collect(x) WHERE y > 1]", "List([Integer(2)])", "List([Integer(4)])"},
        // Other names in a comprehension come from the group's first record.
        ItemCase{"[y IN collect(x) WHERE y > 1 | y * x]", "List([Integer(2)])", "List([Integer(16)])"},
        ItemCase{"[y IN [1, 2] | y + count(*)]", "List([Integer(3), Integer(4)])", "List([Integer(2), Integer(3)])"},
        ItemCase{"any(y IN collect(x) WHERE y = 2)", "Boolean(true)", "Boolean(false)"},
        ItemCase{"all(y IN collect(x) WHERE y <= max(x))", "Boolean(true)", "Boolean(true)"},
        ItemCase{"coalesce(collect(x)[5], -1)", "Integer(-1)", "Integer(-1)"},
        ItemCase{"-collect(x)[0]", "Integer(-1)", "Integer(-4)"},
        ItemCase{"collect(x)[0] + sum(x)", "Integer(4)", "Integer(8)"},
        ItemCase{"k + toString(collect(x)[0])", "String(\"a1\")", "String(\"b4\")"},
        ItemCase{"{first: collect(x)[0], n: (count(*))}", "Map({\"first\": Integer(1), \"n\": Integer(2)})",
                 "Map({\"first\": Integer(4), \"n\": Integer(1)})"},
        // An aggregate inside an aggregate's argument is evaluated per record.
        ItemCase{"sum(count(x))", "error: Unknown function: count", ""},
        ItemCase{"CASE WHEN true THEN sum(s) END", "error: Type error: sum() requires numeric values, got STRING", ""},
        ItemCase{"[y IN [1, 2] | count(y)]",
                 "error: Aggregation error: count(y) uses y, a variable bound for each element of the list around "
                 "it; an aggregate is computed once per group",
                 ""},
        ItemCase{"any(y IN [1] WHERE sum(y + x) > 0)",
                 "error: Aggregation error: sum(y + x) uses y, a variable bound for each element of the list around "
                 "it; an aggregate is computed once per group",
                 ""},
        ItemCase{"reduce(acc = 0, y IN [1] | acc + max(acc))",
                 "error: Aggregation error: max(acc) uses acc, a variable bound for each element of the list around "
                 "it; an aggregate is computed once per group",
                 ""}));

// Aggregates over no rows: count 0, collect [], sum 0, the others Null. A list
// without aggregates is Null there, and so is a comprehension over it.
TEST(AggregatesInExpressions, OverNoRows) {
  // With no grouping key there is still one row, even over no input. Item i is true because the
  // sum is 0, r keeps its starting value 0 because the collected list is empty, and z takes its
  // branch, as the count is 0, but finds no record to read x from.
  EXPECT_EQ(run_text("UNWIND [] AS x RETURN CASE WHEN count(*) > 1 THEN 'many' ELSE 'few' END AS c, "
                     "collect(x)[0] AS f, (count(*)) AS p, max(x) IS NULL AS n, sum(x) IN [0] AS i, "
                     "[y IN [1] | y + count(*)] AS l, reduce(acc = 0, y IN collect(x) | acc + y) AS r, "
                     "CASE WHEN count(*) = 0 THEN x END AS z"),
            "c=String(\"few\"), f=Null, p=Integer(0), n=Boolean(true), i=Boolean(true), l=Null, "
            "r=Integer(0), z=Null");
  // The same holds when WITH does the aggregating: its single row has to reach RETURN.
  EXPECT_EQ(run_text("UNWIND [] AS x WITH (count(*)) AS c, collect(x)[0] AS f RETURN c, f"), "c=Integer(0), f=Null");
}

TEST(AggregatesInExpressions, LabelCheckOnCollectedNodes) {
  // The query creates its own two nodes, both labelled P, with i = 1 and i = 2. Without a grouping
  // key they are collected into one list in that order, so index 1 is the node with i = 2, which
  // lacks the label Q.
  EXPECT_EQ(run_text("UNWIND [1, 2] AS i CREATE (n:P {i: i}) WITH n "
                     "RETURN collect(n)[0]:P AS p, collect(n)[1]:Q AS q, collect(n)[1].i AS i"),
            "p=Boolean(true), q=Boolean(false), i=Integer(2)");
}

// The tail follows kRows directly, which already ends in a space. It holds the rest of the query,
// so a case can order on RETURN or on a WITH in the middle.
struct OrderCase {
  const char* tail;  // appended to the rows
  const char* expected;
};

class OrderOverAggregateItems : public ::testing::TestWithParam<OrderCase> {};

// The result is compared as one text with the rows in the order they came, so a wrong order fails
// just as a wrong value does.
TEST_P(OrderOverAggregateItems, Rows) {
  const std::string query = kRows + GetParam().tail;
  EXPECT_EQ(run_text(query), GetParam().expected) << query;
}

// Most cases put group b first, so rows left in input order would fail them. Ordering by
// -collect(x)[0] compares -4 with -1, 'few' sorts before 'many', and false before true. With LIMIT
// 1 the ordering must come before the cut, which leaves b. The reduce totals are 3 for a and 4 for
// b, so the later collect(k) must see a first. The last case has no ordering: it filters on an
// aggregate item by its alias, and only group a holds a 2.
INSTANTIATE_TEST_SUITE_P(
    Items, OrderOverAggregateItems,
    ::testing::Values(
        OrderCase{"RETURN k, collect(x)[0] AS f ORDER BY f DESC",
                  "k=String(\"b\"), f=Integer(4) | k=String(\"a\"), f=Integer(1)"},
        OrderCase{"RETURN k, collect(x)[0] AS f ORDER BY collect(x)[0] DESC",
                  "k=String(\"b\"), f=Integer(4) | k=String(\"a\"), f=Integer(1)"},
        OrderCase{"RETURN k, collect(x)[0] AS f ORDER BY -collect(x)[0]",
                  "k=String(\"b\"), f=Integer(4) | k=String(\"a\"), f=Integer(1)"},
        OrderCase{"RETURN k, CASE WHEN count(*) > 1 THEN 'many' ELSE 'few' END AS c ORDER BY c",
                  "k=String(\"b\"), c=String(\"few\") | k=String(\"a\"), c=String(\"many\")"},
        OrderCase{"RETURN k, (count(*)) AS c ORDER BY c", "k=String(\"b\"), c=Integer(1) | k=String(\"a\"), c=Integer(2)"},
        OrderCase{"RETURN k, collect(x)[1..] AS t ORDER BY size(t) DESC",
                  "k=String(\"a\"), t=List([Integer(2)]) | k=String(\"b\"), t=List([])"},
        OrderCase{"RETURN k, sum(x) IN [1, 2, 3] AS small ORDER BY small, k",
                  "k=String(\"b\"), small=Boolean(false) | k=String(\"a\"), small=Boolean(true)"},
        OrderCase{"WITH k, collect(x)[0] AS f ORDER BY f DESC LIMIT 1 RETURN k, f", "k=String(\"b\"), f=Integer(4)"},
        OrderCase{"WITH k, reduce(acc = 0, y IN collect(x) | acc + y) AS t ORDER BY t RETURN collect(k) AS ks",
                  "ks=List([String(\"a\"), String(\"b\")])"},
        OrderCase{"WITH k, any(y IN collect(x) WHERE y = 2) AS two WHERE two RETURN k", "k=String(\"a\")"}));

}  // namespace
}  // namespace kyv
