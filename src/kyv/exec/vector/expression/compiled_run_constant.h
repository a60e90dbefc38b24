// A value that reads nothing of the row (`range(1, 2000)`, `toUpper($name)`,
// `[1, 2, 3][$i]`, `split($list, ',')`): calls of functions that give the same
// value for the same arguments, over literals and parameters, evaluated once per
// run, when a row first reads it, and then handed to every row as it lies.
//
// Evaluated when first read, as the row pipeline evaluates it for the first row
// that reaches it: a run whose rows never read it never evaluates it, and one
// whose evaluation fails fails at that row. Nothing that varies between calls
// (random values, the clock, temporal constructors), no pattern, aggregate or
// comprehension is taken (match_detail::reads_only_outer with no outer name).
// A list or map of more than kMostKeptEntries entries is not kept between rows
// (a kept plan would hold it until its next run): each read evaluates it again.
//
// Not thread-safe: the value is kept in the operation.
#pragma once

#include <memory>

#include "kyv/cypher/ast/expression.h"
#include "kyv/exec/vector/expression/compiled_operation.h"

namespace kyv::vec {

inline constexpr size_t kMostKeptEntries = 65536;

// `e` as a value made once per run, or nullptr when it reads the row, may vary
// between calls, or is read as cheaply as it is (a literal, a parameter, a list
// of literals, arithmetic of those).
std::unique_ptr<CompiledOperation> lower_run_constant(const Expression& e, const Lowering& lowering);

// The value every row of the run reads from `v` when it is a constant or a value
// made once per run (made now if no row read it yet); nullptr when `v` is
// neither, its evaluation failed or it is not kept.
const Value* run_constant_value(const CompiledValue& v);
// Whether `v` is a value made once per run.
bool is_run_constant(const CompiledValue& v);

}  // namespace kyv::vec
