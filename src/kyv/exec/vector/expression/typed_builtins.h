// Typed paths of common built-in functions for compiled calls: abs, sign, ceil,
// floor, round, sqrt, size of a text, toUpper, toLower, trim, ltrim, rtrim,
// substring, left and right, toString of a number, boolean or text, toInteger
// and toFloat of a number, boolean (toInteger) or text, computed straight from the operands (a stored value
// is read where it lies, not copied into a Value first) on the argument kinds
// everyday queries give them. Each gives exactly the function's value on those
// arguments; for any other arguments the caller calls the function itself, which
// then also raises its error.
//
// A text result is either a view into an argument's text (substring, left, trim
// and the like cut one out) or written into a buffer the caller keeps from row
// to row, so a value computed row after row makes no new string per row.
//
// Thread-safe (no state).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kyv/exec/vector/expression/compiled_value.h"

namespace kyv::vec {

enum class TypedBuiltin : uint8_t {
  None,
  Abs,
  Sign,
  Ceil,
  Floor,
  Round,
  Sqrt,
  Size,
  ToUpper,
  ToLower,
  Trim,
  LTrim,
  RTrim,
  Substring,
  SubstringOfLength,
  Left,
  Right,
  ToString,
  ToInteger,
  ToFloat
};

// The typed path of the built-in function `lowered_name` called with `arity`
// arguments; None when it has none.
TypedBuiltin typed_builtin(std::string_view lowered_name, size_t arity);

// The value of `function` on `arguments` (as many as the arity it was chosen
// for) into `out`: a text result views one of the arguments' texts or `text`,
// into which it was written. False when the function itself must be called.
bool call_typed(TypedBuiltin function, const Scalar* arguments, std::string& text, Scalar& out);

// The same into a Value: a text result is written into the string `out`
// already holds when no other value shares it (`text` is the caller's scratch).
bool call_typed(TypedBuiltin function, const OperandValue* arguments, size_t arity, std::string& text, Value& out);

}  // namespace kyv::vec
