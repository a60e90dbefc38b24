// The nodes a point MERGE of one node hands to the clauses after it:
//
//   MERGE (v:L {k: <parameter or literal>, ...}) [ON CREATE SET ...] <clauses that read>
//
// The MERGE runs as a part of its own runs it (update/param_list_merge_point.h,
// without rows); then the rows it hands on are those of its nodes: the node it
// made, or each of its matches in the store's order, as its own lookup found
// them (a MERGE without ON MATCH items changes no node it matches, so they are
// the nodes the row pipeline's rows hold after it). They go on as the
// rows of the other writes that hand on their nodes (written_return.h,
// after_writes.h). With ON MATCH items a match may change after its row is made:
// such a MERGE stays with the row pipeline.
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

// A part whose first clause is such a MERGE, clauses after it: the MERGE run,
// its statistics in `result.stats` (the part's result, made empty by the
// caller), its nodes in `written` (no row variable: each row's element is 0 of
// a list of one null); or the MERGE's error. nullopt, with nothing run, for a
// part of another form or a store without a pending list.
// REQUIRES: the clauses outlive `written` (it points into them).
std::optional<ExecStatus> merge_point_written(const ClauseRunner& runner, const std::vector<Clause>& clauses,
                                              const EvalContext& base, QueryResult& result, WrittenNodes& written);

}  // namespace kyv::vec
