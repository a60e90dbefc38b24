// ValueSource: the rows of a part that begins without a MATCH, as batches of
// value slots.
//
// Every part starts from one empty row. A part that begins
//   `UNWIND <list> AS x` followed by its RETURN or WITH, or
//   `WITH <items>` (a projection of that one empty row) before a clause that
//   makes rows (MATCH, OPTIONAL MATCH, UNWIND; one row projected and returned
//   costs less row by row),
// reads no pattern before its first projection: its rows are the elements of
// the list (one row each, in order, the element in value slot 0 where the
// projection reads it), or the one empty row. The batched path hands them to the
// outputs of that projection (batch_outputs.h) and, after a WITH, to the stages
// of the clauses after it (with_stage.h: a WHERE, an UNWIND, a MATCH from the
// passed values, further projections), as it does the matches of a chain.
//
// A WITH that passes the UNWIND's variable on alone and unchanged, before the
// RETURN (`UNWIND $rows AS r WITH r WHERE r.age > 30 RETURN ...`), makes no
// stage: its WHERE judges the source's batches before the RETURN's outputs.
//
// The list is evaluated once per run over the part's parameters, as the row
// pipeline evaluates it over its one empty row. A null list gives no row; any
// value but a list, and a list whose evaluation fails, is left to the row
// pipeline, which reports it.
//
// Not thread-safe: a plan serves one run at a time.
#pragma once

#include <optional>
#include <vector>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/eval/evaluator.h"
#include "kyv/exec/run/eval_context.h"
#include "kyv/exec/vector/output/batch_outputs.h"
#include "kyv/exec/vector/plan/batch_plan.h"

namespace kyv::vec {

// For a part of the form above: whether its first projection is a WITH (a
// prefix part) rather than its RETURN; nullopt for any other part.
std::optional<bool> value_source_projects_with(const std::vector<Clause>& clauses);

// The plan of such a part (plan.value_source set), or nullopt when the batched
// path does not answer it.
std::optional<BatchPlan> plan_value_source(const std::vector<Clause>& clauses, const ExpressionEvaluator& evaluator,
                                           const EvalContext& base);

// Hands the rows of the source of `plan` to `output` a batch at a time; false
// when the row pipeline must answer.
// REQUIRES: plan.value_source.
bool feed_value_source(const BatchPlan& plan, const ExpressionEvaluator& evaluator, const EvalContext& base,
                       BatchOutput& output);

}  // namespace kyv::vec
