// Operator chains evaluated left to right whatever their length (a chain of up to
// eight operators is walked on the stack, a longer one on the heap), and the
// parameters a layered context reads through its parents.
#include "exec/exec_test_support.h"
#include "kyv/exec/run/eval_context.h"

namespace kyv::exec_test {
namespace {

// "1 op 2 op 3 ... op n".
std::string chain(const char* op, int n) {
  std::string out = "1";
  for (int i = 2; i <= n; ++i) out += std::string(" ") + op + " " + std::to_string(i);
  return out;
}

TEST(OperatorChains, EveryLengthAroundTheInlineLimit) {
  for (int n = 2; n <= 20; ++n) {
    // One operator less or more than the limit must give the plain left-to-right sum.
    EXPECT_EQ(eval_text(chain("+", n)), "Integer(" + std::to_string(n * (n + 1) / 2) + ")") << n;
    // Subtraction shows the order: ((1 - 2) - 3) - ...
    EXPECT_EQ(eval_text(chain("-", n)), "Integer(" + std::to_string(1 - (n * (n + 1) / 2 - 1)) + ")") << n;
  }
}

TEST(OperatorChains, ErrorsAndNullsAtEveryPosition) {
  check_expressions({
      // A type error at the first, a middle and the last step of a long chain.
      {"'a' - 1 - 2 - 3 - 4 - 5 - 6 - 7 - 8 - 9 - 10", "error: Type error: Cannot subtract INTEGER from STRING"},
      {"1 - 2 - 3 - 4 - 5 - 6 - 'a' - 8 - 9 - 10 - 11", "error: Type error: Cannot subtract STRING from INTEGER"},
      {"1 - 2 - 3 - 4 - 5 - 6 - 7 - 8 - 9 - 10 - 'a'", "error: Type error: Cannot subtract STRING from INTEGER"},
      // The first failing step wins; nothing after it is evaluated.
      {"1 - 'a' - $missing - 4 - 5 - 6 - 7 - 8 - 9 - 10", "error: Type error: Cannot subtract STRING from INTEGER"},
      {"1 - 2 - 3 - 4 - 5 - 6 - 7 - 8 - 9 - $missing - 'a'", "error: Variable not found: parameter $missing"},
      // Null anywhere in an arithmetic chain gives Null.
      {"1 + 2 + 3 + 4 + 5 + 6 + 7 + 8 + null + 10", "Null"},
      // Mixed operators keep their precedence and grouping.
      {"1 + 2 * 3 - 4 / 2 + 5 % 3 + 2 ^ 2 - 1 + 1 - 1 + 1 - 1 + 1", "Float(11.0)"},
      {"[1] + 2 + 3 + 4 + 5 + 6 + 7 + 8 + 9 + 10", "List([Integer(1), Integer(2), Integer(3), Integer(4), "
       "Integer(5), Integer(6), Integer(7), Integer(8), Integer(9), Integer(10)])"},
      // Short-circuit operators inside a long chain.
      {"false AND $missing AND true AND true AND true AND true AND true AND true AND true AND true", "Boolean(false)"},
      {"true OR $missing OR false OR false OR false OR false OR false OR false OR false OR false", "Boolean(true)"},
  });
}

TEST(LayeredContexts, ReadTheParametersOfTheOutermostContext) {
  ParameterMap params;
  params.insert("p", Value::integer(7));
  EvalContext base = eval_context_with_parameters(std::move(params));
  EvalContext layer = EvalContext::layered_over(base);
  EvalContext inner = EvalContext::layered_over(layer);
  for (const EvalContext* c : {&base, &layer, &inner}) {
    ASSERT_NE(c->parameter("p"), nullptr);
    EXPECT_EQ(c->parameter("p")->as_int(), 7);
    EXPECT_EQ(c->parameter("q"), nullptr);
    EXPECT_EQ(c->parameters().size(), 1u);
    // The one shared map, whichever layer is asked.
    EXPECT_EQ(c->shared_parameters().get(), base.shared_parameters().get());
  }
  // A copy of a layer reads through the same parents.
  EvalContext copy = inner;
  EXPECT_EQ(copy.parameter("p")->as_int(), 7);
  EXPECT_EQ(copy.shared_parameters().get(), base.shared_parameters().get());
  // Without parameters every layer has none.
  EvalContext bare;
  EvalContext bare_layer = EvalContext::layered_over(bare);
  EXPECT_EQ(bare_layer.parameter("p"), nullptr);
  EXPECT_TRUE(bare_layer.parameters().empty());
  EXPECT_EQ(bare_layer.shared_parameters(), nullptr);
}

}  // namespace
}  // namespace kyv::exec_test
