/*
 * Carries the rows bound before a write over to the clauses that read after it. choose_names must
 * come first, since `begin` sizes the columns by its names; `take` then appends batch after batch,
 * and read_after replays the columns once the write is done. The replay first tries the stages of
 * a plan built around a made-up WITH, and falls back to the row pipeline when they give no answer.
 * Column i, name i and item i of that plan belong together throughout, and the helpers here rely
 * on that shared index.
 */
#include "kyv/exec/vector/held_rows.h"

#include <algorithm>
#include <memory>

#include "kyv/exec/projection/projection.h"
#include "kyv/exec/rows/clause_pipeline.h"
#include "kyv/exec/run/entity_values.h"
#include "kyv/exec/run/row_layout.h"
#include "kyv/exec/vector/column_targets.h"
#include "kyv/exec/vector/output/entity_groups.h"
#include "kyv/exec/vector/output/row_outputs.h"
#include "kyv/exec/vector/plan/batch_plan.h"
#include "kyv/exec/vector/plan/kept_plans.h"
#include "kyv/exec/vector/stage/with_batches.h"
#include "kyv/exec/vector/stage/with_stage.h"
#include "kyv/store/graph_backend.h"

namespace kyv::vec {

namespace {

// Keeps the order of first binding and drops repeats: `(a)-[r]->(b), (a)-->(c)` gives a, r, b, c.
// An unnamed element adds nothing.
void hold_name(std::vector<std::string>& names, const std::optional<std::string>& name) {
  if (name && std::find(names.begin(), names.end(), *name) == names.end()) names.push_back(*name);
}

// Deeper values are not looked into: they are left to the other roads.
constexpr size_t kHeldValueDepth = 64;

// True when `value` is or holds a node, relationship or path, which a held row
// would keep as it was read, where the row pipeline reads the rows' own
// columns again after the write.
bool holds_graph_values(const Value& value, size_t depth = 0) {
  switch (value.kind()) {
    case Value::Kind::Node:
    case Value::Kind::Relationship:
    case Value::Kind::Path: return true;
    case Value::Kind::List:
      // Too deep to search, so it counts as holding a graph value and `take` refuses it. The value
      // itself is at depth 0, so containers at depths 0 to 64 are still opened.
      if (depth > kHeldValueDepth) return true;
      for (const Value& v : value.as_list())
        if (holds_graph_values(v, depth + 1)) return true;
      return false;
    case Value::Kind::Map:
      if (depth > kHeldValueDepth) return true;
      for (const auto& [key, v] : value.as_map())
        if (holds_graph_values(v, depth + 1)) return true;
      return false;
    default: return false;
  }
}

bool held_entities(HeldRows::Holds holds) { return holds != HeldRows::Holds::Values; }

}  // namespace

bool bound_names(const std::vector<Clause>& clauses, size_t end, std::vector<std::string>& names) {
  names.clear();
  // Steps back to just after the last WITH before the write, as that WITH hides every earlier
  // name. For MATCH, WITH, UNWIND, SET with `end` 3, `from` stops at 2 and clauses[1] gives the
  // first names. At 0 there is no WITH and the list starts empty.
  size_t from = end;
  while (from > 0 && clauses[from - 1].kind != Clause::Kind::With) --from;
  if (from > 0) {
    const ProjectionItems& items = clauses[from - 1].with().projection.items;
    if (items.kind != ProjectionItems::Kind::Explicit) return false;
    names = projection_column_names(items.items);
  }
  for (size_t i = from; i < end; ++i) {
    const Clause& clause = clauses[i];
    if (clause.kind == Clause::Kind::Unwind) {
      hold_name(names, clause.unwind().variable);
      continue;
    }
    if (clause.kind != Clause::Kind::Match && clause.kind != Clause::Kind::OptionalMatch) return false;
    for (const PatternPart& part : clause.match().pattern.parts) {
      if (part.variable || part.element.kind() != PatternElement::Kind::Chain) return false;
      const PatternChain& chain = part.element.chain();
      hold_name(names, chain.start.variable);
      for (const auto& [relationship, node] : chain.chain) {
        hold_name(names, relationship.variable);
        hold_name(names, node.variable);
      }
    }
  }
  // A name's position later serves as its element number in held_rows_plan, so the number of names
  // is bounded by kMaxElements.
  return names.size() <= kMaxElements;
}

bool reads_after(const std::vector<Clause>& clauses, size_t at) {
  // With no clause after the write there is nothing to hand rows to.
  if (at >= clauses.size()) return false;
  for (size_t i = at; i < clauses.size(); ++i) {
    const Clause& clause = clauses[i];
    if (is_updating_clause(clause.kind) || clause.kind == Clause::Kind::Call) return false;
    const Projection* projection = clause.kind == Clause::Kind::With     ? &clause.with().projection
                                   : clause.kind == Clause::Kind::Return ? &clause.return_().projection
                                                                         : nullptr;
    // A `*` projects every name in scope, while choose_names may have left out names that nothing
    // reads.
    if (projection != nullptr && projection->items.kind != ProjectionItems::Kind::Explicit) return false;
  }
  return true;
}

void HeldRows::begin(const BatchPlan& returned, size_t first) {
  // Drops whatever an earlier read left. The columns point into `returned.items`, so that plan
  // must stay alive and its items in place until the last `take`.
  columns_.assign(names_.size(), Column{});
  size_ = 0;
  for (size_t i = 0; i < names_.size(); ++i) {
    Column& column = columns_[i];
    column.item = &returned.items[first + i];
    if (column.item->kind == OutputItem::Kind::Entity)
      column.holds = column.item->relationship ? Holds::Relationships : Holds::Nodes;
  }
}

// When this gives false, some columns may already be longer than others and size_ does not count
// the batch, so the held rows must not be read afterwards.
bool HeldRows::take(const GraphBackend& store, const Batch& batch, const Selection& selection) {
  for (Column& column : columns_) {
    if (held_entities(column.holds)) {
      const uint64_t* ids = batch.ids[static_cast<size_t>(column.item->element)].get();
      for (uint16_t row : selection) {
        column.ids.push_back(ids[row]);
        // One null marks the whole column for good; the plan of the stages is later chosen by this
        // flag.
        column.nullable = column.nullable || ids[row] == kNoEntity;
      }
      continue;
    }
    for (uint16_t row : selection) {
      std::optional<Value> value = item_value(store, batch, *column.item, row);
      if (!value || holds_graph_values(*value)) return false;
      column.values.push_back(std::move(*value));
    }
  }
  // Counted once per batch, after every column has taken one entry for each selected row.
  size_ += selection.size();
  return true;
}

ExecResult<QueryResult> HeldRows::read_after(const ClauseRunner& runner, const std::vector<Clause>& clauses,
                                             const EvalContext& base, size_t at) {
  // An answer from the stages is final even when it is an error. Without one, the columns are
  // still whole, because `staged` only copies out of them, and the pipeline starts again from the
  // first held row.
  if (auto answer = staged(runner, clauses, base, at)) return std::move(*answer);
  return through_pipeline(runner, clauses, base, at);
}

namespace {

// The plan of a WITH of the held names put right after the write, with the
// stage of the clauses from `at` on; nullopt when they take none.
std::optional<BatchPlan> held_rows_plan(const std::vector<Clause>& clauses, size_t at, const std::vector<std::string>& names,
                                    const std::vector<HeldRows::Holds>& holds, const std::vector<bool>& nullable,
                                    const ExpressionEvaluator& evaluator, const EvalContext& base) {
  BatchPlan plan;
  auto with = std::make_shared<WithClause>();
  with->projection.items.kind = ProjectionItems::Kind::Explicit;
  for (size_t i = 0; i < names.size(); ++i) {
    // Each name is projected as itself, as in `WITH a AS a, x AS x`, so the later clauses find it
    // under the name they use.
    with->projection.items.items.push_back(ProjectionItem{Expression(ex::Variable{names[i]}), names[i], std::nullopt});
    OutputItem item;
    item.kind = OutputItem::Kind::Value;
    if (held_entities(holds[i])) {
      item.kind = OutputItem::Kind::Entity;
      // The column's index is the element number, so the entity in column 2 is element 2 and its
      // null flag is plan.nullable[2].
      item.element = static_cast<int>(i);
      item.relationship = holds[i] == HeldRows::Holds::Relationships;
      plan.nullable[i] = nullable[i];
    }
    plan.items.push_back(std::move(item));
  }
  plan.names = names;
  plan.output = BatchPlan::Output::Rows;
  plan.projection = &with->projection;
  plan.with = with.get();
  // `projection` and `with` are plain pointers into this clause, which is in no query; the plan
  // must own it for as long as they are used.
  plan.own_with = std::move(with);
  plan.next_clause = at;
  auto bound = [&](std::string_view name) { return std::find(names.begin(), names.end(), name) != names.end(); };
  plan.stage = plan_with_stage(plan, clauses, bound, evaluator, base);
  if (!plan.stage) return std::nullopt;
  return plan;
}

// True when `plan` (from held_rows_plan) was made for columns of these kinds.
bool held_plan_fits(const BatchPlan& plan, const std::vector<std::string>& names, const std::vector<HeldRows::Holds>& holds,
               const std::vector<bool>& nullable) {
  // Equal names also mean one item per name, which the indexing below needs.
  if (plan.names != names) return false;
  for (size_t i = 0; i < names.size(); ++i) {
    const OutputItem& item = plan.items[i];
    if (!held_entities(holds[i])) {
      if (item.kind != OutputItem::Kind::Value) return false;
      continue;
    }
    // Nullability depends on the rows of the run, so a plan made when a column held no null does
    // not fit a run where it holds one, nor the other way round.
    if (item.kind != OutputItem::Kind::Entity || item.relationship != (holds[i] == HeldRows::Holds::Relationships) ||
        plan.nullable[i] != nullable[i])
      return false;
  }
  return true;
}

}  // namespace

namespace {

// The names a part's held rows hold, worked out on its first run.
struct HeldNames final : KeptWrite {
  bool held = false;  // false: the rows are of a form not held
  std::vector<std::string> names;
};

// The names of `names` (bound by clauses [0, end)) that the stages of the
// clauses after the write at `end` read, or all of them when those clauses take
// no stages. Planned from what the clauses tell each name holds (column_targets.h).
std::vector<std::string> names_read_after(const std::vector<Clause>& clauses, size_t end,
                                          std::vector<std::string> names, const ExpressionEvaluator& evaluator,
                                          const EvalContext& base) {
  std::vector<HeldRows::Holds> holds;
  for (const std::string& name : names) {
    const TargetKind kind = bound_kind(clauses, end, name);
    holds.push_back(kind == TargetKind::Node           ? HeldRows::Holds::Nodes
                    : kind == TargetKind::Relationship ? HeldRows::Holds::Relationships
                                                       : HeldRows::Holds::Values);
  }
  // The clause at `end` is the write, so planning starts one past it. No row has been read yet, so
  // no column is marked nullable; only the slots of this plan are used, and then it is dropped.
  const std::optional<BatchPlan> probe =
      held_rows_plan(clauses, end + 1, names, holds, std::vector<bool>(names.size(), false), evaluator, base);
  if (!probe) return names;
  const WithStage& stage = *probe->stage;
  std::vector<std::string> read;
  for (size_t i = 0; i < names.size(); ++i) {
    const int slot = stage.slots[i];
    // Only a value that no stage reads is left out; nodes and relationships always stay. With a
    // node `a` and values `x` and `y`, of which only `y` is read, the names held are a and y.
    if (is_value_slot(slot) && !stage.value_slots[static_cast<size_t>(slot - kValueSlot)]) continue;
    read.push_back(names[i]);
  }
  // A WITH holds one item at least.
  return read.empty() ? names : read;
}

}  // namespace

bool HeldRows::choose_names(const ClauseRunner& runner, const std::vector<Clause>& clauses, size_t end,
                            const EvalContext& base) {
  KeptWrite& kept = kept_.kept_write([&]() -> std::unique_ptr<KeptWrite> {
    auto made = std::make_unique<HeldNames>();
    std::vector<std::string> names;
    // A refusal is recorded as well, so later runs with the same kept entry do not examine the
    // clauses again.
    made->held = bound_names(clauses, end, names);
    if (made->held) made->names = names_read_after(clauses, end, std::move(names), runner.evaluator, base);
    return made;
  });
  // An entry of another type under this key counts as a refusal.
  const auto* held = dynamic_cast<const HeldNames*>(&kept);
  if (held == nullptr || !held->held) return false;
  names_ = held->names;
  return true;
}


std::optional<ExecResult<QueryResult>> HeldRows::staged(const ClauseRunner& runner, const std::vector<Clause>& clauses,
                                                        const EvalContext& base, size_t at) {
  const ExpressionEvaluator& evaluator = runner.evaluator;
  std::vector<Holds> holds;
  std::vector<bool> nullable;
  for (const Column& column : columns_) {
    holds.push_back(column.holds);
    nullable.push_back(column.nullable);
  }
  BatchPlan* plan = kept_.get();
  // The fit is checked before the plan is bound to this run's evaluator and context; failing
  // either step leads to a fresh plan.
  if (plan != nullptr && !held_plan_fits(*plan, names_, holds, nullable)) plan = nullptr;
  if (plan != nullptr && !rebind_plan(*plan, evaluator, base)) plan = nullptr;
  if (plan == nullptr) {
    auto fresh = held_rows_plan(clauses, at, names_, holds, nullable, evaluator, base);
    if (!fresh) return std::nullopt;
    const bool keepable = fresh->keepable;
    // The plan goes to kept_ even when it is not keepable, and this run reads it back from there.
    kept_.keep(std::make_unique<BatchPlan>(std::move(*fresh)), keepable);
    plan = kept_.get();
  }

  const WithStage& stage = *plan->stage;
  // Declared before the chain, which holds a pointer to it, so that it is destroyed after the
  // chain.
  std::optional<ClausePipeline> rest;
  if (stages_pass_rows_on(*plan)) rest.emplace(runner, clauses, base);
  StageChain stages(*plan, evaluator, base, rest ? &*rest : nullptr);
  StageInput& input = stages.first_input();
  const GraphBackend& store = evaluator.store;
  // Each held row written into the first stage's input batch, as the stage
  // takes a row of the WITH: a node or relationship as its id, with its stored
  // map where the stage reads it.
  for (size_t r = 0; r < size_; ++r) {
    // Running out of input or room ends the feeding without an error here; finish() below still
    // gives the result.
    if (input.input() == nullptr || !input.make_room()) break;
    Batch& batch = *input.input();
    // The first free row. The size grows only after every column is written, so a half-filled row
    // is never counted.
    const size_t row = batch.size;
    for (size_t i = 0; i < columns_.size(); ++i) {
      const Column& column = columns_[i];
      const int slot = stage.slots[i];
      if (is_value_slot(slot)) {
        // Value slots are numbered from kValueSlot: slot kValueSlot + 2 is batch.values[2].
        const auto s = static_cast<size_t>(slot - kValueSlot);
        if (stage.value_slots[s]) batch.values[s][row] = column.values[r];
        continue;
      }
      const auto e = static_cast<size_t>(slot);
      const uint64_t id = column.ids[r];
      if (id == kNoEntity) {
        // The plan cannot take a null here, so the whole attempt is given up. Rows already fed go
        // away with the chain, and the pipeline runs all of them.
        if (!stage.null_slots[e]) return std::nullopt;
        if (stage.entity_slots[e]) {
          batch.ids[e][row] = kNoEntity;
          batch.properties[e][row] = no_properties();
        }
        continue;
      }
      if (!stage.entity_slots[e]) continue;
      batch.ids[e][row] = id;
      if (!stage.map_slots[e]) {
        batch.properties[e][row] = no_properties();
        continue;
      }
      // Read only now, after the write, so the map shows what the write stored. If it cannot be
      // had, the pipeline takes over.
      const std::optional<PropertiesRef> properties = stored_properties(store, column.holds == Holds::Relationships, id);
      if (!properties) return std::nullopt;
      batch.properties[e][row] = *properties;
    }
    ++batch.size;
  }
  return stages.finish();
}

ExecResult<QueryResult> HeldRows::through_pipeline(const ClauseRunner& runner, const std::vector<Clause>& clauses,
                                                   const EvalContext& base, size_t at) {
  const GraphBackend& store = runner.evaluator.store;
  LayoutRef layout;
  // One name is appended per step in column order, so place i of the record belongs to column i.
  for (const std::string& name : names_) layout = layout_appending(layout.get(), name);
  ClausePipeline rest(runner, clauses, base);
  for (size_t r = 0; r < size_; ++r) {
    Record row(layout);
    for (size_t i = 0; i < columns_.size(); ++i) {
      const Column& column = columns_[i];
      if (!held_entities(column.holds)) {
        row.value(i) = column.values[r];
        continue;
      }
      const uint64_t id = column.ids[r];
      // A null leaves its place as the new record made it, and so does an entity for which the
      // store gives no value below.
      if (id == kNoEntity) continue;
      std::optional<Value> entity =
          column.holds == Holds::Nodes ? read_node_value(store, id) : read_relationship_value(store, id);
      if (entity) row.value(i) = std::move(*entity);
    }
    // False means no more rows are wanted; finish_into still gives the result.
    if (!rest.pass_into(at, std::move(row))) break;
  }
  return rest.finish_into(at);
}

}  // namespace kyv::vec
