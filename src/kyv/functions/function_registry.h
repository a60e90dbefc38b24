// The table of built-in scalar functions, keyed by lower-case name.
//
// A built-in function is a plain function from its evaluated arguments to a value
// or an error. Names are case-insensitive: they are lower-cased with the full
// Unicode mapping before every look-up. Callers that call one function many times
// resolve it once with `find` and then call the returned pointer.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "kyv/value/errors.h"
#include "kyv/value/value.h"

namespace kyv {

// Receives the argument values in call order (owned) and returns a value or an error.
using BuiltinFunction = ExecResult<Value> (*)(ValueList arguments);

class FunctionRegistry {
 public:
  // Enters `function` under `lower_name`, which must already be lower case; a later
  // entry under the same name replaces the earlier one.
  void register_function(std::string_view lower_name, BuiltinFunction function);

  // The function registered under `name` in any letter case, or nullptr.
  BuiltinFunction find(std::string_view name) const;
  // The function registered under exactly `lower_name`, or nullptr.
  BuiltinFunction find_exact(std::string_view lower_name) const;

  size_t size() const { return table_ ? table_->size() : 0; }
  // The table this registry reads, to tell whether two registries share it: the
  // address alone, and a holder that keeps the table (and so its address) alive.
  const void* table_address() const { return table_.get(); }
  std::shared_ptr<const void> table_holder() const { return table_; }

 private:
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Table = std::unordered_map<std::string, BuiltinFunction, TextHash, std::equal_to<>>;
  // Shared between registries until one of them registers something (copy on
  // write), so every query run can start from the one table built per process.
  std::shared_ptr<Table> table_;
};

// The table of every built-in function. The table is filled once per process; each
// call hands out a registry that shares it.
FunctionRegistry build_function_registry();

// Calls the function named `name` (any case) with `arguments`. Unknown names fail
// with UnknownFunction holding `name` exactly as given.
ExecResult<Value> call_builtin_function(const FunctionRegistry& registry, std::string_view name,
                                        ValueList arguments);

// True for the ten aggregate names (count, sum, avg, min, max, collect, stdev, stdevp,
// percentilecont, percentiledisc) in any letter case.
bool is_aggregate_function(std::string_view name);

// Registration of each family of functions; build_function_registry calls them in
// table order.
void register_entity_functions(FunctionRegistry& registry);
void register_string_functions(FunctionRegistry& registry);
void register_math_functions(FunctionRegistry& registry);
void register_list_functions(FunctionRegistry& registry);
void register_temporal_functions(FunctionRegistry& registry);

}  // namespace kyv
