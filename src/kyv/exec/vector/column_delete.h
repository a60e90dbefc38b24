// A closing DELETE (or DETACH DELETE) of one variable over the rows of a
// batched read:
//
//   <reading clauses> [DETACH] DELETE v
//
// v a node (or relationship) of the pattern. The reading clauses are answered
// by the batched road as if `RETURN v` followed them, its own output taking each
// batch's ids into one column (feed_plan; after a WITH, from the last of the
// stages after it, with_columns.h's feed_returning), no row made; every id is in hand
// before the first change, as the row pipeline's DELETE gathers every row's
// first. The ids, each once in the order the rows first name it (nulls passed
// over), are then checked and deleted by the row pipeline's own steps
// (delete_entities): a node that still has relationships refuses the plain
// DELETE with the store's error before any change; the column goes to the
// store as one batch (one journal entry); the statistics are the row
// pipeline's.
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

// The part's result (or the error of its DELETE) through the column read;
// nullopt, with nothing changed, when the part has another form or the row
// pipeline must answer.
std::optional<ExecResult<QueryResult>> run_column_delete(const ClauseRunner& runner,
                                                         const std::vector<Clause>& clauses, const EvalContext& base);

}  // namespace kyv::vec
