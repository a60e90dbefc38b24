#include "kyv/exec/vector/stage/shortest_stage.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "kyv/exec/vector/join/optional_stage.h"
#include "kyv/exec/vector/stage/with_stage.h"

namespace kyv::vec {

namespace {

// The plan of a WITH of the names the rows of the MATCH at `clauses[at]` bind,
// with the stage of the clauses after it; nullopt when they take none.
std::optional<BatchPlan> plan_after(const std::vector<Clause>& clauses, size_t at, const Expression* where,
                                    const BatchPlan& reading, const ExpressionEvaluator& evaluator,
                                    const EvalContext& base) {
  if (reading.output != BatchPlan::Output::Rows || reading.items.size() != reading.names.size()) return std::nullopt;
  const PatternPart& part = clauses[at].match().pattern.parts.back();
  const RelationshipPattern& rel = part.element.inner().chain().chain.front().first;
  BatchPlan plan;
  auto with = std::make_shared<WithClause>();
  with->projection.items.kind = ProjectionItems::Kind::Explicit;
  // Each name once, as an item of its own: a node or relationship of the reading
  // rows stays an entity (null where the reading rows may hold a null), any
  // other value a value.
  auto add = [&](const std::string& name, OutputItem item) {
    if (std::find(plan.names.begin(), plan.names.end(), name) != plan.names.end()) return true;
    if (plan.names.size() >= kMaxElements) return false;
    plan.names.push_back(name);
    with->projection.items.items.push_back(ProjectionItem{Expression(ex::Variable{name}), name, std::nullopt});
    plan.items.push_back(std::move(item));
    return true;
  };
  for (size_t i = 0; i < reading.items.size(); ++i) {
    const OutputItem& read = reading.items[i];
    OutputItem item;
    item.kind = OutputItem::Kind::Value;
    if (read.kind == OutputItem::Kind::Entity) {
      item.kind = OutputItem::Kind::Entity;
      item.element = static_cast<int>(plan.items.size());
      item.relationship = read.relationship;
      if (static_cast<size_t>(item.element) < kMaxElements)
        plan.nullable[static_cast<size_t>(item.element)] = may_be_null(reading, read.element);
    }
    if (!add(reading.names[i], std::move(item))) return std::nullopt;
  }
  for (const auto* name : {&rel.variable, &part.variable}) {
    OutputItem item;
    item.kind = OutputItem::Kind::Value;
    if (*name && !add(**name, std::move(item))) return std::nullopt;
  }
  if (where != nullptr) with->where_clause = *where;
  plan.output = BatchPlan::Output::Rows;
  plan.projection = &with->projection;
  plan.with = with.get();
  plan.own_with = std::move(with);
  plan.next_clause = at + 1;
  auto bound = [&](std::string_view name) {
    return std::find(plan.names.begin(), plan.names.end(), name) != plan.names.end();
  };
  plan.stage = plan_with_stage(plan, clauses, bound, evaluator, base);
  if (!plan.stage) return std::nullopt;
  return plan;
}

}  // namespace

const BatchPlan* shortest_stage_plan(KeptPlan& kept, const std::vector<Clause>& clauses, size_t at,
                                     const Expression* where, const BatchPlan& reading,
                                     const ExpressionEvaluator& evaluator, const EvalContext& base) {
  if (kept.get() == nullptr || !rebind_plan(*kept.get(), evaluator, base)) {
    auto fresh = plan_after(clauses, at, where, reading, evaluator, base);
    if (!fresh) return nullptr;
    const bool keepable = fresh->keepable;
    kept.keep(std::make_unique<BatchPlan>(std::move(*fresh)), keepable);
  }
  return kept.get();
}

}  // namespace kyv::vec
