// The clause loop and the clause steps of the executor core.
#pragma once

#include <string>
#include <vector>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/eval/evaluator.h"
#include "kyv/exec/run/eval_context.h"
#include "kyv/exec/run/executor.h"
#include "kyv/exec/run/record.h"
#include "kyv/value/errors.h"

namespace kyv {

// What a clause loop runs with: the evaluator, the executor when the loop may write
// (nullptr for a read-only subquery) and the procedure table (nullptr: none).
struct ClauseRunner {
  ExpressionEvaluator evaluator;
  Executor* executor = nullptr;
  const ProcedureRegistry* procedures = nullptr;
};

// Runs the clauses of one query part. Every row is evaluated in a context layered
// over `base` with only that row bound, so a row sees its own variables, the
// parameters and (for a subquery) the enclosing row's variables.
ExecResult<QueryResult> run_clauses(const ClauseRunner& runner, const std::vector<Clause>& clauses,
                                    const EvalContext& base);

// The clause loop of the main query: `run_clauses` writing through the executor,
// over a context holding only the parameters.
ExecResult<QueryResult> execute_single_query(Executor& executor, const std::vector<Clause>& clauses);

// One statement: index commands do nothing; a query clears the statement clock and
// combines its UNION parts.
ExecResult<QueryResult> execute_statement(Executor& executor, const Statement& statement);

ExecResult<RecordSet> execute_match(const ExpressionEvaluator& evaluator, const MatchClause& clause,
                                    const EvalContext& base, bool optional, RecordSet records);
// True when no match row has a column (the matcher found nothing).
bool nothing_matched(const RecordSet& matches);
// Binds each of `names` that the row lacks to null, appending it in the order given.
void fill_with_nulls(Record& row, const std::vector<std::string>& names);
Record null_filled(const Record& row, const std::vector<std::string>& names);
// The variables a pattern declares, in order, once per occurrence.
std::vector<std::string> pattern_variable_names(const Pattern& pattern);

// CREATE, MERGE, DELETE, SET, REMOVE and FOREACH change the store.
bool is_updating_clause(Clause::Kind kind);
// Runs one updating clause over all of `records` through the executor, replacing
// them with the clause's output rows and adding its counts to `stats`.
// `rows_read_after` false: nothing reads the output rows, which the clause may
// then leave out. REQUIRES: is_updating_clause(clause.kind).
ExecStatus run_updating_clause(Executor& executor, const Clause& clause, const EvalContext& base,
                               RecordSet& records, MutationStats& stats, bool rows_read_after = true);

ExecResult<RecordSet> execute_with_clause(const ExpressionEvaluator& evaluator, const WithClause& clause,
                                          const EvalContext& base, RecordSet records);

// The WHERE of a WITH that does not aggregate: each projected row is judged together
// with the input row it was computed from.
struct WithWhere {
  const Expression* where;
  std::vector<std::string> names;  // the variables it mentions, in walk order
  bool complete;                   // false: it may read any variable (subquery, pattern)
};
WithWhere with_where(const Expression& where);
// What of an input row the WHERE may read (the whole row unless `where.complete`).
Record row_for_where(const Record& row, const WithWhere& where);
// Whether `projected` passes, judged over `input` (a row_for_where) and `projected`
// with the projected columns hiding input columns of the same name; a kept row
// takes along the input variables the WHERE names that it lacks.
ExecResult<bool> keep_with_row(const ExpressionEvaluator& evaluator, const WithWhere& where,
                               const EvalContext& base, const Record& input, Record& projected);

ExecResult<RecordSet> execute_call(const ClauseRunner& runner, const CallClause& clause, const EvalContext& base,
                                   RecordSet records);
ExecResult<RecordSet> apply_yield(const ExpressionEvaluator& evaluator, RecordSet rows, const YieldClause& yield,
                                  const EvalContext& context);

}  // namespace kyv
