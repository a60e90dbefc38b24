// Clause-level behaviour through whole queries on an empty store: UNWIND, UNION,
// statements, row isolation, WITH, CALL ... YIELD and EXISTS subqueries.
#include "exec/exec_test_support.h"
#include "kyv/functions/test_procedures.h"

namespace kyv::exec_test {
namespace {
// Most tests here hand check_queries a table of pairs, a query and the text its answer must have.
// In that text rows are parted by a bar, columns by a comma, each value shows its kind as in
// Integer(1), and a failure shows as its message after "error:". The last two tests register a
// procedure first or run the query themselves to look at its records. For UNWIND the table fixes
// that a scalar or a map is refused, that a new x replaces an earlier x, and that each UNWIND
// opens one level of nesting.
TEST(Clauses, Unwind) {
  check_queries({
      {"UNWIND [1, 2, 3] AS x RETURN x",
       "x=Integer(1) | x=Integer(2) | x=Integer(3)"},
      {"UNWIND null AS x RETURN x",
       ""},
      {"UNWIND [] AS x RETURN x",
       ""},
      {"UNWIND 5 AS x RETURN x",
       "error: Type error: UNWIND requires a list, got INTEGER"},
      {"UNWIND {a: 1} AS x RETURN x",
       "error: Type error: UNWIND requires a list, got MAP"},
      {"WITH 1 AS x UNWIND [7, 8] AS x RETURN x",
       "x=Integer(7) | x=Integer(8)"},
      {"UNWIND [[1, 2], [3]] AS l UNWIND l AS x RETURN x",
       "x=Integer(1) | x=Integer(2) | x=Integer(3)"},
  });
}

// UNION removes duplicates over the combined rows, even those within one part: [1, 1] followed by
// 2 gives 1 and 2, while UNION ALL keeps repeats. Rows are equal only if column name and value
// kind agree, so x=1 and y=1 both stay, as do Integer(1) and Float(1.0). An error in the second
// part fails the whole query, and the row of the first part is not returned.
TEST(Clauses, Union) {
  check_queries({
      {"RETURN 1 AS x UNION RETURN 1 AS x",
       "x=Integer(1)"},
      {"RETURN 1 AS x UNION ALL RETURN 1 AS x",
       "x=Integer(1) | x=Integer(1)"},
      {"UNWIND [1, 1] AS x RETURN x UNION RETURN 2 AS x",
       "x=Integer(1) | x=Integer(2)"},
      {"RETURN 1 AS x UNION RETURN 1 AS y",
       "x=Integer(1) | y=Integer(1)"},
      {"RETURN 1 AS x UNION RETURN 1.0 AS x",
       "x=Integer(1) | x=Float(1.0)"},
      {"UNWIND [1, 1] AS x RETURN x",
       "x=Integer(1) | x=Integer(1)"},
      {"RETURN 1 AS x UNION RETURN $missing AS x",
       "error: Variable not found: parameter $missing"},
  });
}

// Only the last RETURN gives the answer, whether the earlier one stands in the same statement or
// before a semicolon: RETURN 1 AS a RETURN 2 AS b shows b alone. A parameter that was not supplied
// is an error, not null.
TEST(Clauses, Statements) {
  check_queries({
      {"CREATE INDEX ON :Person(name)",
       ""},
      {"DROP INDEX ON :Person(name)",
       ""},
      {"RETURN 1 AS a RETURN 2 AS b",
       "b=Integer(2)"},
      {"RETURN 1 AS x; RETURN 2 AS y",
       "y=Integer(2)"},
      {"RETURN 1 AS x; UNWIND [] AS y RETURN y",
       ""},
      {"RETURN $p AS p",
       "error: Variable not found: parameter $p"},
      {"UNWIND [1, 2] AS x",
       ""},
  });
}

// A plain WITH ends the scope of what it does not project, so x is gone after WITH x AS y. An
// unaliased n.name becomes a column of that name and can be read again by the same text, but while
// n itself is in scope the property wins over a column named n.name, giving 'a' and not 'other'.
// Values must not leak between rows: the CASE without ELSE gives 5 for x = 1 and null for x = 2.
// The comprehension's own x yields 11 and 21 and leaves the outer x as it was.
TEST(Clauses, RowIsolation) {
  check_queries({
      {"UNWIND [1, 2] AS x WITH x AS y RETURN x",
       "error: Variable not found: x"},
      {"UNWIND [{name: 'a'}, {name: 'b'}] AS n WITH n.name RETURN n.name",
       "n.name=String(\"a\") | n.name=String(\"b\")"},
      {"UNWIND [{name: 'a'}] AS n WITH n, 'other' AS `n.name` RETURN n.name AS v",
       "v=String(\"a\")"},
      {"UNWIND [1, 2] AS x WITH CASE WHEN x = 1 THEN 5 END AS y UNWIND [0] AS z RETURN y",
       "y=Integer(5) | y=Null"},
      {"UNWIND [1, 2] AS x WITH x UNWIND (CASE WHEN x = 1 THEN [10] ELSE [] END) AS y RETURN x, y",
       "x=Integer(1), y=Integer(10)"},
      {"UNWIND [1, 2] AS x RETURN [x IN [10, 20] | x + 1] AS l, x",
       "l=List([Integer(11), Integer(21)]), x=Integer(1) | l=List([Integer(11), Integer(21)]), x=Integer(2)"},
  });
}

// WHERE runs after DISTINCT, ORDER BY, SKIP and LIMIT: [1, 2, 3] with LIMIT 2 keeps 1 and 2, then
// x > 1 leaves 2, where filtering first would give 2 and 3. With a WHERE, the input variables stay
// readable beside the projected ones, there and in the next clause. Aggregation ends that, since a
// group has no single input row: k and c can be tested, x is an error. The condition goes by
// truthiness: zero, null and empty strings, lists and maps drop the row, while 1, 'a' and NaN keep
// it.
TEST(Clauses, With) {
  check_queries({
      {"UNWIND [1, 2] AS x WITH x + 1 AS y WHERE x > 1 RETURN y, x",
       "y=Integer(3), x=Integer(2)"},
      {"UNWIND [1, 2] AS x WITH x + 1 AS y WHERE y > 2 RETURN y",
       "y=Integer(3)"},
      {"UNWIND [3, 1, 2] AS x WITH x ORDER BY x DESC LIMIT 2 WHERE x > 1 RETURN x",
       "x=Integer(3) | x=Integer(2)"},
      {"UNWIND [1, 2, 3] AS x WITH x LIMIT 2 WHERE x > 1 RETURN x",
       "x=Integer(2)"},
      {"UNWIND [3, 1, 2] AS x WITH x * 10 AS y ORDER BY y WHERE x >= 2 RETURN y, x",
       "y=Integer(20), x=Integer(2) | y=Integer(30), x=Integer(3)"},
      {"UNWIND [3, 1, 2] AS x WITH x * 10 AS y ORDER BY y DESC SKIP 1 WHERE x >= 1 RETURN y, x",
       "y=Integer(20), x=Integer(2) | y=Integer(10), x=Integer(1)"},
      {"UNWIND [1, 1, 2] AS x WITH x % 2 AS k, count(*) AS c WHERE c > 1 RETURN k, c",
       "k=Integer(1), c=Integer(2)"},
      {"UNWIND [1, 1, 2] AS x WITH x % 2 AS k, count(*) AS c WHERE x > 1 RETURN k, c",
       "error: Variable not found: x"},
      // DISTINCT compares the projected columns before paging and filtering: the
      // first input row of each group is the one the WHERE sees and carries.
      {"UNWIND [1, 2] AS x WITH DISTINCT x % 1 AS k WHERE x > 0 RETURN k, x",
       "k=Integer(0), x=Integer(1)"},
      {"UNWIND [1, 1, 2] AS x WITH DISTINCT x LIMIT 2 WHERE x > 0 RETURN collect(x) AS c",
       "c=List([Integer(1), Integer(2)])"},
      {"UNWIND [2, 1, 2, 3] AS x WITH DISTINCT x ORDER BY x DESC LIMIT 2 WHERE x < 3 RETURN x",
       "x=Integer(2)"},
      {"UNWIND [1, 2, 2] AS x WITH DISTINCT x AS k WHERE k > 0 RETURN k",
       "k=Integer(1) | k=Integer(2)"},
      {"UNWIND [1, 2] AS x WITH * WHERE x > 1 RETURN x",
       "x=Integer(2)"},
      {"WITH [1, 2] AS l UNWIND l AS x WITH x WHERE any(y IN l WHERE y = x) RETURN x, l",
       "x=Integer(1), l=List([Integer(1), Integer(2)]) | x=Integer(2), l=List([Integer(1), Integer(2)])"},
      {"UNWIND [0, 1, '', 'a', [], {}, null, 0.0 / 0.0] AS x WITH x WHERE x RETURN x",
       "x=Integer(1) | x=String(\"a\") | x=Float(NaN)"},
      {"UNWIND [1, 2] AS x WITH x WHERE x = 2 WITH 5 AS k RETURN k",
       "k=Integer(5)"},
  });
}

// Procedure names are case-sensitive, and arguments are evaluated, so an unknown x in the call
// fails. The procedure's rows are joined to each incoming row: x = 1 and x = 2 both get db.labels.
// The WHERE after YIELD sees incoming and yielded variables together, under the alias if there is
// one. A yielded name replaces an incoming variable of that name and does not filter by it, so the
// last case gives all four procedures.
TEST(Clauses, Call) {
  check_queries({
      {"CALL db.labels()",
       ""},
      {"CALL db.labels() YIELD label RETURN label",
       ""},
      {"CALL db.labels() YIELD nope RETURN nope",
       ""},
      {"CALL nosuch.proc()",
       "error: Procedure not found: nosuch.proc"},
      {"CALL DB.LABELS()",
       "error: Procedure not found: DB.LABELS"},
      {"CALL db.labels(x)",
       "error: Variable not found: x"},
      {"CALL dbms.procedures() YIELD name RETURN name",
       "name=String(\"db.labels\") | name=String(\"db.propertyKeys\") | name=String(\"db.relationshipTypes\") | name=String(\"dbms.procedures\")"},
      {"CALL dbms.procedures() YIELD name WHERE 1 RETURN name",
       ""},
      {"CALL dbms.procedures() YIELD name WHERE null RETURN name",
       ""},
      {"CALL dbms.procedures() YIELD name AS n WHERE n = 'db.labels' RETURN n",
       "n=String(\"db.labels\")"},
      {"UNWIND [1, 2] AS x CALL dbms.procedures() YIELD name WHERE name = 'db.labels' RETURN x, name",
       "x=Integer(1), name=String(\"db.labels\") | x=Integer(2), name=String(\"db.labels\")"},
      {"UNWIND [1, 2] AS x CALL dbms.procedures() YIELD name WHERE name = 'none' RETURN x, name",
       ""},
      {"UNWIND [1, 2] AS x CALL dbms.procedures() YIELD name WHERE name STARTS WITH 'db.l' AND x = 2 RETURN x, name",
       "x=Integer(2), name=String(\"db.labels\")"},
      {"UNWIND [] AS x CALL dbms.procedures() YIELD name RETURN name",
       ""},
      {"UNWIND [1] AS x CALL dbms.procedures() YIELD * RETURN x, name",
       "x=Integer(1), name=String(\"db.labels\") | x=Integer(1), name=String(\"db.propertyKeys\") | x=Integer(1), name=String(\"db.relationshipTypes\") | x=Integer(1), name=String(\"dbms.procedures\")"},
      {"UNWIND ['db.labels'] AS name CALL dbms.procedures() YIELD name RETURN name",
       "name=String(\"db.labels\") | name=String(\"db.propertyKeys\") | name=String(\"db.relationshipTypes\") | name=String(\"dbms.procedures\")"},
  });
}

// EXISTS asks whether the subquery returns a row, not what the row holds: a null counts, and
// count(x) over no input still gives one row, so it is true. LIMIT 0 or a missing RETURN makes it
// false. Outer variables are visible inside until a WITH drops them, hence the error for x after
// WITH 1 AS one. Updating clauses are refused, also within FOREACH, and for SET this comes before
// the unbound m is noticed. A row from either UNION part is enough, yet the second part still runs
// after the first gave one, so $missing fails.
TEST(Clauses, Exists) {
  check_queries({
      {"RETURN EXISTS { RETURN 1 } AS e",
       "e=Boolean(true)"},
      {"RETURN EXISTS { UNWIND [] AS x RETURN 1 } AS e",
       "e=Boolean(false)"},
      {"RETURN EXISTS { UNWIND [1, 2] AS x RETURN x } AS e",
       "e=Boolean(true)"},
      {"RETURN EXISTS { RETURN 1 LIMIT 0 } AS e",
       "e=Boolean(false)"},
      {"RETURN EXISTS { RETURN null } AS e",
       "e=Boolean(true)"},
      {"RETURN EXISTS { UNWIND [] AS x RETURN count(x) } AS e",
       "e=Boolean(true)"},
      {"RETURN EXISTS { UNWIND [1, 2] AS x RETURN sum(x) AS s } AS e",
       "e=Boolean(true)"},
      {"RETURN EXISTS { WITH 1 AS a } AS e",
       "e=Boolean(false)"},
      {"RETURN EXISTS { MATCH (n) RETURN n } AS e",
       "e=Boolean(false)"},
      {"UNWIND [1, 2] AS x RETURN x, EXISTS { WITH x AS y WHERE y > 1 RETURN y } AS e",
       "x=Integer(1), e=Boolean(false) | x=Integer(2), e=Boolean(true)"},
      {"UNWIND [1, 2] AS x RETURN x, EXISTS { WITH 1 AS one RETURN x } AS e",
       "error: Variable not found: x"},
      {"RETURN EXISTS { CREATE (m) RETURN m } AS e",
       "error: Internal error: Mutating clause in read-only EXISTS subquery"},
      {"RETURN EXISTS { SET m.a = 1 RETURN 1 } AS e",
       "error: Internal error: Mutating clause in read-only EXISTS subquery"},
      {"RETURN EXISTS { FOREACH (x IN [1] | CREATE (m)) RETURN 1 } AS e",
       "error: Internal error: Mutating clause in read-only EXISTS subquery"},
      {"RETURN EXISTS { RETURN 1 UNION UNWIND [] AS x RETURN x } AS e",
       "e=Boolean(true)"},
      {"RETURN EXISTS { UNWIND [] AS x RETURN x UNION ALL RETURN 2 AS x } AS e",
       "e=Boolean(true)"},
      {"RETURN EXISTS { RETURN 1 AS x UNION RETURN $missing AS x } AS e",
       "error: Variable not found: parameter $missing"},
      {"RETURN EXISTS { CALL dbms.procedures() YIELD name WHERE name = 'db.labels' RETURN name } AS e",
       "e=Boolean(true)"},
  });
}

}  // namespace
}  // namespace kyv::exec_test

