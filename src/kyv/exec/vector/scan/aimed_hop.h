// AimedHop: the steps toward a bound node for a variable-length hop of a
// pattern of several parts whose end is a node bound before the hop is walked
// (`(a)-->(b)-->(c), (c)-[*1..2]->(a)`).
//
// Such a hop keeps only the paths that end at the bound node, so its walk needs
// to step only to nodes from which that node lies within the steps the path has
// left. This finds those nodes (a superset: it ignores relationship uniqueness,
// property maps and the tests of the nodes in between) by walking back from the
// bound node breadth first, over the hop's types in the reversed direction, up
// to one step less than the hop's maximum, and hands them to the walk as
// VariableHops::aim_hop distances. Leaving steps out leaves out only paths that
// cannot end at the bound node and keeps the order of the others, which is the
// same answer only while no pattern test can fail (the parts scan checks that
// before any match).
//
// The distances are kept for one bound node and made again when it changes. An
// unbounded hop, or a walk back that would read far more than the walk forward
// saves, is not aimed.
//
// Not thread-safe: one object serves one hop of one scan.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/match/match_constraints.h"

namespace kyv {

class GraphBackend;

namespace vec {

class AimedHop {
 public:
  // REQUIRES: `rel` is variable-length and outlives the object.
  explicit AimedHop(const RelationshipPattern& rel);

  // The distances to `target` (each listed node's fewest steps to it, 0 at
  // `target`) for a walk of the hop from `from`, or null when the walk is not
  // to be aimed.
  const std::unordered_map<uint64_t, uint32_t>* toward(const GraphBackend& store, uint64_t from, uint64_t target);

 private:
  bool build(const GraphBackend& store, uint64_t from, uint64_t target);

  match_detail::RelationshipConstraint test_;
  RelationshipDirection back_;  // the hop's direction reversed
  uint32_t max_;
  bool built_ = false;
  bool usable_ = false;
  uint64_t target_ = 0;
  std::unordered_map<uint64_t, uint32_t> distances_;
};

}  // namespace vec
}  // namespace kyv
