// The fold of a MATCH of lone node patterns into the MATCH after it.
//
// `MATCH (a:Person {id: $a}), (b:Person {id: $b}) MATCH (a)-[k:KNOWS]->(b)`
// gives the rows of `MATCH (a:Person {id: $a}), (b:Person {id: $b}),
// (a)-[k:KNOWS]->(b)`: the first MATCH binds no relationship (so relationship
// uniqueness, which holds within one MATCH, is the same), has no WHERE, and its
// rows, in order, are each followed by the second MATCH's matches from them,
// which is the order of joining the parts in written order. The second MATCH's
// property maps must read only literals and parameters (in one MATCH they could
// not see the first one's names). The folded part is then planned as a pattern
// of several parts (join/parts_scan.h), whose hop between the two looked-up
// nodes is a probe from the side with fewer relationships; where the batched
// road does not take it, the written clauses run as always.
//
// Thread-safe: a pure function.
#pragma once

#include <memory>
#include <vector>

#include "kyv/cypher/ast/query.h"

namespace kyv::vec {

// The part's clauses with the first such MATCH folded into the MATCH after it,
// or null when there is none.
std::shared_ptr<const std::vector<Clause>> fold_lone_node_matches(const std::vector<Clause>& clauses);

}  // namespace kyv::vec
