// Node lists: an UNWIND after a WITH whose list holds nodes, its elements
// unwound into an entity slot (an id and the node's stored map) rather than a
// value slot, so that a MATCH after it starts from each element as it starts
// from a passed node, and the properties of each are read by key.
//
// The form of an expression tells whether its list holds only nodes and nulls:
// `collect(n)` and `collect(DISTINCT n)` of a node `n`, `nodes(p)`, a list
// literal of nodes and nulls (`[a, b]`), a comprehension over such a list that
// gives its own variable back (`[x IN l | x]`, `[x IN l WHERE w]`) and a slice
// of one (`l[1..]`). That is a guess the run checks: an element that is neither
// a node nor null (a map given as a parameter, a relationship, a nested list),
// or a node the store does not hold, makes the batched path give up before any
// effect, and the row pipeline answers.
//
// Thread-safe: functions of their arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/vector/core/batch.h"
#include "kyv/store/function_ref.h"

namespace kyv {
class GraphBackend;
class Value;
}  // namespace kyv

namespace kyv::vec {

// What a name is bound to, as far as the clauses tell.
enum class NameHolds : uint8_t { Unknown, Node, NodeList };

// True when `e` gives a list of nodes and nulls (or null), by its form; `holds`
// tells what the names it reads are bound to.
bool lists_nodes(const Expression& e, FunctionRef<NameHolds(std::string_view)> holds);

// What `name` holds in the rows of `with`, a WITH whose input rows are those of
// the first `input_clauses` clauses of `clauses` (the WITH may be one of them, or one
// the batched path puts after them, as after a shortestPath MATCH): a node where
// the WITH's item of that name passes a name that a pattern of a MATCH among
// those clauses names as a node, a list of nodes where the item lists nodes
// (lists_nodes over the names before it).
// REQUIRES: input_clauses <= clauses.size().
NameHolds with_item_holds(const WithClause& with, const std::vector<Clause>& clauses, size_t input_clauses,
                          std::string_view name);

// Writes element `element` of an unwound list into row `row` of entity column
// `e` of `batch`: a node's id and stored map, kNoEntity for a null. False when
// the element is neither, or the store does not hold the node.
bool unwind_node(const GraphBackend& store, const Value& element, Batch& batch, size_t e, size_t row);

}  // namespace kyv::vec
