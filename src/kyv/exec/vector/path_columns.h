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

// The chain of `match` when it is one part with a path variable `p = ...` that
// holds a variable-length hop (a named path the scan of one chain makes, see
// ChainScan::name_path) and names its path nothing else; nullptr otherwise.
const PatternChain* named_chain_with_variable_hops(const MatchClause& match);

// The path of the match under construction of a chain scan of `chain`: `ids`
// holds its elements (a variable-length hop's relationships are `walked` from
// `begins[k]` for hop k, up to the next such hop's begin), read whole from the
// store as the row matcher makes the path. REQUIRES: the store holds them.
Value chain_path_value(const GraphBackend& store, const PatternChain& chain,
                       const std::array<uint64_t, kMaxElements>& ids, const std::vector<uint64_t>& walked,
                       const std::array<size_t, kMaxHops>& begins);

// The path on `row` of `batch` whose elements (node, relationship, node, ...)
// are the columns `elements`.
// REQUIRES: the store holds the entities.
Value path_value(const GraphBackend& store, const Batch& batch, const std::vector<int>& elements, size_t row);

}  // namespace vec
}  // namespace kyv
