// Helpers of the function tests: calling a function by name through the table and
// comparing its outcome with an expected value or error text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kyv/functions/function_registry.h"
#include "kyv/value/value.h"
#include "kyv/value/value_debug.h"

namespace kyv::test {

inline const FunctionRegistry& registry() {
  static const FunctionRegistry r = build_function_registry();
  return r;
}

inline ExecResult<Value> call(std::string_view name, ValueList args) {
  return call_builtin_function(registry(), name, std::move(args));
}

inline Value N() { return Value::null(); }
inline Value B(bool b) { return Value::boolean(b); }
inline Value I(int64_t i) { return Value::integer(i); }
inline Value F(double d) { return Value::floating(d); }
inline Value S(std::string s) { return Value::string(std::move(s)); }
inline Value L(ValueList l) { return Value::list(std::move(l)); }
inline Value M(std::vector<std::pair<std::string, Value>> entries) {
  ValueMap m;
  for (auto& [k, v] : entries) m.insert(k, std::move(v));
  return Value::map(std::move(m));
}

// Expected outcome: a value, or the full display text of an error.
struct Outcome {
  bool is_error = false;
  Value value;
  std::string error;
};
inline Outcome ok(Value v) { return Outcome{false, std::move(v), {}}; }
inline Outcome err(std::string text) { return Outcome{true, Value(), std::move(text)}; }

struct FnCase {
  const char* function;
  ValueList args;
  Outcome want;
};

inline std::string describe(const ExecResult<Value>& r) {
  return r.ok() ? format_value_debug(r.value()) : "error: " + r.error().to_string();
}

// Values are compared by their debug texts: same kind and same payload, so 1 and
// 1.0 differ, and NaN equals NaN.
inline void expect_outcome(const FnCase& c) {
  std::string args;
  for (const auto& a : c.args) args += format_value_debug(a) + " ";
  SCOPED_TRACE(std::string(c.function) + "(" + args + ")");
  ExecResult<Value> got = call(c.function, c.args);
  std::string want = c.want.is_error ? "error: " + c.want.error : format_value_debug(c.want.value);
  EXPECT_EQ(describe(got), want);
}

inline void expect_table(const std::vector<FnCase>& cases) {
  for (const auto& c : cases) expect_outcome(c);
}

}  // namespace kyv::test
