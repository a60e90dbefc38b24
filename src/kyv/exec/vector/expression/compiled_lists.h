// List and map literals whose entries read the row, subscripts, slices and
// properties of computed values (`[p.id, p.age]`, `{id: p.id}`, `labels(n)[0]`,
// `split(p.name, ' ')[1]`, `xs[1..3]`, `startNode(r).name`, `row.id` of an
// unwound map), each entry, container, index, bound and object a compiled value
// of its own: no row of names is bound and nothing is evaluated as a tree.
//
// Each gives exactly what the evaluator gives: a literal's entries taken in
// order and each checked as the evaluator checks a nested value; a subscript's
// and a slice's Null, bounds and type errors those of the evaluator's routines
// (eval::index_value, eval::slice_bound and its neighbours, eval::property_of),
// a slice's bounds
// read only where the evaluator reads them. Where the evaluator fails, reading
// fails.
//
// Not thread-safe: an operation keeps the values of the row at hand.
#pragma once

#include <memory>

#include "kyv/cypher/ast/expression.h"
#include "kyv/exec/vector/expression/compiled_operation.h"

namespace kyv::vec {

// The literal as an operation, or nullptr when an entry is not lowered.
std::unique_ptr<CompiledOperation> lower_list_literal(const ex::List& list, const Lowering& lowering);
std::unique_ptr<CompiledOperation> lower_map_literal(const ex::Map& map, const Lowering& lowering);

// container[index] and container[from..to] as operations, or nullptr when an
// operand is not lowered.
std::unique_ptr<CompiledOperation> lower_index_access(const ex::IndexAccess& access, const Lowering& lowering);
std::unique_ptr<CompiledOperation> lower_list_slice(const ex::ListSlice& slice, const Lowering& lowering);

// object.key where the object is no pattern element: a computed value, a value
// slot or a name a comprehension binds; nullptr for any other name (one the row
// does not bind reads a column an earlier projection named "object.key").
std::unique_ptr<CompiledOperation> lower_property_of_value(const ex::PropertyAccess& access, const Lowering& lowering);

}  // namespace kyv::vec
