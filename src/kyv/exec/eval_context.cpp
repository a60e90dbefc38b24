/*
 * Resolves variable names and query parameters for expression evaluation. A context has its own
 * scope, an optional row and an optional parent, and a lookup walks outward through them. Layered
 * contexts share one parameter map instead of copying it.
 */
#include "kyv/exec/eval_context.h"

namespace kyv {

namespace {
const ParameterMap& empty_parameters() {
  static const ParameterMap empty;
  return empty;
}
}  // namespace

EvalContext::EvalContext() = default;

EvalContext::EvalContext(SharedParameters parameters) : parameters_(std::move(parameters)) {}

EvalContext EvalContext::layered_over(const EvalContext& parent) {
  EvalContext child(parent.parameters_);
  // Kept as a plain pointer, so the parent must outlive the child and stay at the same address.
  child.parent_ = &parent;
  return child;
}

const Value* EvalContext::lookup(std::string_view name) const {
  for (const EvalContext* c = this; c != nullptr; c = c->parent_) {
    // At each level the scope hides the row, and both hide whatever the parents hold.
    if (const Value* v = c->scope_.find(name)) return v;
    if (c->row_ != nullptr)
      if (const Value* v = c->row_->values.find(name)) return v;
  }
  return nullptr;
}

void EvalContext::set(std::string name, Value value) { scope_.insert(std::move(name), std::move(value)); }

void EvalContext::bind_record(const Record& record) {
  for (const auto& [name, value] : record.values) scope_.insert(name, value);
}

void EvalContext::load_record(const Record& record) {
  scope_.clear();
  // The row is dropped too, otherwise lookup would still find its names behind the new scope;
  // parent names stay visible.
  row_ = nullptr;
  bind_record(record);
}

const Value* EvalContext::parameter(std::string_view name) const {
  return parameters_ ? parameters_->find(name) : nullptr;
}

const ParameterMap& EvalContext::parameters() const { return parameters_ ? *parameters_ : empty_parameters(); }

EvalContext eval_context_with_parameters(ParameterMap parameters) {
  return EvalContext(std::make_shared<const ParameterMap>(std::move(parameters)));
}

}  // namespace kyv
