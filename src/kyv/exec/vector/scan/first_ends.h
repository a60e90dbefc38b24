// The planning step of a variable-length hop walked for its first ends only
// (VariableHops::first_ends_only): where the rows of a chain's matches go on
// into a projection that no repeat of an end node changes, the chain's last
// hop hands on the first path to each end node and skips the rest.
//
// What is admitted: the chain's last hop, variable-length, with no
// relationship variable (no list read, no named path over it: the planner
// leaves a chain with a path to every path), no property map on the
// relationships, and a minimum of 0 or 1; a WHERE and a projection that read
// the end node and the names before it only (the walk's relationships have no
// name). The projection is a DISTINCT one, or one that aggregates with
// DISTINCT aggregates, min and max only; neither may count rows (count(*), an
// aggregate without DISTINCT but min and max) or call rand(), whose values
// would follow the number of rows.
//
// Why the answer is the enumeration's. The rows of one start differ only in
// their end node and the path to it, which nothing reads: two paths to one
// end give equal rows, and the WHERE judges them alike. So a projection that
// keeps the first of equal rows (DISTINCT, grouping keys in order of first
// appearance, collect(DISTINCT ...) in order of first appearance, min and
// max keeping the first of two values that compare equal) gives the same
// rows, in the same order, from the first path to each end, provided the ends
// come in the order of their first paths in the full walk and the set of ends
// is the same. The walk does exactly that (VariableHops::first_ends_only: a
// depth-first walk that expands a node again only at a lesser depth; the
// header says why no end is lost and the order holds, relationship
// uniqueness included).
//
// When the order is not observable at all: a projection of nothing but
// count(DISTINCT ...) items, without DISTINCT, ORDER BY, SKIP or LIMIT, gives
// one row whose values no order of the input changes (count(DISTINCT x)
// counts the set of x). Its hop is searched breadth first, each node expanded
// once at its least depth (any_order), as a neighbourhood: the set of ends is
// the same, since a node reached by a walk of 1 to max steps is reached by a
// shortest one, which repeats no node and so no relationship (a path of the
// enumeration); the start itself needs a cycle through it, which the search
// tells apart (VariableHops::Walk::breadth_first). min, max and collect are
// left to the ordered walk: min and max keep the first of 1 and 1.0, collect
// lists in order.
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
