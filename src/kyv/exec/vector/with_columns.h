// The rows of a reading part fed as columns to an output of the plan that
// makes its RETURN's rows, through the stages after its WITH where it has one:
//
//   <reading clauses> [WITH <items> [WHERE w] <clauses after it>] RETURN <items>
//
// and, the closest form, the rows of a WITH fed to the stage after it as columns:
//
//   <reading clauses> WITH <items> [WHERE w] RETURN <items>
//
// where the stage after the WITH (with_stage.h) matches nothing and unwinds
// nothing. The WITH's output writes its rows a batch at a time into the stage's
// input batch: a grouping's groups as they are finished (group_hand_off.h), or
// rows that leave as they are made as they come (with_batches.h), a whole node
// or relationship as its id. The WHERE judges the batch and the RETURN's output
// takes it, with no row made for a group or a row. The caller gives that output:
// the values of a closing write (column_set.h) take the batches as they come.
//
// The answer is the row pipeline's: the rows come in the order the WITH makes
// them, and a value or a WHERE that fails makes the run give up before any
// effect (the batched path only reads).
//
// Not thread-safe: a run serves one call.
#pragma once

#include "kyv/exec/eval/evaluator.h"
#include "kyv/exec/run/eval_context.h"

namespace kyv::vec {

struct BatchPlan;
class BatchOutput;

// True when the rows of `plan`'s WITH can go to its stage as columns: a grouping
// without DISTINCT, ORDER BY, SKIP or LIMIT, or rows that leave as they are made
// (hands_on_batches), and a stage after it of no UNWIND or MATCH that ends in a
// RETURN.
bool stage_takes_with_columns(const BatchPlan& plan);

// Feeds the matches of `plan` to its WITH and the WITH's rows, a batch at a
// time, through the stage's WHERE into `output`, an output of the stage's plan;
// false when the row pipeline must answer (the output may have taken some
// batches).
// REQUIRES: stage_takes_with_columns(plan).
bool feed_with_columns(const BatchPlan& plan, const ExpressionEvaluator& evaluator, const EvalContext& base,
                       BatchOutput& output);

// The plan whose output takes the rows of the RETURN of the reading `plan`
// answers: `plan` itself when it has no WITH, else the plan of the last of the
// stages after its WITH when that one ends in the RETURN; nullptr when the
// rows reach the RETURN another way (a stage handing its rows to the row
// pipeline).
const BatchPlan* returning_plan(const BatchPlan& plan);

// Feeds the rows of the reading `plan` answers, in the row pipeline's order, to
// `output` a batch at a time: its matches (feed_plan), or a WITH's rows through
// the stages after it (as columns where stage_takes_with_columns, else through
// a StageChain whose last stage hands its matches to `output`); false when the
// row pipeline must answer (the output may have taken some batches).
// REQUIRES: `output` is an output of returning_plan(plan), which is not null.
bool feed_returning(const BatchPlan& plan, const ExpressionEvaluator& evaluator, const EvalContext& base,
                    BatchOutput& output);

}  // namespace kyv::vec
