// ClausePipeline: the clauses of one query part run as a chain of steps that hand
// rows on one at a time.
//
// MATCH, OPTIONAL MATCH, UNWIND and every WITH or RETURN that computes each output
// row from one input row (no aggregate, DISTINCT or ORDER BY) pass a row on as soon
// as they have it, so a LIMIT that is reached stops the matchers, products and
// expansions before it. The other clauses (updating clauses, CALL, grouping or
// sorting projections, and a projection whose SKIP or LIMIT fails) gather every row
// and run once all the steps before them are done; their output then flows on. A
// projection that only aggregates (count(*), sum(x), ...) or that groups by keys with
// plain aggregates (a WITH's WHERE then judges the grouped rows), and a RETURN or a
// WITH without WHERE that sorts, take their rows one at a time without keeping them.
//
// The outcome is that of running the clauses one after the other over whole row
// sets: the rows, their order and the counts are the same, and of two failing steps
// the earlier one's error is reported (a later step's failure lets the earlier ones
// run on so that their errors still surface). The only difference: rows past a
// reached LIMIT are never produced, so an error they would raise does not happen.
//
// A row passes the streaming steps as nested calls, one level a step. So that a
// query of thousands of clauses cannot run out of stack, every kStretch-th of a
// long run of streaming steps queues its rows and takes them when the steps
// before it are done, as a gathering step would; the rows and their order stay
// the same.
//
// Not thread-safe: one pipeline serves one run of one query part.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/projection/row_aggregates.h"
#include "kyv/exec/projection/row_groups.h"
#include "kyv/exec/projection/row_sort.h"
#include "kyv/exec/rows/clause_steps.h"
#include "kyv/exec/run/eval_context.h"
#include "kyv/exec/run/executor.h"
#include "kyv/exec/run/record.h"
#include "kyv/value/errors.h"

namespace kyv {

class ClausePipeline {
 public:
  // REQUIRES: `runner`, `clauses` and `base` outlive the pipeline.
  ClausePipeline(const ClauseRunner& runner, const std::vector<Clause>& clauses, const EvalContext& base);

  // Runs the part once: its result (columns, rows of RETURN or of a lone CALL, counts).
  ExecResult<QueryResult> run();

  // Runs the part from the rows that WITH clause `with` (a position in the
  // clauses) projected, found by other means: pass_from hands over each such row,
  // in order, to the WITH's WHERE where it judges projected rows, then to the
  // steps of the clauses after it (false: no more rows are wanted); finish_from
  // then finishes the steps after the WITH and gives the part's result.
  // REQUIRES: run() is not called; clause `with` is a WITH followed by a clause,
  // and its WHERE, if any, judges the projected rows alone (an aggregating WITH).
  bool pass_from(size_t with, Record row);
  ExecResult<QueryResult> finish_from(size_t with);

  // Runs the part from the rows that reach clause `clause` (a position in the
  // clauses), found by other means: pass_into hands over each such row, in order,
  // to the clause's step (false: no more rows are wanted); finish_into then
  // finishes the steps from that clause on and gives the part's result.
  // REQUIRES: run() is not called.
  bool pass_into(size_t clause, Record row);
  ExecResult<QueryResult> finish_into(size_t clause);

  // Ends the steps' work short of clause `clause` (a position in the clauses),
  // for a part whose later clauses are answered by other means: stop_before
  // makes the rows that reach the clause wait instead of entering it; once the
  // rows are handed over (pass_from, pass_into), finish_stopped finishes the
  // steps from clause `from` up to it and gives back, in order, the rows that
  // reached it (or the error of a step before it). The part may then go on
  // from the clause (pass_into, finish_into), or be finished by other means,
  // the statistics of the steps run taken with take_stats.
  // REQUIRES: run() is not called; stop_before is called before any row is
  // handed over; `from` is the clause the rows were handed to (for pass_from,
  // the one after the WITH; the unit row handed to clause 0 runs the part),
  // before `clause`. Nothing after the clause stops the steps before it early:
  // its rows are all made (a LIMIT further on that would stop them must not
  // change what they do).
  void stop_before(size_t clause) { stop_at_ = clause_steps_[clause]; }
  ExecResult<RecordSet> finish_stopped(size_t from);
  MutationStats take_stats() { return std::move(stats_); }

