// AggregateState: the running state of one aggregate function over one group.
//
// A caller drives it in three steps per aggregate call and group: new_aggregate
// from the function's name, its DISTINCT flag and its extra argument values;
// update_aggregate with the first argument's value of every record in order;
// finish_aggregate for the result. Every kind skips Null values. DISTINCT keeps
// only the first of values with equal debug text, for every kind.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "kyv/exec/projection/value_key.h"
#include "kyv/value/errors.h"
#include "kyv/value/value.h"

namespace kyv {

struct AggregateState {
  enum class Kind : uint8_t { Count, Sum, Avg, Min, Max, Collect, StDev, PercentileCont, PercentileDisc };
  Kind kind = Kind::Count;

  // Values already seen, when the call has DISTINCT.
  std::optional<ValueKeySet> seen;

  int64_t count = 0;             // Count, Avg: number of values taken
  __int128 integer_total = 0;    // Sum, Avg: exact total while every value is an Integer
  double float_total = 0.0;      // Sum, Avg: total once a Float arrived
  bool all_integer = true;       // Sum, Avg
  bool seen_number = false;      // Sum
  std::optional<Value> best;     // Min, Max
  ValueList values;              // Collect
  bool population = false;       // StDev: true for stdevp
  std::vector<double> numbers;   // StDev, PercentileCont, PercentileDisc
  double percentile = 0.0;       // PercentileCont, PercentileDisc
};

// The state of the aggregate named `name` (any letter case). Unknown names fail
// with UnknownFunction naming `name` as given; the percentile functions need a
// numeric percentile between 0 and 1 as their first extra argument.
ExecResult<AggregateState> new_aggregate(std::string_view name, bool distinct, const ValueList& extra_arguments);

// Feeds one value; on an error the state is unchanged.
ExecStatus update_aggregate(AggregateState& state, Value value);

// The result. Only an integer sum outside the 64-bit range fails.
ExecResult<Value> finish_aggregate(AggregateState state);

// The result of a count, sum or avg from its figures alone (`count`,
// `integer_total`, `float_total`, `all_integer`, `seen_number` of an
// AggregateState, or of a record that keeps only those), as finish_aggregate
// gives it.
// REQUIRES: kind is Count, Sum or Avg.
template <class Figures>
ExecResult<Value> finish_figures(AggregateState::Kind kind, const Figures& s) {
  if (kind == AggregateState::Kind::Count) return Value::integer(s.count);
  if (kind == AggregateState::Kind::Sum) {
    if (!s.seen_number) return Value::integer(0);
    if (!s.all_integer) return Value::floating(s.float_total);
    if (s.integer_total > INT64_MAX || s.integer_total < INT64_MIN)
      return fail(ExecutionError::integer_overflow("sum()"));
    return Value::integer(static_cast<int64_t>(s.integer_total));
  }
  if (s.count == 0) return Value::null();
  const double total = s.all_integer ? static_cast<double>(s.integer_total) : s.float_total;
  return Value::floating(total / static_cast<double>(s.count));
}

}  // namespace kyv
