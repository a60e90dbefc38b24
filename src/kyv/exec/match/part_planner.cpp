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

// The node pattern at `position` of a chain: 0 is the start, i + 1 the target of hop i.
const NodePattern& node_at(const PatternChain& chain, size_t position) {
  return position == 0 ? chain.start : chain.chain[position - 1].second;
}

void add_node_variables(const PatternChain& chain, std::vector<std::string>& names) {
  for (size_t position = 0; position <= chain.chain.size(); ++position)
    if (const auto& name = node_at(chain, position).variable) names.push_back(*name);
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
  // FromStart: the start node of the previous row of the earlier parts, and
  // whether `rows` hold the part's rows from it. A start met by two rows in a
  // row has its rows matched once and bucketed, as the rows of the earlier
  // parts that share a start come together.
  uint64_t last_start = 0;
  bool has_last_start = false;
  bool rows_from_last_start = false;
  // Cached: the part's rows, matched whole when first needed.
  bool loaded = false;
  RecordSet rows;
  std::unique_ptr<PartCandidates> candidates;
  std::vector<size_t> all;
};

PartPlan::~PartPlan() = default;

std::unique_ptr<PartPlan> PartPlan::make(const PatternMatcher& matcher, const std::vector<const PatternPart*>& parts,
                                         const EvalContext& context, const std::vector<NodePin>* pins) {
  std::unique_ptr<PartPlan> plan(new PartPlan());
  plan->matcher_ = &matcher;
  plan->context_ = &context;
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
    // The WHERE's pins first: the first domain a variable knows is the one its
    // chain anchors on and probes for.
    if (pins != nullptr) {
      std::vector<std::string> nodes;
      add_node_variables(chain, nodes);
      for (const NodePin& pin : *pins)
        if (!pin.relationship && contains(nodes, pin.variable))
          level->chain->add_node_domain(pin.variable, [&pin]() { return std::optional(pin.nodes); });
      // A pinned relationship holds its hop's ends to its own ends.
      for (const NodePin& pin : *pins) {
        for (size_t i = 0; pin.relationship && i < chain.chain.size(); ++i) {
          const RelationshipPattern& rel = chain.chain[i].first;
          if (rel.length || rel.variable != pin.variable) continue;
          std::vector<uint64_t> from, to;
          if (!pin.nodes.empty()) {
            const uint64_t start = pin.ends.start_node_id, end = pin.ends.end_node_id;
            if (rel.direction == RelationshipDirection::Outgoing) {
              from = {start};
              to = {end};
            } else if (rel.direction == RelationshipDirection::Incoming) {
              from = {end};
              to = {start};
            } else {
              from = start == end ? std::vector<uint64_t>{start} : std::vector<uint64_t>{start, end};
              to = from;
            }
          }
          for (size_t position : {i, i + 1}) {
            const auto& name = node_at(chain, position).variable;
            if (!name || context.lookup(*name) != nullptr) continue;
            level->chain->add_node_domain(*name, [ends = position == i ? from : to]() { return std::optional(ends); });
          }
        }
      }
    }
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
  // What the other parts know of a node variable narrows it in each part: every
  // node pattern naming it tests the same node (its property lookup may anchor
  // the part), and a part with an anchor knows which nodes it can reach.
  struct Shared {
    size_t part, other, position;  // node `position` of part `other` names a variable of `part`
  };
  std::vector<Shared> shared;
  for (size_t k = 0; k < parts.size(); ++k) {
    std::vector<std::string> own;
    add_node_variables(parts[k]->element.chain(), own);
    for (size_t other = 0; other < parts.size(); ++other) {
      const PatternChain& chain = parts[other]->element.chain();
      for (size_t position = 0; other != k && position <= chain.chain.size(); ++position) {
        const auto& name = node_at(chain, position).variable;
        if (name && contains(own, *name) && context.lookup(*name) == nullptr) shared.push_back({k, other, position});
      }
    }
  }
  for (const Shared& s : shared) {
    const NodePattern& node = node_at(parts[s.other]->element.chain(), s.position);
    if (node.properties) plan->levels_[s.part]->chain->add_node_constraint(node);
  }
  // What a part knows is found only when another part first asks for it: a
  // part that finds nothing ends the match before any other part is walked.
  // A part matched from an earlier part's node, or whose own start candidates
  // are fewer than every node, asks for nothing that walks every node.
  plan->domains_.resize(parts.size());
  for (const Shared& s : shared) {
    const NodePattern& node = node_at(parts[s.other]->element.chain(), s.position);
    Level& asking = *plan->levels_[s.part];
    const bool whole_walk = asking.mode != Level::Mode::FromStart && asking.chain->starts_from_every_node();
    PartPlan* owner = plan.get();
    asking.chain->add_node_domain(*node.variable, [owner, other = s.other, position = s.position, whole_walk]() {
      return owner->domain(other, whole_walk)[position];
    });
  }
  return plan;
}

const std::vector<std::optional<std::vector<uint64_t>>>& PartPlan::domain(size_t k, bool whole_walk) {
  auto& found = domains_[k][whole_walk ? 1 : 0];
  if (!found) found = levels_[k]->chain->node_domains(whole_walk);
  return *found;
}

ExecResult<bool> PartPlan::part_has_rows(size_t k) {
  // A matcher of its own: the plan's matchers may be anchored by other parts' tests.
  const PatternPart& part = *levels_[k]->part;
  ChainMatcher alone(*matcher_, part, part.element.chain(), *context_);
  bool any = false;
  auto r = alone.run([&](Record&&) {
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

bool PartPlan::load(Level& level, const uint64_t* start) {
  level.loaded = true;
  level.rows.clear();
  auto keep = [&](Record&& row) {
    level.rows.push_back(std::move(row));
    return true;
  };
  auto r = start != nullptr ? level.chain->run_from(*start, keep) : level.chain->run(keep);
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
    const uint64_t start = node->node_id();
    const bool again = level.has_last_start && level.last_start == start;
    level.has_last_start = true;
    level.last_start = start;
    if (!again) {
      level.rows_from_last_start = false;
      auto r = level.chain->run_from(start, prefix, [&](Record&& row) { return hand_on(k, prefix, std::move(row)); });
      if (!r.ok()) {
        error_ = std::move(r.error());
        return false;
      }
      return *r && !error_;
    }
    if (!level.rows_from_last_start) {
      if (!load(level, &start)) return false;
      level.rows_from_last_start = true;
    }
  } else if (!level.loaded && !load(level, nullptr)) {
    return false;
  }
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
