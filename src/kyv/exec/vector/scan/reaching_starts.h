// The start nodes that can reach a looked-up node past a variable-length hop.
//
// A chain like `(a:Person)-[:KNOWS*1..2]->(b:Person {id: $x})` starts from every
// node of its start's label, and the matcher finds no anchor past a
// variable-length hop; yet only the few starts from which some walk reaches a
// node of that lookup can give a row. This finds them (a superset: nodes one
// walk away, ignoring relationship uniqueness, property maps and the tests of
// the nodes in between) by walking back from the looked-up nodes hop by hop, so
// that the scan expands only those starts, still in the order of its walk, and
// each variable-length hop on the way steps only to nodes from which the rest of
// the chain can still get there.
//
// Leaving out starts and steps leaves out only work that cannot give a row,
// which is the same answer only while no pattern test can raise an error: the
// chain's property maps are evaluated first and nothing is found when one fails.
//
// Thread-safety: a pure function of the store, which it only reads.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/eval/evaluator.h"
#include "kyv/exec/run/eval_context.h"

namespace kyv::vec {

struct ReachingStarts {
  // The nodes from which a match of the chain can start.
  std::unordered_set<uint64_t> starts;
  // By hop, for a variable-length hop before the looked-up node: for each node
  // the hop may step to, the fewest steps from it to a node where the rest of the
  // chain can still reach the looked-up node (0 at those nodes); a node not
  // listed is farther than the hop's maximum length.
  std::vector<std::optional<std::unordered_map<uint64_t, uint32_t>>> distances;
};

// The starts and steps of `chain` that can lead to a row, when a node of the
// chain after a variable-length hop gives labels and a property the store looks
// up, that lookup finds few nodes and the walk back from them stays small;
// nullopt otherwise (every start and step is to be expanded).
// REQUIRES: the chain's start pattern gives no properties.
std::optional<ReachingStarts> reaching_starts(const PatternChain& chain, const ExpressionEvaluator& evaluator,
                                              const EvalContext& context);

}  // namespace kyv::vec
