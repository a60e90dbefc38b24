// ReplacedColumn: what a write of one property key over a batch of entities
// replaced, row by row, kept as a block for the undo journal: a bit a row for
// whether the entity held the key, and the values held, as 8-byte scalars while
// every one is a bool, an integer or a float of one kind (as a typed column
// keeps them), else as PropertyValues. A batch in which no entity held the key
// keeps only its bits.
//
// A batch's rows are written in order, an entity perhaps more than once (its
// later row then holds what its earlier row wrote); taking them back newest
// first leaves every entity as it was: a held value goes back in place (the key
// keeps its position among the entity's keys), a key not held is removed.
//
// Thread-safety: none of its own; a value type.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "kyv/value/property_value.h"

namespace kyv {

struct ReplacedColumn {
  enum class Kind : uint8_t { None, Bool, Integer, Float, General };

  ReplacedColumn() = default;
  ReplacedColumn(ReplacedColumn&&) noexcept = default;
  ReplacedColumn& operator=(ReplacedColumn&&) noexcept = default;
  // The values go with one count for each run of rows sharing a box (a
  // constant written before).
  ~ReplacedColumn() { PropertyValue::clear_n(values.data(), values.size()); }

  // Room for `rows` rows, none held; values of `kind` when some may be held
  // (None: no row held the key). May throw (bad_alloc).
  void reset(size_t rows, Kind kind) {
    this->rows = 0;
    held.assign((rows + 63) / 64, 0);
    this->kind = kind;
    scalars.reset();
    PropertyValue::clear_n(values.data(), values.size());
    values.clear();
    if (kind == Kind::General) {
      values.resize(rows);
    } else if (kind != Kind::None) {
      scalars.reset(new uint64_t[rows]);  // a row's scalar is read only where it is held
    }
  }
  bool holds(size_t row) const { return ((held[row >> 6] >> (row & 63)) & 1) != 0; }
  void mark_held(size_t row) { held[row >> 6] |= uint64_t{1} << (row & 63); }
  // The value row `row` held. REQUIRES: holds(row).
  PropertyValue value(size_t row) const {
    switch (kind) {
      case Kind::Bool: return PropertyValue::boolean(scalars[row] != 0);
      case Kind::Integer: return PropertyValue::integer(static_cast<int64_t>(scalars[row]));
      case Kind::Float: return PropertyValue::floating(std::bit_cast<double>(scalars[row]));
      default: return values[row];
    }
  }

  // How many rows, from the first, were written (the rest were not reached).
  size_t rows = 0;
  std::vector<uint64_t> held;
  Kind kind = Kind::None;
  std::unique_ptr<uint64_t[]> scalars;  // by row, for Bool, Integer and Float
  std::vector<PropertyValue> values;  // by row, for General
};

}  // namespace kyv
