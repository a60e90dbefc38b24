// CompiledOperation: one operation of a compiled value beyond the plain columns,
// constants and arithmetic (a function call, CASE, a string or label test, IN,
// a comparison, or an expression the evaluator computes for the row).
//
// Each family of operations lives in its own compiled_*.cpp and gives a lowering
// function; CompiledValue::lower dispatches to them and falls back to the
// evaluator (compiled_fallback.h) for what none of them takes. An operation
// gives exactly what the evaluator gives on every row; where the evaluator would
// fail, reading fails.
//
// Not thread-safe: operations keep their operands' results and per-run state.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string_view>

#include "kyv/exec/eval/evaluator.h"
#include "kyv/exec/run/eval_context.h"
#include "kyv/exec/vector/core/batch.h"
#include "kyv/exec/vector/expression/compiled_value.h"
#include "kyv/store/function_ref.h"

namespace kyv::vec {

class CompiledOperation {
 public:
  virtual ~CompiledOperation() = default;

  // The value on `row` of `batch` into `out`; false when the evaluator would fail
  // on it (or the operation was not bound to a run it needs).
  virtual bool read(const Batch& batch, size_t row, Value& out) const = 0;

  // The same value as an operand (CompiledValue::read): by default read into
  // `out`; an operation whose value is one of its operands' (CASE) hands that
  // operand on as it lies, without a copy.
  virtual std::optional<OperandValue> read_operand(const Batch& batch, size_t row, Value& out) const {
    if (!read(batch, row, out)) return std::nullopt;
    return OperandValue{nullptr, &out};
  }

  // The value on `row` into `out` when it is a null, boolean, integer, float or
  // text read without a Value made (CompiledValue::read_scalar); a computed text
  // views a buffer of the operation, valid until the operation is read again.
  // False when read() must give it, which then gives the same value or fails
  // where the evaluator fails: an operation answers here only what it would
  // answer there.
  virtual bool read_scalar(const Batch& batch, size_t row, Scalar& out) const {
    (void)batch;
    (void)row;
    (void)out;
    return false;
  }

  // The value's truth as the evaluator reads a condition (is_truthy); nullopt
  // when reading fails. By default read into `scratch`; a comparison or test
  // judges its operands without making the boolean value.
  virtual std::optional<bool> read_truth(const Batch& batch, size_t row, Value& scratch) const {
    if (!read(batch, row, scratch)) return std::nullopt;
    return is_truthy(scratch);
  }

  // How many values the operation takes when each is a constant of the run (a
  // CASE whose results are all literals or parameters), 0 otherwise; then
  // read_choice gives the number of the one `row` takes (nullopt when reading
  // fails), whose value read_scalar and read give for that row. Two numbers
  // may stand for equal values.
  virtual size_t choices() const { return 0; }
  virtual std::optional<size_t> read_choice(const Batch& batch, size_t row) const {
    (void)batch;
    (void)row;
    return std::nullopt;
  }

  // Reads what the operation reads of the store for every row of `selection`
  // at once, for the reads of those rows until done_with_selection() (called
  // by ColumnsRead, compiled_value.h); true when it read anything. By default
  // nothing: every row is read on its own.
  virtual bool read_selection(const Batch& batch, const Selection& selection) const {
    (void)batch;
    (void)selection;
    return false;
  }
  virtual void done_with_selection() const {}

  // Calls `visit` on each operand, depth first (CompiledValue::for_each).
  virtual void for_each_operand(FunctionRef<void(CompiledValue&)> visit) { (void)visit; }

  // Takes what a run gives: the store, the function table, the parameters. Called
  // by CompiledValue::bind_run after the operands are bound.
  virtual void bind_run(const ExpressionEvaluator& evaluator, const EvalContext& context) {
    (void)evaluator;
    (void)context;
  }
};

// A name a comprehension, a quantifier or a reduce binds while its body is
// lowered: a read of it takes the value `*value` points at when it is read (the
// element at hand, the accumulator). `outer`: the names bound around it.
struct LocalName {
  std::string_view name;
  const Value* const* value;
  const LocalName* outer = nullptr;
};

// What lowering one expression needs; `operand` lowers a child one level deeper.
// `locals`: the names bound inside the expression being lowered, innermost
// first; element_of answers -1 for them.
struct Lowering {
  CompiledValue::ElementOf element_of;
  const EvalContext& context;
  std::array<bool, kMaxElements>& uses;
  size_t depth = 0;
  const LocalName* locals = nullptr;

  std::unique_ptr<CompiledValue> operand(const Expression& e) const {
    return CompiledValue::lower(e, element_of, context, uses, depth + 1, locals);
  }
};

// A compiled value that reads `operation`.
std::unique_ptr<CompiledValue> operation_value(std::unique_ptr<CompiledOperation> operation);

// The value of an operand read into `out` (moved out of `out` when it was
// computed there, copied otherwise).
Value take_value(OperandValue v, Value& out);
// The value of an operand as it lies when it was computed, else made in `made`.
inline const Value& value_in(OperandValue v, Value& made) {
  if (v.computed != nullptr) return *v.computed;
  made = value_of(v);
  return made;
}

// Whether `a op b` holds for a comparison operator (=, <>, <, <=, >, >=), the
// operands of one ordered type: two integers, or two floats neither of them NaN.
template <typename T>
bool ordered_holds(BinaryOperator op, T a, T b) {
  switch (op) {
    case BinaryOperator::Equal: return a == b;
    case BinaryOperator::NotEqual: return a != b;
    case BinaryOperator::LessThan: return a < b;
    case BinaryOperator::LessThanOrEqual: return a <= b;
    case BinaryOperator::GreaterThan: return a > b;
    default: return a >= b;
  }
}

}  // namespace kyv::vec
