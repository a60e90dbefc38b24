// EndsMeet: a single hop toward a few known nodes (a node bound before the hop,
// or the nodes a property lookup finds), the two ends meeting in the middle.
//
// A chain whose both ends are known, `(a {id: $x})-->(m)-->(b {id: $y})`, is
// walked from its start as always, but the lists of the middle nodes need not
// be read: the relationships that reach the known nodes are gathered once from
// the known nodes' own lists, by the node they come from, and each middle node
// looks its entries up there. The index is built only once the lists walked so
// far have cost as much as building it would (so a hop from few nodes with short
// lists walks them, and one reaching a hub of thousands of relationships pays
// for the hub's list once rather than a probe per node).
//
// Rows and their order stay those of the walk of each node's own list: an entry
// found from the targets' side is the one entry of that list that reaches them;
// a node that shares two or more relationships with the targets (whose order in
// its own list the targets' lists do not tell), or that is a target itself
// (self-loops), walks its own list. Only candidates that reach no known node are
// skipped, which is safe only while no test of the hop can raise an error: the
// caller makes sure of that.
//
// Not thread-safe: one index serves one match on one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/eval/evaluator.h"
#include "kyv/exec/match/match_constraints.h"
#include "kyv/exec/run/eval_context.h"
#include "kyv/store/graph_records.h"

namespace kyv {

class GraphBackend;

namespace match_detail {

class EndsMeet {
 public:
  // The entries of one node's list, in the hop's direction and of a type the
  // hop allows, that reach a known node: none, or the one entry.
  struct Found {
    size_t count = 0;
    uint64_t far = 0;       // the known node reached
    bool outgoing = false;  // the entry is in the node's outgoing list
    std::optional<RelationshipView> rel;
  };

  // The hop `test` of direction `direction` (from the node it leaves) toward
  // `targets` of `store`.
  // REQUIRES: `targets` distinct; `test` and `store` outlive the index.
  EndsMeet(const GraphBackend& store, RelationshipDirection direction, const RelationshipConstraint& test,
           std::vector<uint64_t> targets);

  // What lies between `node_id` and the targets, or null when the caller walks
  // `node_id`'s own list (see above). Valid until the next call.
  const Found* between(uint64_t node_id);

  const std::vector<uint64_t>& targets() const { return targets_; }

 private:
  void build();

  const GraphBackend& store_;
  RelationshipDirection direction_;
  const RelationshipConstraint& test_;
  std::vector<uint64_t> targets_;
  uint64_t target_degrees_ = 0;  // the targets' relationships, all told
  uint64_t walked_ = 0;          // the relationships of the lists walked before the index was built
  bool built_ = false;
  std::unordered_map<uint64_t, Found> index_;  // by the node an entry leaves from
  Found none_;
};

// The nodes that node pattern `test` admits, found by the store's lookup by
// property value (through the pattern's first label, or a label every node
// carries), in the lookup's order; nullopt when the pattern gives no value to
// look up by, the store cannot look it up, a test could fail, or more than
// `limit` nodes pass.
std::optional<std::vector<uint64_t>> few_looked_up_nodes(const GraphBackend& store,
                                                         const ExpressionEvaluator& evaluator,
                                                         const EvalContext& context, NodeConstraint& test,
                                                         size_t limit);

}  // namespace match_detail
}  // namespace kyv
