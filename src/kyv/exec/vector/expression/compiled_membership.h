// Compiled `x IN list`.
//
// When the list is a constant (a literal list or a parameter) of integers,
// strings and nulls only, and the element on a row is an integer or a string,
// the answer comes from hash sets built once per list: true when the element is
// in it, else null when the list holds a null, else false; this is what
// comparing the element with each item in turn gives, as integers equal only
// integers here and strings only strings. Every other row (a float or any other
// kind of element, a null, a list of other kinds, a list that is not constant)
// is evaluated by the evaluator on its own (compiled_fallback.h), so the answer
// is exact for every value.
//
// Not thread-safe.
#pragma once

#include <memory>

#include "kyv/exec/vector/expression/compiled_operation.h"

namespace kyv::vec {

// `e` (an IN predicate); nullptr when the list is not constant or the
// expression is refused (compiled_fallback.h).
std::unique_ptr<CompiledOperation> lower_membership(const Expression& e, const Lowering& lowering);

}  // namespace kyv::vec
