// Parse trees of scripts, statements, schema commands and every clause kind.
#include <gtest/gtest.h>

#include "grammar/tree_text.h"

namespace kyv {
namespace {

using testing::shape_of;
using testing::text_of;

// Checks which nodes the grammar builds for scripts, schema commands and clauses by comparing
// printed subtrees with expected strings. A case names a text, the rule whose node is wanted and
// its shape; check_shapes parses from a start rule and lets shape_of print that node. A node with
// children prints as rule(child child), a leaf as rule'text'. Punctuation and blanks between
// children do not show in a shape, so text_of and child counts check spans and grouping
// separately.
struct ShapeCase {
  const char* text;
  Rule focus;
  const char* shape;
};

// Uses EXPECT, so one wrong shape does not hide the cases after it. Passing another start rule
// lets a case hold a fragment instead of a whole script.
void check_shapes(const std::vector<ShapeCase>& cases, Rule start = Rule::script) {
  for (const ShapeCase& c : cases) EXPECT_EQ(shape_of(c.text, start, c.focus), c.shape) << c.text;
}

TEST(StatementTree, ScriptAndStatements) {
  // The ";" leaves no node, so statements simply follow one another under script. UNION and UNION
  // ALL differ only by the ALL child. A lone operand such as 1 prints right below projection_item,
  // with no operator levels between.
  check_shapes({
      {"MATCH (n) RETURN n", Rule::script,
       "script(statement(query(regular_query(single_query(clause(match_clause(MATCH'MATCH' pattern(pattern_part("
       "anonymous_pattern_part(pattern_element(node_pattern(symbol'n'))))))) clause(return_clause(RETURN'RETURN' "
       "projection_body(projection_items(projection_item(variable(symbol'n')))))))))) EOI'')"},
      {"RETURN 1; RETURN 2", Rule::script,
       "script(statement(query(regular_query(single_query(clause(return_clause(RETURN'RETURN' projection_body("
       "projection_items(projection_item(number_literal'1'))))))))) statement(query(regular_query(single_query("
       "clause(return_clause(RETURN'RETURN' projection_body(projection_items(projection_item(number_literal'2'))))))"
       "))) EOI'')"},
      {"RETURN 1 UNION ALL RETURN 2 UNION RETURN 3", Rule::regular_query,
       "regular_query(single_query(clause(return_clause(RETURN'RETURN' projection_body(projection_items("
       "projection_item(number_literal'1')))))) union_clause(UNION'UNION' ALL'ALL' single_query(clause(return_clause("
       "RETURN'RETURN' projection_body(projection_items(projection_item(number_literal'2'))))))) union_clause("
       "UNION'UNION' single_query(clause(return_clause(RETURN'RETURN' projection_body(projection_items("
       "projection_item(number_literal'3'))))))))"},
      {"CALL db.labels()", Rule::query,
       "query(regular_query(single_query(clause(call_clause(CALL'CALL' procedure_call(procedure_name(namespace("
       "symbol'db') symbol'labels')))))))"},
  });
  // several statements, with comments and line breaks around the ";"
  for (const char* t : {"RETURN 1; RETURN 2;", "RETURN 1 // one\n ;\n/* two */ RETURN 2 ;  "}) {
    // In the second text the line break after "// one" ends the comment; without it the ";" would
    // be part of the comment and separate nothing.
    auto r = parse_query(t);
    ASSERT_TRUE(r.ok()) << t;
    EXPECT_EQ(r->roots.size(), 1u);
    // The closing ";" adds no empty statement.
    EXPECT_EQ(r->roots[0].children.size(), 3u) << t;  // two statements and EOI
  }
  // two queries without ";" are one statement
  auto r = parse_query("MATCH (n) RETURN n MATCH (m) RETURN m");
  ASSERT_TRUE(r.ok());
  // The children are the clauses MATCH, RETURN, MATCH and RETURN, all in one single_query.
  EXPECT_EQ(testing::find_node(*r, Rule::single_query)->children.size(), 4u);
}

// Texts the rules accept, as listed with them: blanks, comments, keyword case and guards.
TEST(StatementTree, AcceptedTexts) {
  const char* texts[] = {
      "MATCH(n)RETURN n", "MATCH\t(n)\rRETURN\r\nn\n", "MATCH (n) // every node\nRETURN n", "RETURN 1 // end",
      "RETURN 1 /* a /* b */", "RETURN /**/ 1", "RETURN 1/*x*/", "/* lead */ RETURN 1 // trail", "RETURN 6//2",
      "RETURN '/* x */'", "match (n) return n", "Match (n) Return n", "WITH n AS_x RETURN _x",
      "MATCH (match:Match) RETURN match", "RETURN 1 UNION RETURN 2", "MATCH(n)WHERE n.x=1", "RETURN 1;",
      "RETURN n ORDER BY n.x DESCENDING", "RETURN truex, nullx", "RETURN $ name, $_x, $12",
      "CALL p() YIELD * WHERE x > 0", "RETURN n LIMIT 1 + 1", "RETURN n LIMIT 1.5", "RETURN count, case, end, exists, all",
      "MATCH (a)-/* c */->(b) RETURN a", "MATCH (a)< --(b) RETURN a", "MATCH (a)- [r] ->(b) RETURN a",
      "RETURN `a``b`, ``", "RETURN [x IN l WHERE x > 0]",
  };
  for (const char* t : texts) {
    auto r = parse_query(t);
    EXPECT_TRUE(r.ok()) << t << "\n" << (r.ok() ? "" : r.error().syntax.report);
  }
  // The blank before ";" falls inside the statement's span, so code that cuts out a statement by
  // its positions gets trailing blanks with it.
  EXPECT_EQ(text_of("RETURN 1 ;", Rule::script, Rule::statement), "RETURN 1 ");
  EXPECT_EQ(text_of("  RETURN 1  ", Rule::script, Rule::script), "  RETURN 1  ");
  // EOI is empty even after trailing blanks, which lie before it.
  EXPECT_EQ(shape_of("RETURN 1  ", Rule::script, Rule::EOI), "EOI''");
  // "//" starts a comment and is not a division: the value is 6, yet the item's span runs on over
  // the comment.
  EXPECT_EQ(text_of("RETURN 6//2", Rule::script, Rule::projection_item), "6//2");
}

TEST(StatementTree, SchemaCommands) {
  // Keyword leaves keep the spelling of the text, so compare rules and not text: "create" still
  // gives CREATE'create'. DROP appears as DROP_KW. A bare CREATE INDEX is accepted with the two
  // keywords as its only children, so code reading the tree cannot count on a label or property
  // being there.
  check_shapes({
      {"CREATE INDEX ON :Person(name)", Rule::statement,
       "statement(schema_command(create_index(CREATE'CREATE' INDEX'INDEX' ON'ON' symbol'Person' "
       "property_key_name(symbol'name'))))"},
      {"create index on : `a b` ( `c d` )", Rule::create_index,
       "create_index(CREATE'create' INDEX'index' ON'on' symbol'`a b`' property_key_name(symbol'`c d`'))"},
      {"CREATE INDEX", Rule::create_index, "create_index(CREATE'CREATE' INDEX'INDEX')"},
      {"DROP INDEX ON :Person(name)", Rule::drop_index,
       "drop_index(DROP_KW'DROP' INDEX'INDEX' ON'ON' symbol'Person' property_key_name(symbol'name'))"},
      {"CREATE CONSTRAINT ON (p:Person) ASSERT p.email IS UNIQUE", Rule::create_constraint,
       "create_constraint(CREATE'CREATE' CONSTRAINT'CONSTRAINT' ON'ON' constraint_pattern(symbol'p' symbol'Person') "
       "ASSERT'ASSERT' constraint_expr(symbol'p' symbol'email' IS'IS' UNIQUE'UNIQUE'))"},
      {"DROP CONSTRAINT ON (p:Person) ASSERT p.email IS NOT NULL", Rule::constraint_expr,
       "constraint_expr(symbol'p' symbol'email' IS'IS' NOT'NOT' NULL'NULL')"},
      {"CREATE CONSTRAINT ON ()-[r:KNOWS]->() ASSERT r.since IS NOT NULL", Rule::constraint_pattern,
       "constraint_pattern(symbol'r' symbol'KNOWS')"},
  });
  // Both blanks before the ";" belong to create_index, although no child covers them.
  EXPECT_EQ(text_of("CREATE INDEX  ;", Rule::script, Rule::create_index), "CREATE INDEX  ");
  // A node pattern and a relationship pattern both print as two symbols, variable and label or
  // type. Only the text of constraint_pattern tells which of them was written.
  EXPECT_EQ(text_of("CREATE CONSTRAINT ON ()-[r:KNOWS]->() ASSERT r.since IS NOT NULL", Rule::script,
                    Rule::constraint_pattern),
            "()-[r:KNOWS]->()");
}

TEST(StatementTree, ReadingClauses) {
  // OPTIONAL is present as a child or absent, with no other mark on the clause. Each hint is
  // wrapped in its own hint node, whose second child tells index, scan and join apart. Keywords
  // are not reserved as names: "AS match" gives the symbol match, and in "AS_x" the keyword needs
  // no blank behind it.
  check_shapes({
      {"OPTIONAL MATCH (n) USING INDEX n:Person(name) WHERE n.age > 3", Rule::match_clause,
       "match_clause(OPTIONAL'OPTIONAL' MATCH'MATCH' pattern(pattern_part(anonymous_pattern_part(pattern_element("
       "node_pattern(symbol'n'))))) hint(USING'USING' index_hint(INDEX'INDEX' symbol'n' symbol'Person' "
       "property_key_name(symbol'name'))) where_clause(WHERE'WHERE' comparison_expression(property_or_labels_expression("
       "variable(symbol'n') property_lookup(property_key_name(symbol'age'))) partial_comparison_expression("
       "comparison_operator'>' number_literal'3'))))"},
      {"MATCH (n) USING SCAN m:Person USING JOIN ON n, m", Rule::match_clause,
       "match_clause(MATCH'MATCH' pattern(pattern_part(anonymous_pattern_part(pattern_element(node_pattern(symbol'n')"
       ")))) hint(USING'USING' scan_hint(SCAN'SCAN' symbol'm' symbol'Person')) hint(USING'USING' join_hint(JOIN'JOIN' "
       "ON'ON' symbol'n' symbol'm')))"},
      {"optional /* c */ match (n)", Rule::match_clause,
       "match_clause(OPTIONAL'optional' MATCH'match' pattern(pattern_part(anonymous_pattern_part(pattern_element("
       "node_pattern(symbol'n'))))))"},
      {"UNWIND [1,2]AS x", Rule::unwind_clause,
       "unwind_clause(UNWIND'UNWIND' list_literal(number_literal'1' number_literal'2') AS'AS' symbol'x')"},
      {"UNWIND [1] AS_x", Rule::unwind_clause, "unwind_clause(UNWIND'UNWIND' list_literal(number_literal'1') AS'AS' symbol'_x')"},
      {"UNWIND [1] AS match", Rule::unwind_clause,
       "unwind_clause(UNWIND'UNWIND' list_literal(number_literal'1') AS'AS' symbol'match')"},
      {"UNWIND l AS `a b`", Rule::unwind_clause, "unwind_clause(UNWIND'UNWIND' variable(symbol'l') AS'AS' symbol'`a b`')"},
      {"MATCH (match:Match) RETURN match", Rule::node_pattern, "node_pattern(symbol'match' node_labels(node_label(symbol'Match')))"},
  });
  // A clause reaches up to the start of the next one, blanks included.
  EXPECT_EQ(text_of("MATCH (n)  RETURN n", Rule::script, Rule::match_clause), "MATCH (n)  ");
  // With one name the hint keeps the blanks behind it, while with two, as in the next check, it
  // stops right after the last name. Code working with these spans has to allow for both.
  EXPECT_EQ(text_of("MATCH (n) USING JOIN ON a  RETURN n", Rule::script, Rule::join_hint), "JOIN ON a  ");
  EXPECT_EQ(text_of("MATCH (n) USING JOIN ON a, b  RETURN n", Rule::script, Rule::join_hint), "JOIN ON a, b");
  // Blanks around ":" and inside the parentheses leave no trace in the shape. The start rule is
  // hint, so no MATCH is needed in front.
  EXPECT_EQ(shape_of("USING INDEX n : Person ( name )", Rule::hint, Rule::index_hint),
            shape_of("USING INDEX n:Person(name)", Rule::hint, Rule::index_hint));
}

TEST(StatementTree, UpdatingClauses) {
  // A set_item takes one of three forms: property_expr and a value, symbol and a value, or symbol
  // and node_labels. "n = {...}" and "n += {...}" print alike. "SET n =+ 1" is an assignment of
  // unary plus 1, not "+=". In the nested FOREACH the update_clause printed is the inner one, over
  // y.
  check_shapes({
      {"CREATE (a)-[:R]->(b), (c)", Rule::create_clause,
       "create_clause(CREATE'CREATE' pattern(pattern_part(anonymous_pattern_part(pattern_element(node_pattern("
       "symbol'a') pattern_element_chain(relationship_pattern(rel_detail(rel_types(rel_type_name(symbol'R'))) "
       "right_arrow_head'>') node_pattern(symbol'b'))))) pattern_part(anonymous_pattern_part(pattern_element("
       "node_pattern(symbol'c'))))))"},
      {"MERGE (n) ON CREATE SET n.created = 1, n:New ON MATCH SET n += {seen: 2}", Rule::merge_clause,
       "merge_clause(MERGE'MERGE' pattern_part(anonymous_pattern_part(pattern_element(node_pattern(symbol'n')))) "
       "merge_action(ON'ON' CREATE'CREATE' set_clause(SET'SET' set_item(property_expr(variable(symbol'n') "
       "property_lookup(property_key_name(symbol'created'))) number_literal'1') set_item(symbol'n' node_labels("
       "node_label(symbol'New'))))) merge_action(ON'ON' MATCH'MATCH' set_clause(SET'SET' set_item(symbol'n' "
       "map_literal(map_entry(property_key_name(symbol'seen') number_literal'2'))))))"},
      {"SET n.x = 1, n = {a: 1}, n += {b: 2}, n:A:B", Rule::set_clause,
       "set_clause(SET'SET' set_item(property_expr(variable(symbol'n') property_lookup(property_key_name("
       "symbol'x'))) number_literal'1') set_item(symbol'n' map_literal(map_entry(property_key_name(symbol'a') "
       "number_literal'1'))) set_item(symbol'n' map_literal(map_entry(property_key_name(symbol'b') number_literal'2'))) "
       "set_item(symbol'n' node_labels(node_label(symbol'A') node_label(symbol'B'))))"},
      {"SET (n).x = 1", Rule::property_expr,
       "property_expr(parenthesized_expression(variable(symbol'n')) property_lookup(property_key_name(symbol'x')))"},
      {"SET n =+ 1", Rule::set_item, "set_item(symbol'n' unary_expression(PLUS'+' number_literal'1'))"},
      {"SET_x = 1", Rule::set_item, "set_item(symbol'_x' number_literal'1')"},
      {"DETACH DELETE n, r", Rule::delete_clause,
       "delete_clause(DETACH'DETACH' DELETE'DELETE' expression_list(variable(symbol'n') variable(symbol'r')))"},
      {"DELETE n.friend", Rule::delete_clause,
       "delete_clause(DELETE'DELETE' expression_list(property_or_labels_expression(variable(symbol'n') "
       "property_lookup(property_key_name(symbol'friend')))))"},
      {"REMOVE n.x, n:L", Rule::remove_clause,
       "remove_clause(REMOVE'REMOVE' remove_item(property_expr(variable(symbol'n') property_lookup("
       "property_key_name(symbol'x')))) remove_item(symbol'n' node_labels(node_label(symbol'L'))))"},
      {"FOREACH (x IN [1, 2] | CREATE (n) SET n.v = x)", Rule::foreach_clause,
       "foreach_clause(FOREACH'FOREACH' symbol'x' IN'IN' list_literal(number_literal'1' number_literal'2') "
       "update_clause(create_clause(CREATE'CREATE' pattern(pattern_part(anonymous_pattern_part(pattern_element("
       "node_pattern(symbol'n'))))))) update_clause(set_clause(SET'SET' set_item(property_expr(variable("
       "symbol'n') property_lookup(property_key_name(symbol'v'))) variable(symbol'x')))))"},
      {"FOREACH(x IN l|FOREACH (y IN x | CREATE (n)))", Rule::update_clause,
       "update_clause(foreach_clause(FOREACH'FOREACH' symbol'y' IN'IN' variable(symbol'x') update_clause("
       "create_clause(CREATE'CREATE' pattern(pattern_part(anonymous_pattern_part(pattern_element(node_pattern("
       "symbol'n')))))))))"},
  });
  // the two property-map forms differ only in the text between their children
  const std::string q = "SET n /* note */ += {a: 1}";
  // Starting at set_clause parses the fragment by itself, without a script around it.
  auto r = parse_query(q, Rule::set_clause);
  ASSERT_TRUE(r.ok());
  // The reference points into the tree held by r, so r has to outlive item.
  const ParseNode& item = *testing::find_node(*r, Rule::set_item);
  // The symbol n ends at 5 and the map starts at 20, so the 15 characters between them hold the
  // operator. Comments may stand in that gap too, so a reader looking for "+=" has to skip them.
  EXPECT_EQ(q.substr(item.children[0].end, item.children[1].start - item.children[0].end), " /* note */ += ");
  // a second SET ends the action
  auto m = parse_query("MERGE (n) ON CREATE SET n.a = 1 SET n.b = 2");
  ASSERT_TRUE(m.ok());
  // One child is the MERGE with its ON CREATE action, the other the separate SET. Within an
  // action, further items need a comma.
  EXPECT_EQ(testing::find_node(*m, Rule::single_query)->children.size(), 2u);
  // Unlike the join hint, set_clause keeps the trailing blanks with one item and, in the next
  // check, with two.
  EXPECT_EQ(text_of("SET n.a = 1  RETURN n", Rule::script, Rule::set_clause), "SET n.a = 1  ");
  EXPECT_EQ(text_of("SET n.a = 1, n.b = 2  RETURN n", Rule::script, Rule::set_clause), "SET n.a = 1, n.b = 2  ");
}

TEST(StatementTree, ProjectionClauses) {
  // "*" has no node of its own: alone it makes projection_items a leaf, and beside other items it
  // shows only in the span, so "WITH *, n.x AS y" prints a single child. "distinct_x" splits into
  // DISTINCT and _x, while the backquoted name stays whole. WHERE is a sibling of projection_body,
  // not a part of it. SKIP and LIMIT take expressions, so -1 and $n both parse.
  check_shapes({
      {"WITH DISTINCT n.name AS name ORDER BY name DESC LIMIT 5 WHERE name <> 'x'", Rule::with_clause,
       "with_clause(WITH'WITH' projection_body(DISTINCT'DISTINCT' projection_items(projection_item("
       "property_or_labels_expression(variable(symbol'n') property_lookup(property_key_name(symbol'name'))) AS'AS' "
       "symbol'name')) order_clause(ORDER'ORDER' BY'BY' order_item(variable(symbol'name') DESC'DESC')) limit_clause("
       "LIMIT'LIMIT' number_literal'5')) where_clause(WHERE'WHERE' comparison_expression(variable(symbol'name') "
       "partial_comparison_expression(comparison_operator'<>' string_literal''x''))))"},
      {"RETURN *", Rule::projection_items, "projection_items'*'"},
      {"WITH *, n.x AS y", Rule::projection_items,
       "projection_items(projection_item(property_or_labels_expression(variable(symbol'n') property_lookup("
       "property_key_name(symbol'x'))) AS'AS' symbol'y'))"},
      {"RETURN DISTINCT *", Rule::projection_body, "projection_body(DISTINCT'DISTINCT' projection_items'*')"},
      {"RETURN `distinct`", Rule::projection_items, "projection_items(projection_item(variable(symbol'`distinct`')))"},
      {"RETURN distinct_x", Rule::projection_body,
       "projection_body(DISTINCT'distinct' projection_items(projection_item(variable(symbol'_x'))))"},
      {"RETURN 1 AS order", Rule::projection_item, "projection_item(number_literal'1' AS'AS' symbol'order')"},
      {"RETURN n SKIP 1 LIMIT 1", Rule::projection_body,
       "projection_body(projection_items(projection_item(variable(symbol'n'))) skip_clause(SKIP'SKIP' "
       "number_literal'1') limit_clause(LIMIT'LIMIT' number_literal'1'))"},
      {"RETURN x ORDER BY x ascending, y", Rule::order_clause,
       "order_clause(ORDER'ORDER' BY'BY' order_item(variable(symbol'x') ASC'ascending') order_item(variable("
       "symbol'y')))"},
      {"RETURN x ORDER /* c */ BY x Descending", Rule::order_item, "order_item(variable(symbol'x') DESC'Descending')"},
      {"RETURN n SKIP -1", Rule::skip_clause, "skip_clause(SKIP'SKIP' unary_expression(MINUS'-' number_literal'1'))"},
      {"RETURN n LIMIT $n", Rule::limit_clause, "limit_clause(LIMIT'LIMIT' parameter(symbol'n'))"},
  });
  // The blank before ORDER falls to projection_items, so its text is "* " and not "*".
  EXPECT_EQ(text_of("RETURN * ORDER BY n.x", Rule::script, Rule::projection_items), "* ");
  // A comment before the comma counts as blank space and stays within the item.
  EXPECT_EQ(text_of("RETURN n.name /* name */ , n.age", Rule::script, Rule::projection_item), "n.name /* name */ ");
  EXPECT_EQ(text_of("RETURN 1 ", Rule::script, Rule::projection_body), "1 ");
  // Shapes print the operand directly below projection_item, so the extent of the expression is
  // checked by its text. It runs up to AS, comment included.
  EXPECT_EQ(text_of("RETURN a /* c */ AS x", Rule::script, Rule::expression), "a /* c */ ");
}

TEST(StatementTree, ProcedureCalls) {
  // namespace is present even when empty, printed as namespace'', so the name is the second child
  // of procedure_name in each case. In "a.b.c" the last part is the name and the parts before it
  // are the namespace. Arguments follow procedure_name directly, without a list node. "YIELD *"
  // gives yield_items without children.
  check_shapes({
      {"CALL db.labels() YIELD label AS l WHERE l <> 'x'", Rule::call_clause,
       "call_clause(CALL'CALL' procedure_call(procedure_name(namespace(symbol'db') symbol'labels')) yield_clause("
       "YIELD'YIELD' yield_items(yield_item(symbol'label' AS'AS' symbol'l')) where_clause(WHERE'WHERE' "
       "comparison_expression(variable(symbol'l') partial_comparison_expression(comparison_operator'<>' "
       "string_literal''x'')))))"},
      {"CALL db . labels ( )", Rule::procedure_call, "procedure_call(procedure_name(namespace(symbol'db') symbol'labels'))"},
      {"CALL labels()", Rule::procedure_name, "procedure_name(namespace'' symbol'labels')"},
      {"CALL a.b.c(1, $p, x + 1)", Rule::procedure_call,
       "procedure_call(procedure_name(namespace(symbol'a' symbol'b') symbol'c') number_literal'1' parameter(symbol'p') "
       "add_subtract_expression(variable(symbol'x') PLUS'+' number_literal'1'))"},
      {"CALL p() YIELD * WHERE x > 0", Rule::yield_items, "yield_items'*'"},
      {"CALL p() YIELD where", Rule::yield_item, "yield_item(symbol'where')"},
      {"CALL_x()", Rule::call_clause, "call_clause(CALL'CALL' procedure_call(procedure_name(namespace'' symbol'_x')))"},
  });
  // Leaving out the parentheses gives the same shape as an empty argument list, so the tree does
  // not tell the two apart.
  EXPECT_EQ(shape_of("CALL db.labels", Rule::script, Rule::call_clause),
            shape_of("CALL db.labels()", Rule::script, Rule::call_clause));
  auto r = parse_query("CALL p() YIELD a AS b, c WHERE b > 1 RETURN b, c");
  ASSERT_TRUE(r.ok());
  // YIELD and its WHERE stay inside the call, so the query has two clauses, CALL and RETURN.
  EXPECT_EQ(testing::find_node(*r, Rule::single_query)->children.size(), 2u);
  // "a AS b" is one yield_item and "c" the other; an alias adds no item.
  EXPECT_EQ(testing::find_node(*r, Rule::yield_items)->children.size(), 2u);
  // Has to start at standalone_call to get this node: parsed as a script, the same text becomes a
  // call_clause inside a query, as the first test shows.
  auto s = parse_query("CALL db.labels()", Rule::standalone_call);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->roots[0].rule, Rule::standalone_call);
  // A call may also stand between other clauses of a query.
  EXPECT_EQ(parse_query("MATCH (n) CALL db.labels() YIELD label RETURN n, label").ok(), true);
}

}  // namespace
}  // namespace kyv
