// Parse trees of expressions, atoms, bracket access, literals and patterns.
#include <gtest/gtest.h>

#include "grammar/tree_text.h"

namespace kyv {
namespace {

using testing::shape_of;
using testing::text_of;

// One input and the tree expected for it, written as rule(children) for inner nodes and rule'text'
// for leaves. Both are bare pointers, so a string built at run time must outlive the call that
// reads it.
struct Case {
  const char* text;
  const char* shape;
};

// Each text is parsed as the whole item of a RETURN and its expression printed.
void check_expressions(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const std::string q = std::string("RETURN ") + c.text;
    // By default shape_of drops ladder levels that have a single child, so a plain `a` prints as
    // variable(symbol'a'). Nodes outside the ladder, such as parenthesized_expression, stay even
    // with one child.
    EXPECT_EQ(shape_of(q, Rule::script, Rule::expression), c.shape) << c.text;
  }
}

// With collapse off, even a bare name is seen to pass through each precedence level from
// expression down to atom, so code that walks the raw tree has to descend through all of them to
// reach an operand.
TEST(ExpressionTree, LadderKeepsEveryLevel) {
  EXPECT_EQ(shape_of("RETURN a", Rule::script, Rule::expression, /*collapse=*/false),
            "expression(or_expression(xor_expression(and_expression(not_expression(comparison_expression(in_expression("
            "add_subtract_expression(multiply_divide_expression(power_expression(unary_expression("
            "string_list_null_predicate_expression(property_or_labels_expression(atom(variable(symbol'a')))))))))))))))");
}

// Precedence follows depth: the lower a rule sits in the ladder, the tighter it binds. Predicates
// sit below arithmetic and the unary sign, so `a + b IS NULL` is a + (b IS NULL) and `-a IS NULL`
// applies the minus to the predicate. The sign sits below the power level, so `-2 ^ 2` groups as
// (-2) ^ 2, and IN sits below comparison, so `a = b IN c` is a = (b IN c).
TEST(ExpressionTree, OperatorsAndPrecedence) {
  // Operators of one level share one flat node in source order: `2 ^ 3 ^ 2` has three operands,
  // and associativity is left to the reader of the tree. In `2 ^ -1` the unary level takes the
  // sign, but the right operand of STARTS WITH starts below that level, so there the literal
  // itself is '-1' and a negated name needs parentheses. A keyword may run straight into an
  // underscore, so `not_x` is NOT applied to _x.
  check_expressions({
      {"a + b IS NULL",
       "add_subtract_expression(variable(symbol'a') PLUS'+' string_list_null_predicate_expression(variable(symbol'b') "
       "predicate_expression(null_predicate(IS'IS' NULL'NULL'))))"},
      {"-a IS NULL",
       "unary_expression(MINUS'-' string_list_null_predicate_expression(variable(symbol'a') predicate_expression("
       "null_predicate(IS'IS' NULL'NULL'))))"},
      {"NOT a IS NOT NULL",
       "not_expression(NOT'NOT' string_list_null_predicate_expression(variable(symbol'a') predicate_expression("
       "null_predicate(IS'IS' NOT'NOT' NULL'NULL'))))"},
      {"a + 1 =~ b",
       "add_subtract_expression(variable(symbol'a') PLUS'+' string_list_null_predicate_expression(number_literal'1' "
       "predicate_expression(string_predicate(REGEX_MATCH'=~' variable(symbol'b')))))"},
      {"a STARTS WITH b + c",
       "add_subtract_expression(string_list_null_predicate_expression(variable(symbol'a') predicate_expression("
       "string_predicate(STARTS'STARTS' WITH_KW'WITH' variable(symbol'b')))) PLUS'+' variable(symbol'c'))"},
      {"a ENDS /* c */ WITH b",
       "string_list_null_predicate_expression(variable(symbol'a') predicate_expression(string_predicate(ENDS'ENDS' "
       "WITH_KW'WITH' variable(symbol'b'))))"},
      {"a CONTAINS b.c",
       "string_list_null_predicate_expression(variable(symbol'a') predicate_expression(string_predicate("
       "CONTAINS'CONTAINS' property_or_labels_expression(variable(symbol'b') property_lookup(property_key_name("
       "symbol'c'))))))"},
      {"a = b IN c",
       "comparison_expression(variable(symbol'a') partial_comparison_expression(comparison_operator'=' in_expression("
       "variable(symbol'b') IN'IN' variable(symbol'c'))))"},
      {"a IN b = c",
       "comparison_expression(in_expression(variable(symbol'a') IN'IN' variable(symbol'b')) "
       "partial_comparison_expression(comparison_operator'=' variable(symbol'c')))"},
      {"1 + 2 IN l",
       "in_expression(add_subtract_expression(number_literal'1' PLUS'+' number_literal'2') IN'IN' variable(symbol'l'))"},
      {"a<>b",
       "comparison_expression(variable(symbol'a') partial_comparison_expression(comparison_operator'<>' "
       "variable(symbol'b')))"},
      {"a < b <= c >= d",
       "comparison_expression(variable(symbol'a') partial_comparison_expression(comparison_operator'<' "
       "variable(symbol'b')) partial_comparison_expression(comparison_operator'<=' variable(symbol'c')) "
       "partial_comparison_expression(comparison_operator'>=' variable(symbol'd')))"},
      {"a OR b AND c",
       "or_expression(variable(symbol'a') OR'OR' and_expression(variable(symbol'b') AND'AND' variable(symbol'c')))"},
      {"a XOR b oR c",
       "or_expression(xor_expression(variable(symbol'a') XOR'XOR' variable(symbol'b')) OR'oR' variable(symbol'c'))"},
      {"a OR_b", "or_expression(variable(symbol'a') OR'OR' variable(symbol'_b'))"},
      {"(a)OR(b)",
       "or_expression(parenthesized_expression(variable(symbol'a')) OR'OR' parenthesized_expression("
       "variable(symbol'b')))"},
      {"NOT NOT a", "not_expression(NOT'NOT' NOT'NOT' variable(symbol'a'))"},
      {"not_x", "not_expression(NOT'not' variable(symbol'_x'))"},
      {"- -a", "unary_expression(MINUS'-' MINUS'-' variable(symbol'a'))"},
      {"-+a", "unary_expression(MINUS'-' PLUS'+' variable(symbol'a'))"},
      {"not + 1", "not_expression(NOT'not' unary_expression(PLUS'+' number_literal'1'))"},
      {"NOT-1", "not_expression(NOT'NOT' unary_expression(MINUS'-' number_literal'1'))"},
      {"-2 ^ 2", "power_expression(unary_expression(MINUS'-' number_literal'2') number_literal'2')"},
      {"2 ^ -1", "power_expression(number_literal'2' unary_expression(MINUS'-' number_literal'1'))"},
      {"2 ^ 3 ^ 2", "power_expression(number_literal'2' number_literal'3' number_literal'2')"},
      {"a * b / c % d",
       "multiply_divide_expression(variable(symbol'a') MULT'*' variable(symbol'b') DIV'/' variable(symbol'c') MOD'%' "
       "variable(symbol'd'))"},
      {"a STARTS WITH -1",
       "string_list_null_predicate_expression(variable(symbol'a') predicate_expression(string_predicate("
       "STARTS'STARTS' WITH_KW'WITH' number_literal'-1')))"},
      {"a STARTS WITH (-b)",
       "string_list_null_predicate_expression(variable(symbol'a') predicate_expression(string_predicate("
       "STARTS'STARTS' WITH_KW'WITH' parenthesized_expression(unary_expression(MINUS'-' variable(symbol'b'))))))"},
      {"a//b", "variable(symbol'a')"},
      {"a /* c */ / b", "multiply_divide_expression(variable(symbol'a') DIV'/' variable(symbol'b'))"},
      {"a<-b",
       "comparison_expression(variable(symbol'a') partial_comparison_expression(comparison_operator'<' "
       "unary_expression(MINUS'-' variable(symbol'b'))))"},
      {"1--1", "add_subtract_expression(number_literal'1' MINUS'-' unary_expression(MINUS'-' number_literal'1'))"},
      {"a -1", "add_subtract_expression(variable(symbol'a') MINUS'-' number_literal'1')"},
      {"n.name:Person[0]",
       "property_or_labels_expression(variable(symbol'n') property_lookup(property_key_name(symbol'name')) "
       "node_labels(node_label(symbol'Person')) bracket_access(bracket_contents(bracket_expression(bracket_unary("
       "bracket_atom(number_literal'0'))))))"},
      {"n . name", "property_or_labels_expression(variable(symbol'n') property_lookup(property_key_name(symbol'name')))"},
  });
  // Spans show what shapes hide. After a the parser looks for further operators, and the blanks
  // and the comment skipped on the way stay in the expression even though none follows.
  EXPECT_EQ(text_of("RETURN a /* c */ AS x", Rule::script, Rule::expression), "a /* c */ ");
  EXPECT_EQ(text_of("RETURN a STARTS WITH b  ", Rule::script, Rule::string_predicate), "STARTS WITH b  ");
  EXPECT_EQ(text_of("RETURN a IS  NOT  NULL", Rule::script, Rule::null_predicate), "IS  NOT  NULL");
}

// An index has its own small grammar in place of the general ladder. Its operators are not nested
// by precedence: `2 * 3 + 1` gives one flat bracket_expression with MULT and PLUS side by side, so
// whoever evaluates it must apply precedence. A property such as n.i is accepted only inside
// parentheses.
TEST(ExpressionTree, BracketAccess) {
  // Wraps the expected content of a one-operand index in the nodes around it. The five closing
  // parentheses match the five nodes left open. The argument may begin with a sign leaf, because
  // the sign is a sibling of bracket_atom under bracket_unary.
  auto index = [](const char* atom) {
    return std::string("property_or_labels_expression(variable(symbol'l') bracket_access(bracket_contents("
                       "bracket_expression(bracket_unary(") +
           atom + ")))))";
  };
  // Each index(...) makes a temporary string whose c_str() pointer goes into a Case. The
  // temporaries live until the end of the full expression, here the whole call, so the list must
  // stay inline: stored in a named vector first, its pointers would dangle.
  check_expressions({
      {"l[0]", index("bracket_atom(number_literal'0')").c_str()},
  });
  // The sign leaf is tried before the number, so `-1` gives MINUS and '1'. In `--1` the first
  // minus is that leaf and the second belongs to the number '-1'. The two dots of a slice have no
  // node of their own, so `l[..]` leaves slice_expression without children.
  check_expressions({
      {"l[$i]", index("bracket_atom(parameter(symbol'i'))").c_str()},
      {"l['key']", index("bracket_atom(string_literal''key'')").c_str()},
      {"l[true]", index("bracket_atom(boolean_literal(TRUE'true'))").c_str()},
      {"l[-1]", index("MINUS'-' bracket_atom(number_literal'1')").c_str()},
      {"l[--1]", index("MINUS'-' bracket_atom(number_literal'-1')").c_str()},
      {"l[(n.i)]",
       index("bracket_atom(parenthesized_expression(property_or_labels_expression(variable(symbol'n') "
             "property_lookup(property_key_name(symbol'i')))))")
           .c_str()},
      {"l[1..3]",
       "property_or_labels_expression(variable(symbol'l') bracket_access(bracket_contents(slice_expression("
       "bracket_expression(bracket_unary(bracket_atom(number_literal'1'))) bracket_expression(bracket_unary("
       "bracket_atom(number_literal'3')))))))"},
      {"l[..]", "property_or_labels_expression(variable(symbol'l') bracket_access(bracket_contents(slice_expression'..')))"},
      {"l[2 * 3 + 1]",
       "property_or_labels_expression(variable(symbol'l') bracket_access(bracket_contents(bracket_expression("
       "bracket_unary(bracket_atom(number_literal'2')) MULT'*' bracket_unary(bracket_atom(number_literal'3')) PLUS'+' "
       "bracket_unary(bracket_atom(number_literal'1'))))))"},
      {"l[size(l) - 1]",
       "property_or_labels_expression(variable(symbol'l') bracket_access(bracket_contents(bracket_expression("
       "bracket_unary(bracket_atom(function_invocation(function_name(namespace'' symbol'size') variable(symbol'l')))) "
       "MINUS'-' bracket_unary(bracket_atom(number_literal'1'))))))"},
  });
  // a single bound is told apart by its place before or after ".."
  EXPECT_EQ(text_of("RETURN l[1..]", Rule::script, Rule::slice_expression), "1..");
  EXPECT_EQ(text_of("RETURN l[..3]", Rule::script, Rule::slice_expression), "..3");
  // The blank after the opening bracket lies outside the slice, but the one before the closing
  // bracket lies inside it, skipped while looking for another operator after the 2.
  EXPECT_EQ(text_of("RETURN l[ 1 .. - 2 ]", Rule::script, Rule::slice_expression), "1 .. - 2 ");
}

// Similar openings are told apart by what follows. `[x IN l]` has no bar, so it is a list holding
// one IN expression; with a bar it is a comprehension, where x is a bare symbol and not a
// variable. `all(x)` and `reduce(x)` lack the special form and fall back to function calls. `(a) -
// (b)` is a subtraction, `(a) - -(b)` a relationship, and `(1) - -(2)` arithmetic again, because 1
// cannot name a node.
TEST(ExpressionTree, Atoms) {
  // function_name has a namespace child even when that is empty, so the function's own name comes
  // last. DISTINCT is accepted with no argument after it. A numbered parameter is a single leaf
  // that may hold blanks between its digits, as in '$1 2', while a named one has a symbol child.
  // `end`, `count` and `truex` are usable as variables, but true_x needs its backticks.
  check_expressions({
      {"count(*)", "count_all'count(*)'"},
      {"COUNT /* c */ ( * )", "count_all'COUNT /* c */ ( * )'"},
      {"count(DISTINCT x)",
       "function_invocation(function_name(namespace'' symbol'count') DISTINCT'DISTINCT' variable(symbol'x'))"},
      {"[x IN l]", "list_literal(in_expression(variable(symbol'x') IN'IN' variable(symbol'l')))"},
      {"[x IN l WHERE x > 0 | x]",
       "list_comprehension(filter_expression(symbol'x' IN'IN' variable(symbol'l') WHERE'WHERE' comparison_expression("
       "variable(symbol'x') partial_comparison_expression(comparison_operator'>' number_literal'0'))) "
       "variable(symbol'x'))"},
      {"[x IN l | x + 1]",
       "list_comprehension(filter_expression(symbol'x' IN'IN' variable(symbol'l')) add_subtract_expression("
       "variable(symbol'x') PLUS'+' number_literal'1'))"},
      {"[p = (a)-->(b) WHERE b.x > 1 | p]",
       "pattern_comprehension(symbol'p' relationships_pattern(node_pattern(symbol'a') pattern_element_chain("
       "relationship_pattern(right_arrow_head'>') node_pattern(symbol'b'))) where_clause(WHERE'WHERE' "
       "comparison_expression(property_or_labels_expression(variable(symbol'b') property_lookup(property_key_name("
       "symbol'x'))) partial_comparison_expression(comparison_operator'>' number_literal'1'))) variable(symbol'p'))"},
      {"[(a)-->(b)]",
       "list_literal(relationships_pattern(node_pattern(symbol'a') pattern_element_chain(relationship_pattern("
       "right_arrow_head'>') node_pattern(symbol'b'))))"},
      {"all(x IN l WHERE x)",
       "quantifier(ALL'all' filter_expression(symbol'x' IN'IN' variable(symbol'l') WHERE'WHERE' variable(symbol'x')))"},
      {"ANY (x IN l)", "quantifier(ANY_KW'ANY' filter_expression(symbol'x' IN'IN' variable(symbol'l')))"},
      {"none(x IN l)", "quantifier(NONE'none' filter_expression(symbol'x' IN'IN' variable(symbol'l')))"},
      {"single(x IN l)", "quantifier(SINGLE'single' filter_expression(symbol'x' IN'IN' variable(symbol'l')))"},
      {"all(x)", "function_invocation(function_name(namespace'' symbol'all') variable(symbol'x'))"},
      {"reduce(acc = 0, x IN l | acc + x)",
       "reduce_expression(symbol'acc' number_literal'0' symbol'x' IN'IN' variable(symbol'l') add_subtract_expression("
       "variable(symbol'acc') PLUS'+' variable(symbol'x')))"},
      {"reduce(x)", "function_invocation(function_name(namespace'' symbol'reduce') variable(symbol'x'))"},
      {"extract(x IN l | x)",
       "extract_expression(filter_expression(symbol'x' IN'IN' variable(symbol'l')) variable(symbol'x'))"},
      {"(a)<-[:T]-(b)",
       "relationships_pattern(node_pattern(symbol'a') pattern_element_chain(relationship_pattern(left_arrow_head'<' "
       "rel_detail(rel_types(rel_type_name(symbol'T')))) node_pattern(symbol'b')))"},
      {"((a)-->(b))",
       "parenthesized_expression(relationships_pattern(node_pattern(symbol'a') pattern_element_chain("
       "relationship_pattern(right_arrow_head'>') node_pattern(symbol'b'))))"},
      {"(a) - (b)",
       "add_subtract_expression(parenthesized_expression(variable(symbol'a')) MINUS'-' parenthesized_expression("
       "variable(symbol'b')))"},
      {"(a) - -(b)",
       "relationships_pattern(node_pattern(symbol'a') pattern_element_chain(relationship_pattern'- -' "
       "node_pattern(symbol'b')))"},
      {"(1) - -(2)",
       "add_subtract_expression(parenthesized_expression(number_literal'1') MINUS'-' unary_expression(MINUS'-' "
       "parenthesized_expression(number_literal'2')))"},
      {"(n:Person)",
       "parenthesized_expression(property_or_labels_expression(variable(symbol'n') node_labels(node_label("
       "symbol'Person'))))"},
      {"EXISTS { (n) }",
       "existential_subquery(EXISTS'EXISTS' pattern(pattern_part(anonymous_pattern_part(pattern_element(node_pattern("
       "symbol'n'))))))"},
      {"EXISTS { (n)-->(m) WHERE m.x = 1 }",
       "existential_subquery(EXISTS'EXISTS' pattern(pattern_part(anonymous_pattern_part(pattern_element(node_pattern("
       "symbol'n') pattern_element_chain(relationship_pattern(right_arrow_head'>') node_pattern(symbol'm')))))) "
       "where_clause(WHERE'WHERE' comparison_expression(property_or_labels_expression(variable(symbol'm') "
       "property_lookup(property_key_name(symbol'x'))) partial_comparison_expression(comparison_operator'=' "
       "number_literal'1'))))"},
      {"exists(n.name)",
       "function_invocation(function_name(namespace'' symbol'exists') property_or_labels_expression(variable("
       "symbol'n') property_lookup(property_key_name(symbol'name'))))"},
      {"CASE x WHEN 1 THEN 'a' ELSE 'b' END",
       "case_expression(CASE'CASE' variable(symbol'x') case_alternatives(WHEN'WHEN' number_literal'1' THEN'THEN' "
       "string_literal''a'') else_clause(ELSE'ELSE' string_literal''b'') END'END')"},
      {"case when x then 'a' end",
       "case_expression(CASE'case' case_alternatives(WHEN'when' variable(symbol'x') THEN'then' string_literal''a'') "
       "END'end')"},
      {"$name", "parameter(symbol'name')"},
      {"$ `a b`", "parameter(symbol'`a b`')"},
      {"$0", "parameter'$0'"},
      {"$1 2", "parameter'$1 2'"},
      {"f()", "function_invocation(function_name(namespace'' symbol'f'))"},
      {"f (x, y)", "function_invocation(function_name(namespace'' symbol'f') variable(symbol'x') variable(symbol'y'))"},
      {"f(DISTINCT)", "function_invocation(function_name(namespace'' symbol'f') DISTINCT'DISTINCT')"},
      {"f(distinct_x)",
       "function_invocation(function_name(namespace'' symbol'f') DISTINCT'distinct' variable(symbol'_x'))"},
      {"a.b.c(x)",
       "function_invocation(function_name(namespace(symbol'a' symbol'b') symbol'c') variable(symbol'x'))"},
      {"count", "variable(symbol'count')"},
      {"end", "variable(symbol'end')"},
      {"truex", "variable(symbol'truex')"},
      {"`true_x`", "variable(symbol'`true_x`')"},
  });
  // The body of EXISTS is either a pattern with an optional where_clause, as in the cases above,
  // or a full query, which arrives as regular_query with its own clauses. Code that reads
  // existential_subquery has to handle both kinds of child.
  EXPECT_EQ(shape_of("RETURN EXISTS { MATCH (n)-->(m) RETURN m }", Rule::script, Rule::existential_subquery),
            "existential_subquery(EXISTS'EXISTS' regular_query(single_query(clause(match_clause(MATCH'MATCH' pattern("
            "pattern_part(anonymous_pattern_part(pattern_element(node_pattern(symbol'n') pattern_element_chain("
            "relationship_pattern(right_arrow_head'>') node_pattern(symbol'm')))))))) clause(return_clause("
            "RETURN'RETURN' projection_body(projection_items(projection_item(variable(symbol'm')))))))))");
  // A parse from a start rule may succeed on a prefix: the parameter ends after $1 and the letter
  // is left unread.
  EXPECT_EQ(shape_of("$1a", Rule::parameter, Rule::parameter), "parameter'$1'");
  EXPECT_EQ(text_of("RETURN $1 , 2", Rule::script, Rule::parameter), "$1 ");
  EXPECT_EQ(text_of("RETURN [x IN l ]", Rule::script, Rule::list_literal), "[x IN l ]");
  // An expression list has no closing token, so the blanks skipped in search of a comma or an
  // operator remain part of it, whereas the list literal above ends at its bracket.
  EXPECT_EQ(text_of("DELETE a  ", Rule::script, Rule::expression_list), "a  ");
  // the four word forms are reached only as start rules
  EXPECT_EQ(shape_of("ALL(x IN l)", Rule::all_expression, Rule::all_expression),
            "all_expression(filter_expression(symbol'x' IN'IN' variable(symbol'l')))");
  // This rule keeps no keyword leaf, so the kind is known from the node's rule alone. Under
  // quantifier it is the first child, such as SINGLE, that tells the kind.
  EXPECT_EQ(shape_of("single (x IN l)", Rule::single_expression, Rule::single_expression),
            "single_expression(filter_expression(symbol'x' IN'IN' variable(symbol'l')))");
}

TEST(ExpressionTree, Literals) {
  // each number is one leaf spanning exactly the given prefix
  const std::pair<const char*, const char*> numbers[] = {
      {"42", "42"},     {"007", "007"},     {"0x1F", "0x1F"}, {"0xff", "0xff"},   {"0o17", "0o17"}, {"1.5", "1.5"},
      {"1e5", "1e5"},   {"1E5", "1E5"},     {"1e+5", "1e+5"}, {"1e-5", "1e-5"},   {"1.5e3", "1.5e3"}, {".5", ".5"},
      {".5e3", ".5e3"}, {"1.", "1"},        {"1.e5", "1"},    {"1e", "1"},        {"0X1F", "0"},    {"0o8", "0"},
      {"0b101", "0"},   {"1_000", "1"},     {"-7", "-7"},     {"12abc", "12"},    {"1..2", "1"},
  };
  // The parse succeeds on the prefix that forms a number. A point needs a digit after it, so `1.`
  // gives 1, and so does `1..2`, which leaves the dots free for a slice. `1e` lacks exponent
  // digits and gives 1. The hex prefix must be lower case and 0o needs an octal digit next, so
  // `0X1F` and `0o8` both give 0.
  for (const auto& [text, matched] : numbers) {
    auto r = parse_query(text, Rule::number_literal);
    ASSERT_TRUE(r.ok()) << text;
    ASSERT_EQ(r->roots.size(), 1u);
    EXPECT_EQ(r->roots[0].rule, Rule::number_literal);
    // Sign, base prefix and exponent are not split into nodes, so a reader has to take them from
    // the text.
    EXPECT_TRUE(r->roots[0].children.empty());
    EXPECT_EQ(r->roots[0].text(text), matched) << text;
  }
  const char* strings[] = {"''", "\"\"", "'say \"hi\"'", "\"it's\"", "'\\u00e9\\u00E9'", "'a\nb'", "'\\u12345'",
                           "'/* x */'", "'\\'\\\"\\\\\\/\\b\\f\\n\\r\\t'"};
  for (const char* s : strings) EXPECT_EQ(text_of(s, Rule::string_literal, Rule::string_literal), s) << s;
  for (const char* s : {"'\\q'", "'\\u12'", "'open", "\"a'"}) EXPECT_FALSE(parse_query(s, Rule::string_literal).ok()) << s;
  // A doubled quote is no escape: the literal ends at the second quote and the rest stays unread.
  EXPECT_EQ(text_of("'it''s'", Rule::string_literal, Rule::string_literal), "'it'");

  // A boolean holds a keyword leaf that keeps the spelling of the text, whereas null_literal is
  // itself the leaf. Empty maps and lists have no children, so a reader must not count on a first
  // one. A keyword such as match is an ordinary symbol when used as a map key.
  check_expressions({
      {"true", "boolean_literal(TRUE'true')"},
      {"True", "boolean_literal(TRUE'True')"},
      {"FALSE", "boolean_literal(FALSE'FALSE')"},
      {"NULL", "null_literal'NULL'"},
      {"{}", "map_literal'{}'"},
      {"{ a : 1 , b : 'x' }",
       "map_literal(map_entry(property_key_name(symbol'a') number_literal'1') map_entry(property_key_name(symbol'b') "
       "string_literal''x''))"},
      {"{match: 1}", "map_literal(map_entry(property_key_name(symbol'match') number_literal'1'))"},
      {"[]", "list_literal'[]'"},
      {"[1, 'a', [2]]", "list_literal(number_literal'1' string_literal''a'' list_literal(number_literal'2'))"},
  });
  // keywords and names
  EXPECT_EQ(shape_of("nullable", Rule::reserved_word, Rule::reserved_word), "reserved_word'null'");
  // The long form is taken whole under the DESC rule. In contrast, null in the check above is
  // matched without regard to the letters after it, so `nullable` yields just its first four.
  EXPECT_EQ(shape_of("descending", Rule::reserved_word, Rule::reserved_word), "reserved_word(DESC'descending')");
  EXPECT_EQ(shape_of("MATCH_x", Rule::MATCH, Rule::MATCH), "MATCH'MATCH'");
  EXPECT_EQ(shape_of("MATCH\xC3\xA9", Rule::MATCH, Rule::MATCH), "MATCH'MATCH'");
  // A letter or digit directly after the word stops the match, while the underscore and the
  // accented letter in the two checks above do not. An accented letter inside the word does not
  // stand for the plain one.
  for (const char* t : {"MATCHx", "MATCH1", "M\xC3\x85TCH"}) EXPECT_FALSE(parse_query(t, Rule::MATCH).ok()) << t;
  // A name in backticks may hold blanks, accented letters or nothing at all, and a doubled
  // backtick inside does not end it. The node text keeps the backticks, so a reader must strip
  // them to get the name.
  for (const char* t : {"``", "`a``b`", "`a b`", "`\xC3\xA9`", "_", "_1", "x_1", "__x"}) {
    EXPECT_EQ(text_of(t, Rule::symbol, Rule::symbol), t) << t;
  }
  // Three backticks fail outright although two make a valid empty name: the second and third are
  // read as a doubled one inside the name, and then the end is missing.
  for (const char* t : {"```", "`open", "1x", "\xC3\xA9"}) EXPECT_FALSE(parse_query(t, Rule::symbol).ok()) << t;
}

// Direction is carried by the arrow heads alone: `<-->` has both, `--` has none, and dashes give
// no node. An absent part leaves no placeholder, so children must be told apart by rule and not by
// index: `(:L)` starts with node_labels where `(n :A :B)` starts with a symbol.
TEST(ExpressionTree, Patterns) {
  auto part = [](const char* pattern) {
    return shape_of(std::string("MATCH ") + pattern + " RETURN 1", Rule::script, Rule::anonymous_pattern_part);
  };
  struct PatternCase {
    const char* pattern;
    const char* shape;
  };
  // Range bounds are parsed but not compared: `*0x10..0o7` passes although it runs from 16 down to
  // 7. They are integer_literal nodes, not the number_literal of expressions. Parentheses round a
  // whole pattern show as one pattern_element inside another.
  const PatternCase cases[] = {
      {"()-[]-()",
       "anonymous_pattern_part(pattern_element(node_pattern'()' pattern_element_chain(relationship_pattern(rel_detail'[]') "
       "node_pattern'()')))"},
      {"(:L)", "anonymous_pattern_part(pattern_element(node_pattern(node_labels(node_label(symbol'L')))))"},
      {"($p)", "anonymous_pattern_part(pattern_element(node_pattern(properties(parameter(symbol'p')))))"},
      {"(n:Person{name: 'A'})",
       "anonymous_pattern_part(pattern_element(node_pattern(symbol'n' node_labels(node_label(symbol'Person')) properties("
       "map_literal(map_entry(property_key_name(symbol'name') string_literal''A''))))))"},
      {"(n :A :B)",
       "anonymous_pattern_part(pattern_element(node_pattern(symbol'n' node_labels(node_label(symbol'A') node_label("
       "symbol'B')))))"},
      {"(a)<-->(b)",
       "anonymous_pattern_part(pattern_element(node_pattern(symbol'a') pattern_element_chain(relationship_pattern("
       "left_arrow_head'<' right_arrow_head'>') node_pattern(symbol'b'))))"},
      {"(a)<- -(b)",
       "anonymous_pattern_part(pattern_element(node_pattern(symbol'a') pattern_element_chain(relationship_pattern("
       "left_arrow_head'<') node_pattern(symbol'b'))))"},
      {"(a)-[r:KNOWS|LIKES*1..3 {since: 2000}]-(b)",
       "anonymous_pattern_part(pattern_element(node_pattern(symbol'a') pattern_element_chain(relationship_pattern("
       "rel_detail(symbol'r' rel_types(rel_type_name(symbol'KNOWS') rel_type_name(symbol'LIKES')) range_literal("
       "integer_literal'1' integer_literal'3') properties(map_literal(map_entry(property_key_name(symbol'since') "
       "number_literal'2000'))))) node_pattern(symbol'b'))))"},
      {"(a)-[*0x10..0o7]->(b)",
       "anonymous_pattern_part(pattern_element(node_pattern(symbol'a') pattern_element_chain(relationship_pattern("
       "rel_detail(range_literal(integer_literal'0x10' integer_literal'0o7')) right_arrow_head'>') "
       "node_pattern(symbol'b'))))"},
      {"shortestPath((a)-[*]-(b))",
       "anonymous_pattern_part(shortest_path_pattern(pattern_element(node_pattern(symbol'a') pattern_element_chain("
       "relationship_pattern(rel_detail(range_literal'*')) node_pattern(symbol'b')))))"},
      {"ALLSHORTESTPATHS ((a)--(b))",
       "anonymous_pattern_part(all_shortest_paths_pattern(pattern_element(node_pattern(symbol'a') "
       "pattern_element_chain(relationship_pattern'--' node_pattern(symbol'b')))))"},
      {"((a)-->(b))",
       "anonymous_pattern_part(pattern_element(pattern_element(node_pattern(symbol'a') pattern_element_chain("
       "relationship_pattern(right_arrow_head'>') node_pattern(symbol'b')))))"},
  };
  for (const PatternCase& c : cases) EXPECT_EQ(part(c.pattern), c.shape) << c.pattern;

  // The colon before a second type is optional and leaves no node, so both spellings must give the
  // same tree.
  EXPECT_EQ(shape_of("MATCH (a)-[:A|B]-(b) RETURN 1", Rule::script, Rule::rel_types),
            shape_of("MATCH (a)-[:A|:B]-(b) RETURN 1", Rule::script, Rule::rel_types));
  for (const char* range : {"*", "*2", "*2..", "*..5", "*2..5", "*..", "* 2 .. 5"}) {
    const std::string q = std::string("MATCH (a)-[") + range + "]-(b) RETURN 1";
    // rfind from 0 checks that the span begins with the range as written. The dots have no node,
    // so it is the text that tells an exact `*2` from an open `*2..`.
    EXPECT_EQ(text_of(q, Rule::script, Rule::range_literal).rfind(range, 0), 0u) << range;
  }
  EXPECT_EQ(shape_of("MATCH p = (a)-->(b) RETURN p", Rule::script, Rule::pattern_part).rfind("pattern_part(symbol'p' ", 0), 0u);
  // Without an opening parenthesis after it, shortestPath is read as the path name, and what
  // follows is an ordinary pattern_element rather than a shortest_path_pattern.
  EXPECT_EQ(shape_of("MATCH shortestPath = (a)-->(b) RETURN 1", Rule::script, Rule::pattern_part)
                .rfind("pattern_part(symbol'shortestPath' anonymous_pattern_part(pattern_element(", 0),
            0u);
  auto two = parse_query("MATCH (a), (b)-->(c) RETURN a");
  ASSERT_TRUE(two.ok());
  EXPECT_EQ(testing::find_node(*two, Rule::pattern)->children.size(), 2u);
  // node texts: trailing blanks stay where an optional or repeated part is absent
  EXPECT_EQ(text_of("MATCH (n)  RETURN n", Rule::script, Rule::pattern), "(n)  ");
  EXPECT_EQ(text_of("MATCH (n :A  ) RETURN n", Rule::script, Rule::node_labels), ":A  ");
  EXPECT_EQ(text_of("MATCH (a)-[*2  ]-(b) RETURN n", Rule::script, Rule::range_literal), "*2  ");
  // An arrow head may still follow the two dashes, so the search for one skips the blanks and they
  // stay in the relationship.
  EXPECT_EQ(text_of("MATCH (a)--  (b) RETURN n", Rule::script, Rule::relationship_pattern), "--  ");
  // The chain ends with the closing parenthesis of its node and nothing optional comes after that,
  // so the blank before RETURN is not included.
  EXPECT_EQ(text_of("MATCH (a)-->(b) RETURN n", Rule::script, Rule::pattern_element_chain), "-->(b)");
  // At least one relationship is required. This is what lets a lone `(a)` in an expression be read
  // as a parenthesized variable.
  EXPECT_FALSE(parse_query("(a)", Rule::relationships_pattern).ok());
  EXPECT_TRUE(parse_query("(a)-->(b)<--(c)", Rule::relationships_pattern).ok());
  EXPECT_FALSE(parse_query("n", Rule::property_expr).ok());
  EXPECT_EQ(text_of("n . name", Rule::property_expr, Rule::property_expr), "n . name");
}

}  // namespace
}  // namespace kyv
