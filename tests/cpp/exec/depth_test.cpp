// No expression or value, however deep, exhausts the stack: long operator chains are
// walked in a loop, deeper nesting ends with an error.
#include "exec/exec_test_support.h"

namespace kyv::exec_test {
namespace {

// Deep query texts are built with repeat and evaluated through eval_text, while deep values are
// built directly with nested_list and passed as a parameter or to ternary_equals. Together they
// cover long flat chains, nesting below the limits, and the errors beyond them.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(Depth, LongOperatorChainsEvaluateInALoop) {
  EXPECT_EQ(eval_text("1" + repeat(" + 1", 20000)), "Integer(20001)");
  EXPECT_EQ(eval_text("true" + repeat(" AND true", 20000)), "Boolean(true)");
  // The left side stays false, so OR has to evaluate $missing and its error must come out of the
  // loop.
  EXPECT_EQ(eval_text("false" + repeat(" OR $missing", 20000)), "error: Variable not found: parameter $missing");
  EXPECT_EQ(eval_text("(((((((((((1)))))))))))" + repeat(" * 1", 1000)), "Integer(1)");
}

TEST(Depth, NestingWithinTheLimitWorks) {
  EXPECT_EQ(eval_text(repeat("[", 40) + "1" + repeat("]", 40) + " = " + repeat("[", 40) + "1" + repeat("]", 40)),
            "Boolean(true)");
  EXPECT_EQ(eval_text(repeat("abs(", 40) + "-1" + repeat(")", 40)), "Integer(1)");
  // Each step wraps the previous list, so 900 steps stay below the limit of 1000 levels and the
  // outermost list has one element.
  EXPECT_EQ(eval_text("size(reduce(a = [], x IN range(1, 900) | [a]))"), "Integer(1)");
}

TEST(Depth, TooDeepEvaluationIsAnError) {
  const std::string text = eval_text("{a: 1}" + repeat(".a", 20000));
  // Searching backwards from position 0 matches only at the start, so this checks the prefix and
  // leaves the rest of the message open.
  EXPECT_EQ(text.rfind("error: Invalid argument: expression nested too deeply", 0), 0u) << text.substr(0, 200);
}

TEST(Depth, TooDeepValuesAreAnError) {
  // The same depth is reached through a list literal, a map, a concatenation and a comprehension,
  // as each way of building a value must apply the limit.
  for (const char* q : {"reduce(a = [], x IN range(1, 5000) | [a])", "reduce(a = [], x IN range(1, 5000) | {k: a})",
                        "reduce(a = [], x IN range(1, 5000) | [] + [a])", "reduce(a = [], x IN range(1, 5000) | [y IN [a] | y])"}) {
    const std::string text = eval_text(q);
    EXPECT_EQ(text.rfind("error: Invalid argument: value nested too deeply", 0), 0u) << q << ": " << text.substr(0, 200);
  }
}

TEST(Depth, SharedPayloadsAreMeasuredOnce) {
  // Each level holds the previous one twice: 2^60 elements logically, 60 levels deep.
  EXPECT_EQ(eval_text("size(reduce(a = [], x IN range(1, 60) | [a, a]))"), "Integer(2)");
}

}  // namespace
}  // namespace kyv::exec_test

namespace kyv::exec_test {
namespace {

Value nested_list(int depth) {
  Value v = Value::integer(1);
  for (int i = 0; i < depth; ++i) v = Value::list({v});
  return v;
}

// Destroys a deep value without recursion: each level is released after its inner list was moved out.
void release(Value v) {
  while (v.is(Value::Kind::List) && !v.as_list().empty()) {
    // The inner value gets its own variable first, because assigning to v gives up the list it
    // lies in.
    Value inner = v.as_list()[0];
    v = std::move(inner);
  }
}

TEST(Depth, TooDeepParametersAreRefusedBeforeAnythingRuns) {
  PropertyGraph store;
  ParameterMap params;
  params.insert("p", nested_list(5000));
  auto r = execute_with_params(store, "CREATE (:A) RETURN $p = $p AS e", std::move(params));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().to_string(),
            "Invalid argument: parameter $p is nested too deeply (more than 1000 levels of lists and maps)");
  // The CREATE stands before the use of $p, so an empty store shows that parameters are checked
  // before the first clause.
  EXPECT_EQ(store.node_count(), 0u);
}

TEST(Depth, EqualityOfValuesDeeperThanTheLimitIsAnError) {
  Value deep = nested_list(5000);
  auto r = ternary_equals(deep, deep);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().to_string().rfind("Invalid argument: value nested too deeply", 0), 0u);
  // At 900 levels the comparison still gives an answer, here for two lists built separately.
  EXPECT_EQ(format_value_debug(*ternary_equals(nested_list(900), nested_list(900))), "Boolean(true)");
  release(std::move(deep));
}

}  // namespace
}  // namespace kyv::exec_test
