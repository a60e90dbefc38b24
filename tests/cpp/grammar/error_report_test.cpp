// Syntax errors: position, expected rules and the printed six-line report.
#include <gtest/gtest.h>

#include "grammar/tree_text.h"

namespace kyv {
namespace {

using testing::error_summary;

// The base conventions on the smallest input: position counts from 0, line and column from 1. An
// empty source line still gets its own row in the report, so "1 | " keeps the blank after its bar.
TEST(SyntaxReport, EmptyTextFullReport) {
  auto r = parse_query("");
  ASSERT_FALSE(r.ok());
  const SyntaxError& e = r.error().syntax;
  EXPECT_EQ(e.position, 0u);
  EXPECT_EQ(e.line, 1u);
  EXPECT_EQ(e.column, 1u);
  EXPECT_EQ(e.line_text, "");
  EXPECT_EQ(e.expected, std::vector<uint16_t>{static_cast<uint16_t>(Rule::statement)});
  EXPECT_TRUE(e.unexpected.empty());
  EXPECT_EQ(e.report, " --> 1:1\n  |\n1 | \n  | ^---\n  |\n  = expected statement");
  // to_string puts "Parse error: " in front of the report; the second blank before the arrow is
  // the gutter of a one-digit line number.
  EXPECT_EQ(r.error().to_string(), "Parse error:  --> 1:1\n  |\n1 | \n  | ^---\n  |\n  = expected statement");
}

// The second semicolon is at offset 9, hence column 10 in the report. With one semicolon already
// accepted, both the end of input and another statement could follow, and the order in which the
// two are listed is part of the check.
TEST(SyntaxReport, RulesSortedByRuleOrder) {
  auto r = parse_query("RETURN 1;;");
  ASSERT_FALSE(r.ok());
  const SyntaxError& e = r.error().syntax;
  EXPECT_EQ(e.position, 9u);
  EXPECT_EQ(e.expected, (std::vector<uint16_t>{static_cast<uint16_t>(Rule::EOI), static_cast<uint16_t>(Rule::statement)}));
  EXPECT_EQ(e.report, " --> 1:10\n  |\n1 | RETURN 1;;\n  |          ^---\n  |\n  = expected EOI or statement");
}

// Failing texts of the statement, clause and expression rules against the
// position and message of their report.
TEST(SyntaxReport, FailingTexts) {
  struct Case {
    const char* text;
    const char* summary;
  };
  // The column may be one past the end: "RETURN 1 +" has ten characters and fails at 11. An index
  // hint with two properties is reported at 17, where INDEX begins, with index_hint named as a
  // whole. Two rules are joined by "or", three by commas with ", or" before the last.
  const Case cases[] = {
      {"", "1:1 expected statement"},
      {"  /* c */ // d", "1:15 expected statement"},
      {";", "1:1 expected statement"},
      {";RETURN 1", "1:1 expected statement"},
      {"RETURN 1;;", "1:10 expected EOI or statement"},
      {"RETURN 1 UNION", "1:15 expected ALL or clause"},
      {"DROP INDEX ON :L", "1:6 expected CONSTRAINT"},
      {"CREATE INDEX ON", "1:14 expected EOI"},
      {"CREATE INDEX ON :L(p) RETURN 1", "1:23 expected EOI"},
      {"OPTIONAL CREATE (n)", "1:10 expected MATCH"},
      {"MATCH (n) USING INDEX n:Person(name, age)", "1:17 expected index_hint, SCAN, or JOIN"},
      {"FOREACH (x IN l | )", "1:19 expected update_clause"},
      {"RETURN", "1:7 expected projection_body"},
      {"WITH", "1:5 expected projection_body"},
      {"RETURN n AS", "1:12 expected symbol"},
      {"RETURN n ORDER n", "1:16 expected BY"},
      {"CALL", "1:5 expected procedure_name"},
      {"CALL db.", "1:9 expected symbol"},
      {"CALL p() YIELD", "1:15 expected symbol"},
      {"RETURN not", "1:11 expected NOT or unary_expression"},
      {"RETURN 1 +", "1:11 expected unary_expression"},
      {"RETURN n SKIP", "1:14 expected not_expression"},
      {"MATCH (n", "1:9 expected node_label or properties"},
      {"MATCH (n)-[:T]-", "1:16 expected node_pattern or right_arrow_head"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_summary(c.text), c.summary) << c.text;
}

// Texts the rules reject, as listed with each rule; only their failure is checked.
TEST(SyntaxReport, RejectedTexts) {
  // Many entries miss an accepted text by one detail: a form feed or a no-break space does not
  // separate words, a block comment ends at its first closing mark, and the index in `l[n.i]`
  // would need parentheses.
  const char* texts[] = {
      "RETURN 1 UNIONALL RETURN 2", "DROP INDEX", "CREATE CONSTRAINT ON ( )-[r:KNOWS]->() ASSERT r.since IS UNIQUE",
      "CREATE CONSTRAINT ON ()<-[r:KNOWS]-() ASSERT r.since IS UNIQUE",
      "CREATE CONSTRAINT ON (p:Person) ASSERT p.email IS NULL", "RETURN 1 /* a /* b */ c */", "RETURN 1 /* open",
      "MAT CH (n) RETURN n", "MATCH\f(n) RETURN n", "MATCH\u00a0(n) RETURN n", "MATCHn RETURN n",
      "RETURN x ORDER BY x ascend", "RETURN true_x", "RETURN null_x", "RETURN false_y",
      "MATCH (n) USING INDEX n:Person", "MATCH (n) USING SCAN n:Person(name)", "MATCH (n) USING JOIN ON",
      "MATCH (n) USING JOIN ON a,", "MATCH (n) USING SCAN n:A SCAN m:B",
      "MATCH (n) WHERE n.x = 1 USING SCAN n:Person", "MATCH (n) WHERE n.a = 1 WHERE n.b = 2", "UNWIND [1, 2]",
      "UNWIND [1, 2] AS", "MERGE (a), (b)", "MERGE (n) ON CREATE DELETE n", "MERGE (n) SET n.a = 1 ON CREATE SET n.b = 2",
      "SET n.x += 1", "SET n['x'] = 1", "SET n.x = 1,", "SET n", "SET n == 1", "DETACH n", "REMOVE n",
      "FOREACH (x IN l | MATCH (n))", "FOREACH (x IN l | RETURN x)", "FOREACH x IN l | CREATE (n)",
      "RETURN n LIMIT 1 SKIP 1", "RETURN distinct", "RETURN a,", "WITH n WHERE n.x > 1 ORDER BY n.x",
      "RETURN x ORDERBY x", "CALL db.()", "CALL .labels()", "CALL db.labels.()", "CALL p(1,)", "CALL p(1",
      "CALL p(DISTINCT x)", "CALL p() YIELD *, x", "CALL p() WHERE x", "CALL p() YIELD a.b", "CALLdb.labels()",
      "RETURN a CONTAINS b IS NULL", "RETURN a IS NULL IS NULL", "RETURN a IN b IN c", "RETURN a != b",
      "RETURN a < > b", "RETURN a < = b", "RETURN a STARTS WITH -b", "RETURN (a.x)-->(b)", "RETURN a STARTSWITH b",
      "RETURN a IS NOTNULL", "RETURN l[n.i]", "RETURN l[x[0]]", "RETURN l[count(*)]", "RETURN l[]", "RETURN l[-+1]",
      "RETURN count(DISTINCT *)", "RETURN [(a) | a]", "RETURN f(x,)", "RETURN f(,x)", "RETURN EXISTS {}",
      "RETURN CASE END", "RETURN {'a': 1}", "RETURN {a: 1,}", "RETURN [1,]", "RETURN 'a\\q'", "RETURN 'a\\u12'",
      "RETURN 'open", "RETURN ```", "MATCH (a)->(b) RETURN a", "MATCH (a)<-(b) RETURN a", "MATCH (a)--->(b) RETURN a",
      "MATCH (a)-[*2:KNOWS]-(b) RETURN a", "MATCH (a)-[r:KNOWS:LIKES]-(b) RETURN a", "MATCH (a)-[*-1]-(b) RETURN a",
      "MATCH shortestPath (a)-->(b) RETURN a", "MATCH ((a))-->(b) RETURN a", "MATCH (n:A|B) RETURN n",
  };
  // rfind from 0 can match only at the beginning, so this is a prefix test: a text fails the check
  // when its summary begins with the marker <parsed>.
  for (const char* t : texts) EXPECT_EQ(error_summary(t).rfind("<parsed>", 0), std::string::npos) << t;
}

// Line, column, line text and marker.
TEST(SyntaxReport, Positions) {
  struct Case {
    std::string text;
    // The last two cases need a start rule that does not skip leading breaks, so that the error
    // can stand on the break itself.
    Rule start;
    size_t line, column;
    std::string line_text;
    std::string marker_line;  // the fourth line of the report
  };
  // The tab case fails at column 11, and its marker copies the tab among nine blanks so that the
  // caret lines up at any tab width. In the lone "\r" case the column still counts the removed
  // character and gives 11, while the caret is placed after the nine characters left in the line
  // text.
  const Case cases[] = {
      // the end of a text ending in a line break is on the next line, empty
      {"RETURN 1 +\n", Rule::script, 2, 1, "", "  | ^---"},
      // a tab stays a tab under the caret
      {"RETURN\t1 +", Rule::script, 1, 11, "RETURN\t1 +", "  |       \t   ^---"},
      // columns count characters, not bytes
      {"RETURN '\xC3\xA9' +", Rule::script, 1, 13, "RETURN '\xC3\xA9' +", "  |             ^---"},
      // "\r\n" is one break; a lone "\r" is an ordinary character, removed from the line text
      {"RETURN 1\r\nRETURN 2 +", Rule::script, 2, 11, "RETURN 2 +", "  |           ^---"},
      {"RETURN\r1 +", Rule::script, 1, 11, "RETURN1 +", "  |          ^---"},
      // an error standing on a line break shows the breaks as symbols
      {"\r\n1", Rule::number_literal, 1, 1, "\xE2\x90\x8D\xE2\x90\x8A", "  | ^---"},
      {"\nx", Rule::symbol, 1, 1, "\xE2\x90\x8A", "  | ^---"},
  };
  for (const Case& c : cases) {
    auto r = parse_query(c.text, c.start);
    ASSERT_FALSE(r.ok()) << c.text;
    const SyntaxError& e = r.error().syntax;
    EXPECT_EQ(e.line, c.line) << c.text;
    EXPECT_EQ(e.column, c.column) << c.text;
    EXPECT_EQ(e.line_text, c.line_text) << c.text;
    const std::string& rep = e.report;
    size_t a = 0;
    // Each round moves a just past the next line break, so after three it stands at the start of
    // the fourth line. If a break were missing, find would return npos and adding 1 would wrap to
    // 0, the start of the report.
    for (int i = 0; i < 3; ++i) a = rep.find('\n', a) + 1;
    EXPECT_EQ(rep.substr(a, rep.find('\n', a) - a), c.marker_line) << c.text;
  }
}

TEST(SyntaxReport, GutterWidthFollowsLineNumber) {
  std::string ten(9, '\n');
  auto r = parse_query(ten + "RETURN 1 +");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().syntax.report,
            "  --> 10:11\n   |\n10 | RETURN 1 +\n   |           ^---\n   |\n   = expected unary_expression");
  std::string hundred(99, '\n');
  auto r2 = parse_query(hundred + "RETURN");
  ASSERT_FALSE(r2.ok());
  EXPECT_EQ(r2.error().syntax.report,
            "   --> 100:7\n    |\n100 | RETURN\n    |       ^---\n    |\n    = expected projection_body");
}

// Started at number_literal, the parser skips no leading blank, as it would for a whole script,
// and it allows none between the sign and the digits.
TEST(SyntaxReport, StartRuleErrors) {
  EXPECT_EQ(error_summary(" 1", Rule::number_literal), "1:1 expected number_literal");
  EXPECT_EQ(error_summary("- 7", Rule::number_literal), "1:1 expected number_literal");
  // a silent rule records nothing
  EXPECT_EQ(error_summary("x", Rule::COMMA), "1:1 unknown parsing error");
}

}  // namespace
}  // namespace kyv
