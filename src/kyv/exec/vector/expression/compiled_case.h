// Compiled CASE, both forms.
//
// CASE reads its operand and the WHEN values in order and only the THEN value
// chosen (or the ELSE value), as the evaluator does: the simple form picks the
// first WHEN value equal to the operand (equality as DISTINCT sees it), the
// searched form the first WHEN whose truth (is_truthy) holds.
//
// No value is made that the answer does not need: a searched WHEN that is a
// comparison or a test is judged from its operands (CompiledOperation::
// read_truth), the simple form compares an operand and a WHEN value that are
// null, booleans, numbers or strings as they lie, and the chosen THEN value is
// handed on as it lies (a constant or a stored value is not copied). Searched
// WHENs that each compare the same stored property with a constant (bands such as
// `p.age < 30`, `p.age < 60`) read the property once per row and decide two
// integers, or two floats neither of them NaN, at once; any other pair goes
// through the comparison as usual, from that WHEN on.
//
// Not thread-safe.
#pragma once

#include <memory>

#include "kyv/exec/vector/expression/compiled_operation.h"

namespace kyv::vec {

// nullptr when a part is refused.
std::unique_ptr<CompiledOperation> lower_case(const CaseExpression& expression, const Lowering& lowering);

}  // namespace kyv::vec
