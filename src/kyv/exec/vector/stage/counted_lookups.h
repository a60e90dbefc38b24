// CountedLookups: a lone node pattern looked up from each row of a WITH
// (`MATCH (f:Person {city: p.city})`) whose matches the projection after it only
// counts (count(*), count(f), beside keys of the row's names).
//
// The matches of such a pattern depend on the values its property map gives
// alone: the stage hands on one row per row, weighted by the number of matches
// (Batch::weights, as a counted last hop does, counted_hops.h), and a row of no
// match is not made. The number is found by the pattern's own walk and test
// (match_detail::for_each_node_candidate), once per run for each distinct list
// of the map's values (the same kinds and values: 1 and 1.0 are counted apart),
// so that rows that share a value do not walk its nodes again. A run reads a
// store that does not change, so a number found once holds for the whole run.
//
// A map value that fails to evaluate, or a test that fails, gives no number: the
// row pipeline then answers the part and meets the error where it always would.
//
// Not thread-safe: one run's counts.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/eval/evaluator.h"
#include "kyv/exec/run/eval_context.h"
#include "kyv/exec/vector/plan/batch_plan.h"

namespace kyv::vec {

// True when the stage of `plan` may count its lone node's matches (see above).
bool counts_lone_lookup(const BatchPlan& plan);

class CountedLookups {
 public:
  // REQUIRES: counts_lone_lookup holds for the plan whose chain's start is `node`;
  // `node` outlives this.
  explicit CountedLookups(const NodePattern& node) : node_(node) {}

  // The number of nodes `node` matches with its map read over `context`; nullopt
  // when a value of the map or a test fails.
  std::optional<uint64_t> count(const ExpressionEvaluator& evaluator, const EvalContext& context);

 private:
  struct Counted {
    std::vector<Value> values;
    uint64_t count = 0;
  };
  const NodePattern& node_;
  std::unordered_map<uint64_t, std::vector<Counted>> counted_;  // by a hash of the values
  std::vector<Value> values_;                                   // the row's values, reused
};

}  // namespace kyv::vec
