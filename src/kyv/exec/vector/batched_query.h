// The batched path of a query part: a part that BatchPlan recognises is answered
// by a ChainScan (one per element of an UNWIND's list) handing batches of
// matches through the compiled WHERE into a BatchOutput, with no row built
// before the RETURN's own.
//
// The answer is the row pipeline's: the same columns, rows, order and (empty)
// counts. Whenever a value or an error needs the row pipeline, the batched path
// gives up before any effect (it only reads) and the caller runs the part row by
// row, which then reports the error the part always would.
#pragma once

#include <optional>
#include <vector>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/eval/evaluator.h"
#include "kyv/exec/eval_context.h"
#include "kyv/exec/executor.h"

namespace kyv::vec {

// The part's result through the batched path; nullopt when the row pipeline
// must answer.
std::optional<QueryResult> run_batched(const ExpressionEvaluator& evaluator, const std::vector<Clause>& clauses,
                                       const EvalContext& base);

}  // namespace kyv::vec
