#include "kyv/exec/vector/stage/optional_parts.h"

#include <algorithm>
#include <string>
#include <vector>

#include "kyv/exec/vector/core/batch_handoff.h"
#include "kyv/exec/vector/join/optional_stage.h"
#include "kyv/exec/vector/plan/parts_layout.h"
#include "kyv/exec/vector/join/parts_scan.h"
#include "kyv/exec/vector/stage/parts_stage.h"
#include "kyv/exec/vector/stage/with_stage.h"

namespace kyv::vec {

namespace {

// True when `chain` names one node variable at two of its node positions.
bool names_a_node_twice(const PatternChain& chain) {
  std::vector<const std::string*> names;
  auto seen = [&](const std::optional<std::string>& name) {
    if (!name) return false;
    for (const std::string* n : names)
      if (*n == *name) return true;
    names.push_back(&*name);
    return false;
  };
  if (seen(chain.start.variable)) return true;
  for (const auto& [rel, node] : chain.chain)
    if (seen(node.variable)) return true;
  return false;
}

// The columns the stage's input takes (the WITH's entity slots and value
// slots, and an UNWIND's slot after it), as plan_parts_match leaves them out of
// the pattern's new columns.
std::array<bool, kMaxElements> input_columns(const WithStage& stage) {
  std::array<bool, kMaxElements> taken{};
  for (int slot : stage.slots) taken[static_cast<size_t>(is_value_slot(slot) ? slot - kValueSlot : slot)] = true;
  if (stage.unwind) taken[static_cast<size_t>(stage.unwind_slot)] = true;
  return taken;
}

// The layout of the parts of `whole` marked in `mask` (their pattern is
// `own`), each position at its column in `whole`.
std::unique_ptr<PartsLayout> lay_out_subset(const PartsLayout& whole, unsigned mask,
                                            const std::array<bool, kMaxElements>& taken, MatchClause& own) {
  std::vector<size_t> kept;
  for (size_t k = 0; k < whole.parts.size(); ++k) {
    if ((mask & (1u << k)) == 0) continue;
    kept.push_back(k);
    own.pattern.parts.push_back(PatternPart{std::nullopt, PatternElement{*whole.parts[k].chain}});
  }
  auto layout = lay_out_parts(own, whole.bound_before, taken);
  if (!layout) return nullptr;
  std::array<int, kMaxElements> to;
  to.fill(-1);
  for (const auto& [name, column] : whole.bound_before) to[static_cast<size_t>(column)] = column;
  for (size_t j = 0; j < kept.size(); ++j) {
    const PartLayout& own_part = layout->parts[j];
    const PartLayout& whole_part = whole.parts[kept[j]];
    for (size_t i = 0; i < own_part.nodes.size(); ++i) to[static_cast<size_t>(own_part.nodes[i])] = whole_part.nodes[i];
    for (size_t i = 0; i < own_part.rels.size(); ++i) to[static_cast<size_t>(own_part.rels[i])] = whole_part.rels[i];
  }
  auto move = [&](int& column) {
    if (column >= 0 && to[static_cast<size_t>(column)] >= 0) column = to[static_cast<size_t>(column)];
  };
  for (PartLayout& part : layout->parts) {
    for (std::vector<int>* columns : {&part.nodes, &part.rels, &part.shared, &part.columns})
      for (int& column : *columns) move(column);
    for (auto& reaches : part.reaches)
      for (Reach& reach : reaches) move(reach.from);
    for (Reach& reach : part.start_reaches) move(reach.from);
  }
  for (auto& [name, column] : layout->variables) move(column);
  std::array<bool, kMaxElements> columns{};
  for (size_t e = 0; e < kMaxElements; ++e)
    if (layout->columns[e]) columns[static_cast<size_t>(to[e] >= 0 ? to[e] : static_cast<int>(e))] = true;
  layout->columns = columns;
  return layout;
}

// True when part `part` names a column that `layout` binds before the pattern.
bool names_bound_column(const PartsLayout& layout, const PartLayout& part) {
  for (const auto& [name, column] : layout.bound_before)
    for (const std::vector<int>* columns : {&part.nodes, &part.rels})
      for (int c : *columns)
        if (c == column) return true;
  return false;
}

}  // namespace

bool walked_as_parts(const MatchClause& match) {
  if (!match.hints.empty() || match.pattern.parts.empty()) return false;
  for (const PatternPart& part : match.pattern.parts)
    if (part.variable || part.element.kind() != PatternElement::Kind::Chain) return false;
  return match.pattern.parts.size() > 1 || names_a_node_twice(match.pattern.parts.front().element.chain());
}

bool optional_parts_fit(const MatchClause& match) {
  if (match.pattern.parts.size() > kMaxOptionalParts) return false;
  for (const PatternPart& part : match.pattern.parts) {
    if (part.variable) return false;
    // A left-out part's hop list has no null written for it in a subset's rows.
    if (part.element.kind() != PatternElement::Kind::Chain) return false;
    for (const auto& [rel, node] : part.element.chain().chain)
      if (rel.length) return false;
  }
  return true;
}

void mark_new_columns_nullable(const PartsLayout& layout, std::array<bool, kMaxElements>& nullable) {
  for (size_t e = 0; e < kMaxElements; ++e)
    if (layout.columns[e]) nullable[e] = true;
}

// The parts of one mask: their pattern and layout, a scan into the match's
// batch and one into the scratch batch, each made on first use.
struct OptionalPartsRows::Subset {
  MatchClause match;
  std::unique_ptr<PartsLayout> layout;
  std::unique_ptr<PartsScan> scan, probe;
  std::vector<size_t> left_out;  // the columns of the whole pattern it does not bind
};

OptionalPartsRows::OptionalPartsRows(const WithStage& stage, const ExpressionEvaluator& evaluator,
                                     const EvalContext& base, PartsRows& parts, OptionalRows& optional, Batch& batch)
    : stage_(stage), evaluator_(evaluator), base_(base), parts_(parts), optional_(optional), batch_(batch) {
  const PartsLayout& whole = *stage.plan.parts;
  subsets_.resize(size_t{1} << whole.parts.size());
  for (const PartLayout& part : whole.parts) names_passed_.push_back(names_bound_column(whole, part));
  found_alone_.assign(whole.parts.size(), -1);
  scratch_.reserve(stage.plan.uses, stage.match_value_slots);
}

OptionalPartsRows::~OptionalPartsRows() = default;

OptionalPartsRows::Subset& OptionalPartsRows::subset(unsigned mask) {
  auto& made = subsets_[mask];
  if (made) return *made;
  made = std::make_unique<Subset>();
  const PartsLayout& whole = *stage_.plan.parts;
  made->layout = lay_out_subset(whole, mask, input_columns(stage_), made->match);
  if (made->layout) {
    for (size_t e = 0; e < kMaxElements; ++e)
      if (whole.columns[e] && !made->layout->columns[e] && stage_.plan.uses[e]) made->left_out.push_back(e);
  }
  return *made;
}

void OptionalPartsRows::bind_row(Subset& subset, const Batch& input, uint16_t row) const {
  for (PartsScan* scan : {subset.scan.get(), subset.probe.get()}) {
    if (scan == nullptr) continue;
    for (const auto& [slot, column] : stage_.carried) {
      const auto s = static_cast<size_t>(slot);
      if (stage_.entity_slots[s]) scan->bind(static_cast<size_t>(column), input.ids[s][row], input.properties[s][row]);
    }
    for (const auto& [slot, to] : stage_.carried_values)
      scan->carry_value(static_cast<size_t>(to), input.values[static_cast<size_t>(slot)][row]);
    // The left-out parts' variables read as null.
    for (size_t column : subset.left_out) scan->bind(column, kNoEntity, no_properties());
  }
}

int OptionalPartsRows::part_matches(size_t k, const Batch& input, uint16_t row) {
  if (!names_passed_[k] && found_alone_[k] >= 0) return found_alone_[k];
  const PartsLayout& whole = *stage_.plan.parts;
  const PartLayout& part = whole.parts[k];
  // A part that names a null entity finds nothing.
  for (const auto& [name, column] : whole.bound_before) {
    const auto c = static_cast<size_t>(column);
    const bool named = std::find(part.nodes.begin(), part.nodes.end(), column) != part.nodes.end() ||
                       std::find(part.rels.begin(), part.rels.end(), column) != part.rels.end();
    if (named && input.ids[c][row] == kNoEntity) return 0;
  }
  Subset& alone = subset(1u << k);
  if (!alone.layout) return -1;
  if (!alone.probe) {
    alone.probe = std::make_unique<PartsScan>(*alone.layout, evaluator_, base_, stage_.plan.uses, scratch_);
    alone.probe->hand_on_early();
  }
  bind_row(alone, input, row);
  bool handed = false;
  auto stop = [&](Batch&) {
    handed = true;
    return false;
  };
  const ScanEnd end = alone.probe->run(stop);
  const bool found = handed || scratch_.size > 0;
  scratch_.size = 0;
  if (end == ScanEnd::NeedsRows) return -1;
  if (!names_passed_[k]) found_alone_[k] = found ? 1 : 0;
  return found ? 1 : 0;
}

ScanEnd OptionalPartsRows::null_row(const Batch& input, uint16_t row, ChainScan::BatchSink sink, bool early) {
  const BatchPlan& plan = stage_.plan;
  const size_t at = batch_.size++;
  for (size_t e = 0; e < kMaxElements; ++e) {
    if (!plan.uses[e]) continue;
    batch_.ids[e][at] = kNoEntity;
    batch_.properties[e][at] = no_properties();
  }
  for (const auto& [slot, column] : stage_.carried) {
    const auto s = static_cast<size_t>(slot), c = static_cast<size_t>(column);
    if (!plan.uses[c] || !stage_.entity_slots[s]) continue;
    batch_.ids[c][at] = input.ids[s][row];
    batch_.properties[c][at] = input.properties[s][row];
  }
  for (size_t v = 0; v < kMaxElements; ++v)
    if (stage_.match_value_slots[v]) batch_.values[v][at] = Value::null();
  for (const auto& [slot, to] : stage_.carried_values)
    batch_.values[static_cast<size_t>(to)][at] = input.values[static_cast<size_t>(slot)][row];
  bool stopped = false;
  if (batch_.full()) make_batch_room(batch_, sink, early, stopped);
  return stopped ? ScanEnd::Stopped : ScanEnd::Completed;
}

ScanEnd OptionalPartsRows::run(const Batch& input, uint16_t row, ChainScan::BatchSink sink, bool early) {
  // Whether the scan of the whole pattern gave a row (the rows it hands on,
  // and those it leaves in the batch).
  const size_t before = batch_.size;
  bool handed = false;
  auto counted = [&](Batch& full) {
    handed = true;
    return sink(full);
  };
  ScanEnd end = parts_.run(input, row, counted);
  if (end != ScanEnd::Completed) return end;
  const size_t parts = stage_.plan.parts->parts.size();
  if (!handed && batch_.size == before && parts > 1) {
    // No join of every part: the parts that find something on their own, when
    // some do not, make the rows. (Parts whose maps read the row's names are
    // scanned over the row's own context: left to the row pipeline.)
    if (!stage_.bound.empty()) return ScanEnd::NeedsRows;
    unsigned found = 0;
    for (size_t k = 0; k < parts; ++k) {
      const int matches = part_matches(k, input, row);
      if (matches < 0) return ScanEnd::NeedsRows;
      if (matches == 1) found |= 1u << k;
    }
    if (found != 0 && found != (1u << parts) - 1) {
      Subset& some = subset(found);
      if (!some.layout) return ScanEnd::NeedsRows;
      if (!some.scan) some.scan = std::make_unique<PartsScan>(*some.layout, evaluator_, base_, stage_.plan.uses, batch_);
      if (early) some.scan->hand_on_early();
      bind_row(some, input, row);
      end = some.scan->run(sink);
      if (end != ScanEnd::Completed) return end;
    }
  }
  return optional_.end_start(
      [&](ChainScan::BatchSink null_sink) { return null_row(input, row, null_sink, early); });
}

}  // namespace kyv::vec
