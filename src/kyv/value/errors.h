// The three error types of the engine: ParseError, ExecutionError and QueryError.
// Errors are values; each variant owns one message template (see to_string).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kyv/value/result.h"
#include "kyv/value/syntax_error.h"

namespace kyv {

// A tagged record: `kind` decides which of the other fields mean anything, and the rest stay at
// their defaults. The factories keep kind and fields in step, so prefer them to setting members by
// hand.
struct ParseError {
  enum class Kind : uint8_t { Syntax, UnexpectedRule, MissingElement, IntegerOverflow };
  // A default-constructed error is thus a MissingElement with no text, not a "no error" state.
  Kind kind = Kind::MissingElement;
  SyntaxError syntax;    // Syntax
  std::string text;      // MissingElement, IntegerOverflow; UnexpectedRule: expected
  std::string found;     // UnexpectedRule

  static ParseError syntax_error(SyntaxError e);
  static ParseError unexpected_rule(std::string expected, std::string found);
  static ParseError missing_element(std::string what);
  static ParseError integer_overflow(std::string literal);

  std::string to_string() const;
};

// One value type for every failure of execution. The kind selects which payload is live: numbers
// and the parse error in public fields, texts in private slots that are read through accessors
// named by role. An accessor asked about a kind that lacks its role returns an empty string rather
// than another role's text.
struct ExecutionError {
  // A new kind needs a message in to_string, and a decision in is_single_text, which treats
  // unlisted kinds as carrying one text.
  enum class Kind : uint8_t {
    Parse, TypeError, InvalidOperation, TypeMismatch, Incomparable, InvalidArgument,
    UnknownFunction, UnknownProcedure, VariableNotFound, PropertyNotFound, LabelNotFound,
    NodeNotFound, RelationshipNotFound, ConstraintViolation, DeleteError, DivisionByZero,
    InvalidRegex, IndexOutOfBounds, AggregationError, PathError, ProcedureNotFound, Internal,
    PropertyAccess, InvalidIndex, ArgumentCount, PatternMatch, GraphOperation,
    PartitionMismatch
  };
  // The factories start from a default-constructed error and overwrite this, so a kind left unset
  // shows up as an internal error.
  Kind kind = Kind::Internal;
  // Signed, so that a negative index can be reported unchanged.
  int64_t index = 0;    // IndexOutOfBounds
  uint64_t number = 0;  // NodeNotFound / RelationshipNotFound id, IndexOutOfBounds size, ArgumentCount got
  // Null for the kinds other than Parse when built by the factories; test it before use, as
  // to_string does.
  std::shared_ptr<const ParseError> parse;  // Parse

  static ExecutionError from_parse(ParseError e);
  static ExecutionError type_error(std::string s) { return text1(Kind::TypeError, std::move(s)); }
  static ExecutionError invalid_operation(std::string op, std::string left, std::string right);
  static ExecutionError type_mismatch(std::string expected, std::string got);
  static ExecutionError incomparable(std::string left, std::string right);
  static ExecutionError invalid_argument(std::string s) { return text1(Kind::InvalidArgument, std::move(s)); }
  static ExecutionError unknown_function(std::string s) { return text1(Kind::UnknownFunction, std::move(s)); }
  static ExecutionError unknown_procedure(std::string s) { return text1(Kind::UnknownProcedure, std::move(s)); }
  static ExecutionError variable_not_found(std::string s) { return text1(Kind::VariableNotFound, std::move(s)); }
  static ExecutionError property_not_found(std::string s) { return text1(Kind::PropertyNotFound, std::move(s)); }
  static ExecutionError label_not_found(std::string s) { return text1(Kind::LabelNotFound, std::move(s)); }
  static ExecutionError node_not_found(uint64_t id);
  static ExecutionError relationship_not_found(uint64_t id);
  static ExecutionError constraint_violation(std::string s) { return text1(Kind::ConstraintViolation, std::move(s)); }
  static ExecutionError delete_error(std::string s) { return text1(Kind::DeleteError, std::move(s)); }
  // Passes an empty text only to reuse text1; the message is fixed and text() does not count this
  // kind among the single-text ones.
  static ExecutionError division_by_zero() { return text1(Kind::DivisionByZero, {}); }
  static ExecutionError invalid_regex(std::string s) { return text1(Kind::InvalidRegex, std::move(s)); }
  static ExecutionError index_out_of_bounds(int64_t index, uint64_t size);
  static ExecutionError aggregation_error(std::string s) { return text1(Kind::AggregationError, std::move(s)); }
  static ExecutionError path_error(std::string s) { return text1(Kind::PathError, std::move(s)); }
  static ExecutionError procedure_not_found(std::string s) { return text1(Kind::ProcedureNotFound, std::move(s)); }
  static ExecutionError internal(std::string s) { return text1(Kind::Internal, std::move(s)); }
  static ExecutionError property_access(std::string property, std::string target);
  static ExecutionError invalid_index(std::string target, std::string index);
  static ExecutionError argument_count(std::string function, std::string expected, uint64_t got);
  static ExecutionError pattern_match(std::string s) { return text1(Kind::PatternMatch, std::move(s)); }
  static ExecutionError graph_operation(std::string s) { return text1(Kind::GraphOperation, std::move(s)); }
  static ExecutionError partition_mismatch(std::string s) { return text1(Kind::PartitionMismatch, std::move(s)); }

