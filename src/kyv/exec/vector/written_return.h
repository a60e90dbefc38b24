// The RETURN that closes a part right after a SET of looked-up nodes:
//
//   [UNWIND $p AS r] MATCH (v ...) SET v.a = ..., ... RETURN <items>
//   [UNWIND $p AS r] MATCH (v ...) SET v:A | REMOVE v.k, v:A RETURN <items>
//
// (or after the other writes that hand on their nodes so: an unwound CREATE or
// MERGE of one node, a point MERGE of one node, merged_point_nodes.h).
//
// The writes hand on their rows as (element of the list, node id) pairs
// (param_list_writes.h); the RETURN reads them straight from there: v as an id
// column of a batch (its properties as the store holds them after the writes),
// r as a column of values, and the RETURN's items lowered once into a batch
// plan kept with the part's plans (under the RETURN's projection), whose output
// makes the result in place, as cells where the caller takes cells. No record,
// pending node or stage is made for a row. Where many rows are written and the
// store keeps node properties by key, v's properties are read a key over the
// rows at a time (column_reads.h), v's maps left unread when nothing else needs
// them.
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

// The part's rows when clause `at` is its last, a RETURN, over the rows of
// `written`, made into `result` (the part's result, made where it is handed
// back, its statistics those of the writes); false when the batched road does
// not answer it, `result` then holding no columns and no rows.
// REQUIRES: `written` came from set_looked_up_nodes, write_unwound_nodes or
// merge_point_written over the clauses before `at`.
bool return_written_nodes(const ClauseRunner& runner, const std::vector<Clause>& clauses, const EvalContext& base,
                          size_t at, const WrittenNodes& written, QueryResult& result);

}  // namespace kyv::vec
