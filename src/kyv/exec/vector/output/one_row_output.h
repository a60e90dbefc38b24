// OneRowOutput: the output of a projection of aggregates alone (count(*),
// count(v), count(DISTINCT v), sum, collect and the others, and items over
// them), whose one row holds them over every row taken, then SKIP and LIMIT
// over that row: a count of no row is 0, a sum 0, a collect [], as the row
// pipeline's projection gives them.
//
// A plan's output is kept with it (BatchPlan::one_row) and emptied for each
// run (OneRowRun), so that a point call's counts make no output, feeds or
// buffers of their own: the items' feeds are made by the first run and kept,
// but for those a run starts anew (a percentile's argument, a DISTINCT
// aggregate's table of values met).
//
// Not thread-safe: a run holds its plan alone (kept_plans.h); OneRowRun takes
// the plan's output for the run and hands it back.
#pragma once

#include <memory>

#include "kyv/exec/vector/output/batch_outputs.h"

namespace kyv::vec {

class OneRowOutput;

// An output of the one row for a single run, not kept (make_batch_output's).
// REQUIRES: plan.output is Counts; as make_batch_output.
std::unique_ptr<BatchOutput> make_one_row_output(const BatchPlan& plan, const ExpressionEvaluator& evaluator,
                                                 const EvalContext& base);

class OneRowRun {
 public:
  // REQUIRES: `plan`, `evaluator` and `base` outlive the run.
  OneRowRun(const BatchPlan& plan, const ExpressionEvaluator& evaluator, const EvalContext& base);
  ~OneRowRun();
  OneRowRun(const OneRowRun&) = delete;
  OneRowRun& operator=(const OneRowRun&) = delete;

  // The plan's output for this run; nullptr when the plan's output is not
  // Counts or another run of the plan holds it.
  BatchOutput* output() const;

 private:
  const BatchPlan& plan_;
  std::shared_ptr<OneRowOutput> output_;
};

}  // namespace kyv::vec
