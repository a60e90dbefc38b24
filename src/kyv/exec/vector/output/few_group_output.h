// FewGroupOutput: the grouped output of a plan whose runs make a handful of
// groups from a few rows, as a lookup's counts do (`MATCH (p {id: $id}) ...
// RETURN p.name, count(*)`): kept with the plan and emptied for each run, so a
// run makes no output, table or row buffers of its own.
//
// A row's key (the parts of key_tables.h, read as GroupOutput reads them) is
// compared with the groups met so far, the last one first; the groups are the
// rows' keys in order of first appearance, their aggregates fed a batch at a
// time by the items' own feeds (aggregate_feed.h; made by the first run and
// kept, but for those a run starts anew), so that its rows are the grouped
// output's: the same rows, columns, order, values and errors. It serves a plan
// of grouping keys and count(*), count(v) and aggregates, without
// count(DISTINCT v), ORDER BY or DISTINCT. A run that meets more than
// kMostGroups groups or takes more than kMostRows rows has outgrown it: that
// run is made again with the grouped output of make_batch_output, as is every
// later run of the plan.
//
// Not thread-safe: a run holds its plan alone (kept_plans.h); FewGroupRun
// takes the plan's output for the run and hands it back.
#pragma once

#include <memory>

#include "kyv/exec/vector/output/batch_outputs.h"

namespace kyv::vec {

class FewGroupOutput;

class FewGroupRun {
 public:
  static constexpr size_t kMostGroups = 8;
  static constexpr size_t kMostRows = 1024;

  // REQUIRES: `plan`, `evaluator` and `base` outlive the run.
  FewGroupRun(const BatchPlan& plan, const ExpressionEvaluator& evaluator, const EvalContext& base);
  ~FewGroupRun();
  FewGroupRun(const FewGroupRun&) = delete;
  FewGroupRun& operator=(const FewGroupRun&) = delete;

  // The plan's output for this run; nullptr when the plan is not of the form
  // above, has outgrown it, or another output of the plan holds it.
  BatchOutput* output() const;
  // True when the run has outgrown the output (its take asked for rows): the
  // run is to be made again with make_batch_output's output.
  bool outgrown() const;

 private:
  const BatchPlan& plan_;
  std::shared_ptr<FewGroupOutput> output_;
};

}  // namespace kyv::vec
