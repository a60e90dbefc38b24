// Semi- and anti-joins over a chain of single hops (`(p)-[:KNOWS]->()-[:KNOWS]->(x)`,
// `(p)-->(:Person {city: p.city})`, `EXISTS { MATCH (p)<-[:R]-(m)-[:S]-(x) WHERE
// x.v > p.v }`): each row's probe is a depth-first walk from a node of the row
// that stops at the first match, instead of a run of the row matcher.
//
// Taken: one chain of one to six single hops without a path variable, no
// relationship property maps, no relationship variable the row binds; its nodes
// are nodes of the row or nodes the chain introduces (a name given twice ties the
// two places to one node), with labels and property maps whose values the
// compiled values of the row give (literals, parameters, the row's properties).
// An end of the chain must be a node of the row. The match's relationships are
// all different, as the row matcher's are.
//
// A map's values are read once per row before the walk; a row on which one of
// them fails, and a match on which the WHERE fails, make the probe give up, and
// the row pipeline answers.
//
// The WHERE of a subquery is judged match by match on a small batch of its own
// (the chain's nodes and relationships, and copies of the row's columns it
// reads). A WHERE that cannot fail on any match (comparisons, boolean operators,
// null, string and label tests of names, properties of nodes and relationships,
// literals and parameters) lets the walk start at either bound end, the one
// with fewer relationships when both are bound; any other WHERE is judged in
// the row matcher's order, from the chain's written start, which must then be a
// node of the row, so the walk meets a failure exactly where the subquery does.
//
// Where the walk's last hop leads to a new node whose map the run knows, what
// lies past the node it starts from is found once per node and run: the first
// sixteen matches that the WHERE's conjuncts reading only the far node and the
// last relationship keep (every match, without a WHERE). A row then judges the
// whole WHERE on those alone, and walks the hop only where they were not all
// and none was kept. Such a WHERE cannot fail, so the order is free.
//
// Not thread-safe: an operation keeps its run's store and its walk's state.
#pragma once

#include <memory>

#include "kyv/cypher/ast/expression.h"
#include "kyv/exec/vector/expression/compiled_operation.h"

namespace kyv {
struct Projection;
}

namespace kyv::vec {

// Whether `pattern` (with the subquery's `where`, may be null, and the subquery's
// RETURN `returned`, may be null) has a match from the row, or nullptr when it
// is not of the form above. Without `returns` (a subquery of a lone MATCH, which
// yields no row) the answer is false once the walk has reached its first match
// without a failure.
// REQUIRES: the pattern, `where` and `returned` outlive the operation.
std::unique_ptr<CompiledOperation> lower_chain_exists(const Pattern& pattern, const Expression* where,
                                                      const Projection* returned, bool returns,
                                                      const Lowering& lowering);

}  // namespace kyv::vec
