// Helpers of the temporal function tests: calls through the function table, values built
// from their texts, and outcomes shown as display texts (or "error: " and the message).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kyv/functions/function_registry.h"
#include "kyv/functions/temporal_display.h"
#include "kyv/value/value.h"

namespace kyv::ttest {

inline const FunctionRegistry& registry() {
  static const FunctionRegistry r = build_function_registry();
  return r;
}

inline ExecResult<Value> call(std::string_view name, ValueList args) {
  return call_builtin_function(registry(), name, std::move(args));
}

inline Value S(std::string s) { return Value::string(std::move(s)); }
inline Value I(int64_t i) { return Value::integer(i); }
inline Value F(double d) { return Value::floating(d); }
inline Value N() { return Value::null(); }
inline Value M(std::vector<std::pair<std::string, Value>> entries) {
  ValueMap m;
  for (auto& [k, v] : entries) m.insert(k, std::move(v));
  return Value::map(std::move(m));
}

// A value made by a constructor from its text; the test fails when the text is refused.
inline Value make(std::string_view constructor, std::string text) {
  auto r = call(constructor, {S(std::move(text))});
  EXPECT_TRUE(r.ok()) << constructor << ": " << (r.ok() ? "" : r.error().to_string());
  return r.ok() ? r.value() : Value();
}
inline Value D(std::string t) { return make("date", std::move(t)); }
inline Value T(std::string t) { return make("time", std::move(t)); }
inline Value LT(std::string t) { return make("localtime", std::move(t)); }
inline Value DT(std::string t) { return make("datetime", std::move(t)); }
inline Value LDT(std::string t) { return make("localdatetime", std::move(t)); }
inline Value DUR(std::string t) { return make("duration", std::move(t)); }

// Display text of a value with its kind, "null", or "error: " and the error's text.
inline std::string show(const ExecResult<Value>& r) {
  if (!r.ok()) return "error: " + r.error().to_string();
  const Value& v = r.value();
  if (v.is_null()) return "null";
  if (v.is(Value::Kind::String)) return "'" + v.as_string() + "'";
  if (v.is(Value::Kind::Integer)) return std::to_string(v.as_int());
  return std::string(type_name(v)) + " " + temporal_display_text(v);
}

// Duration parts as {months, days, seconds, nanos}.
inline std::string parts(const ExecResult<Value>& r) {
  if (!r.ok()) return "error: " + r.error().to_string();
  if (!r.value().is(Value::Kind::Duration)) return show(r);
  const DurationValue& d = r.value().as_duration();
  return "{" + std::to_string(d.months) + ", " + std::to_string(d.days) + ", " + std::to_string(d.seconds) + ", " +
         std::to_string(d.nanos) + "}";
}

struct Case {
  const char* function;
  ValueList args;
  std::string want;
};

inline void expect_cases(const std::vector<Case>& cases, std::string (*render)(const ExecResult<Value>&) = show) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function);
    EXPECT_EQ(render(call(c.function, c.args)), c.want);
  }
}

}  // namespace kyv::ttest
