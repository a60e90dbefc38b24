// CALL ... YIELD: the procedure's rows joined onto the rows that reach the clause.
#include "kyv/cypher/ast/query.h"
#include "kyv/exec/rows/clause_steps.h"
#include "kyv/functions/test_procedures.h"

namespace kyv {

namespace {

Record row_record(ProcedureRow row) {
  Record r;
  for (auto& [name, value] : row) record_insert(r, std::move(name), std::move(value));
  return r;
}

ExecResult<RecordSet> procedure_rows(const ClauseRunner& runner, const std::string& name, ValueList arguments) {
  ExecResult<ProcedureRows> rows = ProcedureRows{};
  if (runner.procedures != nullptr) {
    rows = call_procedure(*runner.procedures, name, arguments, runner.evaluator.store);
  } else {
    rows = fail(ExecutionError::procedure_not_found(name));
  }
  if (!rows.ok()) {
    if (rows.error().kind != ExecutionError::Kind::ProcedureNotFound) return rows.take_error();
    auto test = find_test_procedure(name);
    if (!test) return fail(ExecutionError::procedure_not_found(name));
    rows = project_test_procedure_rows(*test, std::move(arguments));
  }
  RecordSet out;
  out.reserve(rows->size());
  for (ProcedureRow& row : *rows) out.push_back(row_record(std::move(row)));
  return out;
}

// Arguments, the procedure's rows and YIELD, against one context.
ExecResult<RecordSet> call_once(const ClauseRunner& runner, const CallClause& clause, const std::string& name,
                                const EvalContext& context) {
  auto arguments = try_collect_values(runner.evaluator, clause.procedure.arguments, context);
  if (!arguments.ok()) return arguments.take_error();
  auto rows = procedure_rows(runner, name, std::move(*arguments));
  if (!rows.ok() || !clause.yield_items) return rows;
  return apply_yield(runner.evaluator, std::move(*rows), *clause.yield_items, context);
}

}  // namespace

ExecResult<RecordSet> apply_yield(const ExpressionEvaluator& e, RecordSet rows, const YieldClause& yield,
                                  const EvalContext& context) {
  RecordSet out;
  for (Record& row : rows) {
    Record yielded;
    if (yield.items.kind == YieldItems::Kind::All) {
      yielded = std::move(row);
    } else {
      for (const YieldItem& item : yield.items.items) {
        const Value* v = record_get(row, item.name);
        if (v == nullptr) return fail(ExecutionError::variable_not_found(item.name));
        record_insert(yielded, item.alias ? *item.alias : item.name, *v);
      }
    }
    if (yield.where_clause) {
      EvalContext row_context = EvalContext::layered_over(context);
      row_context.bind_record(yielded);
      auto keep = evaluate(e, *yield.where_clause, row_context);
      if (!keep.ok()) return keep.take_error();
      if (!keep->is(Value::Kind::Boolean) || !keep->as_bool()) continue;
    }
    out.push_back(std::move(yielded));
  }
  return out;
}

// An empty input yields nothing. A single row without columns (the start of a
// query) calls the procedure once and its rows are the output; otherwise it is
// called for every row, and a row for which no procedure row remains after YIELD is
// dropped, like any other join with nothing to join.
ExecResult<RecordSet> execute_call(const ClauseRunner& runner, const CallClause& clause, const EvalContext& base,
                                   RecordSet records) {
  if (records.empty()) return RecordSet{};
  const std::string name = dotted_name(clause.procedure.namespace_, clause.procedure.name);
  if (is_unit_record_set(records)) return call_once(runner, clause, name, base);
  RecordSet out;
  for (const Record& row : records) {
    EvalContext row_context = EvalContext::layered_over(base);
    row_context.bind_record(row);
    auto rows = call_once(runner, clause, name, row_context);
    if (!rows.ok()) return rows;
    for (Record& procedure_row : *rows) {
      Record joined = row;
      record_extend(joined, std::move(procedure_row));
      out.push_back(std::move(joined));
    }
  }
  return out;
}

}  // namespace kyv
