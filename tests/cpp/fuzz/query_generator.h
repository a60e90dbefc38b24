// Random queries of the dialect from a small grammar, for the robustness tests.
//
// The generator keeps track of the variables in scope so most queries get past
// the parser and the builder and reach the executor. It also notes what makes a
// result depend on the store's row order or on relationship ids, so the tests
// know how strictly the four stores must agree.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "kyv/exec/run/eval_context.h"

namespace kyv::fuzz {

// What a generated query's result may legitimately depend on.
struct QueryTraits {
  bool order_sensitive = false;  // row order of the stores can change the answer
  bool uses_ids = false;         // relationship ids (numbered differently per store) can show
  bool nondeterministic = false; // clocks and random numbers
};

struct GeneratedQuery {
  std::string text;
  ParameterMap parameters;
  QueryTraits traits;
};

class QueryGenerator {
 public:
  explicit QueryGenerator(uint64_t seed) : rng_(seed) {}

  GeneratedQuery next();

  // One call of a registered function with 0 to 3 random arguments: the name at
  // `name_index` of function_names(), or a random one when it is out of range.
  GeneratedQuery function_call(size_t name_index);

  // Every name in the function table.
  static const std::vector<std::string>& function_names();

 private:
  struct Scope {
    std::vector<std::string> nodes, rels, paths, values;
    bool empty() const { return nodes.empty() && rels.empty() && paths.empty() && values.empty(); }
  };

  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool chance(int percent) { return pick(1, 100) <= percent; }
  template <typename T>
  const T& one_of(const std::vector<T>& v) {
    return v[static_cast<size_t>(pick(0, static_cast<int>(v.size()) - 1))];
  }
  std::string fresh(const char* prefix) { return prefix + std::to_string(counter_++); }

  std::string statement();
  std::string single_query(Scope& scope, bool must_return, const std::vector<std::string>* union_columns);
  std::string reading_or_updating_clause(Scope& scope);
  std::string match_clause(Scope& scope, bool optional);
  std::string pattern(Scope& scope, bool allow_new_rels, bool allow_var_length, bool for_create, int min_hops = 0);
  std::string node_pattern(Scope& scope, bool for_create);
  std::string rel_pattern(Scope& scope, bool allow_var_length, bool for_create);
  std::string property_map(const Scope& scope, int depth);
  std::string label();
  std::string projection(Scope& scope, bool is_return, const std::vector<std::string>* columns);
  std::string set_clause(Scope& scope);
  std::string remove_clause(Scope& scope);
  std::string delete_clause(Scope& scope);
  std::string foreach_clause(Scope& scope);

  std::string expr(const Scope& scope, int depth);
  std::string predicate(const Scope& scope, int depth);
  std::string operand(const Scope& scope, int depth);
  std::string atom(const Scope& scope, int depth);
  std::string literal(int depth);
  std::string temporal_argument();
  std::string list_expr(const Scope& scope, int depth);
  std::string call(const std::string& name, const Scope& scope, int depth);
  std::string parameter();
  std::string any_variable(const Scope& scope);

  Value random_value(int depth);

  std::mt19937_64 rng_;
  int counter_ = 0;
  QueryTraits traits_;
  ParameterMap params_;
};

}  // namespace kyv::fuzz