 private:
  enum class Mode { Match, OptionalMatch, Unwind, Project, WithWhere, Aggregate, Group, Sort, Gather };
  struct Step {
    const Clause* clause = nullptr;
    const EvalContext* context = nullptr;
    Mode mode = Mode::Gather;
    bool done = false;  // takes no more rows (its LIMIT is reached or what follows stopped)
    // A streaming step that queues its rows (in `gathered`) until the steps
    // before it are done; `draining` while it takes them.
    bool queues = false;
    bool draining = false;
    RecordSet gathered;
    // Project: the row-by-row projection of a WITH or RETURN and its paging.
    const Projection* projection = nullptr;
    std::vector<std::string> names;
    ProjectionShape shape;
    // DISTINCT of a Project step: the rows passed on so far.
    std::unique_ptr<RecordKeySet> distinct;
    // Unwind: binds the variable into each row.
    std::optional<RecordInserter> unwound;
    size_t seen = 0;
    size_t skip = 0;
    std::optional<size_t> end;  // SKIP + LIMIT
    const Record* input = nullptr;  // the input row of the row being passed on
    // WithWhere: the WHERE of a row-by-row WITH, judged beside the projection's input.
    std::optional<WithWhere> where;
    // Aggregate: a projection that only aggregates, fed row by row.
    std::unique_ptr<RowAggregates> aggregates;
    // Group: a grouping RETURN, fed row by row.
    std::unique_ptr<RowGroups> groups;
    // Sort: an ordering RETURN, fed row by row.
    std::unique_ptr<RowSort> sort;
    // Aggregate, Group: the WHERE of an aggregating WITH, judged on each output row.
    const Expression* where_after = nullptr;
  };

  // Every row on its way into step i passes here (i == steps_.size(): the result).
  // False tells the sender to stop producing rows.
  bool push(size_t i, Record row);
  // Takes `row` for the last of its matches.
  bool match_row(size_t i, Record& row);
  bool optional_match_row(size_t i, Record row);
  bool unwind_row(size_t i, Record row);
  bool project_row(size_t i, Record& row);
  // The output row of Project step i for a `*` projection: `row` itself (taken)
  // with the items' values bound.
  ExecResult<Record> extend_row(size_t i, Record& row);
  bool filter_row(size_t i, Record row);
  // Runs gathering step i over its rows and passes the output on.
  void finish_gathered(size_t i);
  // Passes the rows queued before step i through it.
  void drain_queue(size_t i);
  // Marks the steps that queue their rows (see the class comment).
  void plan_queues();
  static constexpr size_t kStretch = 48;
  // `where`: the WHERE of a WITH, or nullptr.
  void plan_projection(Step& step, const Projection& projection, const Expression* where);
  // A row a whole-set projection step i made: judged by its WHERE, then passed on.
  bool pass_projected(size_t i, Record row);
  // Records the failure of step i; the failure of the earliest step wins.
  void fail_at(size_t i, ExecutionError error);
  // Finishes the steps from step `first` on, in order, and assembles the result.
  ExecResult<QueryResult> finish(size_t first);
  // Finishes steps [first, last) in order.
  void finish_steps(size_t first, size_t last);

  const ClauseRunner& runner_;
  const EvalContext parameters_only_;
  std::vector<Step> steps_;
  std::vector<size_t> clause_steps_;  // per clause: its first step
  const Projection* return_ = nullptr;
  bool keep_result_ = false;
  RecordSet result_rows_;
  MutationStats stats_;
  std::optional<ExecutionError> error_;
  size_t failed_at_ = static_cast<size_t>(-1);
  // run_until: the step whose rows are gathered in `stopped_` instead.
  size_t stop_at_ = static_cast<size_t>(-1);
  RecordSet stopped_;
};

}  // namespace kyv
