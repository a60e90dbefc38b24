#include "kyv/exec/eval_context.h"

namespace kyv {

namespace {
const ParameterMap& empty_parameters() {
  static const ParameterMap empty;
  return empty;
}
}  // namespace

EvalContext::EvalContext() : scopes_(1) {}

EvalContext::EvalContext(SharedParameters parameters) : scopes_(1), parameters_(std::move(parameters)) {}

EvalContext EvalContext::layered_over(const EvalContext& parent) {
  EvalContext child(parent.parameters_);
  child.parent_ = &parent;
  return child;
}

const Value* EvalContext::lookup(std::string_view name) const {
  for (const EvalContext* c = this; c != nullptr; c = c->parent_) {
    for (auto it = c->scopes_.rbegin(); it != c->scopes_.rend(); ++it) {
      if (const Value* v = it->find(name)) return v;
    }
  }
  return nullptr;
}

void EvalContext::set(std::string name, Value value) {
  if (scopes_.empty()) return;
  scopes_.back().insert(std::move(name), std::move(value));
}

void EvalContext::bind_record(const Record& record) {
  if (scopes_.empty()) return;
  Scope& scope = scopes_.back();
  for (const auto& [name, value] : record.values) scope.insert(name, value);
}

void EvalContext::load_record(const Record& record) {
  if (scopes_.empty()) return;
  scopes_.back().clear();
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
