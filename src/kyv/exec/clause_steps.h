// The clause loop and the clause steps of the executor core.
#pragma once

#include <string>
#include <vector>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/eval_context.h"
#include "kyv/exec/eval/evaluator.h"
#include "kyv/exec/executor.h"
#include "kyv/exec/record.h"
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
// The variables a pattern declares, in order, once per occurrence.
std::vector<std::string> pattern_variable_names(const Pattern& pattern);

// CREATE, MERGE, DELETE, SET, REMOVE and FOREACH change the store.
bool is_updating_clause(Clause::Kind kind);

ExecResult<RecordSet> execute_with_clause(const ExpressionEvaluator& evaluator, const WithClause& clause,
                                          const EvalContext& base, RecordSet records);

ExecResult<RecordSet> execute_call(const ClauseRunner& runner, const CallClause& clause, const EvalContext& base,
                                   RecordSet records);
ExecResult<RecordSet> apply_yield(const ExpressionEvaluator& evaluator, RecordSet rows, const YieldClause& yield,
                                  const EvalContext& context);

}  // namespace kyv
