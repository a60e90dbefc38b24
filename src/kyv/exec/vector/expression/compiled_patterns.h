// Pattern predicates of a batch row (`(a)-[:T]->(b)`, `NOT ()-->(a)`) compiled
// into walks of the store's adjacency lists from the row's node ids.
//
// A predicate of one single hop whose ends are nodes of the row (or nodes the
// row does not bind, which the pattern introduces) and that carries no
// properties, no relationship variable of the row and no length is taken:
//   - both ends bound: an adjacency probe from the end with fewer relationships;
//   - one end bound: a walk of its relationships that stops at the first one of
//     a wanted type whose far node carries the wanted labels.
// A bound end that is null (an OPTIONAL MATCH row without a match) matches
// nothing, so the predicate is false, as the row matcher gives it. Every other
// pattern predicate is left to the evaluator (compiled_fallback.h), which runs
// the row matcher with the row's elements bound.
//
// Not thread-safe: an operation keeps the store of its run.
#pragma once

#include <memory>

#include "kyv/cypher/ast/expression.h"
#include "kyv/exec/vector/expression/compiled_operation.h"

namespace kyv::vec {

// The compiled predicate, or nullptr when `predicate` is not of the form above.
std::unique_ptr<CompiledOperation> lower_pattern_predicate(const ex::PatternPredicate& predicate,
                                                           const Lowering& lowering);

}  // namespace kyv::vec
