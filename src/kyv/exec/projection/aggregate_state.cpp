#include "kyv/exec/projection/aggregate_state.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <cmath>
#include <string>

#include "kyv/functions/number_text.h"
#include "kyv/functions/unicode_text.h"
#include "kyv/value/value_order.h"

namespace kyv {

namespace {

using AggKind = AggregateState::Kind;

bool is_numeric(const Value& v) { return v.is_number(); }

double as_double(const Value& v) {
  return v.is(Value::Kind::Integer) ? static_cast<double>(v.as_int()) : v.as_float();
}

// Text of the first extra argument in an error message: integers as digits,
// floats in their plain text.
std::string percentile_text(const Value& v) {
  return v.is(Value::Kind::Integer) ? std::to_string(v.as_int()) : format_float_plain(v.as_float());
}

ExecResult<double> percentile_argument(std::string_view function, const ValueList& extra) {
  if (extra.empty() || !is_numeric(extra.front())) {
    return fail(ExecutionError::invalid_argument(std::string(function) + " requires a percentile argument"));
  }
  const double p = as_double(extra.front());
  if (!(p >= 0.0 && p <= 1.0)) {
    return fail(ExecutionError::invalid_argument(std::string(function) +
                                                 " requires a percentile between 0.0 and 1.0, got " +
                                                 percentile_text(extra.front())));
  }
  return p;
}

ExecutionError not_numeric(const char* what, const Value& v) {
  return ExecutionError::type_error(std::string(what) + type_name(v));
}

// Ascending, NaN after every number (all NaNs equivalent): a strict weak order.
bool number_less(double a, double b) {
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a < b;
}

// A key that orders doubles other than NaN as numbers (-0.0 below 0.0).
uint64_t order_key(double x) {
  const uint64_t bits = std::bit_cast<uint64_t>(x);
  return bits & 0x8000000000000000ULL ? ~bits : bits | 0x8000000000000000ULL;
}

constexpr size_t kRadixSelectAtLeast = 1024;

// ranked over many numbers, none a NaN or -0.0: the bucket of the high 16 bits
// of its order key that holds rank `lower` is found by counting, and the rank
// selected among that bucket's numbers alone; the value at `upper`, when it
// lies past the bucket, is the least number of the next bucket that holds any.
// `xs` is left as it is.
std::pair<double, double> radix_ranked(const std::vector<double>& xs, size_t lower, size_t upper) {
  std::vector<uint32_t> counts(size_t{1} << 16, 0);
  for (double x : xs) ++counts[order_key(x) >> 48];
  size_t before = 0;  // numbers in the buckets below `bucket`
  size_t bucket = 0;
  while (before + counts[bucket] <= lower) before += counts[bucket++];
  size_t next = bucket + 1;  // the next bucket that holds a number, when `upper` lies there
  const bool upper_past = upper >= before + counts[bucket];
  if (upper_past)
    while (counts[next] == 0) ++next;
  std::vector<double> in_bucket;
  in_bucket.reserve(counts[bucket]);
  double least_next = std::numeric_limits<double>::infinity();
  for (double x : xs) {
    const uint64_t b = order_key(x) >> 48;
    if (b == bucket) {
      in_bucket.push_back(x);
    } else if (upper_past && b == next && x < least_next) {
      least_next = x;
    }
  }
  auto less = [](double a, double b) { return a < b; };
  const auto at = in_bucket.begin() + static_cast<std::ptrdiff_t>(lower - before);
  std::nth_element(in_bucket.begin(), at, in_bucket.end(), less);
  if (upper == lower) return {*at, *at};
  if (upper_past) return {*at, least_next};
  return {*at, *std::min_element(at + 1, in_bucket.end(), less)};
}

// The values at ranks `lower` and `upper` (lower or lower + 1) of `xs` in
// number_less order, as xs sorted by std::sort with number_less holds them; `xs`
// may be left in another order. Numbers that number_less holds equal have the
// same bits unless one is -0.0 (equal to 0.0) or a NaN: without those, a
// selection of the rank finds the value a sort puts there; with them the values
// are sorted as they always were, whose order of equal values the result keeps.
std::pair<double, double> ranked(std::vector<double>& xs, size_t lower, size_t upper) {
  bool plain = true;
  for (double x : xs) plain &= !std::isnan(x) && !(x == 0.0 && std::signbit(x));
  if (!plain) {
    std::sort(xs.begin(), xs.end(), number_less);
    return {xs[lower], xs[upper]};
  }
  if (xs.size() >= kRadixSelectAtLeast) return radix_ranked(xs, lower, upper);
  auto less = [](double a, double b) { return a < b; };
  const auto at = xs.begin() + static_cast<std::ptrdiff_t>(lower);
  std::nth_element(xs.begin(), at, xs.end(), less);
  // The value next above is the least of those the selection left after it.
  if (upper != lower) return {*at, *std::min_element(at + 1, xs.end(), less)};
  return {*at, *at};
}

// A non-negative in-range index from a position; negative and NaN give 0.
size_t position_index(double position, size_t n) {
  if (!(position > 0.0)) return 0;
  if (position >= static_cast<double>(n - 1)) return n - 1;
  return static_cast<size_t>(position);
}

void add_number(AggregateState& s, const Value& v) {
  if (v.is(Value::Kind::Integer)) {
    if (s.all_integer) {
      s.integer_total += v.as_int();
    } else {
      s.float_total += static_cast<double>(v.as_int());
    }
    return;
  }
  if (s.all_integer) {
    s.all_integer = false;
    s.float_total = static_cast<double>(s.integer_total);
  }
  s.float_total += v.as_float();
}

// The two-pass standard deviation in plain 64-bit arithmetic, summed in arrival order, so every
// machine gives the same bits. `scale` divides every value first (1 for the plain formula).
double two_pass_stdev(const std::vector<double>& xs, size_t divisor, double scale) {
  if (scale == 1.0) {
    // x / 1.0 is x: the same sums without a division per value.
    double sum = 0;
    for (double x : xs) sum += x;
    const double mean = sum / static_cast<double>(xs.size());
    double squares = 0;
    for (double x : xs) squares += (x - mean) * (x - mean);
    return std::sqrt(squares / static_cast<double>(divisor));
  }
  double sum = 0;
  for (double x : xs) sum += x / scale;
  const double mean = sum / static_cast<double>(xs.size());
  double squares = 0;
  for (double x : xs) squares += (x / scale - mean) * (x / scale - mean);
  return std::sqrt(squares / static_cast<double>(divisor));
}

Value finish_stdev(const AggregateState& s) {
  const size_t n = s.numbers.size();
  if (n == 0) return Value::null();
  const size_t divisor = s.population ? n : n - 1;
  if (divisor == 0) return Value::null();
  const double plain = two_pass_stdev(s.numbers, divisor, 1.0);
  if (std::isfinite(plain)) return Value::floating(plain);
  // Finite values whose sums overflow (such as [1e308, 1e308]): the same formula over the values
  // divided by the largest magnitude, scaled back.
  double largest = 0;
  for (double x : s.numbers) {
    if (!std::isfinite(x)) return Value::floating(plain);
    largest = std::max(largest, std::fabs(x));
  }
  return Value::floating(largest * two_pass_stdev(s.numbers, divisor, largest));
}

Value finish_percentile_cont(AggregateState& s) {
  const size_t n = s.numbers.size();
  if (n == 0) return Value::null();
  // The percentile lies in [0, 1], so the position lies in [0, n - 1].
  const double c = s.percentile * static_cast<double>(n - 1);
  const size_t lower = position_index(std::floor(c), n);
  const size_t upper = position_index(std::ceil(c), n);
  const auto [at_lower, at_upper] = ranked(s.numbers, lower, upper);
  if (lower != upper) {
    const double f = c - static_cast<double>(lower);
    return Value::floating(f * at_upper + (1.0 - f) * at_lower);
  }
  return Value::floating(at_lower);
}

Value finish_percentile_disc(AggregateState& s) {
  const size_t n = s.numbers.size();
  if (n == 0) return Value::null();
  const double c = std::round(s.percentile * static_cast<double>(n - 1));
  const size_t at = position_index(c, n);
  return Value::floating(ranked(s.numbers, at, at).first);
}

}  // namespace

ExecResult<AggregateState> new_aggregate(std::string_view name, bool distinct, const ValueList& extra_arguments) {
  const std::string lower = unicode_to_lower(name);
  AggregateState s;
  if (lower == "count") {
    s.kind = AggKind::Count;
  } else if (lower == "sum") {
    s.kind = AggKind::Sum;
  } else if (lower == "avg") {
    s.kind = AggKind::Avg;
  } else if (lower == "min") {
    s.kind = AggKind::Min;
  } else if (lower == "max") {
    s.kind = AggKind::Max;
  } else if (lower == "collect") {
    s.kind = AggKind::Collect;
  } else if (lower == "stdev" || lower == "stdevp") {
    s.kind = AggKind::StDev;
    s.population = lower == "stdevp";
  } else if (lower == "percentilecont" || lower == "percentiledisc") {
    const bool cont = lower == "percentilecont";
    s.kind = cont ? AggKind::PercentileCont : AggKind::PercentileDisc;
    auto p = percentile_argument(cont ? "percentileCont" : "percentileDisc", extra_arguments);
    if (!p.ok()) return p.take_error();
    s.percentile = *p;
  } else {
    return fail(ExecutionError::unknown_function(std::string(name)));
  }
  if (distinct) s.seen.emplace();
  return s;
}

ExecStatus update_aggregate(AggregateState& s, Value v) {
  if (v.is_null()) return Unit{};
  switch (s.kind) {
    case AggKind::Sum:
      if (!is_numeric(v)) return fail(not_numeric("sum() requires numeric values, got ", v));
      break;
    case AggKind::Avg:
      if (!is_numeric(v)) return fail(not_numeric("avg() requires numeric values, got ", v));
      break;
    case AggKind::StDev:
      if (!is_numeric(v)) return fail(not_numeric("stdev() requires numeric values, got ", v));
      break;
    case AggKind::PercentileCont:
    case AggKind::PercentileDisc:
      if (!is_numeric(v)) return fail(not_numeric("percentile functions require numeric values, got ", v));
      break;
    default: break;
  }
  if (s.seen && !s.seen->insert(v)) return Unit{};
  switch (s.kind) {
    case AggKind::Count: ++s.count; break;
    case AggKind::Sum:
      s.seen_number = true;
      add_number(s, v);
      break;
    case AggKind::Avg:
      ++s.count;
      add_number(s, v);
      break;
    case AggKind::Min:
      if (!s.best || compare_values(v, *s.best) == Ordering::Less) s.best = std::move(v);
      break;
    case AggKind::Max:
      if (!s.best || compare_values(v, *s.best) == Ordering::Greater) s.best = std::move(v);
      break;
    case AggKind::Collect: s.values.push_back(std::move(v)); break;
    case AggKind::StDev:
    case AggKind::PercentileCont:
    case AggKind::PercentileDisc: s.numbers.push_back(as_double(v)); break;
  }
  return Unit{};
}

ExecResult<Value> finish_aggregate(AggregateState s) {
  switch (s.kind) {
    case AggKind::Count:
    case AggKind::Sum:
    case AggKind::Avg: return finish_figures(s.kind, s);
    case AggKind::Min:
    case AggKind::Max: return s.best ? std::move(*s.best) : Value::null();
    case AggKind::Collect: return Value::list(std::move(s.values));
    case AggKind::StDev: return finish_stdev(s);
    case AggKind::PercentileCont: return finish_percentile_cont(s);
    case AggKind::PercentileDisc: return finish_percentile_disc(s);
  }
  return Value::null();
}

}  // namespace kyv
