// CREATE of one node from a parameter list, run without rows:
//
//   UNWIND $rows AS r CREATE (v:L:M {k: <row value>, ...})
//
// closing the part, the map's values reading only r, the parameters and
// literals, v (when named) not r. The elements' maps are read a batch at a
// time into rows of properties, each name looked for first where the element
// before had it, and the batch's nodes go to the store at once (a run of new
// slots a column at a time). An element whose value fails ends the part after
// the nodes of the elements before it are made, as the row pipeline ends it:
// the error, the ids handed out, the statistics and the changes are the row
// pipeline's.
//
// Not thread-safe: one call serves one run of one part.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/run/eval_context.h"
#include "kyv/exec/run/executor.h"
#include "kyv/value/value.h"

namespace kyv {

// True when `create`, after `UNWIND ... AS <row>`, has the form above.
bool creates_row_nodes(const CreateClause& create, const std::string& row);

// The part's result (or its error). REQUIRES: creates_row_nodes(create, row);
// `list` is the unwound list. `created`, when given, receives each element's
// node as (element, node id), in order, for the clauses after the CREATE.
ExecResult<QueryResult> create_row_nodes(Executor& executor, const CreateClause& create, const std::string& row,
                                         const ValueList& list, const EvalContext& base,
                                         std::vector<std::pair<size_t, uint64_t>>* created = nullptr);

}  // namespace kyv
