// Named paths of the batched path, made late: a path stays the ids of its
// elements in the batch columns, and its value is made only for a row that
// leaves, as the row matcher makes it (the start node, then the relationship and
// node of each hop, as node and relationship values of the store).
//
// Thread-safety: as the store's reads.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "kyv/cypher/ast/expression.h"
#include "kyv/exec/vector/batch.h"
#include "kyv/exec/vector/batch_plan.h"
#include "kyv/value/value.h"

namespace kyv {

class GraphBackend;

namespace vec {

// True when `e` is the path variable of a part of `parts` (which may be null):
// `item` then becomes a Path item over that part's elements, marked in `uses`.
bool path_item(const PartsLayout* parts, const Expression& e, OutputItem& item,
               std::array<bool, kMaxElements>& uses);

// The path on `row` of `batch` whose elements (node, relationship, node, ...)
// are the columns `elements`.
// REQUIRES: the store holds the entities.
Value path_value(const GraphBackend& store, const Batch& batch, const std::vector<int>& elements, size_t row);

}  // namespace vec
}  // namespace kyv