namespace kyv::exec_test {
namespace {

// The procedure answers from a fixed table: the argument is matched against k in each record, and
// v of the matching records is yielded. An argument without a record gives no row and no error,
// and the name is matched with its case.
TEST(Clauses, TestProceduresAreFoundAfterTheBuiltInOnes) {
  TestProcedure echo;
  echo.name = "test.echo";
  echo.parameters = {{"k", "INTEGER", 0}};
  echo.outputs = {{"v", "STRING"}};
  // The records are (1, "v1") and (2, "v2"). There is none for 3, so the UNWIND over [1, 2, 3]
  // below yields two rows.
  for (int k = 1; k <= 2; ++k) {
    ProcedureRow row;
    // A record carries the parameter and the output side by side; k is what the call's argument
    // selects by.
    row.insert("k", Value::integer(k));
    row.insert("v", Value::string("v" + std::to_string(k)));
    echo.records.push_back(std::move(row));
  }
  // Registration has to come before the queries, which look the procedure up by name.
  register_test_procedure(echo);
  check_queries({
      {"CALL test.echo(2) YIELD v RETURN v", "v=String(\"v2\")"},
      {"UNWIND [1, 2, 3] AS k CALL test.echo(k) YIELD v RETURN k, v",
       "k=Integer(1), v=String(\"v1\") | k=Integer(2), v=String(\"v2\")"},
      {"CALL test.Echo(1)", "error: Procedure not found: test.Echo"},
  });
}

// The first part gives one row and the second two, so equal times show that neither a new part nor
// a new row reads the clock again.
TEST(Clauses, OneStatementReadsOneClockAcrossItsUnionParts) {
  PropertyGraph store;
  auto r = execute_with_params(store, "RETURN datetime() AS t UNION ALL UNWIND [1, 2] AS x RETURN datetime() AS t", {});
  ASSERT_TRUE(r.ok());
  // This must stop the test on a wrong count, because records[0] is read next.
  ASSERT_EQ(r->records.size(), 3u);
  const std::string first = format_value_debug(*record_get(r->records[0], "t"));
  for (const Record& row : r->records) EXPECT_EQ(format_value_debug(*record_get(row, "t")), first);
}

}  // namespace
}  // namespace kyv::exec_test
