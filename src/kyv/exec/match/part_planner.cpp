#include "kyv/exec/match/part_planner.h"

#include <algorithm>

#include "kyv/cypher/ast/expression.h"
#include "kyv/exec/match/joined_rows.h"
#include "kyv/value/work_interrupt.h"

namespace kyv::match_detail {

namespace {

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

void add_part_variables(const PatternPart& part, std::vector<std::string>& names) {
  if (part.variable) names.push_back(*part.variable);
  const PatternElement* e = &part.element;
  while (e->kind() != PatternElement::Kind::Chain) e = &e->inner();
  const PatternChain& chain = e->chain();
  if (chain.start.variable) names.push_back(*chain.start.variable);
  for (const auto& [rel, node] : chain.chain) {
    if (rel.variable) names.push_back(*rel.variable);
    if (node.variable) names.push_back(*node.variable);
  }
}

struct PartPlan::Level {
  enum class Mode { Whole, FromStart, Cached };
  const PatternPart* part = nullptr;
  std::unique_ptr<ChainMatcher> chain;
  Mode mode = Mode::Whole;
  std::string start;                // FromStart: the start variable
  std::vector<std::string> shared;  // variables the earlier parts bind (the context does not)
  // Cached: the part's rows, matched whole when first needed.
  bool loaded = false;
  RecordSet rows;
  std::unique_ptr<PartCandidates> candidates;
  std::vector<size_t> all;
};

PartPlan::~PartPlan() = default;

std::unique_ptr<PartPlan> PartPlan::make(const PatternMatcher& matcher, const std::vector<const PatternPart*>& parts,
                                         const EvalContext& context) {
  std::unique_ptr<PartPlan> plan(new PartPlan());
  std::vector<std::string> earlier;
  for (size_t k = 0; k < parts.size(); ++k) {
    const PatternPart& part = *parts[k];
    if (part.element.kind() != PatternElement::Kind::Chain) return nullptr;
    const PatternChain& chain = part.element.chain();
    auto level = std::make_unique<Level>();
    level->part = &part;
    level->chain = std::make_unique<ChainMatcher>(matcher, part, chain, context);
    if (!level->chain->cannot_fail()) return nullptr;
    std::vector<std::string> own;
    add_part_variables(part, own);
    for (const std::string& name : own)
      if (contains(earlier, name) && context.lookup(name) == nullptr && !contains(level->shared, name))
        level->shared.push_back(name);
    if (k > 0) {
      const auto& start = chain.start.variable;
      if (start && contains(level->shared, *start)) {
        level->mode = Level::Mode::FromStart;
        level->start = *start;
        level->chain->bind_from_outer(level->shared);
      } else {
        level->mode = Level::Mode::Cached;
      }
    }
    for (std::string& name : own) earlier.push_back(std::move(name));
    plan->levels_.push_back(std::move(level));
  }
  return plan;
}

ExecResult<bool> PartPlan::part_has_rows(size_t k) {
  const Level& level = *levels_[k];
  bool any = false;
  auto r = level.chain->run([&](Record&&) {
    any = true;
    return false;
  });
  if (!r.ok()) return r.take_error();
  return any;
}

ExecResult<bool> PartPlan::run(RowSink sink) {
  sink_ = &sink;
  error_.reset();
  if (levels_.empty()) {
    Record unit;
    return sink(std::move(unit));
  }
  auto r = levels_[0]->chain->run([&](Record&& row) {
    if (levels_.size() == 1) return (*sink_)(std::move(row));
    return descend(1, row);
  });
  if (error_) return fail(std::move(*error_));
  return r;
}

bool PartPlan::hand_on(size_t k, const Record& prefix, Record&& row) {
  if (!rows_agree(prefix, row)) return true;
  Record joined = merged_rows(prefix, std::move(row));
  if (k + 1 == levels_.size()) return (*sink_)(std::move(joined));
  return descend(k + 1, joined);
}

bool PartPlan::load(Level& level) {
  level.loaded = true;
  auto r = level.chain->run([&](Record&& row) {
    level.rows.push_back(std::move(row));
    return true;
  });
  if (!r.ok()) {
    error_ = std::move(r.error());
    return false;
  }
  // Bucketing needs every row to hold the shared columns.
  std::vector<std::string> keys;
  if (!level.rows.empty() && same_columns(level.rows)) {
    for (const std::string& name : level.shared)
      if (record_get(level.rows.front(), name) != nullptr) keys.push_back(name);
    if (keys.size() != level.shared.size()) keys.clear();
  }
  level.candidates = std::make_unique<PartCandidates>(level.rows, std::move(keys));
  return true;
}

bool PartPlan::descend(size_t k, const Record& prefix) {
  Level& level = *levels_[k];
  poll_interrupt();
  if (level.mode == Level::Mode::FromStart) {
    const Value* node = record_get(prefix, level.start);
    if (node == nullptr || !node->is(Value::Kind::Node)) return true;
    auto r = level.chain->run_from(node->node_id(), prefix,
                                   [&](Record&& row) { return hand_on(k, prefix, std::move(row)); });
    if (!r.ok()) {
      error_ = std::move(r.error());
      return false;
    }
    return *r && !error_;
  }
  if (!level.loaded && !load(level)) return false;
  const std::vector<size_t>* rows = level.candidates->lookup(prefix, level.all);
  if (rows == nullptr) return true;
  for (size_t i : *rows) {
    const Record& row = level.rows[i];
    if (!rows_agree(prefix, row)) continue;
    Record joined = merged_rows(prefix, row);
    const bool go_on = k + 1 == levels_.size() ? (*sink_)(std::move(joined)) : descend(k + 1, joined);
    if (!go_on) return false;
  }
  return true;
}

}  // namespace kyv::match_detail
