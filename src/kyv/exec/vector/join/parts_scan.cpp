#include "kyv/exec/vector/join/parts_scan.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "kyv/exec/match/chain_matcher.h"
#include "kyv/exec/vector/scan/aimed_hop.h"
#include "kyv/exec/vector/core/batch_handoff.h"
#include "kyv/exec/vector/expression/compiled_entities.h"
#include "kyv/exec/vector/join/equality_hash.h"
#include "kyv/exec/vector/scan/reaching_starts.h"
#include "kyv/exec/vector/scan/variable_hops.h"
#include "kyv/store/graph_backend.h"
#include "kyv/value/work_interrupt.h"

namespace kyv::vec {

namespace {

// Past this many nodes a lookup by another node pattern narrows a start too
// little to be worth ordering them.
constexpr size_t kNarrowLimit = 1024;
constexpr size_t kMaxDomains = 2;
// From this many relationships on, a start that rows of the earlier parts share
// has its part's matches found once rather than walked for each row.
constexpr uint64_t kReplayedStartDegree = 128;
// The part filters judge rows one by one through the evaluator, which costs
// several times a pair the scan makes: they are readied once the pairs made
// outnumber this many, and that many per row of the first part and of the parts
// matched whole, so that a scan that makes few pairs per row never pays for them.
constexpr uint64_t kFirstPairs = 256;
constexpr uint64_t kPairsPerRowSeen = 4;

}  // namespace

struct PartsScan::Part {
  const PartLayout* layout = nullptr;
  std::vector<std::unique_ptr<match_detail::NodeConstraint>> nodes;
  std::vector<std::unique_ptr<match_detail::RelationshipConstraint>> rels;
  std::vector<char> read_node;  // by position: the node's record is read (tested or its column used)
  std::vector<char> rel_tested;  // by hop: the relationship pattern gives properties
  // The store's type names stay put while it is unchanged: per hop the last one
  // seen and whether the hop allows it.
  std::vector<const std::string*> last_type;
  std::vector<char> type_allowed;
  // The start candidates another node pattern looks up, in the walk's order, or
  // (where the store keeps no walk places) as a set the walk is held to.
  std::optional<std::vector<uint64_t>> starts;
  std::optional<std::unordered_set<uint64_t>> start_set;
  // A replayed part (or one walked from a start met again): its matches,
  // `layout->columns.size()` ids and properties each, bucketed by the shared columns.
  bool loaded = false;
  bool has_last_start = false;
  uint64_t last_start = 0;  // the start the previous row of the earlier parts gave
  std::vector<uint64_t> row_ids;
  std::vector<PropertiesRef> row_maps;
  std::unordered_map<uint64_t, std::vector<uint32_t>> buckets;
  std::vector<uint32_t> all;
  // Joined by an equality (PartJoin): the rows by the hash of its own side.
  std::unordered_map<uint64_t, std::vector<uint32_t>> keyed;
  bool keys_made = false;
  bool load_judged = false;  // the rows loaded were judged by the part's load stage
  // Per hop, per reach of its target: the nodes the reach's bound node reaches,
  // made again whenever that node changes.
  struct Domain {
    const Reach* reach = nullptr;
    std::unique_ptr<match_detail::RelationshipConstraint> test;
    bool built = false;
    uint64_t owner = 0;
    std::unordered_set<uint64_t> nodes;
  };
  std::vector<std::vector<Domain>> domains;
  // The part's variable-length hops (null when it has none), the columns of
  // those whose lists the rows hold, and those lists for the rows of a
  // replayed part (`listed.size()` per row).
  std::unique_ptr<VariableHops> variable;
  std::vector<std::unique_ptr<AimedHop>> aims;  // by hop: one whose end may be bound
  std::vector<int> listed;
  std::vector<Value> row_lists;
  // The starts and steps that reach a node looked up past a variable-length hop
  // (vector/scan/reaching_starts.h), for a part whose start is not bound.
  std::optional<ReachingStarts> reach;
  // Pinned by row (pin_by_row), else null.
  const RowPin* pin = nullptr;
  // The starts the pin's lookups visited in this run; once they outnumber the
  // part's label, a part that may be joined (PartJoin) is matched whole and
  // joined instead, in the same order.
  uint64_t pinned_visits = 0;
  bool joined_instead = false;
};

PartsScan::PartsScan(const PartsLayout& layout, const ExpressionEvaluator& evaluator, const EvalContext& context,
                     const std::array<bool, kMaxElements>& uses, Batch& batch)
    : layout_(layout), evaluator_(evaluator), context_(context), uses_(uses), batch_(batch) {
  for (size_t e = 0; e < kMaxElements; ++e)
    if (uses_[e]) used_.push_back(static_cast<uint8_t>(e));
  for (const PartLayout& l : layout.parts) {
    auto part = std::make_unique<Part>();
    part->layout = &l;
    const PatternChain& chain = *l.chain;
    for (size_t i = 0; i <= chain.chain.size(); ++i) {
      const NodePattern& node = i == 0 ? chain.start : chain.chain[i - 1].second;
      part->nodes.push_back(std::make_unique<match_detail::NodeConstraint>(node));
      part->read_node.push_back(!part->nodes.back()->accepts_any() || uses_[static_cast<size_t>(l.nodes[i])]);
    }
    for (const auto& [rel, node] : chain.chain) {
      part->rels.push_back(std::make_unique<match_detail::RelationshipConstraint>(rel));
      part->rel_tested.push_back(rel.properties.has_value());
    }
    part->domains.resize(l.reaches.size());
    for (size_t i = 0; i < l.reaches.size(); ++i) {
      // Two reaches narrow a target enough.
      for (size_t r = 0; r < l.reaches[i].size() && r < kMaxDomains; ++r) {
        Part::Domain& domain = part->domains[i].emplace_back();
        domain.reach = &l.reaches[i][r];
        domain.test = std::make_unique<match_detail::RelationshipConstraint>(*domain.reach->rel);
      }
    }
    if (has_variable_hop(chain)) {
      std::array<bool, kMaxHops> read_ends{};
      part->aims.resize(chain.chain.size());
      for (size_t i = 0; i < chain.chain.size(); ++i) {
        read_ends[i] = uses_[static_cast<size_t>(l.nodes[i + 1])];
        if (chain.chain[i].first.length && l.node_bound[i + 1] != Bound::Free)
          part->aims[i] = std::make_unique<AimedHop>(chain.chain[i].first);
        if (!chain.chain[i].first.length || !layout.listed[static_cast<size_t>(l.rels[i])]) continue;
        part->listed.push_back(l.rels[i]);
        listed_.push_back(static_cast<uint8_t>(l.rels[i]));
      }
      part->variable = std::make_unique<VariableHops>(chain, evaluator, context, read_ends);
    }
    part->last_type.assign(chain.chain.size(), nullptr);
    part->type_allowed.assign(chain.chain.size(), 0);
    parts_.push_back(std::move(part));
  }
}

PartsScan::~PartsScan() = default;

bool parts_maps_cannot_fail(const PartsLayout& parts, WhereAnchor& anchor) {
  for (const PartLayout& part : parts.parts)
    if (!chain_maps_cannot_fail(*part.chain, anchor)) return false;
  return true;
}

void PartsScan::anchor_start(const match_detail::LookupKey& key, size_t part) {
  parts_[part]->nodes[0]->set_anchor(key);
}

void PartsScan::pin_by_row(size_t part, const RowPin& pin) { parts_[part]->pin = &pin; }

std::optional<PropertyValue> PartsScan::row_pinned_value(const RowPin& pin, bool& walk) const {
  walk = false;
  if (pin.value == nullptr) {
    const PropertyValueHandle value = properties_[static_cast<size_t>(pin.column)].find(pin.other_key);
    if (value == nullptr || value->is_null()) return std::nullopt;
    walk = !lookup_stands_for(*value);
    return *value;
  }
  EvalContext row = EvalContext::layered_over(context_);
  for (const auto& [name, column] : pin.reads) {
    Value entity;
    walk = column < 0 || !entity_value(evaluator_.store, column, ids_[static_cast<size_t>(column)], entity);
    if (walk) return std::nullopt;
    row.set(name, std::move(entity));
  }
  auto value = evaluate(evaluator_, *pin.value, row);
  walk = !value.ok();
  if (walk || value->is_null()) return std::nullopt;
  PropertyValue stored = value_to_property_value(*value);
  walk = !lookup_stands_for(stored);
  return stored;
}

void PartsScan::carry_value(size_t slot, const Value& value) {
  for (auto& [s, v] : carried_values_)
    if (s == slot) {
      v = value;
      return;
    }
  carried_values_.emplace_back(slot, value);
}

bool PartsScan::cannot_fail() {
  for (auto& part : parts_) {
    for (auto& node : part->nodes)
      if (!node->cannot_fail(evaluator_, context_)) return false;
    for (auto& rel : part->rels)
      if (!rel->cannot_fail(evaluator_, context_)) return false;
  }
  return true;
}

void PartsScan::find_starts(size_t k) {
  Part& part = *parts_[k];
  part.starts.reset();
  part.start_set.reset();
  const NodePattern& start = part.layout->chain->start;
  if (!start.variable || part.nodes[0]->lookup_key(evaluator_, context_)) return;
  const GraphBackend& store = evaluator_.store;
  // The smallest set of nodes another pattern naming the start's variable looks up.
  std::optional<std::vector<uint64_t>> best;
  if (!part.layout->start_reaches.empty()) {
    // The nodes an entity bound before the pattern reaches (each once).
    const Reach& reach = part.layout->start_reaches.front();
    const match_detail::RelationshipConstraint test(*reach.rel);
    std::unordered_set<uint64_t> seen;
    best.emplace();
    match_detail::for_each_adjacent(store, ids_[static_cast<size_t>(reach.from)], reach.direction,
                                    [&](uint64_t far, const RelationshipView& rel, bool) {
                                      if (test.type_allowed(rel.rel_type()) && seen.insert(far).second)
                                        best->push_back(far);
                                      return true;
                                    });
  }
  for (const auto& other : parts_) {
    for (auto& test : other->nodes) {
      const NodePattern& pattern = test->pattern();
      if (&pattern == &start || !pattern.variable || *pattern.variable != *start.variable ||
          pattern.labels.empty() || !test->lookup_key(evaluator_, context_))
        continue;
      std::vector<uint64_t> found;
      auto r = match_detail::for_each_node_candidate(store, evaluator_, context_, *test, [&](const NodeView& view) {
        found.push_back(view.id());
        return found.size() <= kNarrowLimit;
      });
      if (r.ok() && *r && (!best || found.size() < best->size())) best = std::move(found);
    }
  }
  if (!best) return;
  place_starts(k, *best);
}

void PartsScan::place_starts(size_t k, const std::vector<uint64_t>& ids) {
  Part& part = *parts_[k];
  const GraphBackend& store = evaluator_.store;
  // In the order the walk of the start's candidates meets them.
  std::vector<std::pair<uint64_t, uint64_t>> placed;
  for (uint64_t id : ids) {
    std::optional<uint64_t> at = store.node_walk_place(id);
    if (!at) {
      if (!store.get_node(id)) continue;
      part.start_set.emplace(ids.begin(), ids.end());
      return;
    }
    placed.emplace_back(*at, id);
  }
  std::sort(placed.begin(), placed.end());
  part.starts.emplace();
  for (const auto& [at, id] : placed) part.starts->push_back(id);
}

void PartsScan::reach_lookup(size_t k) {
  Part& part = *parts_[k];
  const PartLayout& l = *part.layout;
  if (!part.variable) return;
  if (part.reach) {
    for (size_t i = 0; i < l.rels.size(); ++i)
      if (part.variable->variable(i)) part.variable->aim_hop(i, nullptr);
    part.reach.reset();
  }
  if (l.node_bound[0] != Bound::Free || l.chain->start.properties) return;
  part.reach = reaching_starts(*l.chain, evaluator_, context_);
  if (!part.reach) return;
  part.variable->aim(part.reach->distances);
  const std::unordered_set<uint64_t>& reaching = part.reach->starts;
  if (part.starts) {
    std::erase_if(*part.starts, [&](uint64_t id) { return reaching.count(id) == 0; });
  } else if (part.start_set) {
    std::erase_if(*part.start_set, [&](uint64_t id) { return reaching.count(id) == 0; });
  } else {
    place_starts(k, std::vector<uint64_t>(reaching.begin(), reaching.end()));
  }
}

ScanEnd PartsScan::run(BatchSink sink) {
  sink_ = &sink;
  needs_rows_ = stopped_ = false;
  if (!cannot_fail()) return ScanEnd::NeedsRows;
  for (size_t k = 0; k < parts_.size(); ++k)
    if ((k == 0 && parts_[k]->layout->node_bound[0] != Bound::Earlier) || parts_[k]->layout->replayed ||
        !parts_[k]->layout->start_reaches.empty())
      find_starts(k);
  for (size_t k = 0; k < parts_.size(); ++k) reach_lookup(k);
  row_limit_.assign(parts_.size(), 0);
  load_limit_.assign(parts_.size(), 0);
  join_on_.assign(parts_.size(), 0);
  switch_after_.assign(parts_.size(), 0);
  filters_ready_ = filters_ == nullptr;
  pairs_ = rows_seen_ = 0;
  enter_part(0);
  if (needs_rows_) return ScanEnd::NeedsRows;
  return stopped_ ? ScanEnd::Stopped : ScanEnd::Completed;
}

bool PartsScan::enter_part(size_t k) {
  if (k == parts_.size()) return emit();
  Part& part = *parts_[k];
  const PartLayout& l = *part.layout;
  if (part.pin != nullptr && !part.joined_instead && loading_ != static_cast<int>(k)) {
    if (join_on_[k] && part.pinned_visits > switch_after_[k]) {
      part.joined_instead = true;
      part.nodes[0]->set_anchor(std::nullopt);
      return replay(k);
    }
    // `start.key = value` with the value of this row: a null or missing one
    // equals nothing; one that fails, or that the lookup cannot stand for, walks
    // every start.
    bool walk = false;
    std::optional<PropertyValue> value = row_pinned_value(*part.pin, walk);
    if (walk) {
      part.nodes[0]->set_anchor(std::nullopt);
    } else if (!value) {
      return true;
    } else {
      part.nodes[0]->set_anchor(match_detail::LookupKey{part.pin->key, std::move(*value)});
    }
  } else if (l.replayed && loading_ != static_cast<int>(k)) {
    return replay(k);
  }
  if (l.node_bound[0] == Bound::Earlier) {
    const uint64_t start = ids_[static_cast<size_t>(l.nodes[0])];
    if (loading_ != static_cast<int>(k)) {
      // Rows of the earlier parts that share this part's start come together: from
      // the second of them on, the matches from a start with many relationships
      // are found once and replayed (bucketed by the columns the earlier parts
      // bind); a start with few is cheaper to walk again.
      const bool again = part.has_last_start && part.last_start == start &&
                         evaluator_.store.degree(start) >= kReplayedStartDegree;
      part.has_last_start = true;
      part.last_start = start;
      if (again) return replay(k);
      part.loaded = false;
    }
    return start_at(k, start, nullptr);
  }
  const GraphBackend& store = evaluator_.store;
  if (part.starts) {
    for (uint64_t id : *part.starts) {
      poll_interrupt();
      auto view = store.get_node(id);
      if (view && !start_at(k, id, &*view)) return false;
    }
    return true;
  }
  bool go_on = true;
  auto r = match_detail::for_each_node_candidate(store, evaluator_, context_, *part.nodes[0], [&](const NodeView& view) {
    poll_interrupt();
    ++part.pinned_visits;
    if (part.start_set && part.start_set->count(view.id()) == 0) return true;
    const size_t column = static_cast<size_t>(l.nodes[0]);
    ids_[column] = view.id();
    properties_[column] = view.properties();
    go_on = hop(k, 0);
    return go_on;
  });
  if (!r.ok()) needs_rows_ = true;
  return go_on && !needs_rows_;
}

bool PartsScan::start_at(size_t k, uint64_t id, const NodeView* view) {
  Part& part = *parts_[k];
  const size_t column = static_cast<size_t>(part.layout->nodes[0]);
  std::optional<NodeView> read;
  if (view == nullptr && !part.nodes[0]->accepts_any()) {
    read = evaluator_.store.get_node(id);
    if (!read) return true;
    view = &*read;
  }
  if (view != nullptr) {
    auto ok = part.nodes[0]->test(evaluator_, context_, *view);
    if (!ok.ok()) {
      needs_rows_ = true;
      return false;
    }
    if (!*ok) return true;
    properties_[column] = view->properties();
  }
  ids_[column] = id;
  return hop(k, 0);
}

bool PartsScan::hop(size_t k, size_t i) {
  Part& part = *parts_[k];
  const PartLayout& l = *part.layout;
  if (i == l.rels.size()) return end_of_part(k);
  if (part.variable && part.variable->variable(i)) return walk_variable(k, i);
  const bool loading = loading_ == static_cast<int>(k);
  auto bound = [&](Bound how) { return how == Bound::Here || (how == Bound::Earlier && !loading); };
  const GraphBackend& store = evaluator_.store;
  const uint64_t from = ids_[static_cast<size_t>(l.nodes[i])];
  const RelationshipDirection direction = l.chain->chain[i].first.direction;
  const bool target_bound = bound(l.node_bound[i + 1]);
  const bool rel_bound = bound(l.rel_bound[i]);
  const uint64_t target = ids_[static_cast<size_t>(l.nodes[i + 1])];
  const uint64_t rel_id = ids_[static_cast<size_t>(l.rels[i])];
  if (!rel_bound && target_bound && target != from && store.degree(target) < store.degree(from)) {
    // Only the relationships between the two nodes can give rows. Two of them
    // one way come in from's list order, which target's list need not share:
    // those walk from's list.
    match_detail::Between found;
    match_detail::note_between(store, direction, from, target, found);
    if (found.count <= 1 || (found.count == 2 && found.outgoing[0] != found.outgoing[1])) {
      for (size_t j = 0; j < found.count; ++j)
        if (!step(k, i, target, *found.rel[j], true)) return false;
      return true;
    }
  }
  // The nodes later hops allow the target to be, when the walk is to bind it
  // (not while a part is matched whole for replay: its rows serve every row of
  // the earlier parts).
  const std::unordered_set<uint64_t>* allowed[kMaxDomains];
  size_t narrowed = 0;
  for (Part::Domain& domain : part.domains[i]) {
    if (loading || target_bound) break;
    const uint64_t owner = ids_[static_cast<size_t>(domain.reach->from)];
    if (!domain.built || domain.owner != owner) {
      // Reading a list much longer than the walk's own saves nothing.
      if (store.degree(owner) > 4 * store.degree(from)) continue;
      domain.built = true;
      domain.owner = owner;
      domain.nodes.clear();
      match_detail::for_each_adjacent(store, owner, domain.reach->direction,
                                      [&](uint64_t far, const RelationshipView& rel, bool) {
                                        if (domain.test->type_allowed(rel.rel_type())) domain.nodes.insert(far);
                                        return true;
                                      });
    }
    if (domain.nodes.empty()) return true;
    allowed[narrowed++] = &domain.nodes;
  }
  bool go_on = true;
  match_detail::for_each_adjacent(store, from, direction, [&](uint64_t far, const RelationshipView& rel, bool) {
    if (rel_bound && rel.id() != rel_id) return true;
    if (target_bound && far != target) return true;
    for (size_t d = 0; d < narrowed; ++d)
      if (allowed[d]->count(far) == 0) return true;
    go_on = step(k, i, far, rel, target_bound);
    return go_on;
  });
  return go_on;
}

bool PartsScan::walk_variable(size_t k, size_t i) {
  Part& part = *parts_[k];
  const PartLayout& l = *part.layout;
  const Bound how = l.node_bound[i + 1];
  const bool target_bound = how == Bound::Here || (how == Bound::Earlier && loading_ != static_cast<int>(k));
  const auto node_column = static_cast<size_t>(l.nodes[i + 1]);
  const auto rel_column = static_cast<size_t>(l.rels[i]);
  const uint64_t target = ids_[node_column];
  // The walk leaves out the relationships of the part's hops before this one,
  // which it reads where a chain keeps them.
  std::array<uint64_t, kMaxElements> chain_ids{};
  for (size_t j = 0; j < i; ++j) chain_ids[2 * j + 1] = ids_[static_cast<size_t>(l.rels[j])];
  ids_[rel_column] = kNoRelationship;
  const bool listed = layout_.listed[rel_column];
  VariableHops& hops = *part.variable;
  const uint64_t from = ids_[static_cast<size_t>(l.nodes[i])];
  // A walk to a bound node steps only toward it (run has checked that no test fails).
  if (part.aims[i]) hops.aim_hop(i, target_bound ? part.aims[i]->toward(evaluator_.store, from, target) : nullptr);
  const size_t walked_before = hops.walked_path().size();
  const bool go_on = hops.walk(i, from, chain_ids,
                               [&](uint64_t end, PropertiesRef properties) {
                                 if (target_bound && end != target) return true;
                                 if (listed) {
                                   auto list = hops.path_list(walked_before);
                                   if (!list) {
                                     needs_rows_ = true;
                                     return false;
                                   }
                                   lists_[rel_column] = std::move(*list);
                                 }
                                 if (!target_bound) {
                                   ids_[node_column] = end;
                                   properties_[node_column] = properties;
                                 }
                                 return hop(k, i + 1);
                               });
  if (hops.needs_rows()) needs_rows_ = true;
  return go_on && !needs_rows_;
}

bool PartsScan::step(size_t k, size_t i, uint64_t far, const RelationshipView& rel, bool target_bound) {
  Part& part = *parts_[k];
  const PartLayout& l = *part.layout;
  const std::string* type = &rel.rel_type();
  if (type != part.last_type[i]) {
    part.last_type[i] = type;
    part.type_allowed[i] = part.rels[i]->type_allowed(*type);
  }
  if (!part.type_allowed[i]) return true;
  const uint64_t id = rel.id();
  for (size_t j = 0; j < i; ++j)
    if (ids_[static_cast<size_t>(l.rels[j])] == id) return true;
  if (part.variable && part.variable->walked(id)) return true;
  const size_t node_column = static_cast<size_t>(l.nodes[i + 1]);
  // A bound target's record was read where it was bound, unless a test needs it.
  if (part.read_node[i + 1] && !(target_bound && part.nodes[i + 1]->accepts_any())) {
    auto view = evaluator_.store.get_node(far);
    if (!view) return true;
    auto ok = part.nodes[i + 1]->test(evaluator_, context_, *view);
    if (!ok.ok()) {
      needs_rows_ = true;
      return false;
    }
    if (!*ok) return true;
    properties_[node_column] = view->properties();
  }
  if (part.rel_tested[i]) {
    auto ok = part.rels[i]->test_properties(evaluator_, context_, rel.properties());
    if (!ok.ok()) {
      needs_rows_ = true;
      return false;
    }
    if (!*ok) return true;
  }
  const size_t rel_column = static_cast<size_t>(l.rels[i]);
  ids_[rel_column] = id;
  properties_[rel_column] = rel.properties();
  ids_[node_column] = far;
  return hop(k, i + 1);
}

bool PartsScan::end_of_part(size_t k) {
  if (k == 0 || loading_ == static_cast<int>(k)) ++rows_seen_;
  if (loading_ != static_cast<int>(k)) {
    if (row_limit_[k] > 0 && drops(filters_->at_row[k], row_limit_[k])) return true;
    return enter_part(k + 1);
  }
  if (load_limit_[k] > 0 && drops(filters_->at_load[k], load_limit_[k])) return true;
  Part& part = *parts_[k];
  for (int column : part.layout->columns) {
    part.row_ids.push_back(ids_[static_cast<size_t>(column)]);
    part.row_maps.push_back(properties_[static_cast<size_t>(column)]);
  }
  for (int column : part.listed) part.row_lists.push_back(lists_[static_cast<size_t>(column)]);
  return true;
}

bool PartsScan::load(size_t k) {
  Part& part = *parts_[k];
  part.row_ids.clear();
  part.row_maps.clear();
  part.row_lists.clear();
  part.buckets.clear();
  part.all.clear();
  const auto saved_ids = ids_;
  const auto saved_maps = properties_;
  loading_ = static_cast<int>(k);
  enter_part(k);
  loading_ = -1;
  ids_ = saved_ids;
  properties_ = saved_maps;
  if (needs_rows_) return false;
  part.loaded = true;
  part.load_judged = load_limit_[k] > 0;
  index_rows(k);
  return true;
}

void PartsScan::judge_loaded(size_t k) {
  Part& part = *parts_[k];
  const std::vector<int>& columns = part.layout->columns;
  const size_t width = columns.size();
  const size_t lists = part.listed.size();
  const size_t rows = width == 0 ? 0 : part.row_ids.size() / width;
  const auto saved_ids = ids_;
  size_t kept = 0;
  for (size_t r = 0; r < rows; ++r) {
    poll_interrupt();
    for (size_t c = 0; c < width; ++c) ids_[static_cast<size_t>(columns[c])] = part.row_ids[r * width + c];
    if (drops(filters_->at_load[k], load_limit_[k])) continue;
    if (kept != r) {
      std::copy_n(&part.row_ids[r * width], width, &part.row_ids[kept * width]);
      std::copy_n(&part.row_maps[r * width], width, &part.row_maps[kept * width]);
      for (size_t c = 0; c < lists; ++c) part.row_lists[kept * lists + c] = std::move(part.row_lists[r * lists + c]);
    }
    ++kept;
  }
  ids_ = saved_ids;
  part.row_ids.resize(kept * width);
  part.row_maps.resize(kept * width);
  part.row_lists.resize(kept * lists);
}

void PartsScan::index_rows(size_t k) {
  Part& part = *parts_[k];
  const PartLayout& l = *part.layout;
  part.all.clear();
  part.buckets.clear();
  part.keys_made = join_on_[k];
  if (join_on_[k] && !key_rows(k)) join_on_[k] = 0;
  const size_t width = l.columns.size();
  const size_t rows = width == 0 ? 0 : part.row_ids.size() / width;
  // Where each shared column sits in a row.
  std::vector<size_t> at;
  for (int column : l.shared)
    at.push_back(static_cast<size_t>(std::find(l.columns.begin(), l.columns.end(), column) - l.columns.begin()));
  for (uint32_t r = 0; r < rows; ++r) {
    if (l.shared.empty()) {
      part.all.push_back(r);
      continue;
    }
    uint64_t key = 0;
    for (size_t s : at) key = key * 1000003u ^ part.row_ids[r * width + s];
    part.buckets[key].push_back(r);
  }
}

bool PartsScan::replay(size_t k) {
  Part& part = *parts_[k];
  if (!part.loaded && !load(k)) return false;
  const PartLayout& l = *part.layout;
  const std::vector<uint32_t>* rows = &part.all;
  // Loaded before the filters were readied: judged and keyed now.
  if (!part.load_judged && load_limit_[k] > 0) {
    part.load_judged = true;
    judge_loaded(k);
    index_rows(k);
  } else if (join_on_[k] && !part.keys_made) {
    part.keys_made = true;
    if (!key_rows(k)) join_on_[k] = 0;
  }
  if (join_on_[k]) {
    // Only the rows whose own side hashes as this row's outer side may make the
    // equality true; where that side fails, every row meets the error as it is judged.
    const PartJoin& join = *filters_->joins[k];
    auto value = value_over(*join.outer, join.outer_reads, ids_.data(), nullptr);
    if (value.ok()) {
      if (value->is_null()) return true;
      auto it = part.keyed.find(equality_hash(*value));
      if (it == part.keyed.end()) return true;
      rows = &it->second;
    }
  } else if (!l.shared.empty()) {
    uint64_t key = 0;
    for (int column : l.shared) key = key * 1000003u ^ ids_[static_cast<size_t>(column)];
    auto it = part.buckets.find(key);
    if (it == part.buckets.end()) return true;
    rows = &it->second;
  }
  const size_t width = l.columns.size();
  for (uint32_t r : *rows) {
    poll_interrupt();
    const uint64_t* ids = &part.row_ids[r * width];
    const PropertiesRef* maps = &part.row_maps[r * width];
    bool agrees = true;
    for (size_t c = 0; c < width && agrees; ++c) {
      const size_t column = static_cast<size_t>(l.columns[c]);
      if (std::find(l.shared.begin(), l.shared.end(), l.columns[c]) != l.shared.end()) {
        agrees = ids_[column] == ids[c];
      }
    }
    if (!agrees) continue;
    for (size_t c = 0; c < width; ++c) {
      if (std::find(l.shared.begin(), l.shared.end(), l.columns[c]) != l.shared.end()) continue;
      ids_[static_cast<size_t>(l.columns[c])] = ids[c];
      properties_[static_cast<size_t>(l.columns[c])] = maps[c];
    }
    for (size_t c = 0; c < part.listed.size(); ++c)
      lists_[static_cast<size_t>(part.listed[c])] = part.row_lists[r * part.listed.size() + c];
    if (row_limit_[k] > 0 && drops(filters_->at_row[k], row_limit_[k])) continue;
    if (!enter_part(k + 1)) return false;
  }
  return true;
}

void PartsScan::ready_filters() {
  row_limit_.assign(parts_.size(), 0);
  load_limit_.assign(parts_.size(), 0);
  join_on_.assign(parts_.size(), 0);
  switch_after_.assign(parts_.size(), 0);
  if (filters_ == nullptr || !anchor_parameters_hold(filters_->assumed, context_)) return;
  const PartFilters& filters = *filters_;
  const size_t count = filters.conjuncts.size();
  // Whether each conjunct cannot fail in this run; a guard is evaluated only
  // when a stage has a conjunct to its right.
  std::vector<int8_t> safe(count, -1);
  auto is_safe = [&](size_t c) {
    if (safe[c] < 0) {
      bool holds = filters.cannot_fail[c] || filters.guarded[c];
      if (!filters.cannot_fail[c])
        for (size_t g = 0; holds && g < filters.guards[c].size(); ++g) holds = guard_holds(filters.guards[c][g]);
      safe[c] = holds ? 1 : 0;
    }
    return safe[c] == 1;
  };
  auto limit = [&](const PartStage& stage) -> size_t {
    if (stage.conjuncts.empty()) return 0;
    size_t c = 0;
    for (; c < count; ++c)
      if (std::find(stage.conjuncts.begin(), stage.conjuncts.end(), c) == stage.conjuncts.end() && !is_safe(c)) break;
    // A stage none of whose conjuncts precedes it never drops a row.
    return c > stage.conjuncts.front() ? c : 0;
  };
  for (size_t k = 0; k < parts_.size(); ++k) {
    row_limit_[k] = limit(filters.at_row[k]);
    load_limit_[k] = limit(filters.at_load[k]);
    // A pair the join leaves out has its equality false or null: every other
    // conjunct must be unable to fail on it.
    const std::optional<PartJoin>& join = filters.joins[k];
    Part& part = *parts_[k];
    part.pinned_visits = 0;
    part.joined_instead = false;
    if (!join || (part.pin != nullptr && !part.layout->replayed)) continue;
    if (part.pin != nullptr) {
      const NodePattern& start = part.layout->chain->start;
      switch_after_[k] = start.labels.empty() ? evaluator_.store.node_count()
                                              : evaluator_.store.count_nodes_with_label(start.labels.front());
    }
    bool on = true;
    for (size_t c = 0; c < count && on; ++c) on = c == join->conjunct || is_safe(c);
    join_on_[k] = on;
  }
}

ExecResult<Value> PartsScan::value_over(const Expression& e, const std::vector<std::pair<std::string, int>>& reads,
                                        const uint64_t* ids, const std::vector<int>* columns) {
  const EvalContext& row = row_context();
  for (const auto& [name, column] : reads) {
    size_t at = static_cast<size_t>(column);
    if (columns != nullptr)
      at = static_cast<size_t>(std::find(columns->begin(), columns->end(), column) - columns->begin());
    Value entity;
    if (!entity_value(evaluator_.store, column, ids[at], entity))
      return fail(ExecutionError::internal("a matched entity is no longer stored"));
    bind_row_name(name, std::move(entity));
  }
  return evaluate(evaluator_, e, row);
}

bool PartsScan::key_rows(size_t k) {
  Part& part = *parts_[k];
  const PartJoin& join = *filters_->joins[k];
  const std::vector<int>& columns = part.layout->columns;
  const size_t width = columns.size();
  const size_t rows = width == 0 ? 0 : part.row_ids.size() / width;
  part.keyed.clear();
  for (uint32_t r = 0; r < rows; ++r) {
    poll_interrupt();
    auto value = value_over(*join.own, join.own_reads, &part.row_ids[r * width], &columns);
    if (!value.ok()) return false;
    // A null equals nothing.
    if (!value->is_null()) part.keyed[equality_hash(*value)].push_back(r);
  }
  return true;
}

const EvalContext& PartsScan::row_context() {
  if (!row_context_) row_context_.emplace(EvalContext::layered_over(context_));
  return *row_context_;
}

void PartsScan::bind_row_name(const std::string& name, Value value) {
  Scope& scope = row_context_->scope();
  if (Value* bound = scope.find(name)) {
    *bound = std::move(value);
  } else {
    scope.insert(name, std::move(value));
  }
}

bool PartsScan::guard_holds(const PartGuard& guard) {
  if (guard.variable.empty()) return evaluate(evaluator_, *guard.piece, context_).ok();
  const EvalContext& row = row_context();
  bool holds = true;
  auto visit = [&](const NodeView& view) {
    poll_interrupt();
    Value node;
    if (!entity_value(evaluator_.store, 0, view.id(), node)) return true;
    bind_row_name(guard.variable, std::move(node));
    holds = evaluate(evaluator_, *guard.piece, row).ok();
    return holds;
  };
  if (guard.label.empty()) {
    evaluator_.store.for_each_node(visit);
  } else {
    evaluator_.store.for_each_node_with_label(guard.label, visit);
  }
  return holds;
}

bool PartsScan::drops(const PartStage& stage, size_t limit) {
  const EvalContext& row = row_context();
  for (const auto& [name, column] : stage.reads) {
    Value entity;
    if (!entity_value(evaluator_.store, column, ids_[static_cast<size_t>(column)], entity)) return false;
    bind_row_name(name, std::move(entity));
  }
  // The evaluator stops at the first false conjunct; one that is null or
  // another value that is not true leaves the WHERE untrue.
  bool untrue = false;
  for (size_t c : stage.conjuncts) {
    if (c >= limit) break;
    auto value = evaluate(evaluator_, *filters_->conjuncts[c], row);
    if (!value.ok()) return false;
    if (value->is(Value::Kind::Boolean) && !value->as_bool()) return true;
    untrue = untrue || !is_truthy(*value);
  }
  return untrue && limit == filters_->conjuncts.size();
}

bool PartsScan::emit() {
  const size_t row = batch_.size++;
  for (uint8_t e : used_) {
    batch_.ids[e][row] = ids_[e];
    batch_.properties[e][row] = properties_[e];
  }
  for (const auto& [slot, value] : carried_values_) batch_.values[slot][row] = value;
  for (uint8_t column : listed_) batch_.values[column][row] = lists_[column];
  if (!filters_ready_ && ++pairs_ > kFirstPairs + kPairsPerRowSeen * rows_seen_) {
    filters_ready_ = true;
    ready_filters();
  }
  return !batch_.full() || make_batch_room(batch_, *sink_, early_, stopped_);
}

}  // namespace kyv::vec
