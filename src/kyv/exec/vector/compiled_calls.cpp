/*
 * Turns function calls and CASE expressions into operations that answer one row of a batch at a
 * time. Lowering goes operand by operand and gives nullptr as soon as one operand cannot be
 * lowered, so an operation exists only with all its parts. A call must see bind_run before its
 * rows are read, since the function is looked up there; CASE needs no such step. Reads are const
 * but write to mutable scratch values, so one operation cannot serve two reads at the same time.
 */
#include "kyv/exec/vector/compiled_calls.h"

#include <array>
#include <string>
#include <vector>

#include "kyv/exec/vector/typed_builtins.h"
#include "kyv/functions/function_registry.h"
#include "kyv/functions/unicode_text.h"
#include "kyv/value/value_order.h"

namespace kyv::vec {

namespace {

class CallOperation final : public CompiledOperation {
 public:
  CallOperation(std::string lowered_name, std::vector<std::unique_ptr<CompiledValue>> arguments)
      : lowered_name_(std::move(lowered_name)),
        arguments_(std::move(arguments)),
        values_(arguments_.size()),
        typed_(arguments_.size() <= kTypedArity ? typed_builtin(lowered_name_, arguments_.size())
                                                : TypedBuiltin::None) {}

  bool read(const Batch& batch, size_t row, Value& out) const override {
    if (typed_ != TypedBuiltin::None) {
      // The arguments as they lie; the function's typed path when it takes them.
      std::array<OperandValue, kTypedArity> read{};
      for (size_t i = 0; i < arguments_.size(); ++i) {
        auto v = arguments_[i]->read(batch, row, values_[i]);
        if (!v) return false;
        read[i] = *v;
      }
      // The typed path is tried only once a function is bound, so an unknown name fails even where
      // typed_ could answer. When call_typed declines, the operands already read go on to the
      // general call and are not read a second time.
      if (function_ != nullptr && call_typed(typed_, read.data(), out)) return true;
      return call(read.data(), out);
    }
    ValueList arguments;
    arguments.reserve(arguments_.size());
    for (size_t i = 0; i < arguments_.size(); ++i) {
      auto v = arguments_[i]->read(batch, row, values_[i]);
      if (!v) return false;
      arguments.push_back(take_value(*v, values_[i]));
    }
    return call(std::move(arguments), out);
  }

  void for_each_operand(FunctionRef<void(CompiledValue&)> visit) override {
    for (auto& argument : arguments_) argument->for_each(visit);
  }

  void bind_run(const ExpressionEvaluator& evaluator, const EvalContext&) override {
    function_ = evaluator.functions.find_exact(lowered_name_);
  }

 private:
  // Bounds the array in read: a call of four or more arguments gets TypedBuiltin::None in the
  // constructor and goes by the ValueList instead.
  static constexpr size_t kTypedArity = 3;

  // The function on arguments already read.
  bool call(const OperandValue* read, Value& out) const {
    ValueList arguments;
    arguments.reserve(arguments_.size());
    for (size_t i = 0; i < arguments_.size(); ++i) arguments.push_back(take_value(read[i], values_[i]));
    return call(std::move(arguments), out);
  }

  bool call(ValueList arguments, Value& out) const {
    // An unknown name fails as the evaluator's call does, after the arguments.
    if (function_ == nullptr) return false;
    auto result = function_(std::move(arguments));
    // A result that cannot be nested fails the row just as an error does; out is assigned only
    // after both checks.
    if (!result.ok() || !check_nestable(*result).ok()) return false;
    out = std::move(*result);
    return true;
  }

  // Members are initialised in this order, and values_ and typed_ are computed from the two before
  // them, so the order must stay.
  std::string lowered_name_;
  std::vector<std::unique_ptr<CompiledValue>> arguments_;
  // One slot per argument: an operand read earlier may point into its slot while later arguments
  // are still being read.
  mutable std::vector<Value> values_;
  TypedBuiltin typed_;
  BuiltinFunction function_ = nullptr;
};

// Alternatives are tried in order and reading stops at the first match, so a THEN that is not
// chosen is never computed and cannot fail the row.
class CaseOperation final : public CompiledOperation {
 public:
  bool read(const Batch& batch, size_t row, Value& out) const override {
    auto v = read_operand(batch, row, out);
    if (!v) return false;
    // The chosen value may already have been computed into out; otherwise it is a constant, a
    // stored value or null and has to be copied or converted.
    if (v->computed != &out) out = value_of(*v);
    return true;
  }

