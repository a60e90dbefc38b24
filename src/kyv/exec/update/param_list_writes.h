// Writes from a parameter list: a query part `UNWIND $rows AS r` followed by
// one closing updating clause, or by a MATCH of one node and a closing SET of
// its properties, run without the row pipeline:
//
//   UNWIND $rows AS r <CREATE | MERGE | SET | REMOVE | DELETE | FOREACH ...>
//   UNWIND $rows AS r MATCH (v:L {k: r.k}) SET v.p = r.x, v.q = $y, ...
//
// The first form makes the rows straight from the list (one per element, r
// bound) and runs the clause over them as the row pipeline's last step does.
// The second looks every row's nodes up first (each row's candidates in the
// store's order, through the (label, key) lookup where the store keeps one),
// then evaluates every written value, then writes them in order: the phases of
// the row pipeline, so that the errors, their order, the statistics and the
// changes are the same. Values that read anything but r, the parameters and
// literals leave the part to the other roads.
//
// Not thread-safe: one call serves one run of one part.
#pragma once

#include <optional>
#include <vector>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/rows/clause_steps.h"
#include "kyv/exec/run/eval_context.h"
#include "kyv/exec/run/executor.h"

namespace kyv {

// The part's result (or its error) through the writes from a parameter list;
// nullopt, with nothing changed, when the part has another form or the
// parameter is not a non-empty list.
std::optional<ExecResult<QueryResult>> run_param_list_writes(const ClauseRunner& runner,
                                                             const std::vector<Clause>& clauses,
                                                             const EvalContext& base);

}  // namespace kyv
