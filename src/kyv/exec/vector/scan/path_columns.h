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
#include "kyv/exec/vector/core/batch.h"
#include "kyv/exec/vector/plan/batch_plan.h"
#include "kyv/value/value.h"

namespace kyv {

class GraphBackend;

namespace vec {

// True when `e` is the path variable of a part of `parts` (which may be null):
// `item` then becomes a Path item over that part's elements, marked in `uses`.
bool path_item(const PartsLayout* parts, const Expression& e, OutputItem& item,
               std::array<bool, kMaxElements>& uses);

// As above for a plan of one chain whose path `plan.chain_path` names: `item`
// then reads the batch's path column (id_paths.h).
bool path_item(const BatchPlan& plan, const Expression& e, OutputItem& item, std::array<bool, kMaxElements>& uses);

// The columns of the path that path_name(part) names in `plan`: a part's
// element columns, or id_path_columns() for the path of a chain.
std::vector<int> plan_path_columns(const BatchPlan& plan, int part);

// The path on `row` of `batch` whose elements (node, relationship, node, ...)
// are the columns `elements`, or the batch's path column (id_path_columns()).
// REQUIRES: the store holds the entities.
Value path_value(const GraphBackend& store, const Batch& batch, const std::vector<int>& elements, size_t row);

// The path of the `count` ids (node, relationship, node, ...) at `ids`: pending
// (Value::pending_path) when the store keeps pending values, else read whole.
Value path_value(const GraphBackend& store, const uint64_t* ids, size_t count);

}  // namespace vec
}  // namespace kyv