  // The chosen THEN (or ELSE) value as it lies: a constant or a stored value is
  // not copied.
  std::optional<OperandValue> read_operand(const Batch& batch, size_t row, Value& out) const override {
    OperandValue subject;
    if (operand) {
      auto v = operand->read(batch, row, operand_value_);
      if (!v) return std::nullopt;
      subject = *v;
      if (subject.computed == nullptr) {
        // The operand is compared with each WHEN value as the evaluator holds it.
        operand_value_ = value_of(subject);
        // From here subject.computed is set whatever the operand was, which the comparison below
        // relies on when it dereferences it.
        subject = OperandValue{nullptr, &operand_value_};
      }
    }
    for (const auto& [when, then] : alternatives) {
      auto w = when->read(batch, row, when_value_);
      if (!w) return std::nullopt;
      const bool chosen = operand ? values_equal(*subject.computed, value_of_ref(*w)) : is_truthy(value_of_ref(*w));
      // For CASE n.k WHEN 1 THEN 'a' WHEN 2 THEN 'b' END with k = 2, the first WHEN differs, the
      // second matches, and the constant 'b' comes back by pointer with out untouched.
      if (chosen) return then->read(batch, row, out);
    }
    if (otherwise) return otherwise->read(batch, row, out);
    return OperandValue{};  // null
  }

  void for_each_operand(FunctionRef<void(CompiledValue&)> visit) override {
    if (operand) operand->for_each(visit);
    for (auto& [when, then] : alternatives) {
      when->for_each(visit);
      then->for_each(visit);
    }
    if (otherwise) otherwise->for_each(visit);
  }

  std::unique_ptr<CompiledValue> operand;  // the simple form only
  std::vector<std::pair<std::unique_ptr<CompiledValue>, std::unique_ptr<CompiledValue>>> alternatives;
  std::unique_ptr<CompiledValue> otherwise;

 private:
  // A computed operand is already the evaluator's value; a stored one is converted.
  const Value& value_of_ref(OperandValue v) const {
    if (v.computed != nullptr) return *v.computed;
    // The reference returned holds only until the next stored value is converted, which is enough
    // for one comparison.
    converted_ = value_of(v);
    return converted_;
  }

  mutable Value operand_value_, when_value_, converted_;
};

}  // namespace

std::unique_ptr<CompiledOperation> lower_call(const FunctionCall& call, const Lowering& lowering) {
  std::string lowered = unicode_to_lower(dotted_name(call.namespace_, call.name));
  // Only a name without a namespace can be an aggregate here.
  if (call.namespace_.empty() && is_aggregate_function(lowered)) return nullptr;
  if (lowered == "labels" || lowered == "startnode" || lowered == "endnode") return nullptr;
  std::vector<std::unique_ptr<CompiledValue>> arguments;
  for (const Expression& argument : call.arguments) {
    auto a = lowering.operand(argument);
    if (!a) return nullptr;
    arguments.push_back(std::move(a));
  }
  return std::make_unique<CallOperation>(std::move(lowered), std::move(arguments));
}

std::unique_ptr<CompiledOperation> lower_case(const CaseExpression& expression, const Lowering& lowering) {
  auto o = std::make_unique<CaseOperation>();
  if (expression.operand) {
    o->operand = lowering.operand(*expression.operand);
    if (!o->operand) return nullptr;
  }
  for (const auto& [when, then] : expression.alternatives) {
    auto w = lowering.operand(when);
    // t is null when either half fails, so the one check below covers both.
    auto t = w ? lowering.operand(then) : nullptr;
    if (!t) return nullptr;
    o->alternatives.emplace_back(std::move(w), std::move(t));
  }
  // A missing ELSE leaves otherwise null, which reads as a null value; an ELSE that cannot be
  // lowered has to refuse the whole CASE, or the two would look alike.
  if (expression.default_) {
    o->otherwise = lowering.operand(*expression.default_);
    if (!o->otherwise) return nullptr;
  }
  return o;
}

}  // namespace kyv::vec
