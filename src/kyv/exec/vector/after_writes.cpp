#include "kyv/exec/vector/after_writes.h"

#include <algorithm>
#include <memory>
#include <string>

#include "kyv/exec/projection/projection.h"
#include "kyv/exec/projection/value_key.h"
#include "kyv/exec/rows/clause_pipeline.h"
#include "kyv/exec/run/entity_values.h"
#include "kyv/exec/update/param_list_writes.h"
#include "kyv/exec/vector/plan/batch_plan.h"
#include "kyv/exec/vector/merged_point_nodes.h"
#include "kyv/exec/vector/plan/kept_plans.h"
#include "kyv/exec/vector/stage/with_stage.h"
#include "kyv/exec/vector/written_return.h"
#include "kyv/store/graph_backend.h"
#include "kyv/store/record_values.h"
#include "kyv/value/work_interrupt.h"

namespace kyv::vec {

namespace {

// What a column of the rows after the writes holds in every row.
enum class Holds : uint8_t { Unknown, Values, Nodes, Relationships };

// The names the rows after the writes bind (the engine's own columns left
// out), in the rows' order, and what each column holds.
struct RowColumns {
  std::vector<std::string> names;
  std::vector<Holds> holds;
  std::vector<bool> nullable;  // a column of nodes or relationships holding a null
};

// True when `value`, a node or relationship, is as the store holds it now: still
// pending (read from the store when first asked for; the store reads every
// pending value before a change), or read with the labels, type and properties
// the store holds. A stage reads the store where the row pipeline reads the value.
bool as_stored(const GraphBackend& store, const Value& value) {
  if (value.is(Value::Kind::Node)) {
    auto view = store.get_node(value.node_id());
    if (!view) return false;
    if (value.is_pending_entity()) return true;
    const NodeValue& held = value.as_node();
    const NodeValue stored = node_value_from_record(*view);
    return held.labels == stored.labels &&
           same_value_key(Value::map(held.properties), Value::map(stored.properties));
  }
  auto view = store.get_relationship(value.relationship_id());
  if (!view) return false;
  if (value.is_pending_entity()) return true;
  const RelationshipValue& held = value.as_relationship();
  RelationshipValue stored;
  fill_relationship_value(stored, *view);
  return held.rel_type == stored.rel_type &&
         same_value_key(Value::map(held.properties), Value::map(stored.properties));
}

// The columns of `rows` (not empty); false when the rows bind different names,
// or a node or relationship in a column is not as the store holds it.
bool read_columns(const GraphBackend& store, const RecordSet& rows, RowColumns& out) {
  const Record& first = rows.front();
  for (size_t s = 0; s < first.size(); ++s)
    if (!is_hidden_column(first.name(s))) out.names.push_back(first.name(s));
  const size_t count = out.names.size();
  out.holds.assign(count, Holds::Unknown);
  out.nullable.assign(count, false);
  std::vector<size_t> slots(count);
  const RowLayout* layout = nullptr;
  bool first_row = true;
  for (const Record& row : rows) {
    if (first_row || row.layout() != layout) {
      first_row = false;
      layout = row.layout();
      const size_t hidden = layout == nullptr ? 0 : layout->hidden_names();
      if (row.size() != count + hidden) return false;
      for (size_t i = 0; i < count; ++i) {
        slots[i] = row.slot_of(out.names[i]);
        if (slots[i] == RowLayout::npos) return false;
      }
    }
    for (size_t i = 0; i < count; ++i) {
      const Value& value = row.value(slots[i]);
      Holds holds = Holds::Values;
      if (value.is_null()) {
        out.nullable[i] = true;
        continue;
      }
      if (value.is(Value::Kind::Node) || value.is(Value::Kind::Relationship)) {
        if (!as_stored(store, value)) return false;
        holds = value.is(Value::Kind::Node) ? Holds::Nodes : Holds::Relationships;
      }
      if (out.holds[i] == Holds::Unknown) out.holds[i] = holds;
      if (out.holds[i] != holds) out.holds[i] = Holds::Values;
    }
  }
  for (Holds& holds : out.holds)
    if (holds == Holds::Unknown) holds = Holds::Values;
  return true;
}

bool holds_entities(Holds holds) { return holds == Holds::Nodes || holds == Holds::Relationships; }

// The plan of a WITH of the rows' names put right after the writes, with the
// stage of the clauses from `at` on; nullopt when they take none.
std::optional<BatchPlan> plan_after(const std::vector<Clause>& clauses, size_t at, const RowColumns& columns,
                                    const ExpressionEvaluator& evaluator, const EvalContext& base) {
  if (columns.names.size() > kMaxElements) return std::nullopt;
  BatchPlan plan;
  auto with = std::make_shared<WithClause>();
  with->projection.items.kind = ProjectionItems::Kind::Explicit;
  for (size_t i = 0; i < columns.names.size(); ++i) {
    const std::string& name = columns.names[i];
    with->projection.items.items.push_back(ProjectionItem{Expression(ex::Variable{name}), name, std::nullopt});
    OutputItem item;
    item.kind = OutputItem::Kind::Value;
    if (holds_entities(columns.holds[i])) {
      // A node or relationship stays an entity (null where a row holds a null).
      item.kind = OutputItem::Kind::Entity;
      item.element = static_cast<int>(i);
      item.relationship = columns.holds[i] == Holds::Relationships;
      plan.nullable[i] = columns.nullable[i];
    }
    plan.items.push_back(std::move(item));
  }
  plan.names = columns.names;
  plan.output = BatchPlan::Output::Rows;
  plan.projection = &with->projection;
  plan.with = with.get();
  plan.own_with = std::move(with);
  plan.next_clause = at;
  auto bound = [&](std::string_view name) {
    return std::find(plan.names.begin(), plan.names.end(), name) != plan.names.end();
  };
  plan.stage = plan_with_stage(plan, clauses, bound, evaluator, base);
  if (!plan.stage) return std::nullopt;
  return plan;
}

// True when `plan` (from plan_after) was made for rows with `columns`.
bool plan_fits(const BatchPlan& plan, const RowColumns& columns) {
  if (plan.names != columns.names) return false;
  for (size_t i = 0; i < columns.names.size(); ++i) {
    const OutputItem& item = plan.items[i];
    if (!holds_entities(columns.holds[i])) {
      if (item.kind != OutputItem::Kind::Value) return false;
      continue;
    }
    if (item.kind != OutputItem::Kind::Entity || item.relationship != (columns.holds[i] == Holds::Relationships) ||
        plan.nullable[i] != columns.nullable[i])
      return false;
  }
  return true;
}

// At most this many rows after the writes are projected row by row by a RETURN
// that projects each row alone: fewer than the batched stages take to repay
// their setting up.
constexpr size_t kRowsProjectedAlone = 32;

// The result of a RETURN right after the writes that projects each row alone
// (explicit items, no aggregate, DISTINCT, ORDER BY, SKIP or LIMIT) over a few
// rows: each row projected in order as the row pipeline's step projects it, the
// first failing row's error the answer. nullopt for other clauses or more rows.
std::optional<ExecResult<QueryResult>> returned_alone(const ClauseRunner& runner, const std::vector<Clause>& clauses,
                                                      const EvalContext& base, size_t at, const RecordSet& rows) {
  if (at + 1 != clauses.size() || clauses[at].kind != Clause::Kind::Return || rows.size() > kRowsProjectedAlone)
    return std::nullopt;
  const Projection& projection = clauses[at].return_().projection;
  KeptPlan kept(&clauses[at]);
  KeptReturn& returned = kept.kept_return();
  if (!returned.made) {
    returned.row_by_row = projection.items.kind == ProjectionItems::Kind::Explicit && !projection.skip &&
                          !projection.limit && projects_row_by_row(projection);
    if (returned.row_by_row) returned.columns = projection_column_names(projection.items.items);
    returned.made = true;
  }
  if (!returned.row_by_row) return std::nullopt;
  QueryResult result;
  result.columns = returned.columns;
  result.records.reserve(rows.size());
  for (const Record& row : rows) {
    poll_interrupt();
    auto projected = project_single_row(projection, returned.columns, runner.evaluator, base, row, returned.shape);
    if (!projected.ok()) return ExecResult<QueryResult>(projected.take_error());
    result.records.push_back(std::move(*projected));
  }
  result.stats.derive_counters();
  return ExecResult<QueryResult>(std::move(result));
}

// The result of the clauses from `at` on over `rows` (those that reach `at`)
// through the batched stages (or, for a RETURN over a few rows, row by row as
// above); nullopt when the row pipeline must answer them.
// The rows are left as they are.
std::optional<ExecResult<QueryResult>> staged_reads(const ClauseRunner& runner, const std::vector<Clause>& clauses,
                                                    const EvalContext& base, size_t at, const RecordSet& rows) {
  if (auto returned = returned_alone(runner, clauses, base, at, rows)) return returned;
  const ExpressionEvaluator& evaluator = runner.evaluator;
  RowColumns columns;
  if (!rows.empty() && !read_columns(evaluator.store, rows, columns)) return std::nullopt;
  // No row passes no value: any plan of the clauses serves.
  KeptPlan kept(&clauses[at]);
  BatchPlan* plan = kept.get();
  if (plan != nullptr && !rows.empty() && !plan_fits(*plan, columns)) plan = nullptr;
  if (plan != nullptr && !rebind_plan(*plan, evaluator, base)) plan = nullptr;
  if (plan == nullptr) {
    if (rows.empty()) return std::nullopt;
    auto fresh = plan_after(clauses, at, columns, evaluator, base);
    if (!fresh) return std::nullopt;
    const bool keepable = fresh->keepable;
    kept.keep(std::make_unique<BatchPlan>(std::move(*fresh)), keepable);
    plan = kept.get();
  }
  // Rows of a last WITH whose clauses run row by row go on in a pipeline of
  // their own (the rows after the writes stay as they were, should the stages
  // give up).
  std::optional<ClausePipeline> rest;
  if (stages_pass_rows_on(*plan)) rest.emplace(runner, clauses, base);
  StageChain stages(*plan, evaluator, base, rest ? &*rest : nullptr);
  for (const Record& row : rows)
    if (!stages.push(row)) break;
  return stages.finish();
}

// Gives `answer` the statistics of the writes before it.
void add_write_stats(ExecResult<QueryResult>& answer, MutationStats&& writes) {
  if (!answer.ok()) return;
  merge_stats(writes, std::move(answer->stats));
  writes.derive_counters();
  answer->stats = std::move(writes);
}

}  // namespace

std::optional<size_t> after_writes_at(const ClauseRunner& runner, const std::vector<Clause>& clauses,
                                      const EvalContext& base) {
  if (runner.executor == nullptr || base.parent() != nullptr || !base.binds_nothing()) return std::nullopt;
  size_t at = clauses.size();
  while (at > 0 && !is_updating_clause(clauses[at - 1].kind)) --at;
  if (at == 0 || at == clauses.size()) return std::nullopt;
  for (size_t i = at; i < clauses.size(); ++i)
    if (clauses[i].kind == Clause::Kind::Call) return std::nullopt;
  return at;
}

bool writes_in_turn(const std::vector<Clause>& clauses, size_t from, size_t at) {
  for (size_t i = from; i < at; ++i)
    if (!is_updating_clause(clauses[i].kind)) return false;
  return from < at;
}

namespace {

// The part's result from the updating clauses [from, at) run over `rows` one
// after the other, as the row pipeline's gathering steps run them (rows are read
// after each one), their statistics added to `writes`, and the clauses from `at`
// on over the rows they hand on.
ExecResult<QueryResult> writes_then_reads(const ClauseRunner& runner, const std::vector<Clause>& clauses,
                                          const EvalContext& base, size_t from, size_t at, RecordSet rows,
                                          MutationStats writes) {
  for (size_t i = from; i < at; ++i) {
    auto done = run_updating_clause(*runner.executor, clauses[i], base, rows, writes, /*rows_read_after=*/true);
    if (!done.ok()) return ExecResult<QueryResult>(done.take_error());
  }
  if (auto answer = staged_reads(runner, clauses, base, at, rows)) {
    add_write_stats(*answer, std::move(writes));
    return std::move(*answer);
  }
  ClausePipeline rest(runner, clauses, base);
  for (Record& row : rows)
    if (!rest.pass_into(at, std::move(row))) break;
  ExecResult<QueryResult> answer = rest.finish_into(at);
  add_write_stats(answer, std::move(writes));
  return answer;
}

}  // namespace

ExecResult<QueryResult> write_then_read(const ClauseRunner& runner, const std::vector<Clause>& clauses,
                                        const EvalContext& base, size_t from, size_t at, RecordSet rows) {
  return writes_then_reads(runner, clauses, base, from, at, std::move(rows), MutationStats{});
}

ExecResult<QueryResult> finish_after_writes(const ClauseRunner& runner, const std::vector<Clause>& clauses,
                                            const EvalContext& base, ClausePipeline& pipeline, size_t from,
                                            size_t at) {
  auto rows = pipeline.finish_stopped(from);
  if (!rows.ok()) return rows.take_error();
  if (auto answer = staged_reads(runner, clauses, base, at, *rows)) {
    add_write_stats(*answer, pipeline.take_stats());
    return std::move(*answer);
  }
  for (Record& row : *rows)
    if (!pipeline.pass_into(at, std::move(row))) break;
  return pipeline.finish_into(at);
}

namespace {

// True when every item of `set` sets one property or merges a map into a node,
// or every one adds labels (the only SETs of looked-up nodes written without
// rows): others are not looked up twice.
bool sets_properties_or_labels(const SetClause& set) {
  auto all = [&](auto&& of_kind) { return std::all_of(set.items.begin(), set.items.end(), of_kind); };
  return all([](const SetItem& item) {
           return item.kind() == SetItem::Kind::Property || item.kind() == SetItem::Kind::MergeProperties;
         }) ||
         all([](const SetItem& item) { return item.kind() == SetItem::Kind::Labels; });
}

// run_writes_in_turn's answer, made in `done` (left empty for a part of another
// form), so that the part's result is made once, where it is handed back.
void answer_writes_in_turn(const ClauseRunner& runner, const std::vector<Clause>& clauses, const EvalContext& base,
                           std::optional<ExecResult<QueryResult>>& done) {
  const std::optional<size_t> at = after_writes_at(runner, clauses, base);
  if (!at) return;
  // A point MERGE of one node, `UNWIND $p AS r CREATE (v ...)` or `MERGE (v
  // ...)`, and a SET of the looked-up node's properties to row values or of its
  // labels, or a REMOVE from it, write without rows, then hand on their nodes:
  // to a RETURN right after them by their ids, else as rows.
  const bool from_empty_row = writes_in_turn(clauses, 0, *at);
  const bool point_merge = from_empty_row && *at == 1 && clauses[0].kind == Clause::Kind::Merge;
  if (from_empty_row && !point_merge) {
    done.emplace(write_then_read(runner, clauses, base, 0, *at, unit_record_set()));
    return;
  }
  const size_t from = clauses[0].kind == Clause::Kind::Unwind ? 2 : 1;
  WrittenNodes nodes;
  size_t written_at = 2;  // the clause after the nodes' writes
  std::optional<ExecStatus> written;
  if (point_merge) {
    written_at = 1;
    written = merge_point_written(runner, clauses, base, *done.emplace(std::in_place), nodes);
    if (!written) {
      done.emplace(write_then_read(runner, clauses, base, 0, *at, unit_record_set()));
      return;
    }
  } else if (*at == 2 && from == 2 &&
             (clauses[1].kind == Clause::Kind::Create || clauses[1].kind == Clause::Kind::Merge)) {
    // Nothing else answers a part whose writes are its second clause.
    written = write_unwound_nodes(runner, clauses, written_at, base, *done.emplace(std::in_place), nodes);
    if (!written) {
      done.reset();
      return;
    }
  } else {
    if (!writes_in_turn(clauses, from, *at)) return;
    written_at = from + 1;
    if ((clauses[from].kind == Clause::Kind::Set && sets_properties_or_labels(clauses[from].set())) ||
        clauses[from].kind == Clause::Kind::Remove) {
      written = set_looked_up_nodes(runner, clauses, written_at, base, *done.emplace(std::in_place), nodes);
      if (!written) done.reset();
    }
  }
  if (written) {
    if (!written->ok()) {
      done.emplace(written->take_error());
      return;
    }
    if (written_at == *at && return_written_nodes(runner, clauses, base, *at, nodes, **done)) return;
    MutationStats stats = std::move((*done)->stats);
    done.emplace(writes_then_reads(runner, clauses, base, written_at, *at,
                                   written_node_rows(runner.executor->store, nodes), std::move(stats)));
    return;
  }
  auto rows = looked_up_rows(runner, clauses, from, base);
  if (!rows) return;
  if (!rows->ok()) {
    done.emplace(rows->take_error());
    return;
  }
  done.emplace(write_then_read(runner, clauses, base, from, *at, std::move(**rows)));
}

}  // namespace

std::optional<ExecResult<QueryResult>> run_writes_in_turn(const ClauseRunner& runner,
                                                          const std::vector<Clause>& clauses,
                                                          const EvalContext& base) {
  std::optional<ExecResult<QueryResult>> done;
  answer_writes_in_turn(runner, clauses, base, done);
  return done;
}

std::optional<ExecResult<QueryResult>> run_after_writes(const ClauseRunner& runner, const std::vector<Clause>& clauses,
                                                        const EvalContext& base) {
  const std::optional<size_t> at = after_writes_at(runner, clauses, base);
  if (!at) return std::nullopt;
  ClausePipeline pipeline(runner, clauses, base);
  pipeline.stop_before(*at);
  pipeline.pass_into(0, Record{});
  return finish_after_writes(runner, clauses, base, pipeline, 0, *at);
}

}  // namespace kyv::vec
