// Compiled conditions as values: the comparisons (= <> < <= > >=), IS [NOT]
// NULL, STARTS WITH / ENDS WITH / CONTAINS and =~, each giving true, false or
// null as the evaluator's operator does.
//
// Comparisons take the typed paths of compare_operands (compiled_predicate.h);
// string predicates compare bytes when both sides are strings and give null
// otherwise; =~ matches with RE2, a pattern compiled once for as long as it
// stays the same from row to row, and hands every pair that is not two strings
// to the evaluator's operator (null, or its type error).
//
// Not thread-safe.
#pragma once

#include <memory>
#include <optional>

#include "kyv/exec/vector/expression/compiled_operation.h"
#include "kyv/exec/vector/expression/compiled_predicate.h"

namespace kyv::vec {

// nullptr when `op` is not a comparison or an operand is refused.
std::unique_ptr<CompiledOperation> lower_comparison(const ex::BinaryOp& op, const Lowering& lowering);
std::unique_ptr<CompiledOperation> lower_null_test(const ex::NullPredicate& test, const Lowering& lowering);
std::unique_ptr<CompiledOperation> lower_string_test(const ex::StringPredicate& test, const Lowering& lowering);
// REQUIRES: `op` is =~.
std::unique_ptr<CompiledOperation> lower_regex(const ex::BinaryOp& op, const Lowering& lowering);

// A comparison `left <op> right` of a stored property with a constant (a literal
// or a parameter), as lower_comparison made it: its operator and operands, for a
// caller that judges many of them on one property at once.
struct StoredComparison {
  BinaryOperator op = BinaryOperator::Equal;
  const CompiledValue* left = nullptr;   // Kind::Property
  const CompiledValue* right = nullptr;  // Kind::Constant
};
// The parts of `value` when it is such a comparison; nullopt otherwise.
std::optional<StoredComparison> stored_comparison(const CompiledValue& value);

// Whether `text` starts with, ends with or contains `part`, as the evaluator
// decides it.
bool string_test(StringOperator op, std::string_view text, std::string_view part);
// Whether `text` contains `part` (the same as string_test's Contains).
bool contains_text(std::string_view text, std::string_view part);

// When `value` is a STARTS WITH, ENDS WITH or CONTAINS of a property read by
// column for `batch` (ColumnsRead) and a constant text: its truth on each row of
// `selection` into `out`, tested in the stored texts themselves, and true;
// false (nothing written) for any other value.
bool string_test_column(const CompiledValue& value, const Batch& batch, const Selection& selection,
                        std::vector<Truth>& out);

}  // namespace kyv::vec
