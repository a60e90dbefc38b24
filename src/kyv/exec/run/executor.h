// Executor: the state of one query run, and the result types that clauses,
// statements and scripts hand back.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kyv/exec/eval/evaluator.h"
#include "kyv/exec/run/column_names.h"
#include "kyv/exec/run/eval_context.h"
#include "kyv/exec/run/mutation_stats.h"
#include "kyv/exec/run/record.h"
#include "kyv/exec/run/result_cells.h"
#include "kyv/exec/run/undo_journal.h"
#include "kyv/functions/function_registry.h"
#include "kyv/functions/procedure_registry.h"

namespace kyv {

class GraphBackend;

// The store a run writes through (during execute_with_params every change made
// through it is journaled), the run's function and procedure tables and the query
// parameters, shared read-only by every context of the run.
struct Executor {
  GraphBackend& store;
  const FunctionRegistry& functions;  // the built-in functions, shared by every run
  const ProcedureRegistry& procedures;  // the built-in procedures, shared by every run
  SharedParameters parameters;

  ExpressionEvaluator evaluator() const { return ExpressionEvaluator{store, functions}; }
};

// An executor over `store` with the built-in tables and no parameters.
Executor new_executor(GraphBackend& store);
// The same with `parameters`.
Executor new_executor(GraphBackend& store, SharedParameters parameters);

// The result of a query part, a statement or a script. Its rows are `records`,
// or, for the part installed with ScopedCellRows, may be `cells` instead (then
// `records` is empty). The column names may be shared with the road's kept plan
// (run/column_names.h).
struct QueryResult {
  ColumnNames columns;
  RecordSet records;
  MutationStats stats;
  std::optional<ResultCells> cells;

  size_t row_count() const { return cells ? cells->rows : records.size(); }
};

// What CREATE, MERGE, SET, REMOVE and FOREACH give back to the clause loop.
struct ClauseResult {
  RecordSet records;
  MutationStats stats;
};

// The labels of a node pattern that no node of the store carries yet, in order,
// repetitions kept.
std::vector<std::string> collect_new_labels(const std::vector<std::string>& labels, const GraphBackend& store);

}  // namespace kyv
