/*
 * Checks the debug printer against exact texts, from single floats and strings up to whole
 * patterns, clauses and statements. The trees are put together by hand with the helpers, so no
 * parser is involved and a failure points at the printer or the tree types. The last two tests use
 * the printed text as a measure of equality: a copied tree must print as its source did, also
 * after the source has changed or gone, and for chains far too deep to recurse along.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "ast/tree_helpers.h"
#include "kyv/cypher/ast/debug_text.h"

namespace kyv {
namespace {

using namespace testing_tree;

// The printer appends to a string it is given, so this starts from an empty one and returns just
// the number's text.
std::string float_text(double d) {
  std::string s;
  append_debug_float(s, d);
  return s;
}

// Takes a string_view rather than a C string, so a text containing a NUL byte can be passed with
// its full length.
std::string quoted(std::string_view t) {
  std::string s;
  append_debug_text(s, t);
  return s;
}

// The rows pin the switch between notations: 1e15 and 9999999999999998.0 print in full, 1e16 gets
// an exponent; 0.0001 prints in full, 0.00001 becomes 1e-5. Whole numbers printed in full end in
// .0, which sets them apart from integers, and negative zero keeps its sign.
TEST(DebugTextTest, Floats) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {1.0, "1.0"}, {0.1, "0.1"}, {1e15, "1000000000000000.0"}, {1e16, "1e16"},
      {0.0001, "0.0001"}, {0.00001, "1e-5"}, {-0.0, "-0.0"}, {0.0, "0.0"}, {2.5, "2.5"},
      {1e20, "1e20"}, {-1e20, "-1e20"}, {1.5e16, "1.5e16"}, {2.5e-7, "2.5e-7"},
      {123.456, "123.456"}, {100.0, "100.0"}, {1.7976931348623157e308, "1.7976931348623157e308"},
      {5e-324, "5e-324"}, {9999999999999998.0, "9999999999999998.0"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(float_text(c.value), c.text) << c.text;
}

TEST(DebugTextTest, TextEscapes) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"a'b", "\"a'b\""},
      {"a\"b", "\"a\\\"b\""},
      {"a\\b", "\"a\\\\b\""},
      {"l\nf\rc\tt", "\"l\\nf\\rc\\tt\""},
      {"\x1b", "\"\\u{1b}\""},
      {"\xc2\xa0", "\"\\u{a0}\""},             // no-break space (Zs)
      {"\xe2\x80\x8b", "\"\\u{200b}\""},       // zero width space (Cf)
      {"\xc3\xa9", "\"\xc3\xa9\""},            // é unchanged
      {"e\xcc\x81", "\"e\\u{301}\""},          // combining acute (Grapheme_Extend)
      {"\xe2\x80\xa8", "\"\\u{2028}\""},       // line separator
      {"\xee\x80\x80", "\"\\u{e000}\""},       // private use
      {"a b", "\"a b\""},
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},  // emoji unchanged
  };
  for (const auto& c : cases) EXPECT_EQ(quoted(c.in), c.out) << c.in;
  // Stands outside the table because its rows hold C strings, which would end at the NUL and test
  // an empty text instead.
  EXPECT_EQ(quoted(std::string_view("\0", 1)), "\"\\0\"");
}

TEST(DebugTextTest, ExpressionShapes) {
  FunctionCall f;
  f.name = "f";
  f.arguments.push_back(var("x"));
  f.distinct = true;
  CaseExpression c;
  c.alternatives.emplace_back(var("a"), lit(1));
  QuantifierExpression q{QuantifierKind::All, "x", Box<Expression>(var("l")),
                         Box<Expression>(bin(var("x"), BinaryOperator::GreaterThan, lit(0)))};
  ExpressionMap m;
  m.insert("k", lit(1));
  ex::List list;
  list.elements.push_back(lit(1));
  list.elements.push_back(lit_str("a"));

  // Optional parts print as Some(...) or None, as in the slice with no end. A default-constructed
  // Expression prints as a null literal. Parentheses are a node of their own and must stay visible
  // in the text.
  const struct {
    Expression e;
    const char* text;
  } cases[] = {
      {prop(var("n"), "name"), "PropertyAccess(Variable(\"n\"), \"name\")"},
      {bin(var("a"), BinaryOperator::Add, lit(1)), "BinaryOp(Variable(\"a\"), Add, Literal(Integer(1)))"},
      {ex::UnaryOp{UnaryOperator::Not, Box<Expression>(var("x"))}, "UnaryOp(Not, Variable(\"x\"))"},
      {ex::NullPredicate{Box<Expression>(var("x")), false}, "NullPredicate(Variable(\"x\"), false)"},
      {ex::CountAll{}, "CountAll"},
      {lit_float(2.5), "Literal(Float(2.5))"},
      {Expression(), "Literal(Null)"},
      {ex::Literal{Value::boolean(true)}, "Literal(Boolean(true))"},
      {ex::Parameter{"p"}, "Parameter(\"p\")"},
      {ex::ListSlice{Box<Expression>(var("l")), Box<Expression>(lit(1)), {}},
       "ListSlice(Variable(\"l\"), Some(Literal(Integer(1))), None)"},
      {ex::LabelCheck{Box<Expression>(var("n")), {"A", "B"}}, "LabelCheck(Variable(\"n\"), [\"A\", \"B\"])"},
      {ex::Map{m}, "Map({\"k\": Literal(Integer(1))})"},
      {list, "List([Literal(Integer(1)), Literal(String(\"a\"))])"},
      {ex::List{}, "List([])"},
      {f, "FunctionCall(FunctionCall { namespace: [], name: \"f\", arguments: [Variable(\"x\")], distinct: true })"},
      {c, "Case(CaseExpression { operand: None, alternatives: [(Variable(\"a\"), Literal(Integer(1)))], default: None })"},
      {q, "Quantifier(QuantifierExpression { quantifier: All, variable: \"x\", list: Variable(\"l\"), "
          "condition: BinaryOp(Variable(\"x\"), GreaterThan, Literal(Integer(0))) })"},
      {lit(std::numeric_limits<int64_t>::min()), "Literal(Integer(-9223372036854775808))"},
      {bin(ex::Parenthesized{Box<Expression>(var("a"))}, BinaryOperator::Add, lit(1)),
       "BinaryOp(Parenthesized(Variable(\"a\")), Add, Literal(Integer(1)))"},
      {lit_str("a'b"), "Literal(String(\"a'b\"))"},
  };
  for (const auto& tc : cases) EXPECT_EQ(format_debug(tc.e), tc.text);
}

TEST(DebugTextTest, PatternPredicateAndClauses) {
  NodePattern a{"a", {}, std::nullopt};
  NodePattern b{"b", {"B"}, PatternProperties{std::string("p")}};
  RelationshipPattern r;
  r.types = {"R"};
  // A lower bound of 2 with no upper bound; the flag records that the lower bound was given, and
  // it is printed separately as min_explicit.
  r.length = RelationshipLength{2, std::nullopt, true};
  r.direction = RelationshipDirection::Outgoing;
  PatternChain chain{a, {}};
  // Each link pairs a relationship with the node it leads to, so a chain is a start node followed
  // by such pairs, and the text shows them as tuples.
  chain.chain.emplace_back(r, b);
  Pattern p;
  p.parts.push_back(PatternPart{std::nullopt, PatternElement{chain}});
  EXPECT_EQ(format_debug(Expression(ex::PatternPredicate{p})),
            "PatternPredicate(Pattern { parts: [PatternPart { variable: None, element: Chain(PatternChain { "
            "start: NodePattern { variable: Some(\"a\"), labels: [], properties: None }, chain: "
            "[(RelationshipPattern { variable: None, types: [\"R\"], length: Some(RelationshipLength { min: "
            "Some(2), max: None, min_explicit: true }), properties: None, direction: Outgoing }, NodePattern { "
            "variable: Some(\"b\"), labels: [\"B\"], properties: Some(Parameter(\"p\")) })] }) }] })");

  ex::List one;
  one.elements.push_back(lit(1));
  Clause unwind{Clause::Kind::Unwind, UnwindClause{one, "x"}};
  EXPECT_EQ(format_debug(unwind), "Unwind(UnwindClause { expression: List([Literal(Integer(1))]), variable: \"x\" })");
  ProjectionItem item{prop(var("n"), "name"), "v", "n.name"};
  EXPECT_EQ(format_debug(item),
            "ProjectionItem { expression: PropertyAccess(Variable(\"n\"), \"name\"), alias: Some(\"v\"), "
            "original_text: Some(\"n.name\") }");
  // The kind decides which fields are printed: for CreateIndex only the label and the property
  // appear, and the rest of the statement is left at its defaults.
  Statement s;
  s.kind = Statement::Kind::CreateIndex;
  s.label = "Person";
  s.property = "name";
  EXPECT_EQ(format_debug(s), "CreateIndex { label: \"Person\", property: \"name\" }");
}

TEST(DebugTextTest, DeepCopySharesNothingAndKeepsFloatBits) {
  Query q;
  q.parts.emplace_back().clauses.push_back(Clause{Clause::Kind::Return, ReturnClause{Projection{}}});
  ExpressionMap m;
  m.insert("k", lit_str("v"));
  auto source = std::make_unique<Expression>(bin(ex::Map{m}, BinaryOperator::And,
                                                 ex::ExistsSubquery{Box<Query>(q)}));
  // The text is taken before the source is touched, as it is what the copy must still print at the
  // end.
  const std::string before = format_debug(*source);
  Expression copy = clone_expression(*source);
  // Changes a map nested inside the source. If the copy shared that node, k2 would appear in its
  // text as well.
  source->as<ex::BinaryOp>().left->as<ex::Map>().entries.insert("k2", lit(2));
  // Destroys the whole source tree, so the copy must own whatever it prints next.
  source.reset();
  EXPECT_EQ(format_debug(copy), before);

  for (double d : {-0.0, std::numeric_limits<double>::quiet_NaN()}) {
    Expression e = lit_float(d);
    Expression c = e;
    double a = e.as<ex::Literal>().value.as_float(), b = c.as<ex::Literal>().value.as_float();
    // Compares the bytes because == cannot tell: NaN is unequal to itself, and -0.0 equals 0.0
    // although the sign bit differs.
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
  }
}

// A left-deep chain far longer than any stack could recurse through is copied,
// printed, assigned and destroyed without recursion along the chain.
TEST(DebugTextTest, LongChainsNeedNoDeepRecursion) {
  constexpr int kDepth = 200'000;
  Expression e = var("x");
  // Each step moves the tree built so far into the left or only child of a new node. Copying it
  // instead would make the building quadratic in the depth.
  for (int i = 0; i < kDepth; ++i) {
    switch (i % 4) {
      case 0: e = bin(std::move(e), BinaryOperator::Add, lit(1)); break;
      case 1: e = prop(std::move(e), "k"); break;
      case 2: e = ex::UnaryOp{UnaryOperator::Not, Box<Expression>(std::move(e))}; break;
      default: e = ex::Parenthesized{Box<Expression>(std::move(e))}; break;
    }
  }
  Expression copy = e;
  std::string text = format_debug(copy);
  // rfind with position 0 tests only whether the text starts with this prefix. The last step is i
  // = 199999 with 199999 % 4 = 3, so Parenthesized is outermost, followed by the kinds of cases 2,
  // 1 and 0. The message is cut to 80 characters because the full text is huge.
  EXPECT_EQ(text.rfind("Parenthesized(UnaryOp(Not, PropertyAccess(BinaryOp(", 0), 0u) << text.substr(0, 80);
  EXPECT_EQ(text, format_debug(e));
  // Assigning over the copy destroys its whole chain, and the next line does the same to the
  // original, so both teardowns run while the test can still check that e is usable.
  copy = Expression();
  e = lit(1);
  EXPECT_EQ(format_debug(e), "Literal(Integer(1))");
}

}  // namespace
}  // namespace kyv
