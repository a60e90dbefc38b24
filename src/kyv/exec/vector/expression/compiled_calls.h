// Compiled function calls (CASE: compiled_case.h).
//
// A call to a built-in function (not an aggregate) computes its arguments, then
// calls the function the run's table holds under its name, found once per run,
// with no name resolved per row: what the evaluator does for a call, minus the
// lookup. The functions the evaluator treats apart (labels, startNode, endNode)
// are left to the evaluator's fallback.
//
// Not thread-safe.
#pragma once

#include <memory>

#include "kyv/exec/vector/expression/compiled_operation.h"

namespace kyv::vec {

// nullptr when the function is left to the fallback or an argument is refused.
std::unique_ptr<CompiledOperation> lower_call(const FunctionCall& call, const Lowering& lowering);

}  // namespace kyv::vec
