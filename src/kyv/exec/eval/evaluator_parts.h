// The expression kinds that the dispatch hands to routines of their own.
#pragma once

#include <optional>
#include <string_view>

#include "kyv/cypher/ast/expression.h"
#include "kyv/exec/eval/evaluator.h"

namespace kyv::eval {

ExecResult<Value> binary_op(const ExpressionEvaluator& e, const ex::BinaryOp& op, const EvalContext& c);
// An operator other than AND and OR applied to two evaluated operands.
ExecResult<Value> apply_to_values(BinaryOperator op, Value left, Value right);
ExecResult<Value> property_access(const ExpressionEvaluator& e, const ex::PropertyAccess& p, const EvalContext& c);
// `p`'s key of a value already evaluated: a map's entry, an element's property
// (a pending one read from the store), a temporal component; Null of Null.
ExecResult<Value> property_of(const ExpressionEvaluator& e, const Value& target, const ex::PropertyAccess& p);
// When `p` reads a variable that `c` binds to a map (`row.name` over an unwound
// row), sets `entry` to the map's entry in place (nullptr when it has none: Null)
// and returns true; property_access would give a copy of the same. False for any
// other access, which the caller then evaluates in full.
bool bound_map_entry(const ex::PropertyAccess& p, const EvalContext& c, const Value*& entry);
// target[index] of two values (Null for a Null target or index, a missing
// position or key; a type error for anything else that cannot be indexed).
ExecResult<Value> index_value(const Value& target, const Value& index);
ExecResult<Value> index_access(const ExpressionEvaluator& e, const ex::IndexAccess& i, const EvalContext& c);
// The pieces of target[from..to], in the order the evaluator takes them: a
// target that is neither Null nor a list or text fails; its length (characters
// of a text); each bound read against it (nullopt for a Null bound, which makes
// the slice Null; a type error for a bound that is not an integer); the items or
// characters between the bounds.
ExecStatus check_sliceable(const Value& target);
size_t slice_length(const Value& target);
ExecResult<std::optional<int64_t>> slice_bound(const Value& bound, int64_t length, const char* what);
Value slice_range(const Value& target, int64_t start, int64_t end);
ExecResult<Value> list_slice(const ExpressionEvaluator& e, const ex::ListSlice& s, const EvalContext& c);
ExecResult<Value> in_predicate(const ExpressionEvaluator& e, const ex::InPredicate& p, const EvalContext& c);
ExecResult<Value> case_expression(const ExpressionEvaluator& e, const CaseExpression& k, const EvalContext& c);
ExecResult<Value> list_comprehension(const ExpressionEvaluator& e, const ListComprehension& l, const EvalContext& c);
ExecResult<Value> reduce(const ExpressionEvaluator& e, const ReduceExpression& r, const EvalContext& c);
ExecResult<Value> quantifier(const ExpressionEvaluator& e, const QuantifierExpression& q, const EvalContext& c);
// A quantifier's value once its condition held on `t` elements, failed on `f`
// and was Null on `n`.
Value quantifier_outcome(QuantifierKind kind, size_t t, size_t f, size_t n);
ExecResult<Value> pattern_comprehension(const ExpressionEvaluator& e, const PatternComprehension& p,
                                        const EvalContext& c);

// The named component of a temporal value or duration (d.year, dur.minutesOfHour).
ExecResult<Value> temporal_component(const Value& target, std::string_view key);

}  // namespace kyv::eval
