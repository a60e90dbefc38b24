// The count shortcut: a query part that only counts the matches of one plain node
// or relationship pattern is answered from the store's counts, without a row.
//
// Fits `MATCH (n:L) RETURN count(*)` (one label or none) and
// `MATCH (a)-[r:T]->(b) RETURN count(r)` (directed, one hop, types or none, two
// different or anonymous end nodes without labels), without property maps, WHERE
// or hints, with RETURN items that are each count(*) or count(v) of a variable
// of the pattern, and nothing else in the part. The answer is the one the
// clauses give: every match binds each of its variables to a node or
// relationship, so each count is the number of matches.
#pragma once

#include <optional>
#include <vector>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/run/eval_context.h"
#include "kyv/exec/run/executor.h"

namespace kyv {

class GraphBackend;

// The part's result when the shortcut fits; nullopt otherwise. `base` must bind no
// variable (else a pattern variable could be bound already).
std::optional<QueryResult> count_shortcut(const GraphBackend& store, const std::vector<Clause>& clauses,
                                          const EvalContext& base);

}  // namespace kyv
