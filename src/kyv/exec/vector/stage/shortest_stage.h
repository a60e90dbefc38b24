// The clauses after a shortestPath or allShortestPaths MATCH (shortest_paths.h)
// run batched on the rows its search makes.
//
// Those rows bind the names of the reading clauses before the MATCH, then the
// part's relationship variable and its path. They are planned as the rows of a
// WITH of exactly those names written right after the MATCH, so that the
// clauses after it (a WHERE of the MATCH, an UNWIND, a MATCH from a bound node,
// the RETURN or the WITH stages that follow) run as the stages after any WITH of
// the batched path (with_stage.h): the nodes and relationships of the reading
// clauses stay ids in the stage's batches, the path and the relationship list
// are values of value slots, and only the rows that leave are made whole.
//
// The MATCH's WHERE, when given, is that WITH's WHERE: it judges each row with
// its path, as the row pipeline judges each match. An OPTIONAL MATCH's WHERE
// decides which routes a row keeps (none: one row of nulls) and is judged
// before the rows are handed on, so it is not given.
//
// Not thread-safe: a plan serves one run at a time.
#pragma once

#include <vector>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/eval/evaluator.h"
#include "kyv/exec/run/eval_context.h"
#include "kyv/exec/vector/plan/batch_plan.h"
#include "kyv/exec/vector/plan/kept_plans.h"

namespace kyv::vec {

// The plan whose WITH stands for the rows of the shortest-path MATCH at
// `clauses[at]`, its stage the clauses after the MATCH, kept in `kept` for later
// runs; nullptr when those clauses take no stage. `reading` is the plan of the
// reading clauses before the MATCH (its RETURN of the names they bind); `where`
// the WHERE that judges the rows, or null.
// REQUIRES: the MATCH's last part is a shortest-path part of one hop; `kept`
// leases the slot of `&clauses[at + 1]`.
const BatchPlan* shortest_stage_plan(KeptPlan& kept, const std::vector<Clause>& clauses, size_t at,
                                     const Expression* where, const BatchPlan& reading,
                                     const ExpressionEvaluator& evaluator, const EvalContext& base);

}  // namespace kyv::vec
