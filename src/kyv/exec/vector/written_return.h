// The RETURN that closes a part right after a SET of looked-up nodes:
//
//   [UNWIND $p AS r] MATCH (v ...) SET v.a = ..., ... RETURN <items>
//
// The SET hands on its rows as (element of the list, node id) pairs
// (param_list_writes.h); the RETURN reads them straight from there: v as an id
// column of a batch (its properties as the store holds them after the writes),
// r as a column of values, and the RETURN's items lowered once into a batch
// plan kept with the part's plans (under the RETURN's projection), whose output
// makes the result, as cells where the caller takes cells. No record, pending
// node or stage is made for a row.
//
// The plan is the batched road's own projection (plan/batch_plan.h), so every
// value, error and row order is the row pipeline's; where the batched road does
// not answer (a RETURN it does not lower, a value that fails, a plan the run
// cannot rebind) the caller hands the rows to the row pipeline as they would
// have gone, nothing having been read into the result.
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
struct WrittenNodes;
}

namespace kyv::vec {

// The part's result when clause `at` is its last, a RETURN, over the rows of
// `written`, with the writes' statistics (moved out of `written`); nullopt when
// the batched road does not answer it (`written` then is as it was).
// REQUIRES: `written` came from set_looked_up_nodes over the clauses before `at`.
std::optional<ExecResult<QueryResult>> return_written_nodes(const ClauseRunner& runner,
                                                            const std::vector<Clause>& clauses,
                                                            const EvalContext& base, size_t at,
                                                            WrittenNodes& written);

}  // namespace kyv::vec
