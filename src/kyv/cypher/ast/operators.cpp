/*
 * Maps each enumerator to its debug-text name by using its numeric value as an index into a
 * constant table, so the argument must be a declared enumerator.
 */
#include "kyv/cypher/ast/operators.h"

#include <cstddef>

namespace kyv {

const char* kind_name(BinaryOperator op) {
  // Entries must follow the enum's declaration order: Equal has value 6 and kNames[6] is "Equal".
  static const char* const kNames[] = {
      "Add", "Subtract", "Multiply", "Divide", "Modulo", "Power", "Equal", "NotEqual",
      "LessThan", "LessThanOrEqual", "GreaterThan", "GreaterThanOrEqual", "And", "Or", "Xor",
      "RegexMatch"};
  return kNames[static_cast<size_t>(op)];
}

const char* kind_name(UnaryOperator op) {
  static const char* const kNames[] = {"Not", "Negate", "Positive"};
  return kNames[static_cast<size_t>(op)];
}

const char* kind_name(StringOperator op) {
  static const char* const kNames[] = {"StartsWith", "EndsWith", "Contains"};
  return kNames[static_cast<size_t>(op)];
}

const char* kind_name(QuantifierKind q) {
  static const char* const kNames[] = {"All", "Any", "None", "Single"};
  return kNames[static_cast<size_t>(q)];
}

const char* kind_name(RelationshipDirection d) {
  static const char* const kNames[] = {"Outgoing", "Incoming", "Both"};
  return kNames[static_cast<size_t>(d)];
}

const char* kind_name(SortDirection d) {
  // Names within a table must stay distinct, since expressions are matched by their debug text.
  static const char* const kNames[] = {"Ascending", "Descending"};
  return kNames[static_cast<size_t>(d)];
}

}  // namespace kyv
