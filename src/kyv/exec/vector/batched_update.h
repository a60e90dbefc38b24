// The batched path of a query part whose reading clauses end in a MATCH that an
// updating clause follows: `[UNWIND <list> AS u] MATCH <parts> [WHERE] <updating
// clauses> ...` (u read from the plan's value slot into the rows), with any
// MATCH, OPTIONAL MATCH or UNWIND clauses before the last MATCH and after an
// optional `... WITH <variables>`, the parts chains without a path name.
//
// The reading clauses are answered by the batched path as if a RETURN of the
// variables they bind followed them: every row is made (ids in the columns, the
// whole nodes and relationships made for the rows as pending values) before any
// change, so that a value or an error of the reading clauses that needs the row
// pipeline makes this path give up with no effect behind. The rows then enter a
// ClausePipeline at the first updating clause, which runs the updating clauses
// and everything after them as the row pipeline always does: the same changes,
// statistics, errors and rows (a closing updating clause runs over them alone,
// as the pipeline's one step would; reading clauses after a WITH that follows
// the writes may be batched again, after_writes.h).
//
// A MATCH that is a product of independent node lookups (every part one named
// node whose property map reads only parameters and literals, no WHERE) is read
// part by part, each on its own kept plan, the rows joined in written order as
// the row pipeline joins them.
//
// The rows hold the variables the row pipeline's rows show, in the same order;
// they lack only the matcher's hidden bookkeeping columns, which no later clause
// reads.
//
// Not thread-safe: one call serves one run of one part.
#pragma once

#include <optional>
#include <vector>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/rows/clause_steps.h"
#include "kyv/exec/run/eval_context.h"
#include "kyv/exec/run/executor.h"

namespace kyv::vec {

// The part's result (or the error of its updating clauses) through the batched
// path; nullopt, with nothing changed, when the row pipeline must answer.
std::optional<ExecResult<QueryResult>> run_batched_update(const ClauseRunner& runner,
                                                          const std::vector<Clause>& clauses,
                                                          const EvalContext& base);

}  // namespace kyv::vec
