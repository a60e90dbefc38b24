// abs, ceil, floor, round, sign, sqrt, log, log10, exp, sin, cos, tan, asin, acos,
// atan, atan2, pi, e and rand. Domain errors of the float functions give NaN or an
// infinity, never an error; integer results that do not fit are overflow errors.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>

#include "kyv/functions/builtin_support.h"
#include "kyv/functions/function_registry.h"

namespace kyv {

namespace {

using builtin::invalid_argument;
using builtin::type_error_got;
using K = Value::Kind;

double number_as_double(const Value& v) {
  return v.is(K::Integer) ? static_cast<double>(v.as_int()) : v.as_float();
}

// Checks shared by the one-argument functions, in order: count, Null, kind. Gives
// the result to return at once, or nothing when args[0] is a number.
std::optional<ExecResult<Value>> check_one_number(const ValueList& args, const char* name) {
  std::string fn(name);
  if (args.size() != 1) return invalid_argument(fn + "() requires exactly 1 argument");
  if (args[0].is_null()) return ExecResult<Value>(Value::null());
  if (!args[0].is_number()) return type_error_got(fn + "() requires a number, got ", args[0]);
  return std::nullopt;
}

ExecResult<Value> fn_abs(ValueList args) {
  if (auto early = check_one_number(args, "abs")) return std::move(*early);
  const Value& x = args[0];
  if (x.is(K::Float)) return Value::floating(std::fabs(x.as_float()));
  if (x.as_int() == std::numeric_limits<int64_t>::min())
    return fail(ExecutionError::integer_overflow("abs()"));
  return Value::integer(x.as_int() < 0 ? -x.as_int() : x.as_int());
}

// ceil, floor and round keep an Integer as it is.
template <double (*F)(double)>
ExecResult<Value> whole_number(ValueList& args, const char* name) {
  if (auto early = check_one_number(args, name)) return std::move(*early);
  const Value& x = args[0];
  if (x.is(K::Integer)) return x;
  return Value::floating(F(x.as_float()));
}

double round_half_away(double d) {
  // The largest double below one half, with the sign of d, then cut toward zero:
  // halves round away from zero and -0.4 keeps its sign.
  return std::trunc(d + std::copysign(0.49999999999999994, d));
}
double ceil_of(double d) { return std::ceil(d); }
double floor_of(double d) { return std::floor(d); }

ExecResult<Value> fn_ceil(ValueList args) { return whole_number<ceil_of>(args, "ceil"); }
ExecResult<Value> fn_floor(ValueList args) { return whole_number<floor_of>(args, "floor"); }
ExecResult<Value> fn_round(ValueList args) { return whole_number<round_half_away>(args, "round"); }

ExecResult<Value> fn_sign(ValueList args) {
  if (auto early = check_one_number(args, "sign")) return std::move(*early);
  const Value& x = args[0];
  if (x.is(K::Integer)) return Value::integer(x.as_int() < 0 ? -1 : (x.as_int() > 0 ? 1 : 0));
  double d = x.as_float();
  return Value::floating(d < 0 ? -1.0 : (d > 0 ? 1.0 : 0.0));
}

// Functions computed on floats: an Integer argument is converted first.
template <double (*F)(double)>
ExecResult<Value> float_function(ValueList& args, const char* name) {
  if (auto early = check_one_number(args, name)) return std::move(*early);
  const Value& x = args[0];
  return Value::floating(F(number_as_double(x)));
}

double sqrt_of(double d) { return std::sqrt(d); }
double exp_of(double d) { return std::exp(d); }
double log_of(double d) { return std::log(d); }
double log10_of(double d) { return std::log10(d); }
double sin_of(double d) { return std::sin(d); }
double cos_of(double d) { return std::cos(d); }
double tan_of(double d) { return std::tan(d); }
double asin_of(double d) { return std::asin(d); }
double acos_of(double d) { return std::acos(d); }
double atan_of(double d) { return std::atan(d); }

ExecResult<Value> fn_sqrt(ValueList args) { return float_function<sqrt_of>(args, "sqrt"); }
ExecResult<Value> fn_log(ValueList args) { return float_function<log_of>(args, "log"); }
ExecResult<Value> fn_log10(ValueList args) { return float_function<log10_of>(args, "log10"); }
ExecResult<Value> fn_exp(ValueList args) { return float_function<exp_of>(args, "exp"); }
ExecResult<Value> fn_sin(ValueList args) { return float_function<sin_of>(args, "sin"); }
ExecResult<Value> fn_cos(ValueList args) { return float_function<cos_of>(args, "cos"); }
ExecResult<Value> fn_tan(ValueList args) { return float_function<tan_of>(args, "tan"); }
ExecResult<Value> fn_asin(ValueList args) { return float_function<asin_of>(args, "asin"); }
ExecResult<Value> fn_acos(ValueList args) { return float_function<acos_of>(args, "acos"); }
ExecResult<Value> fn_atan(ValueList args) { return float_function<atan_of>(args, "atan"); }

ExecResult<Value> fn_atan2(ValueList args) {
  if (args.size() != 2) return invalid_argument("atan2() requires exactly 2 arguments");
  for (const Value& a : args) {
    if (a.is_null()) return Value::null();
    if (!a.is_number()) return type_error_got("atan2() requires numbers, got ", a);
  }
  return Value::floating(std::atan2(number_as_double(args[0]), number_as_double(args[1])));
}

ExecResult<Value> fn_pi(ValueList args) {
  if (!args.empty()) return invalid_argument("pi() takes no arguments");
  return Value::floating(3.141592653589793);
}

ExecResult<Value> fn_e(ValueList args) {
  if (!args.empty()) return invalid_argument("e() takes no arguments");
  return Value::floating(2.718281828459045);
}

// One generator for the process: a SplitMix64 sequence whose position is an
// atomic counter, seeded once at load time from the system's entropy source.
// Every thread may draw from it without a lock, and drawing never allocates.
uint64_t entropy_seed() {
  std::random_device device;
  return (static_cast<uint64_t>(device()) << 32) ^ device();
}

std::atomic<uint64_t> g_random_position{entropy_seed()};

uint64_t next_random_bits() {
  uint64_t z = g_random_position.fetch_add(0x9E3779B97F4A7C15ULL, std::memory_order_relaxed) + 0x9E3779B97F4A7C15ULL;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

ExecResult<Value> fn_rand(ValueList args) {
  if (!args.empty()) return invalid_argument("rand() takes no arguments");
  // 53 random bits scaled into [0, 1).
  uint64_t bits = next_random_bits() >> 11;
  return Value::floating(static_cast<double>(bits) * 0x1.0p-53);
}

}  // namespace

void register_math_functions(FunctionRegistry& registry) {
  registry.register_function("abs", &fn_abs);
  registry.register_function("ceil", &fn_ceil);
  registry.register_function("floor", &fn_floor);
  registry.register_function("round", &fn_round);
  registry.register_function("sign", &fn_sign);
  registry.register_function("sqrt", &fn_sqrt);
  registry.register_function("log", &fn_log);
  registry.register_function("log10", &fn_log10);
  registry.register_function("exp", &fn_exp);
  registry.register_function("sin", &fn_sin);
  registry.register_function("cos", &fn_cos);
  registry.register_function("tan", &fn_tan);
  registry.register_function("asin", &fn_asin);
  registry.register_function("acos", &fn_acos);
  registry.register_function("atan", &fn_atan);
  registry.register_function("atan2", &fn_atan2);
  registry.register_function("pi", &fn_pi);
  registry.register_function("e", &fn_e);
  registry.register_function("rand", &fn_rand);
}

}  // namespace kyv