  // Integer overflow of arithmetic: an InvalidArgument saying so.
  static ExecutionError integer_overflow(std::string what);

  // Builds the message anew on each call from the kind and its payload; nothing is cached.
  std::string to_string() const;

  // The text payloads by role; each is empty for the kinds that do not carry it.
  // The one text of the single-text kinds (for VariableNotFound: the name).
  const std::string& text() const { return is_single_text() ? texts_[0] : kEmpty; }
  // The accessors return references, either into this error or to the shared empty string. Copy
  // the text if it must outlive the error or a change to it.
  const std::string& op() const { return pick(Kind::InvalidOperation, 0); }
  // Incomparable has no operator, so its operands sit in slots 0 and 1, while InvalidOperation
  // keeps the operator in slot 0 and its operands in 1 and 2.
  const std::string& left() const { return kind == Kind::Incomparable ? texts_[0] : pick(Kind::InvalidOperation, 1); }
  const std::string& right() const { return kind == Kind::Incomparable ? texts_[1] : pick(Kind::InvalidOperation, 2); }
  // A type name for TypeMismatch (slot 0), but the wanted number of arguments for ArgumentCount
  // (slot 1, behind the function name).
  const std::string& expected() const {
    return kind == Kind::TypeMismatch ? texts_[0] : pick(Kind::ArgumentCount, 1);
  }
  // Only for TypeMismatch. The count received in an ArgumentCount error is in `number`, and this
  // returns an empty string for it.
  const std::string& got() const { return pick(Kind::TypeMismatch, 1); }
  const std::string& property() const { return pick(Kind::PropertyAccess, 0); }
  // The slot depends on the kind because the factories take their arguments in different orders:
  // property_access puts the target second, invalid_index puts it first.
  const std::string& target() const { return kind == Kind::PropertyAccess ? texts_[1] : pick(Kind::InvalidIndex, 0); }
  // The index as text for InvalidIndex, distinct from the numeric `index` field that
  // IndexOutOfBounds uses.
  const std::string& index_text() const { return pick(Kind::InvalidIndex, 1); }
  const std::string& function() const { return pick(Kind::ArgumentCount, 0); }

 private:
  // A static object, so accessors can return a reference to it without dangling when the kind has
  // no such text.
  static inline const std::string kEmpty;

  // Puts the text in slot 0, the slot text() reads, and leaves the other two empty.
  static ExecutionError text1(Kind k, std::string s) {
    ExecutionError e;
    e.kind = k;
    e.texts_[0] = std::move(s);
    return e;
  }
  static ExecutionError texts(Kind k, std::string first, std::string second, std::string third = {});
  bool is_single_text() const;
  // Checks the kind before touching the slot, which is what keeps one kind's text from being read
  // under another kind's role. `slot` must be 0 to 2.
  const std::string& pick(Kind k, int slot) const { return kind == k ? texts_[slot] : kEmpty; }

  // Stored by position to keep the error small: it travels in every result.
  std::string texts_[3];
};

// Holds either error for callers that both parse and execute. Both members always exist, and the
// one not named by `kind` is merely default-constructed, so check `kind` before reading either.
struct QueryError {
  enum class Kind : uint8_t { Parse, Execution };
  Kind kind = Kind::Execution;
  ParseError parse;
  ExecutionError execution;

  // Neither constructor is explicit, so a ParseError or an ExecutionError converts to a QueryError
  // by itself, and the kind follows from the argument's type.
  QueryError(ParseError e) : kind(Kind::Parse), parse(std::move(e)) {}
  QueryError(ExecutionError e) : kind(Kind::Execution), execution(std::move(e)) {}

  std::string to_string() const;
};

// Result types with the error side fixed. ExecStatus uses Unit as its value, for operations that
// report only success or failure.
template <typename T>
using ExecResult = Result<T, ExecutionError>;
using ExecStatus = Result<Unit, ExecutionError>;
template <typename T>
using ParseResult = Result<T, ParseError>;

// The overloads choose the Err type from the error passed, so a failing function can write
// fail(ExecutionError::internal(...)) without naming the wrapper. The error is taken by value and
// moved on, so a temporary's strings are not copied.
inline Err<ExecutionError> fail(ExecutionError e) { return Err<ExecutionError>{std::move(e)}; }
inline Err<ParseError> fail(ParseError e) { return Err<ParseError>{std::move(e)}; }

}  // namespace kyv
