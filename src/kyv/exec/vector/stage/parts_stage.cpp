#include "kyv/exec/vector/stage/parts_stage.h"

#include <algorithm>

#include "kyv/cypher/ast/expression_children.h"
#include "kyv/exec/vector/expression/compiled_entities.h"
#include "kyv/exec/vector/expression/compiled_paths.h"
#include "kyv/exec/vector/stage/optional_parts.h"
#include "kyv/exec/vector/plan/parts_layout.h"

namespace kyv::vec {

namespace {

// Deeper expressions count as reading every name (the walk below recurses).
constexpr size_t kMaxWalkDepth = 200;

using Names = std::vector<std::pair<std::string, int>>;

int slot_of(const Names& names, std::string_view name) {
  for (const auto& [n, slot] : names)
    if (n == name) return slot;
  return -1;
}

// True when `e` may read a name of `names`.
bool reads_name(const Expression& e, const Names& names, size_t depth = 0) {
  if (depth > kMaxWalkDepth) return true;
  if (e.kind() == Expression::Kind::Variable) return slot_of(names, e.as<ex::Variable>().name) >= 0;
  bool reads = false;
  for_each_child(e, [&](const Expression& child) { reads = reads || reads_name(child, names, depth + 1); });
  return reads;
}

bool map_reads_name(const std::optional<PatternProperties>& properties, const Names& names) {
  if (!properties || properties->kind() == PatternProperties::Kind::Parameter) return false;
  const ExpressionMap& map = properties->map();
  for (size_t i = 0; i < map.size(); ++i)
    if (reads_name(map.at_index(i).second, names)) return true;
  return false;
}

// True when a property map of the pattern may read a name of `names`.
bool pattern_reads_names(const PartsLayout& layout, const Names& names) {
  for (const PartLayout& part : layout.parts) {
    const PatternChain& chain = *part.chain;
    if (map_reads_name(chain.start.properties, names)) return true;
    for (const auto& [rel, node] : chain.chain)
      if (map_reads_name(rel.properties, names) || map_reads_name(node.properties, names)) return true;
  }
  return false;
}

// The columns of `layout.bound_before` that a position of the pattern names.
std::vector<size_t> named_bound_columns(const PartsLayout& layout) {
  std::vector<size_t> named;
  auto note = [&](int column) {
    for (const auto& [name, c] : layout.bound_before)
      if (c == column && std::find(named.begin(), named.end(), static_cast<size_t>(column)) == named.end())
        named.push_back(static_cast<size_t>(column));
  };
  for (const PartLayout& part : layout.parts) {
    for (int column : part.nodes) note(column);
    for (int column : part.rels) note(column);
  }
  return named;
}

}  // namespace

bool plan_parts_match(WithStage& stage, const MatchClause& match, const Names& inputs, Names& visible) {
  BatchPlan& plan = stage.plan;
  // What planning the MATCH as one chain may have left.
  plan.chain = nullptr;
  plan.uses = {};
  plan.nullable = {};
  visible.clear();
  stage.from = -1;
  stage.bound.clear();
  stage.carried.clear();
  stage.carried_values.clear();
  stage.match_value_slots = {};
  stage.reaching.reset();
  if (plan.optional && !optional_parts_fit(match)) return false;

  // The WITH's entities keep their slots as columns; no new column takes a slot
  // of the WITH's batch.
  Names bound_before;
  std::array<bool, kMaxElements> taken{};
  for (const auto& [name, slot] : inputs) {
    if (is_value_slot(slot)) {
      taken[static_cast<size_t>(slot - kValueSlot)] = true;
      continue;
    }
    taken[static_cast<size_t>(slot)] = true;
    bound_before.emplace_back(name, slot);
  }
  auto layout = lay_out_parts(match, bound_before, taken);
  if (!layout) return false;
  // A new variable or path that a value of the WITH names is the row pipeline's
  // to report.
  for (const auto& [name, column] : layout->variables)
    if (slot_of(inputs, name) >= 0) return false;
  for (const PartLayout& part : layout->parts)
    if (part.path && slot_of(inputs, *part.path) >= 0) return false;
  const std::vector<size_t> named = named_bound_columns(*layout);
  // A part matched from scratch for each row is narrowed by its start's map (a
  // part whose start a passed node reaches walks from those nodes alone).
  for (size_t k = 0; k < layout->parts.size(); ++k) {
    const PartLayout& part = layout->parts[k];
    const bool from_scratch =
        (k == 0 ? part.node_bound[0] != Bound::Earlier : part.replayed) && part.start_reaches.empty();
    if (from_scratch && !part.chain->start.properties && !named.empty()) return false;
  }

  visible = inputs;
  for (const auto& [name, slot] : inputs) {
    if (is_value_slot(slot)) {
      const int value = slot - kValueSlot;
      stage.carried_values.emplace_back(value, value);
      stage.match_value_slots[static_cast<size_t>(value)] = true;
    } else {
      stage.carried.emplace_back(slot, slot);
      plan.nullable[static_cast<size_t>(slot)] = stage.null_slots[static_cast<size_t>(slot)];
    }
  }
  for (const auto& [name, column] : layout->variables) {
    if (column >= 0) {
      visible.emplace_back(name, column);
      continue;
    }
    // A variable-length hop's relationships: a list in its column's value slot.
    const int list = layout->list_column(name);
    stage.match_value_slots[static_cast<size_t>(list)] = true;
    visible.emplace_back(name, kValueSlot + list);
  }
  for (size_t k = 0; k < layout->parts.size(); ++k)
    if (layout->parts[k].path) visible.emplace_back(*layout->parts[k].path, path_name(static_cast<int>(k)));
  if (pattern_reads_names(*layout, inputs)) stage.bound = inputs;
  plan.parts = std::move(layout);
  if (plan.optional) mark_new_columns_nullable(*plan.parts, plan.nullable);
  return true;
}

PartsRows::PartsRows(const WithStage& stage, const ExpressionEvaluator& evaluator, const EvalContext& base,
                     Batch& batch)
    : stage_(stage), evaluator_(evaluator), base_(base), batch_(batch), named_(named_bound_columns(*stage.plan.parts)) {
  if (stage.bound.empty()) shared_.emplace(*stage.plan.parts, evaluator, base, stage.plan.uses, batch);
}

PartsRows::~PartsRows() = default;

void PartsRows::carry(PartsScan& scan, const Batch& input, uint16_t row) const {
  for (const auto& [slot, column] : stage_.carried) {
    const auto s = static_cast<size_t>(slot);
    if (stage_.entity_slots[s]) scan.bind(static_cast<size_t>(column), input.ids[s][row], input.properties[s][row]);
  }
  for (const auto& [slot, to] : stage_.carried_values)
    scan.carry_value(static_cast<size_t>(to), input.values[static_cast<size_t>(slot)][row]);
}

ScanEnd PartsRows::run(const Batch& input, uint16_t row, ChainScan::BatchSink sink) {
  // A pattern that names a null entity matches nothing.
  for (size_t column : named_)
    if (input.ids[column][row] == kNoEntity) return ScanEnd::Completed;
  if (shared_) {
    carry(*shared_, input, row);
    return shared_->run(sink);
  }
  // The property maps read the row's names: a scan over a context that binds them.
  EvalContext context = EvalContext::layered_over(base_);
  for (const auto& [name, slot] : stage_.bound) {
    if (is_value_slot(slot)) {
      context.set(name, input.values[static_cast<size_t>(slot - kValueSlot)][row]);
      continue;
    }
    Value entity;
    if (!entity_value(evaluator_.store, slot, input.ids[static_cast<size_t>(slot)][row], entity))
      return ScanEnd::NeedsRows;
    context.set(name, std::move(entity));
  }
  PartsScan scan(*stage_.plan.parts, evaluator_, context, stage_.plan.uses, batch_);
  carry(scan, input, row);
  return scan.run(sink);
}

}  // namespace kyv::vec
