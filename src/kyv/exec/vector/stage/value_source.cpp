#include "kyv/exec/vector/stage/value_source.h"

#include "kyv/exec/vector/plan/star_projection.h"
#include "kyv/exec/vector/stage/with_stage.h"
#include "kyv/value/work_interrupt.h"

namespace kyv::vec {

namespace {

// The value slot that holds the UNWIND's element.
constexpr int kElementSlot = 0;

// The WITH of `UNWIND <list> AS x WITH x [WHERE w] RETURN ...` (or `WITH *`),
// neither DISTINCT nor sorted nor paged: it passes the source's rows on as they
// are, and its WHERE judges them before the RETURN. nullptr for any other part.
const WithClause* passing_with(const std::vector<Clause>& clauses, const std::string& name) {
  if (clauses.size() != 3 || clauses[1].kind != Clause::Kind::With || clauses[2].kind != Clause::Kind::Return)
    return nullptr;
  const WithClause& with = clauses[1].with();
  const Projection& p = with.projection;
  if (p.distinct || p.order_by || p.skip || p.limit) return nullptr;
  if (p.items.kind == ProjectionItems::Kind::All) return &with;
  if (p.items.kind != ProjectionItems::Kind::Explicit || p.items.items.size() != 1) return nullptr;
  const ProjectionItem& item = p.items.items.front();
  const auto* variable = item.expression.get_if<ex::Variable>();
  if (variable == nullptr || variable->name != name || (item.alias && *item.alias != name)) return nullptr;
  return &with;
}

// Hands the rows of `batch` that `filter` (when set) keeps to `output`; false
// when no more rows are wanted, `needs_rows` set when the row pipeline must
// answer.
bool hand_on(Batch& batch, Selection& selection, const CompiledPredicate* filter, BatchOutput& output,
             bool& needs_rows) {
  if (batch.size == 0) return true;
  poll_interrupt();
  select_all(batch, selection);
  if (filter != nullptr && !filter->filter(batch, selection)) {
    batch.size = 0;
    needs_rows = true;
    return false;
  }
  const Take taken = output.take(batch, selection);
  batch.size = 0;
  needs_rows = taken == Take::NeedsRows;
  return taken == Take::More;
}

}  // namespace

std::optional<bool> value_source_projects_with(const std::vector<Clause>& clauses) {
  if (clauses.size() < 2) return std::nullopt;
  if (clauses[0].kind == Clause::Kind::With) {
    // One row projected and returned costs less row by row than batched: the
    // batched path takes a leading WITH only when a later clause makes rows.
    for (size_t i = 1; i < clauses.size(); ++i) {
      const Clause::Kind kind = clauses[i].kind;
      if (kind == Clause::Kind::Match || kind == Clause::Kind::OptionalMatch || kind == Clause::Kind::Unwind)
        return true;
    }
    return std::nullopt;
  }
  if (clauses[0].kind != Clause::Kind::Unwind) return std::nullopt;
  if (clauses[1].kind == Clause::Kind::With) return true;
  if (clauses[1].kind == Clause::Kind::Return) return false;
  return std::nullopt;
}

std::optional<BatchPlan> plan_value_source(const std::vector<Clause>& clauses, const ExpressionEvaluator& evaluator,
                                           const EvalContext& base) {
  const std::optional<bool> with = value_source_projects_with(clauses);
  if (!with || base.parent() != nullptr || !base.binds_nothing()) return std::nullopt;
  BatchPlan plan;
  plan.value_source = true;
  const size_t projecting = clauses[0].kind == Clause::Kind::Unwind ? 1 : 0;
  if (projecting == 1) plan.unwind = &clauses[0].unwind();
  const WithClause* passing = plan.unwind ? passing_with(clauses, plan.unwind->variable) : nullptr;
  const size_t returning = passing ? 2 : projecting;
  if (*with && passing == nullptr) {
    // The rest of the part runs batched or row by row; procedures stay with
    // the row pipeline.
    for (size_t i = projecting + 1; i < clauses.size(); ++i)
      if (clauses[i].kind == Clause::Kind::Call) return std::nullopt;
    plan.with = &clauses[projecting].with();
    plan.next_clause = projecting + 1;
    std::vector<std::string> bound;
    if (plan.unwind) bound.push_back(plan.unwind->variable);
    if (!expand_star_with(plan, bound, clauses)) return std::nullopt;
  } else if (passing == nullptr && clauses.size() != projecting + 1) {
    return std::nullopt;
  }
  // The rows bind the UNWIND's variable alone (a value slot), or nothing.
  auto element_of = [&](std::string_view name) {
    if (plan.unwind == nullptr || name != plan.unwind->variable) return CompiledValue::kUnboundName;
    plan.unwind_slot = kElementSlot;
    return kValueSlot + kElementSlot;
  };
  auto is_relationship = [](int) { return false; };
  const Projection& projection = plan.with ? plan.with->projection : clauses[returning].return_().projection;
  if (!lower_projection(plan, projection, element_of, is_relationship, evaluator, base)) return std::nullopt;
  if (passing && passing->where_clause) {
    plan.filter = CompiledPredicate::lower(*passing->where_clause, element_of, base, plan.uses);
    if (!plan.filter) return std::nullopt;
  }
  note_plan_values(plan);
  if (plan.with) {
    auto bound_before = [&](std::string_view name) { return element_of(name) != CompiledValue::kUnboundName; };
    plan.stage = plan_with_stage(plan, clauses, bound_before, evaluator, base);
    // Without a stage the row pipeline takes the WITH's rows, and judges a WHERE
    // of a WITH that does not aggregate beside the input rows.
    if (!plan.stage && plan.with->where_clause && plan.output == BatchPlan::Output::Rows) return std::nullopt;
  }
  bind_plan_run(plan, evaluator, base);
  return plan;
}

bool feed_value_source(const BatchPlan& plan, const ExpressionEvaluator& evaluator, const EvalContext& base,
                       BatchOutput& output) {
  Batch batch;
  std::array<bool, kMaxElements> value_slots{};
  if (plan.unwind_slot >= 0) value_slots[static_cast<size_t>(plan.unwind_slot)] = true;
  batch.reserve({}, value_slots);
  Selection selection;
  bool needs_rows = false;
  if (plan.unwind == nullptr) {
    // The one empty row every part starts from.
    batch.size = 1;
    hand_on(batch, selection, plan.filter.get(), output, needs_rows);
    return !needs_rows;
  }
  auto list = evaluate(evaluator, plan.unwind->expression, base);
  if (!list.ok() || !(list->is_null() || list->is(Value::Kind::List))) return false;
  if (list->is_null()) return true;
  for (const Value& element : list->as_list()) {
    if (batch.full() && !batch.grow()) {
      if (!hand_on(batch, selection, plan.filter.get(), output, needs_rows)) return !needs_rows;
    }
    if (plan.unwind_slot >= 0) batch.values[static_cast<size_t>(plan.unwind_slot)][batch.size] = element;
    ++batch.size;
  }
  hand_on(batch, selection, plan.filter.get(), output, needs_rows);
  return !needs_rows;
}

}  // namespace kyv::vec
