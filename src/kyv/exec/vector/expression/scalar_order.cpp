#include "kyv/exec/vector/expression/scalar_order.h"

#include <cmath>

namespace kyv::vec {

namespace {

// The group of kinds compare_values puts a value in: texts before booleans,
// booleans before numbers, NaN after the other numbers, null last.
int rank(const Scalar& x) {
  switch (x.tag) {
    case Tag::String: return 0;
    case Tag::Bool: return 1;
    case Tag::Int: return 2;
    case Tag::Float: return std::isnan(x.d) ? 3 : 2;
    default: return 4;  // Null
  }
}

template <typename T>
Ordering order_of(const T& a, const T& b) {
  return a < b ? Ordering::Less : b < a ? Ordering::Greater : Ordering::Equal;
}

Ordering flip(Ordering o) { return static_cast<Ordering>(-static_cast<int>(o)); }

}  // namespace

Ordering compare_scalars_in_order(const Scalar& a, const Scalar& b) {
  if (a.tag == b.tag) {
    switch (a.tag) {
      case Tag::String: {
        const int c = a.s.compare(b.s);  // byte by byte, unsigned, the shorter prefix first
        return c < 0 ? Ordering::Less : c > 0 ? Ordering::Greater : Ordering::Equal;
      }
      case Tag::Int: return order_of(a.i, b.i);
      case Tag::Bool: return order_of(a.b, b.b);
      case Tag::Float: {
        const bool x = std::isnan(a.d), y = std::isnan(b.d);
        if (x || y) return order_of(x, y);  // NaN after every other number, NaNs tied
        return order_of(a.d, b.d);
      }
      default: return Ordering::Equal;  // two nulls
    }
  }
  const int ra = rank(a), rb = rank(b);
  if (ra != rb) return order_of(ra, rb);
  // An integer and a float that is not NaN.
  return a.tag == Tag::Int ? compare_integer_float(a.i, b.d) : flip(compare_integer_float(b.i, a.d));
}

}  // namespace kyv::vec
