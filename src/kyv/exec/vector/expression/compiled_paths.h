// Reads of a named path of the batched path (a part's path variable, see
// parts_layout.h): `length(p)`, `nodes(p)`, `relationships(p)` and `p` itself
// as a value of an expression (ORDER BY p, collect(p), p = q, ...), computed
// from the ids of the path's elements in the batch columns.
//
// A path name reaches lowering as path_name(k) for part k (a negative number,
// so every caller that only knows elements and value slots refuses it as it
// refuses -1). Lowering gives a path read of part k; the plan then gives each
// path read its columns (give_path_columns). A path read that was never given
// its columns fails to read, and the row pipeline answers.
//
// length(p) of a chain of single hops is its number of hops, the same on every
// row. nodes(p) and relationships(p) hold the entity values a pattern variable
// reads (compiled_entities.h); `p` itself is the path path_columns.h makes.
//
// Not thread-safe: as every compiled operation.
#pragma once

#include <memory>
#include <vector>

#include "kyv/exec/vector/expression/compiled_operation.h"

namespace kyv::vec {

struct BatchPlan;
struct PartsLayout;

inline constexpr int kPathName = -1024;
constexpr int path_name(int part) { return kPathName - part; }
constexpr bool is_path_name(int element) { return element <= kPathName && element > kPathName - 64; }

// The read of `e` when it is a path variable, or length, nodes or relationships
// of one; nullptr otherwise.
std::unique_ptr<CompiledOperation> lower_path_read(const Expression& e, const Lowering& lowering);

// `[x IN nodes(p) | ...]` or `[x IN relationships(p) | ...]` of a path variable p,
// without WHERE, whose projection is left out, `x`, `id(x)` or `x.key`: the list
// read from the path's element ids as the evaluator would make it, with no path
// value in between; nullptr for any other comprehension.
std::unique_ptr<CompiledOperation> lower_path_comprehension(const ListComprehension& c, const Lowering& lowering);

// Gives every path read among the values of `plan` (items, ORDER BY keys, the
// WHERE) the columns of its part of `plan.parts`, and marks them used.
void give_path_columns(BatchPlan& plan);

}  // namespace kyv::vec
