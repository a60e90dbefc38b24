// The clause loop of one query part and the updating clauses' entry.
#include <algorithm>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/count_shortcut.h"
#include "kyv/exec/projection/projection.h"
#include "kyv/exec/rows/clause_pipeline.h"
#include "kyv/exec/rows/clause_steps.h"
#include "kyv/exec/run/record.h"
#include "kyv/exec/run/reference_pipeline.h"
#include "kyv/exec/run/result_cells.h"
#include "kyv/exec/run/row_layout.h"
#include "kyv/exec/statement_cache.h"
#include "kyv/exec/update/param_list_writes.h"
#include "kyv/exec/update/updating_clauses.h"
#include "kyv/exec/vector/after_writes.h"
#include "kyv/exec/vector/batched_query.h"
#include "kyv/exec/vector/batched_update.h"
#include "kyv/exec/vector/column_delete.h"
#include "kyv/exec/vector/column_set.h"
#include "kyv/exec/vector/column_targets.h"
#include "kyv/value/property_value.h"

namespace kyv {

ExecStatus run_updating_clause(Executor& executor, const Clause& clause, const EvalContext& base, RecordSet& records,
                      MutationStats& stats, bool rows_read_after) {
  ExecResult<ClauseResult> result = ClauseResult{};
  switch (clause.kind) {
    case Clause::Kind::Create:
      result = execute_create(executor, clause.create().pattern.parts, base, std::move(records));
      break;
    case Clause::Kind::Merge: result = execute_merge(executor, clause.merge(), base, std::move(records), rows_read_after); break;
    case Clause::Kind::Set: result = execute_set(executor, clause.set().items, base, std::move(records)); break;
    case Clause::Kind::Remove: result = execute_remove(executor, clause.remove().items, base, std::move(records)); break;
    case Clause::Kind::Foreach: result = execute_foreach(executor, clause.foreach(), base, std::move(records)); break;
    case Clause::Kind::Delete: {
      auto rows = execute_delete(executor, clause.delete_(), base, std::move(records), stats);
      if (!rows.ok()) return rows.take_error();
      records = std::move(*rows);
      return Unit{};
    }
    default: return fail(ExecutionError::internal("not an updating clause"));
  }
  if (!result.ok()) return result.take_error();
  records = std::move(result->records);
  merge_stats(stats, std::move(result->stats));
  return Unit{};
}

bool is_updating_clause(Clause::Kind k) {
  switch (k) {
    case Clause::Kind::Create:
    case Clause::Kind::Merge:
    case Clause::Kind::Delete:
    case Clause::Kind::Set:
    case Clause::Kind::Remove:
    case Clause::Kind::Foreach: return true;
    default: return false;
  }
}

namespace {

// A part that is a RETURN alone whose items aggregate nothing, without DISTINCT,
// ORDER BY, SKIP or LIMIT (`RETURN 1`, `RETURN $x AS x`, `RETURN date() AS d`), as
// its clauses decide it: its column names and, when they are distinct, their layout.
LoneReturnFacts lone_return_facts(const std::vector<Clause>& clauses) {
  LoneReturnFacts facts;
  if (clauses.size() != 1 || clauses.front().kind != Clause::Kind::Return) return facts;
  const Projection& projection = clauses.front().return_().projection;
  const std::vector<ProjectionItem>& items = projection.items.items;
  if (projection.items.kind != ProjectionItems::Kind::Explicit || items.empty() || projection.distinct ||
      projection.order_by || projection.skip || projection.limit || projection_aggregates(projection))
    return facts;
  facts.answers = true;
  facts.columns = ColumnNames::shared(projection_column_names(items));
  // Names are most often distinct: each item has the slot of its place.
  const std::vector<std::string>& names = facts.columns;
  bool distinct = true;
  for (size_t k = 1; k < names.size() && distinct; ++k)
    for (size_t j = 0; j < k; ++j)
      if (names[j] == names[k]) distinct = false;
  if (distinct) facts.layout = layout_of(names);
  return facts;
}

// The facts of `clauses` when they are a lone RETURN part that answers (see
// lone_return_facts), else null. Worked out once per built script where the
// script keeps them; otherwise made into `made`.
const LoneReturnFacts* lone_return_of(const std::vector<Clause>& clauses, std::optional<LoneReturnFacts>& made) {
  if (clauses.size() != 1 || clauses.front().kind != Clause::Kind::Return) return nullptr;
  const LoneReturnFacts* facts = kept_part_facts(&clauses, [&] { return lone_return_facts(clauses); });
  if (facts == nullptr) facts = &made.emplace(lone_return_facts(clauses));
  return facts->answers ? facts : nullptr;
}

// The one row of a lone RETURN part, projected as the row pipeline projects it
// from the unit row, without planning a pipeline. Made where it is handed back.
// REQUIRES: `facts` are the part's, and it answers (lone_return_of).
ExecResult<QueryResult> lone_return(const ClauseRunner& runner, const std::vector<Clause>& clauses,
                                    const EvalContext& base, const LoneReturnFacts& facts) {
  const std::vector<ProjectionItem>& items = clauses.front().return_().projection.items.items;
  ExecResult<QueryResult> done(std::in_place);
  QueryResult& result = *done;
  result.columns = facts.columns;
  RowShape shape;
  if (facts.layout) {
    shape.layout = facts.layout;
  } else {
    shape = row_shape_of(result.columns);
  }
  const Record empty;
  EvalContext row = EvalContext::layered_over(base);
  row.view_record(empty);
  // A taker that turns the row into something else at once gets its values as
  // cells: no row block, no layout (a text and every other non-scalar value lie
  // beside the cells, as made).
  if (facts.layout && cell_rows_wanted(&clauses)) {
    ResultCells& cells = result.cells.emplace();
    cells.width = items.size();
    cells.rows = 1;
    cells.cells.reserve(items.size());
    for (size_t k = 0; k < items.size(); ++k) {
      auto v = evaluate(runner.evaluator, items[k].expression, row);
      if (!v.ok()) {
        done = v.take_error();
        return done;
      }
      const Value& value = *v;
      switch (value.kind()) {
        case Value::Kind::Boolean: cells.cells.push_back(PropertyValue::boolean(value.as_bool())); break;
        case Value::Kind::Integer: cells.cells.push_back(PropertyValue::integer(value.as_int())); break;
        case Value::Kind::Float: cells.cells.push_back(PropertyValue::floating(value.as_float())); break;
        case Value::Kind::Null: cells.cells.emplace_back(); break;
        default:
          cells.values.emplace_back(k, std::move(*v));
          cells.cells.emplace_back();
          break;
      }
    }
    result.stats.derive_counters();
    return done;
  }
  Record output(shape.layout);
  for (size_t k = 0; k < items.size(); ++k) {
    auto v = evaluate(runner.evaluator, items[k].expression, row);
    if (!v.ok()) {
      done = v.take_error();
      return done;
    }
    output.value(facts.layout ? k : shape.slots[k]) = std::move(*v);
  }
  result.records.push_back(std::move(output));
  result.stats.derive_counters();
  return done;
}

// The roads of a part that is not a lone RETURN, in order of preference.
ExecResult<QueryResult> run_roads(const ClauseRunner& runner, const std::vector<Clause>& clauses,
                                  const EvalContext& base) {
  // A part that only reads is answered by none of the write roads: its reading
  // roads are asked at once, in the same order.
  if (std::none_of(clauses.begin(), clauses.end(), [](const Clause& c) { return is_updating_clause(c.kind); })) {
    if (auto counted = count_shortcut(runner.evaluator.store, clauses, base)) return std::move(*counted);
    if (auto batched = vec::run_batched_reads(runner, clauses, base)) return std::move(*batched);
    return ClausePipeline(runner, clauses, base).run();
  }
  // A MERGE of one node by its key alone, its result made where it is handed back.
  if (merges_point_node_alone(runner, clauses, base)) return run_point_node_merge(runner, clauses, base);
  // Writes after looked-up nodes or from a parameter list: forms that the
  // reading roads below never answer.
  // A SET after `UNWIND ... MATCH` whose values read the matches, or over a
  // long parameter list of plain values: the column road computes them over
  // batches where the parameter-list road below would make and evaluate a row
  // per match.
  if (vec::unwound_set_by_columns(clauses, base))
    if (auto set = vec::run_column_set(runner, clauses, base)) return std::move(*set);
  if (auto written = run_param_list_writes(runner, clauses, base)) return std::move(*written);
  if (auto written = vec::run_writes_in_turn(runner, clauses, base)) return std::move(*written);
  if (auto counted = count_shortcut(runner.evaluator.store, clauses, base)) return std::move(*counted);
  if (auto batched = vec::run_batched(runner.evaluator, clauses, base)) return std::move(*batched);
  // A closing SET (REMOVE) of one variable's properties, written a column at a time.
  if (auto set = vec::run_column_set(runner, clauses, base)) return std::move(*set);
  if (auto removed = vec::run_column_remove(runner, clauses, base)) return std::move(*removed);
  // A closing DELETE after a WITH: its ids read through the WITH's stages, not
  // handed to the row pipeline at the clause after the WITH.
  if (vec::passes_with(clauses, clauses.size() - 1))
    if (auto deleted = vec::run_column_delete(runner, clauses, base)) return std::move(*deleted);
  if (auto batched = vec::run_batched_prefix(runner, clauses, base)) return std::move(*batched);
  if (auto batched = vec::run_batched_update(runner, clauses, base)) return std::move(*batched);
  if (auto after = vec::run_after_writes(runner, clauses, base)) return std::move(*after);
  return ClausePipeline(runner, clauses, base).run();
}

}  // namespace

ExecResult<QueryResult> run_clauses(const ClauseRunner& runner, const std::vector<Clause>& clauses,
                                    const EvalContext& base) {
  if (reference_pipeline_forced()) return ClausePipeline(runner, clauses, base).run();
  // Each road's result is made in the place this function hands it back in.
  std::optional<LoneReturnFacts> made;
  if (const LoneReturnFacts* facts = lone_return_of(clauses, made)) return lone_return(runner, clauses, base, *facts);
  return run_roads(runner, clauses, base);
}

ExecResult<QueryResult> execute_single_query(Executor& executor, const std::vector<Clause>& clauses) {
  const EvalContext base(executor.parameters);
  ClauseRunner runner{executor.evaluator(), &executor, &executor.procedures};
  return run_clauses(runner, clauses, base);
}

}  // namespace kyv
