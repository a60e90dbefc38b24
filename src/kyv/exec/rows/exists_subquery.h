// EXISTS { ... }: whether a read-only subquery, correlated with the enclosing row,
// yields at least one row.
#pragma once

#include "kyv/exec/eval/evaluator.h"
#include "kyv/exec/run/eval_context.h"
#include "kyv/value/errors.h"

namespace kyv {

struct Query;

// Runs every part of `query` like the clause loop runs a query part, starting from
// the variables and parameters of `context`, and answers whether any part yielded a
// row. Updating clauses are refused with the Internal error "Mutating clause in
// read-only EXISTS subquery" before anything of them runs.
ExecResult<bool> run_exists_subquery(const ExpressionEvaluator& evaluator, const Query& query,
                                     const EvalContext& context);

}  // namespace kyv
