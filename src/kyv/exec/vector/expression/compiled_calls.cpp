/*
 * Lowers a function call to an operation that reads its arguments and applies a function to them.
 * Lowering settles the name and the arguments; bind_run then looks the function up, and until it
 * finds one no read succeeds. A read tries the typed path first where the name and argument count
 * have one, and otherwise builds a ValueList for the function itself. The mutable members are
 * scratch space shared by the reads, so one operation serves one reader at a time.
 */
#include "kyv/exec/vector/expression/compiled_calls.h"

#include <array>
#include <string>
#include <vector>

#include "kyv/exec/vector/expression/typed_builtins.h"
#include "kyv/functions/function_registry.h"
#include "kyv/functions/unicode_text.h"

namespace kyv::vec {

namespace {

class CallOperation final : public CompiledOperation {
 public:
  // The later initializers use the members, since the parameters have been moved from. This relies
  // on lowered_name_ and arguments_ being declared before values_ and typed_.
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
      // Each argument gets its own slot in values_, so that reading one does not overwrite another
      // that is still needed for the call.
      for (size_t i = 0; i < arguments_.size(); ++i) {
        auto v = arguments_[i]->read(batch, row, values_[i]);
        if (!v) return false;
        read[i] = *v;
      }
      // When the typed path declines, the operands already read go to the general call, so no
      // argument is evaluated twice.
      if (function_ != nullptr && call_typed(typed_, read.data(), arguments_.size(), text_, out)) return true;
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

  bool read_scalar(const Batch& batch, size_t row, Scalar& out) const override {
    // The typed path on arguments read without a Value; anything else is read().
    if (typed_ == TypedBuiltin::None || function_ == nullptr) return false;
    // An argument whose bit is set in fixed_ keeps the scalar that read_selection left in its
    // slot; the others are read again for this row.
    for (size_t i = 0; i < arguments_.size(); ++i)
      if ((fixed_ & (1u << i)) == 0 && !arguments_[i]->read_scalar(batch, row, scalars_[i])) return false;
    return call_typed(typed_, scalars_.data(), text_, out);
  }

  // The constant arguments (`substring(p.name, 0, 2)`) are read once for the
  // selection, not row by row.
  bool read_selection(const Batch& batch, const Selection&) const override {
    if (typed_ == TypedBuiltin::None) return false;
    fixed_ = 0;
    // Row 0 serves for the whole selection because a constant does not depend on the row. With
    // `substring(p.name, 0, 2)`, arguments 1 and 2 set bits 1 and 2, so fixed_ becomes 6 and only
    // p.name is read per row.
    for (size_t i = 0; i < arguments_.size(); ++i)
      if (arguments_[i]->kind == CompiledValue::Kind::Constant && arguments_[i]->read_scalar(batch, 0, scalars_[i]))
        fixed_ |= 1u << i;
    return fixed_ != 0;
  }
  void done_with_selection() const override { fixed_ = 0; }

  void for_each_operand(FunctionRef<void(CompiledValue&)> visit) override {
    for (auto& argument : arguments_) argument->for_each(visit);
  }

  void bind_run(const ExpressionEvaluator& evaluator, const EvalContext&) override {
    function_ = evaluator.functions.find_exact(lowered_name_);
  }

 private:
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
    // A failed call and a result that check_nestable rejects both end as false, with `out` left
    // untouched.
    if (!result.ok() || !check_nestable(*result).ok()) return false;
    out = std::move(*result);
    return true;
  }

  std::string lowered_name_;
  std::vector<std::unique_ptr<CompiledValue>> arguments_;
  mutable std::vector<Value> values_;
  mutable std::array<Scalar, kTypedArity> scalars_;  // read_scalar: the arguments of the row at hand
  mutable std::string text_;                         // and its text result
  mutable uint32_t fixed_ = 0;  // the arguments read for the open selection, a bit each (read_selection)
  TypedBuiltin typed_;
  BuiltinFunction function_ = nullptr;
};

}  // namespace

std::unique_ptr<CompiledOperation> lower_call(const FunctionCall& call, const Lowering& lowering) {
  std::string lowered = unicode_to_lower(dotted_name(call.namespace_, call.name));
  // Only a name without a namespace is tested as an aggregate; a namespaced one is lowered as an
  // ordinary call.
  if (call.namespace_.empty() && is_aggregate_function(lowered)) return nullptr;
  if (lowered == "labels" || lowered == "startnode" || lowered == "endnode") return nullptr;
  std::vector<std::unique_ptr<CompiledValue>> arguments;
  for (const Expression& argument : call.arguments) {
    // One refused argument refuses the whole call, as the operation needs every argument compiled.
    auto a = lowering.operand(argument);
    if (!a) return nullptr;
    arguments.push_back(std::move(a));
  }
  return std::make_unique<CallOperation>(std::move(lowered), std::move(arguments));
}

}  // namespace kyv::vec
