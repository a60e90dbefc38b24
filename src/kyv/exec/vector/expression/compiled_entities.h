// Compiled pattern variables: a node or relationship of a batch row as a value,
// and label tests (`n:Label`, `r:TYPE`) on one.
//
// A variable reads as the row matcher binds it: a pending value (its labels,
// type and properties read from the store when first asked for) where the store
// keeps pending values, else the value read in full; a relationship carries its
// stored endpoints. `type(r)`, `labels(n)` and a label test ask the store about the entity's labels or
// type, as the evaluator does for a pending value.
//
// Not thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "kyv/exec/vector/expression/compiled_operation.h"
#include "kyv/exec/vector/expression/compiled_value.h"

namespace kyv {
class GraphBackend;
}

namespace kyv::vec {

// The value of pattern element `element` (even: a node, odd: a relationship)
// with id `id` into `out`; false when the store does not hold it.
bool entity_value(const GraphBackend& store, int element, uint64_t id, Value& out);

// The variable of element `element` (marked used by the caller).
std::unique_ptr<CompiledOperation> lower_entity(int element);

// `type(r)` of a pattern relationship and `labels(n)` of a pattern node, read
// from the store as the functions read them from the entity's value; nullptr
// for any other call.
std::unique_ptr<CompiledOperation> lower_entity_call(const FunctionCall& call, const Lowering& lowering);

// The operand of `v IS [NOT] NULL` where v is a pattern variable: its id (null
// exactly when the element is null, see kNoEntity), so that the test makes no
// value of the entity; nullptr for any other operand.
std::unique_ptr<CompiledValue> lower_null_tested_entity(const Expression& operand, CompiledValue::ElementOf element_of,
                                                        std::array<bool, kMaxElements>& uses);

// `subject:Label...` where the subject is a pattern variable; nullptr otherwise.
std::unique_ptr<CompiledOperation> lower_label_test(const ex::LabelCheck& check, const Lowering& lowering);

}  // namespace kyv::vec
