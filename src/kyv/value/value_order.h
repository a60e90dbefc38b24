// The three relations over values: the total sort order, the comparison of the
// <, <=, >, >= operators (which may find two values incomparable), and structural
// equality; plus the three-part order of durations they share.
#pragma once

#include <cstdint>
#include <optional>

namespace kyv {

class Value;
struct DurationValue;

enum class Ordering : int8_t { Less = -1, Equal = 0, Greater = 1 };

// Total order for ORDER BY, min and max: a strict weak order over all values, so it
// can drive std::sort. Maps sort first, then nodes, relationships, lists, paths,
// strings, booleans, numbers, NaN, dates, times, date-times, durations, null last.
Ordering compare_values(const Value& a, const Value& b);

// An integer against a float in that order, exactly (the integer is not rounded).
// REQUIRES: `f` is not NaN.
Ordering compare_integer_float(int64_t i, double f);

// Comparison behind <, <=, > and >=; nullopt when the two are incomparable
// (null with anything but null, NaN, different kinds other than integer/float,
// maps and graph values).
std::optional<Ordering> partial_compare_values(const Value& a, const Value& b);

// Structural equality of the = operator: 1 = 1.0, NaN equals nothing, nodes and
// relationships by id, maps ignoring entry order.
bool values_equal(const Value& a, const Value& b);

// Months, then days, then seconds and nanoseconds together; the parts are never
// converted into one another.
Ordering compare_durations(const DurationValue& a, const DurationValue& b);

// compare_values as a "less than" for sorting.
struct ValueLess {
  bool operator()(const Value& a, const Value& b) const {
    return compare_values(a, b) == Ordering::Less;
  }
};

}  // namespace kyv
