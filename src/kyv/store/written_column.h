// WrittenColumn: the values a write of one property key over a batch of
// entities gives them, row by row, as the caller holds them: one value for
// every row (a constant), 8-byte scalars of one kind (booleans as 0 or 1,
// integers, floats by their bits), or PropertyValues. A store that keeps its
// properties in typed columns fills a column of the same kind straight from the
// scalars, with no PropertyValue made a row.
//
// Thread-safety: none of its own; a view of the caller's arrays.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "kyv/value/property_value.h"

namespace kyv {

struct WrittenColumn {
  enum class Kind : uint8_t { Bool, Integer, Float, General };

  Kind kind = Kind::General;
  bool constant = false;              // every row takes the value of row 0
  const uint64_t* scalars = nullptr;  // Bool, Integer, Float: by row
  PropertyValue* values = nullptr;    // General: by row, moved from unless constant

  // PropertyValues by row, moved from.
  static WrittenColumn of_values(PropertyValue* values) {
    WrittenColumn out;
    out.values = values;
    return out;
  }

  size_t at(size_t row) const { return constant ? 0 : row; }
  bool as_bool(size_t row) const { return scalars[at(row)] != 0; }
  int64_t as_int(size_t row) const { return static_cast<int64_t>(scalars[at(row)]); }
  double as_float(size_t row) const { return std::bit_cast<double>(scalars[at(row)]); }
  // Row `row`'s value, made (a general one moved out of its row unless constant).
  PropertyValue take(size_t row) const {
    switch (kind) {
      case Kind::Bool: return PropertyValue::boolean(as_bool(row));
      case Kind::Integer: return PropertyValue::integer(as_int(row));
      case Kind::Float: return PropertyValue::floating(as_float(row));
      default: return constant ? values[0] : std::move(values[row]);
    }
  }
};

}  // namespace kyv
