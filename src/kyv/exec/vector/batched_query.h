// The batched path of a query part: a part that BatchPlan recognises is answered
// by a ChainScan (one per element of an UNWIND's list) handing batches of
// matches through the compiled WHERE into a BatchOutput, with no row built
// before the projection's own.
//
// A part that ends in the projection (RETURN) is answered whole, and so is one
// of two MATCH clauses joined by a WITH that passes the first one's variables
// on (FirstMatch in batch_plan.h), the second chain matched from a node of each
// match of the first; the second may be an OPTIONAL MATCH (with or without the
// WITH), and a part may begin with one (optional_stage.h). A part whose
// projection is a WITH (a prefix) hands the WITH's rows to a ClausePipeline,
// which runs the rest of the part row by row from the clause after it: rows that
// need not be gathered pass on as they are made, and the scan stops when the
// rest wants no more.
//
// The answer is the row pipeline's: the same columns, rows, order and counts.
// Whenever a value or an error of the batched steps needs the row pipeline, the
// batched path gives up before any effect (it only reads, and an updating
// clause in the rest of a prefix part gathers its rows, changing nothing before
// the batched path is done) and the caller runs the part row by row, which then
// reports the error the part always would.
#pragma once

#include <optional>
#include <vector>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/eval/evaluator.h"
#include "kyv/exec/rows/clause_steps.h"
#include "kyv/exec/run/eval_context.h"
#include "kyv/exec/run/executor.h"
#include "kyv/store/function_ref.h"

namespace kyv::vec {

// The part's result through the batched path; nullopt when the row pipeline
// must answer (or the part is a prefix part: run_batched_prefix).
std::optional<QueryResult> run_batched(const ExpressionEvaluator& evaluator, const std::vector<Clause>& clauses,
                                       const EvalContext& base);

// The result (or the error of the clauses after the prefix) of a part whose
// first clauses the batched path answers up to a WITH (or, for two MATCH
// clauses joined by a passing WITH, up to its RETURN or the WITH after the
// second MATCH); nullopt when the row pipeline must answer the whole part.
std::optional<ExecResult<QueryResult>> run_batched_prefix(const ClauseRunner& runner,
                                                          const std::vector<Clause>& clauses,
                                                          const EvalContext& base);

// run_batched, then run_batched_prefix, for a part that holds no updating
// clause, its plans leased once: the answer of the first that gives one.
std::optional<ExecResult<QueryResult>> run_batched_reads(const ClauseRunner& runner,
                                                         const std::vector<Clause>& clauses,
                                                         const EvalContext& base);

struct BatchPlan;

// The result of the part that `plan` (from plan_batched; its projection a
// RETURN) answers whole, the plan neither leased nor kept; nullopt when the row
// pipeline must answer.
std::optional<QueryResult> run_plan(const BatchPlan& plan, const ExpressionEvaluator& evaluator,
                                    const EvalContext& base);

// Hands the rows of the part that `plan` answers (as for run_plan) to `pass` as
// the scans make them, a batch at a time, until `pass` wants no more (returns
// false); false when the row pipeline must answer, some rows perhaps handed on.
bool pass_plan_rows(const BatchPlan& plan, const ExpressionEvaluator& evaluator, const EvalContext& base,
                    FunctionRef<bool(Record)> pass);

class BatchOutput;

// Hands the matches of the part that `plan` answers (as for run_plan) to
// `output`, batch after batch, until it wants no more; false when the row
// pipeline must answer (the output may have taken some batches).
bool feed_plan(const BatchPlan& plan, const ExpressionEvaluator& evaluator, const EvalContext& base,
               BatchOutput& output);

}  // namespace kyv::vec
