#include <gtest/gtest.h>

#include "function_test_support.h"
#include "kyv/functions/unicode_text.h"

namespace kyv::test {
namespace {

TEST(FunctionRegistry, HoldsTheNonTemporalNames) {
  const char* names[] = {
      "id", "type", "labels", "keys", "properties", "coalesce", "timestamp", "tointeger",
      "tofloat", "toboolean", "startnode", "endnode", "between", "tostring", "toupper",
      "tolower", "trim", "ltrim", "rtrim", "replace", "substring", "left", "right", "split",
      "startswith", "endswith", "contains", "reverse", "abs", "ceil", "floor", "round", "sign",
      "sqrt", "log", "log10", "exp", "sin", "cos", "tan", "asin", "acos", "atan", "atan2", "pi",
      "e", "rand", "size", "length", "head", "tail", "last", "range", "nodes", "relationships",
      "extract"};
  for (const char* n : names) EXPECT_NE(registry().find_exact(n), nullptr) << n;
  EXPECT_GE(registry().size(), std::size(names));
  for (const char* n : {"count", "sum", "collect", "labels.x", ""}) EXPECT_EQ(registry().find(n), nullptr) << n;
}

TEST(FunctionRegistry, NamesAreCaseInsensitive) {
  for (const char* n : {"toUpper", "TOUPPER", "ToUpper", "toupper"}) {
    BuiltinFunction f = registry().find(n);
    EXPECT_EQ(f, registry().find_exact("toupper")) << n;
    expect_outcome({n, {S("a")}, ok(S("A"))});
  }
  expect_outcome({"SPLIT", {S("a,b"), S(",")}, ok(L({S("a"), S("b")}))});
}

TEST(FunctionRegistry, UnknownNamesKeepTheirSpelling) {
  expect_outcome({"foo.bar", {I(1)}, err("Unknown function: foo.bar")});
  expect_outcome({"Foo.Bar", {I(1)}, err("Unknown function: Foo.Bar")});
  expect_outcome({"count", {I(1)}, err("Unknown function: count")});
}

TEST(FunctionRegistry, LowerCasingUsesFullUnicodeMapping) {
  // Capital sigma ends a word: final small sigma; inside a word: ordinary small sigma.
  EXPECT_EQ(unicode_to_lower("\u03a3\u0391\u03a3"), "\u03c3\u03b1\u03c2");
  EXPECT_EQ(unicode_to_lower("\u0130"), "i\u0307");  // not locale-dependent (no Turkish i)
  EXPECT_EQ(unicode_to_lower("ABC.Def"), "abc.def");
  EXPECT_EQ(unicode_to_upper("\u00df"), "SS");
  // A name spelled with a Kelvin sign lower-cases to an ASCII k.
  EXPECT_EQ(registry().find("\u212aEYS"), registry().find_exact("keys"));
}

TEST(FunctionRegistry, AggregateNames) {
  for (const char* n : {"count", "SUM", "avg", "Min", "max", "Collect", "stdev", "stdevp",
                        "percentileCont", "PercentileDisc"})
    EXPECT_TRUE(is_aggregate_function(n)) << n;
  for (const char* n : {"stdDev", "counts", "a.count", "", "size"})
    EXPECT_FALSE(is_aggregate_function(n)) << n;
}

// Text that is not well-formed UTF-8 never makes the helpers read past the end:
// every byte that starts no well-formed sequence counts as one character.
TEST(UnicodeText, IllFormedBytesAreSingleCharacters) {
  EXPECT_EQ(count_chars("a\xff" "b"), 3u);
  EXPECT_EQ(count_chars("\xe2\x82"), 2u);           // cut-short euro sign
  EXPECT_EQ(count_chars("\xc0\xaf"), 2u);           // overlong slash
  EXPECT_EQ(count_chars("\xed\xa0\x80"), 3u);       // surrogate
  EXPECT_EQ(count_chars("\xe2\x82\xac\xf0\x9f\x98\x80"), 2u);
  EXPECT_EQ(reverse_chars("a\xe2\x82"), "\x82\xe2" "a");
  EXPECT_EQ(reverse_chars("\xe2\x82\xac\x80"), "\x80\xe2\x82\xac");
  EXPECT_EQ(char_boundaries("\xe2\x82\xac\xff"), (std::vector<size_t>{0, 3, 4}));
  EXPECT_EQ(byte_length_of_chars("\xe2\x82\xacxyz", 2), 4u);
  EXPECT_EQ(trim_white_space("\xc2\xa0x\xc2", true, true), "x\xc2");
}

// A registration call adds one name; later families (the temporal functions) enter
// the same way.
TEST(FunctionRegistry, RegistrationAddsAndReplaces) {
  FunctionRegistry r;
  auto one = [](ValueList) -> ExecResult<Value> { return Value::integer(1); };
  auto two = [](ValueList) -> ExecResult<Value> { return Value::integer(2); };
  r.register_function("date.truncate", one);
  EXPECT_EQ(describe(call_builtin_function(r, "Date.Truncate", {})), "Integer(1)");
  r.register_function("date.truncate", two);
  EXPECT_EQ(r.size(), 1u);
  EXPECT_EQ(describe(call_builtin_function(r, "date.truncate", {})), "Integer(2)");
}

// Registries built for different runs share one table until one of them changes it;
// a change stays in that registry.
TEST(FunctionRegistry, RegistriesAreIndependent) {
  FunctionRegistry a = build_function_registry();
  FunctionRegistry b = build_function_registry();
  auto seven = [](ValueList) -> ExecResult<Value> { return Value::integer(7); };
  a.register_function("toupper", seven);
  a.register_function("extra", seven);
  EXPECT_EQ(describe(call_builtin_function(a, "toUpper", {S("x")})), "Integer(7)");
  EXPECT_EQ(describe(call_builtin_function(b, "toUpper", {S("x")})), "String(\"X\")");
  EXPECT_EQ(b.find("extra"), nullptr);
  EXPECT_EQ(build_function_registry().find("extra"), nullptr);
  EXPECT_EQ(a.size(), b.size() + 1);
}

}  // namespace
}  // namespace kyv::test
