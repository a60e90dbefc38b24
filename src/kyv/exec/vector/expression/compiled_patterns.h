// Pattern predicates, EXISTS subqueries and pattern sizes of a batch row
// (`(a)-[:T]->(b)`, `NOT ()-->(a)`, `EXISTS { MATCH (a)-->(f) WHERE f.x > 1 }`,
// `size([(a)-->(f) | f])`) compiled into probes of the store's adjacency lists
// from the row's node ids: a semi-join (or, under NOT, an anti-join) run row by
// row inside the batch.
//
// A pattern of one single hop whose ends are nodes of the row (or nodes the row
// does not bind, which the pattern introduces) and that carries no relationship
// property map, no relationship variable of the row and no length is taken; its
// ends may carry labels and property maps written of literals and parameters
// (every value known when the run starts, else the rows go to the evaluator):
//   - both ends bound: an adjacency probe from the end with fewer relationships;
//     an end that the rows give again and again (an anchor probed against each
//     of its friends' friends) has its relationships tallied by far node once
//     its run of rows has cost about as much as the tally, and each probe after
//     is one hash lookup;
//   - one end bound: a walk of its relationships that stops at the first one of
//     a wanted type whose far node carries the wanted labels; where the far
//     node carries no labels, every relationship of a wanted type matches, so
//     the store counts them from its lists (relationship_counts), existence
//     and size alike, in every direction, of any types.
// A bound end that is null (an OPTIONAL MATCH row without a match) matches
// nothing, so the predicate is false, as the row matcher gives it.
//
// EXISTS { MATCH <such a hop from a node of the row> [WHERE w] RETURN <items> }
// (also written `EXISTS { <hop> [WHERE w] }`; the items `*`, or literals, names
// and their properties, which the subquery's projection cannot fail on, without
// DISTINCT, ORDER BY or paging) walks the bound start's list in the row matcher's
// order and judges each match by w, compiled over a small batch of its own (the
// hop's start, relationship and far node, and the row's columns w reads), stopping
// at the first match w keeps, as the subquery run stops. The matches are judged
// 1, 2, 4, ... up to a batch at a time; a judgment that fails is made again one
// match at a time, so the walk stops where the subquery run stops. The matches judged are
// exactly those the row pipeline judges, so where w fails on one of them the
// probe fails and the batched road gives up before any effect.
//
// Where w reads nothing of a match but its far node (no relationship, no name of
// the row, no random function), its verdict on a node holds for every match that
// reaches that node: each far node is judged once per run, and the walks after
// read the verdict instead of the node.
//
// size(<pattern comprehension over such a hop [WHERE w] | v>), where v is a name
// of the hop, a property of one or a literal, counts the matches w keeps (every match
// judged, as the comprehension judges them all) without making the list.
//
// Chains of several hops, ends whose maps read the row, an EXISTS of a lone MATCH
// and a WHERE that cannot fail from an unbound written start go to the chain
// walk (compiled_chains.h). Every other form is left to the evaluator
// (compiled_fallback.h), which runs
// the row matcher with the row's elements bound.
//
// Not thread-safe: an operation keeps the store of its run and its own batch.
#pragma once

#include <memory>

#include "kyv/cypher/ast/expression.h"
#include "kyv/exec/vector/expression/compiled_operation.h"

namespace kyv::vec {

// The compiled predicate, or nullptr when `predicate` is not of the form above.
std::unique_ptr<CompiledOperation> lower_pattern_predicate(const ex::PatternPredicate& predicate,
                                                           const Lowering& lowering);

// The compiled EXISTS subquery, or nullptr when `exists` is not of the form above.
// REQUIRES: `exists` outlives the operation.
std::unique_ptr<CompiledOperation> lower_exists_probe(const ex::ExistsSubquery& exists, const Lowering& lowering);

// `size(...)` of a pattern comprehension compiled as a count, or nullptr when
// `call` is not of the form above.
// REQUIRES: `call` outlives the operation.
std::unique_ptr<CompiledOperation> lower_pattern_size(const FunctionCall& call, const Lowering& lowering);

}  // namespace kyv::vec
