// Typed paths of common built-in functions for compiled calls: abs, toUpper,
// toLower, substring and left, computed straight from the operands (a stored
// value is read where it lies, not copied into a Value first) on the argument
// kinds everyday queries give them. Each gives exactly the function's value on
// those arguments; for any other arguments the caller calls the function itself,
// which then also raises its error. A text result is written into the string
// `out` already holds when no other value shares it, so a value computed row
// after row into the same place makes no new string per row.
//
// Thread-safe (no state).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kyv/exec/vector/expression/compiled_value.h"

namespace kyv::vec {

enum class TypedBuiltin : uint8_t { None, Abs, ToUpper, ToLower, Substring, SubstringOfLength, Left };

// The typed path of the built-in function `lowered_name` called with `arity`
// arguments; None when it has none.
TypedBuiltin typed_builtin(std::string_view lowered_name, size_t arity);

// The value of `function` on `arguments` (as many as the arity it was chosen for)
// into `out`; false when the function itself must be called.
bool call_typed(TypedBuiltin function, const OperandValue* arguments, Value& out);

}  // namespace kyv::vec
