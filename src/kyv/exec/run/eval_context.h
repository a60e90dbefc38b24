// EvalContext: the variables and parameters an expression is evaluated against.
//
// A context holds its own scope and shares the run's parameters, which are immutable once the run has started. A
// context can be layered over another one: lookups that miss its own scopes go on
// to the parent, so evaluating one row or one comprehension element costs one small
// scope instead of a copy of everything visible. Bindings made in a layered context
// never reach its parent. The parent must outlive every context layered over it.
//
// Variables and parameters are separate name spaces: lookup never reads parameters,
// and a parameter reference ($name) reads only the parameters.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kyv/cypher/ast/expression.h"
#include "kyv/exec/run/record.h"
#include "kyv/value/value.h"

namespace kyv {

using ParameterMap = ValueMap;
using SharedParameters = std::shared_ptr<const ParameterMap>;
using Scope = ValueMap;

class EvalContext {
 public:
  // One empty scope and no parameters.
  EvalContext();
  // One empty scope over the given (shared) parameters.
  explicit EvalContext(SharedParameters parameters);

  // A context with one empty scope of its own whose lookups fall through to
  // `parent`, sharing the parent's parameters.
  static EvalContext layered_over(const EvalContext& parent);

  // The value bound to `name` in the innermost scope that holds it, searching this
  // context's scope and then its parents'; nullptr when none does.
  const Value* lookup(std::string_view name) const;
  // The same, remembering in `hint` the slot where a viewed row held the name, so
  // that rows of the same layout find it again without comparing names.
  const Value* lookup(std::string_view name, const ex::LookupHint& hint) const;
  // Binds `name` in the innermost scope, replacing a binding of that name there.
  void set(std::string name, Value value);
  void set(std::string_view name, Value value) { set(std::string(name), std::move(value)); }
  void set(const char* name, Value value) { set(std::string(name), std::move(value)); }

  // Binds every column of the row that has a value into the innermost scope.
  void bind_record(const Record& record);
  // Empties the innermost scope of this context, then binds the row.
  void load_record(const Record& record);
  // Binds every column of the row as bind_record does, without copying: the row
  // is looked up in place, after the context's own scope and before its parent.
  // Replaces a row viewed before.
  // REQUIRES: the row outlives every lookup through this context.
  void view_record(const Record& record) { row_ = &record; }
  // Empties the innermost scope, then views the row (same REQUIRES).
  void load_record_view(const Record& record) {
    scope_.clear();
    row_ = &record;
  }

  // The parameter `name`, or nullptr.
  const Value* parameter(std::string_view name) const { return parameter_map_ ? parameter_map_->find(name) : nullptr; }
  // The parameters shared with the outermost context (a layered context holds no
  // reference of its own: its parent outlives it).
  const SharedParameters& shared_parameters() const {
    const EvalContext* c = this;
    while (!c->parameters_ && c->parent_ != nullptr) c = c->parent_;
    return c->parameters_;
  }
  const ParameterMap& parameters() const;

  const EvalContext* parent() const { return parent_; }
  // The context's own scope (the innermost one); parents hold the outer scopes.
  Scope& scope() { return scope_; }
  const Scope& scope() const { return scope_; }
  // True when the context binds nothing of its own (neither scope nor viewed row).
  bool binds_nothing() const { return scope_.empty() && (row_ == nullptr || row_->empty()); }

 private:
  Scope scope_;
  const Record* row_ = nullptr;  // a row viewed in place, below scope_
  SharedParameters parameters_;  // held by a context made with parameters, not by layers
  const ParameterMap* parameter_map_ = nullptr;  // what parameters_ of this or an outer context holds
  const EvalContext* parent_ = nullptr;
};

// The named operations of the row and scope model.
inline EvalContext new_eval_context() { return EvalContext(); }
EvalContext eval_context_with_parameters(ParameterMap parameters);
inline EvalContext eval_context_with_parameters(SharedParameters parameters) {
  return EvalContext(std::move(parameters));
}
inline const Value* lookup_variable(const EvalContext& context, std::string_view name) {
  return context.lookup(name);
}
inline void insert_variable(EvalContext& context, std::string_view name, Value value) {
  context.set(std::string(name), std::move(value));
}
inline void set_variable(EvalContext& context, std::string name, Value value) {
  context.set(std::move(name), std::move(value));
}
inline void bind_record(EvalContext& context, const Record& record) { context.bind_record(record); }
inline void load_record(EvalContext& context, const Record& record) { context.load_record(record); }

}  // namespace kyv
