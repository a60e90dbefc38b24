// List comprehensions (`[x IN list WHERE w | e]`), the quantifiers (all, any,
// none, single) and reduce over a list the row gives, their bodies lowered like
// any other value with the names they bind read from the element at hand (and
// the accumulator): no scope is layered and nothing is evaluated as a tree.
//
// Each gives exactly what the evaluator gives: a Null list gives Null before
// anything else is read, any other non-list fails; the elements are taken in
// order, one interrupt step each; a filter keeps what is truthy; projected
// values are checked as the evaluator checks a nested value; a quantifier
// counts true, false and Null conditions as the evaluator does; reduce reads
// its initial value after the list. A body that reads what lowering does not
// take (a pattern through a bound name, say) leaves the whole expression to the
// evaluator.
//
// Not thread-safe: an operation keeps the element at hand and its results.
#pragma once

#include <memory>

#include "kyv/cypher/ast/expression.h"
#include "kyv/exec/vector/expression/compiled_operation.h"

namespace kyv::vec {

// A read of a name a comprehension binds (LocalName).
std::unique_ptr<CompiledOperation> lower_local(const LocalName& local);

// The expression as an operation, or nullptr when a part of it is not lowered.
std::unique_ptr<CompiledOperation> lower_list_comprehension(const ListComprehension& c, const Lowering& lowering);
std::unique_ptr<CompiledOperation> lower_quantifier(const QuantifierExpression& q, const Lowering& lowering);
std::unique_ptr<CompiledOperation> lower_reduce(const ReduceExpression& r, const Lowering& lowering);

}  // namespace kyv::vec
