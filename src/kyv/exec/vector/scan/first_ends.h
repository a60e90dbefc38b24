// The planning step of a variable-length hop walked for its first ends only
// (VariableHops::first_ends_only): where the rows of a chain's matches go on
// into a projection that no repeat of an end node changes, the chain's last
// hop hands on the first path to each end node and skips the rest.
//
// What ignores repeats: a DISTINCT projection, or one that aggregates with
// DISTINCT aggregates, min and max only (its grouping keys and their order of
// first appearance come from the first rows of each end). Neither may call
// rand(), whose values would follow the number of rows. A projection of
// nothing but count(DISTINCT ...) (one row, no order) takes the ends in any
// order.
//
// Thread-safe: reads the query alone.
#pragma once

#include "kyv/cypher/ast/query.h"

namespace kyv::vec {

struct FirstEnds {
  int hop = -1;           // -1: every path walked
  bool any_order = false;  // the ends may come in any order
};

// The hop of `chain` whose walks may hand on first ends only when the matches
// that `where` (null: none) keeps go on into `projection`; none when the last
// hop is single, names its relationships, gives them a property map, or has a
// minimum above 1, or the projection counts repeats.
FirstEnds first_ends_hop(const PatternChain& chain, const Expression* where, const Projection& projection);

}  // namespace kyv::vec
