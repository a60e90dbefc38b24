/*
 * Keeps the built-in functions in a hash table and finds them by name in any letter case. The full
 * table is filled on first use, and the registries handed out share it until one registers
 * something. Calls go from name to function pointer to result.
 */
#include "kyv/functions/function_registry.h"

#include "kyv/functions/unicode_text.h"

namespace kyv {

void FunctionRegistry::register_function(std::string_view lower_name, BuiltinFunction function) {
  if (!table_) {
    table_ = std::make_shared<Table>();
  } else if (table_.use_count() != 1) {
    // Others hold this table, so it is copied before the write; they keep reading the old one
    // unchanged.
    table_ = std::make_shared<Table>(*table_);
  }
  table_->insert_or_assign(std::string(lower_name), function);
}

BuiltinFunction FunctionRegistry::find_exact(std::string_view lower_name) const {
  if (!table_) return nullptr;
  auto it = table_->find(lower_name);
  return it == table_->end() ? nullptr : it->second;
}

BuiltinFunction FunctionRegistry::find(std::string_view name) const {
  return find_exact(unicode_to_lower(name));
}

namespace {

FunctionRegistry fill_function_registry() {
  FunctionRegistry registry;
  register_entity_functions(registry);
  register_string_functions(registry);
  register_math_functions(registry);
  register_list_functions(registry);
  register_temporal_functions(registry);
  return registry;
}

}  // namespace

FunctionRegistry build_function_registry() {
  // A function-local static is initialised once even when threads race here; returning it copies
  // only the shared pointer.
  static const FunctionRegistry filled = fill_function_registry();
  return filled;
}

ExecResult<Value> call_builtin_function(const FunctionRegistry& registry, std::string_view name,
                                        ValueList arguments) {
  BuiltinFunction function = registry.find(name);
  if (function == nullptr) return fail(ExecutionError::unknown_function(std::string(name)));
  return function(std::move(arguments));
}

bool is_aggregate_function(std::string_view name) {
  static constexpr std::string_view kAggregates[] = {
      "count", "sum", "avg", "min", "max", "collect", "stdev", "stdevp", "percentilecont",
      "percentiledisc"};
  std::string lower = unicode_to_lower(name);
  for (std::string_view a : kAggregates)
    if (lower == a) return true;
  return false;
}

}  // namespace kyv
