// The operator and small kind enumerations of the syntax tree.
//
// Kinds are listed in declaration order; the debug text prints their names,
// and the order is part of what other code may switch over.
#pragma once

#include <cstdint>

namespace kyv {

enum class BinaryOperator : uint8_t {
  Add, Subtract, Multiply, Divide, Modulo, Power, Equal, NotEqual,
  LessThan, LessThanOrEqual, GreaterThan, GreaterThanOrEqual, And, Or, Xor, RegexMatch
};

enum class UnaryOperator : uint8_t { Not, Negate, Positive };

enum class StringOperator : uint8_t { StartsWith, EndsWith, Contains };

enum class QuantifierKind : uint8_t { All, Any, None, Single };

enum class RelationshipDirection : uint8_t { Outgoing, Incoming, Both };

// The same direction seen from the other end; Both stays Both.
inline RelationshipDirection reversed(RelationshipDirection d) {
  if (d == RelationshipDirection::Outgoing) return RelationshipDirection::Incoming;
  if (d == RelationshipDirection::Incoming) return RelationshipDirection::Outgoing;
  return d;
}

enum class SortDirection : uint8_t { Ascending, Descending };

// Kind names as the debug text prints them ("Add", "StartsWith", "Both", ...).
const char* kind_name(BinaryOperator op);
const char* kind_name(UnaryOperator op);
const char* kind_name(StringOperator op);
const char* kind_name(QuantifierKind q);
const char* kind_name(RelationshipDirection d);
const char* kind_name(SortDirection d);

}  // namespace kyv
