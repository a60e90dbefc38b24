/*
 * Builds the error values and renders their messages. Each factory sets the kind and fills only
 * the fields or text slots that kind uses, and to_string later switches on the kind and reads the
 * same places back, through the role accessors of the header for ExecutionError. A factory, its
 * accessor and its message therefore have to agree on the slot. QueryError adds no wording of its
 * own and passes on the message of the error it holds.
 */
#include "kyv/value/errors.h"

#include <string>

namespace kyv {

ParseError ParseError::syntax_error(SyntaxError e) {
  ParseError p;
  p.kind = Kind::Syntax;
  p.syntax = std::move(e);
  return p;
}
ParseError ParseError::unexpected_rule(std::string expected, std::string found) {
  ParseError p;
  p.kind = Kind::UnexpectedRule;
  // The expected rule shares `text` with the single-text kinds; only the found rule needs a field
  // of its own.
  p.text = std::move(expected);
  p.found = std::move(found);
  return p;
}
ParseError ParseError::missing_element(std::string what) {
  ParseError p;
  p.kind = Kind::MissingElement;
  p.text = std::move(what);
  return p;
}
ParseError ParseError::integer_overflow(std::string literal) {
  ParseError p;
  p.kind = Kind::IntegerOverflow;
  p.text = std::move(literal);
  return p;
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// kind added without a message. The empty string after it serves only a value outside the
// enumeration.
std::string ParseError::to_string() const {
  switch (kind) {
    case Kind::Syntax: return "Parse error: " + syntax.report;
    case Kind::UnexpectedRule: return "Unexpected rule: expected " + text + ", found " + found;
    case Kind::MissingElement: return "Missing required element: " + text;
    case Kind::IntegerOverflow: return "Integer overflow: " + text;
  }
  return {};
}

// Slots are filled in argument order, and a role's slot differs by kind: the left operand is slot
// 1 for InvalidOperation, after the operator, but slot 0 for Incomparable. Changing the order at a
// call means changing the accessors too.
ExecutionError ExecutionError::texts(Kind k, std::string first, std::string second, std::string third) {
  ExecutionError e;
  e.kind = k;
  e.texts_[0] = std::move(first);
  e.texts_[1] = std::move(second);
  e.texts_[2] = std::move(third);
  return e;
}

// Names the kinds whose payload is not one text; the others fall to the default. A new kind with
// several texts must be listed here, or text() would hand out its first slot as if it were the
// whole payload.
bool ExecutionError::is_single_text() const {
  switch (kind) {
    case Kind::Parse:
    case Kind::InvalidOperation:
    case Kind::TypeMismatch:
    case Kind::Incomparable:
    case Kind::NodeNotFound:
    case Kind::RelationshipNotFound:
    case Kind::DivisionByZero:
    case Kind::IndexOutOfBounds:
    case Kind::PropertyAccess:
    case Kind::InvalidIndex:
    case Kind::ArgumentCount: return false;
    default: return true;
  }
}

ExecutionError ExecutionError::from_parse(ParseError e) {
  ExecutionError x;
  x.kind = Kind::Parse;
  // Held behind a shared pointer to const, so copies of the execution error share one parse error
  // instead of duplicating its strings.
  x.parse = std::make_shared<const ParseError>(std::move(e));
  return x;
}
ExecutionError ExecutionError::invalid_operation(std::string op, std::string left, std::string right) {
  return texts(Kind::InvalidOperation, std::move(op), std::move(left), std::move(right));
}
ExecutionError ExecutionError::type_mismatch(std::string expected, std::string got) {
  return texts(Kind::TypeMismatch, std::move(expected), std::move(got));
}
ExecutionError ExecutionError::incomparable(std::string left, std::string right) {
  return texts(Kind::Incomparable, std::move(left), std::move(right));
}
ExecutionError ExecutionError::node_not_found(uint64_t id) {
  ExecutionError e;
  e.kind = Kind::NodeNotFound;
  // The id goes into `number`, not into a text slot, so text() is empty for this kind and the
  // digits are made only in to_string.
  e.number = id;
  return e;
}
ExecutionError ExecutionError::relationship_not_found(uint64_t id) {
  ExecutionError e;
  e.kind = Kind::RelationshipNotFound;
  e.number = id;
  return e;
}
ExecutionError ExecutionError::index_out_of_bounds(int64_t index, uint64_t size) {
  ExecutionError e;
  e.kind = Kind::IndexOutOfBounds;
  // The index is signed and the size unsigned, so a negative index is reported as given: -1 and 3
  // read "Index out of bounds: -1 for size 3".
  e.index = index;
  e.number = size;
  return e;
}
ExecutionError ExecutionError::property_access(std::string property, std::string target) {
  return texts(Kind::PropertyAccess, std::move(property), std::move(target));
}
ExecutionError ExecutionError::invalid_index(std::string target, std::string index) {
  return texts(Kind::InvalidIndex, std::move(target), std::move(index));
}
ExecutionError ExecutionError::argument_count(std::string function, std::string expected, uint64_t got) {
  // The expected count is a text while the count received is a number: f, 2 and 3 give "Expected 2
  // arguments for function 'f', got 3".
  ExecutionError e = texts(Kind::ArgumentCount, std::move(function), std::move(expected));
  e.number = got;
  return e;
}
ExecutionError ExecutionError::integer_overflow(std::string what) {
  // There is no overflow kind here, unlike in ParseError: code that tests the kind sees
  // InvalidArgument, and the message starts "Invalid argument: integer overflow in".
  return invalid_argument("integer overflow in " + what);
}

std::string ExecutionError::to_string() const {
  switch (kind) {
    // The pointer is tested because `kind` and `parse` are public and can be set separately; with
    // no parse error the prefix stands alone. An overflowing literal 99 reads "Parse error:
    // Integer overflow: 99".
    case Kind::Parse: return "Parse error: " + (parse ? parse->to_string() : std::string());
    case Kind::TypeError: return "Type error: " + text();
    case Kind::InvalidOperation: return "Cannot apply operator " + op() + " to " + left() + " and " + right();
    case Kind::TypeMismatch: return "Expected " + expected() + ", got " + got();
    case Kind::Incomparable: return "Cannot compare " + left() + " and " + right();
    case Kind::InvalidArgument: return "Invalid argument: " + text();
    case Kind::UnknownFunction: return "Unknown function: " + text();
    case Kind::UnknownProcedure: return "Unknown procedure: " + text();
    case Kind::VariableNotFound: return "Variable not found: " + text();
    case Kind::PropertyNotFound: return "Property not found: " + text();
    case Kind::LabelNotFound: return "Label not found: " + text();
    case Kind::NodeNotFound: return "Node not found: " + std::to_string(number);
    case Kind::RelationshipNotFound: return "Relationship not found: " + std::to_string(number);
    case Kind::ConstraintViolation: return "Constraint violation: " + text();
    case Kind::DeleteError: return "Delete error: " + text();
    case Kind::DivisionByZero: return "Division by zero";
    case Kind::InvalidRegex: return "Invalid regex pattern: " + text();
    case Kind::IndexOutOfBounds:
      return "Index out of bounds: " + std::to_string(index) + " for size " + std::to_string(number);
    case Kind::AggregationError: return "Aggregation error: " + text();
    case Kind::PathError: return "Path error: " + text();
    case Kind::ProcedureNotFound: return "Procedure not found: " + text();
    case Kind::Internal: return "Internal error: " + text();
    case Kind::PropertyAccess: return "Cannot access property '" + property() + "' on " + target();
    case Kind::InvalidIndex: return "Cannot index " + target() + " with " + index_text();
    case Kind::ArgumentCount:
      return "Expected " + expected() + " arguments for function '" + function() + "', got " + std::to_string(number);
    case Kind::PatternMatch: return "Pattern matching failed: " + text();
    case Kind::GraphOperation: return "Graph operation failed: " + text();
    case Kind::PartitionMismatch: return "Partition mismatch: " + text();
  }
  return {};
}

std::string QueryError::to_string() const {
  // No prefix is added here, so the same overflow held directly as a parse error reads just
  // "Integer overflow: 99".
  return kind == Kind::Parse ? parse.to_string() : execution.to_string();
}

}  // namespace kyv
