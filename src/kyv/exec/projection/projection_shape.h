// ProjectionShape: where a projection puts the columns of its output rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "kyv/exec/run/row_layout.h"

namespace kyv {

// Where a projection puts its columns, learnt from the first input row of a layout
// and reused for the next rows of that layout: the output layout, the input slot of
// every column copied under `*` and the output slot of every item. Owned by one
// projecting loop (not thread-safe); starts empty.
struct ProjectionShape {
  bool made = false;
  uint64_t input_id = 0;  // the id of the input layout it was made for (under `*`)
  LayoutRef output;
  std::vector<std::pair<size_t, size_t>> copied;  // (input slot, output slot)
  std::vector<size_t> item_slots;
};

}  // namespace kyv
