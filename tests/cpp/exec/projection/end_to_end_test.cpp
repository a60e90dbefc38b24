// WITH and RETURN through whole queries: result columns, aggregation across
// clauses, ORDER BY, paging and EXISTS subqueries.
#include "exec/projection/projection_test_support.h"

namespace kyv {
namespace {

using projection_test::run_text;

struct QueryCase {
  const char* query;
  // Rows are joined by " | " and columns by ", ". An empty text means that the query ran and
  // returned no rows; a failure shows as "error: ...".
  const char* expected;
};

class Queries : public ::testing::TestWithParam<QueryCase> {};

// The query is added to the failure message because the test's name does not show which query
// failed.
TEST_P(Queries, Rows) { EXPECT_EQ(run_text(GetParam().query), GetParam().expected) << GetParam().query; }

// Null sorts after the numbers, and so comes first under DESC. An item without an alias is named
// by its source text, spaces included. Over no rows, aggregates alone still give one row, but a
// grouping item beside them gives none. WHERE after an aggregating WITH filters groups: k = 1 sums
// to 4 and is dropped, k = 0 sums to 6 and stays. After RETURN count(*) the variable x is gone, so
// ORDER BY x fails.
INSTANTIATE_TEST_SUITE_P(
    Projection, Queries,
    ::testing::Values(
        QueryCase{"UNWIND [3, null, 1] AS x RETURN x ORDER BY x", "x=Integer(1) | x=Integer(3) | x=Null"},
        QueryCase{"UNWIND [3, null, 1] AS x RETURN x ORDER BY x DESC", "x=Null | x=Integer(3) | x=Integer(1)"},
        QueryCase{"UNWIND [1, 2, 3] AS x RETURN x  *  2, x AS y LIMIT 1", "x  *  2=Integer(2), y=Integer(1)"},
        // Result columns follow the items, the records' own order does not matter.
        QueryCase{"UNWIND [1, 1, 2] AS x RETURN count(*) AS c, x ORDER BY x",
                  "c=Integer(2), x=Integer(1) | c=Integer(1), x=Integer(2)"},
        QueryCase{"UNWIND [1, 1, 2] AS x WITH count(*) AS c, x RETURN * ORDER BY x",
                  "x=Integer(1), c=Integer(2) | x=Integer(2), c=Integer(1)"},
        QueryCase{"UNWIND [] AS x RETURN count(*) AS c, collect(x) AS l", "c=Integer(0), l=List([])"},
        QueryCase{"UNWIND [] AS x RETURN x, count(*) AS c", ""},
        QueryCase{"UNWIND [1, 2, 2, 3, 3, 3] AS x WITH DISTINCT x LIMIT 2 RETURN collect(x) AS xs",
                  "xs=List([Integer(1), Integer(2)])"},
        QueryCase{"UNWIND [1, 2, 3, 4] AS x WITH x WHERE x % 2 = 0 RETURN sum(x) AS s", "s=Integer(6)"},
        QueryCase{"UNWIND [1, 2, 3, 4] AS x WITH x % 2 AS k, sum(x) AS s WHERE s > 4 RETURN k, s", "k=Integer(0), s=Integer(6)"},
        QueryCase{"UNWIND [9223372036854775807, 1] AS x RETURN sum(x) AS s",
                  "error: Invalid argument: integer overflow in sum()"},
        QueryCase{"UNWIND [1, 2] AS x RETURN sum(DISTINCT x % 1) AS s, avg(DISTINCT 2) AS a", "s=Integer(0), a=Float(2.0)"},
        QueryCase{"UNWIND ['a', 'bb', 'ccc'] AS s WITH s, size(s) AS n ORDER BY n DESC LIMIT 2 RETURN collect(s) AS top",
                  "top=List([String(\"ccc\"), String(\"bb\")])"},
        QueryCase{"UNWIND [1, 2] AS x WITH collect(x) AS xs RETURN xs = [1, 2] AS same", "same=Boolean(true)"},
        QueryCase{"UNWIND [1, 2] AS x RETURN collect(x) = [1, 2] AS same", "same=Boolean(true)"},
        QueryCase{"UNWIND ['x', 'yy'] AS s RETURN collect(s) AS names ORDER BY size(names)",
                  "names=List([String(\"x\"), String(\"yy\")])"},
        QueryCase{"UNWIND [1, 2] AS x RETURN x SKIP -1", "error: Invalid argument: SKIP: Cannot skip a negative number of rows: -1"},
        QueryCase{"RETURN 1 AS x LIMIT 1.5", "error: Invalid argument: Syntax error: LIMIT requires an integer value, got float"},
        QueryCase{"UNWIND [1, 2] AS x RETURN count(*) AS c ORDER BY x",
                  "error: Variable not found: x"},
        QueryCase{"UNWIND [1, 2, 3] AS x RETURN x ORDER BY x SKIP $none", "error: Variable not found: parameter $none"}));

// DISTINCT without ORDER BY passes the first of equal rows on as it comes: the same
// rows as deduplicating all of them, and a LIMIT reached stops the rows after it
// (whose errors then never happen).
INSTANTIATE_TEST_SUITE_P(
    StreamedDistinct, Queries,
    ::testing::Values(
        QueryCase{"UNWIND [3, 1, 3, 2, 1, 4] AS x RETURN DISTINCT x SKIP 1 LIMIT 2", "x=Integer(1) | x=Integer(2)"},
        QueryCase{"UNWIND [1, 1.0, 1, null, null] AS x RETURN DISTINCT x",
                  "x=Integer(1) | x=Float(1.0) | x=Null"},
        QueryCase{"UNWIND [{a: 1, b: 2}, {b: 2, a: 1}, {a: 1, b: 2}] AS m WITH DISTINCT m RETURN count(*) AS c",
                  "c=Integer(2)"},
        QueryCase{"UNWIND [1, 2] AS i UNWIND [1, 2, 1] AS j WITH DISTINCT * RETURN collect([i, j]) AS p",
                  "p=List([List([Integer(1), Integer(1)]), List([Integer(1), Integer(2)]), "
                  "List([Integer(2), Integer(1)]), List([Integer(2), Integer(2)])])"},
        QueryCase{"UNWIND [1, 2] AS i UNWIND [1, 2] AS j RETURN DISTINCT i", "i=Integer(1) | i=Integer(2)"},
        QueryCase{"UNWIND [2, 2, 1, 'a'] AS x RETURN DISTINCT x * 2 AS y LIMIT 2", "y=Integer(4) | y=Integer(2)"},
        QueryCase{"UNWIND [2, 2, 1, 'a'] AS x RETURN DISTINCT x * 2 AS y LIMIT 3",
                  "error: Type error: Cannot multiply STRING and INTEGER"},
        QueryCase{"UNWIND [1, 1, 2] AS x WITH DISTINCT x WHERE x > 0 RETURN collect(x) AS xs",
                  "xs=List([Integer(1), Integer(2)])"}));

// EXISTS is true when the inner query yields at least one row, so paging and filters inside must
// take full effect before the answer. Of three rows, SKIP 3 leaves none and SKIP 2 leaves one.
// DISTINCT comes before SKIP: [1, 1] shrinks to one row, which SKIP 1 removes; skipping first
// would leave a row and turn the answer true. Counting an empty list still yields a row with c =
// 0, and it is the WHERE that removes it, not the lack of input.
INSTANTIATE_TEST_SUITE_P(
    Exists, Queries,
    ::testing::Values(
        QueryCase{"RETURN EXISTS { UNWIND [1, 2, 3] AS x WITH x SKIP 3 RETURN x } AS e", "e=Boolean(false)"},
        QueryCase{"RETURN EXISTS { UNWIND [1, 2, 3] AS x WITH x SKIP 2 RETURN x } AS e", "e=Boolean(true)"},
        QueryCase{"RETURN EXISTS { UNWIND [1, 2, 3] AS x WITH x LIMIT 0 RETURN x } AS e", "e=Boolean(false)"},
        QueryCase{"RETURN EXISTS { UNWIND [1, 1] AS x WITH DISTINCT x SKIP 1 RETURN x } AS e", "e=Boolean(false)"},
        QueryCase{"RETURN EXISTS { UNWIND [1, 2] AS x WITH count(*) AS c WHERE c > 1 RETURN c } AS e", "e=Boolean(true)"},
        QueryCase{"RETURN EXISTS { UNWIND [] AS x WITH count(*) AS c WHERE c > 1 RETURN c } AS e", "e=Boolean(false)"}));

}  // namespace
}  // namespace kyv
