// MERGE at a point, run without rows:
//
//   MERGE (v:L {k: <value>, ...}) [ON CREATE SET ...] [ON MATCH SET ...]
//   MATCH (a ...), (b ...) MERGE (a)-[r:T]->(b) [ON CREATE SET ...] [ON MATCH SET ...]
//
// The first is a part of its own, the map's values reading only the
// parameters and literals: the values read once (a Null refused as the row
// pipeline refuses it), the candidates found through the (label, key) lookup
// where the store keeps one, then each match's ON MATCH items, or the node
// made and its ON CREATE items. The second merges a relationship of one type,
// written without labels or properties, between the candidates of two looked-up
// nodes (param_list_writes.h), one pair after the other in the row pipeline's
// row order: the relationships between them walked from the first end, then
// each match's ON MATCH items, or the relationship made and its ON CREATE items.
//
// The items that set a property of a bound name or add labels to it are run
// as SET runs them over one row (every value evaluated and checked, then every
// write in order) straight on the entities; other items go through the row
// setter. Errors, their texts, the statistics and the changes are the row
// pipeline's.
//
// Not thread-safe: one call serves one run of one part.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/match/match_constraints.h"
#include "kyv/exec/run/eval_context.h"
#include "kyv/exec/run/executor.h"
#include "kyv/exec/run/row_layout.h"
#include "kyv/exec/vector/plan/kept_plans.h"

namespace kyv {

// What a point MERGE keeps with its part from run to run: the label and key
// numbers of its looked-up (or merged) nodes, the store keys its items write
// and the layouts of its rows. One run at a time uses it (the lease).
struct KeptMerge : vec::KeptWrite {
  KeptMerge() { numbers.fill(match_detail::NodeConstraint::unknown_numbers()); }
  std::array<match_detail::NodeNumbers, 2> numbers;
  std::vector<PropertyKey> on_match_keys;  // by item, made on first use
  std::vector<PropertyKey> on_create_keys;
  LayoutRef node_layout;     // v
  LayoutRef ends_layout;     // the two looked-up names
  LayoutRef matched_layout;  // and the relationship's
};

// The KeptMerge of the part whose clause list is `part`, leased in `lease`.
KeptMerge& kept_merge(vec::KeptPlan& lease);

// True when `merge`, a part of its own, has the first form above.
bool merges_point_node(const MergeClause& merge);

// The part's writes, their statistics in `result` (which the caller made
// empty), or the error. With `matches`, every match the lookup found (not only
// the first) is appended to it as (0, id), in the store's order: the rows a
// MERGE that made no node hands on. REQUIRES: merges_point_node(merge); the
// store offers a pending list (GraphBackend::pending_entities).
ExecStatus merge_point_node(Executor& executor, const MergeClause& merge, const EvalContext& base, KeptMerge& kept,
                            QueryResult& result, std::vector<std::pair<size_t, uint64_t>>* matches = nullptr);

// True when `merge` is `(x)-[r:T]->(y)` (or `<-`) with x and y each `first` or
// `second` and no labels, properties or path name.
bool merges_hop_between(const MergeClause& merge, const std::string& first, const std::string& second);

// The part's result over the rows that bind `first` to each of `firsts` and,
// for each, `second` to each of `seconds`, in that order. REQUIRES:
// merges_hop_between(merge, first, second); both lists hold nodes of the store;
// the store offers a pending list.
ExecResult<QueryResult> merge_hops_between(Executor& executor, const MergeClause& merge, const std::string& first,
                                           const std::string& second, std::span<const uint64_t> firsts,
                                           std::span<const uint64_t> seconds, const EvalContext& base, KeptMerge& kept);

}  // namespace kyv
