// ResultCells: the rows of a result held cell by cell, for a taker that turns
// them into something else at once (the Python rows): a null, boolean, integer,
// float or text as the store's own 16-byte value (a short text in place, a long
// one shared, no Value and no text copy made), every other value as a Value
// beside the cells. A row is `width` cells in the order of the result's
// columns; there is no row block and no layout.
//
// Only the one part installed with ScopedCellRows gives its rows this way, and
// only where its road makes them so (the one row of a lone RETURN, clause_loop;
// the batched road's plain rows, vector/output/cell_rows); everywhere else rows
// stay records.
//
// Thread-safety: none; cells belong to one run. The marker is per thread.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "kyv/value/property_value.h"
#include "kyv/value/value.h"

namespace kyv {

struct ResultCells {
  size_t width = 0;  // cells a row
  size_t rows = 0;
  // rows * width cells, row after row; a cell whose value is in `values` is null.
  std::vector<PropertyValue> cells;
  // (cell number, value) of the cells that are not stored scalars, numbers ascending.
  std::vector<std::pair<size_t, Value>> values;
};

// Whether `v` is a value a cell holds itself: a null, boolean, integer, float or text.
inline bool is_cell_scalar(const PropertyValue& v) {
  switch (v.kind()) {
    case PropertyValue::Kind::Null:
    case PropertyValue::Kind::Bool:
    case PropertyValue::Kind::Integer:
    case PropertyValue::Kind::Float:
    case PropertyValue::Kind::String: return true;
    default: return false;
  }
}

// Installs `part` (the clauses of a query part) for the object's lifetime as the
// part of this thread's run whose rows may leave as cells; null installs none.
// The previous one is restored after.
class ScopedCellRows {
 public:
  explicit ScopedCellRows(const void* part);
  ~ScopedCellRows();
  ScopedCellRows(const ScopedCellRows&) = delete;
  ScopedCellRows& operator=(const ScopedCellRows&) = delete;

 private:
  const void* previous_;
};

// Whether the rows of `part` may leave as cells (it is the installed part).
bool cell_rows_wanted(const void* part);

}  // namespace kyv
