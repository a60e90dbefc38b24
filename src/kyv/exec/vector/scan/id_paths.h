// Id paths: the named path of a chain that holds variable-length hops
// (`MATCH p = (a)-[:T*1..3]->(b)`), kept per row as the ids of its elements in
// the batch's path column (PathColumn in batch.h) until its row leaves.
//
// The chain scan writes each match's path as it emits the row: the start node,
// then for a single hop its relationship and node columns, for a variable-length
// hop the relationship and far node of each step the walk took (variable_hops.h),
// in walk order. A step walked against its relationship's direction keeps the
// relationship as stored, as the row matcher gives it.
//
// A plan's path reads name the path column by the column list
// id_path_columns(), which path_value (path_columns.h) and the path reads
// (compiled_paths.h) recognise.
//
// Thread-safety: as the store's reads; a column serves one batch.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/vector/core/batch.h"

namespace kyv {

class GraphBackend;

namespace vec {

class VariableHops;
struct BatchPlan;

// The chain of `match` when it is one part naming its path over a chain of at
// most kMaxHops hops, one of them variable-length, with no hints, each variable
// named once and none as the path; else nullptr. (A named path of single hops
// is laid out by parts_layout.h.)
const PatternChain* walked_path_chain(const MatchClause& match);

// Makes walked_path_chain(match) and its path those of `plan` (plan.chain,
// plan.chain_path) when there is one; otherwise leaves `plan` as it was.
void plan_walked_path(BatchPlan& plan, const MatchClause& match);

// The column list that names the batch's path column instead of element columns.
std::vector<int> id_path_columns();
bool is_id_path(const std::vector<int>& columns);

// Writes the path of row `row` into `column`: `ids` holds the match (start at 0,
// relationship and node of single hop k at 2k + 1 and 2k + 2), `variable` the
// walks of the variable-length hops among the chain's `hops`.
// REQUIRES: called from within the walks' sinks (VariableHops::append_steps);
// rows written in order from 0, a row 0 starting the column afresh.
void write_id_path(PathColumn& column, size_t row, const std::array<uint64_t, kMaxElements>& ids, size_t hops,
                   const VariableHops& variable);

// The ids of row `row`'s path and their number (odd: node, relationship, node, ...).
// REQUIRES: the batch holds a path column written for the row.
inline const uint64_t* id_path(const Batch& batch, size_t row, size_t& count) {
  count = batch.path->length[row];
  return batch.path->ids.data() + batch.path->begin[row];
}

}  // namespace vec
}  // namespace kyv
