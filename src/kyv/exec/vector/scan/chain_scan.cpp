#include "kyv/exec/vector/scan/chain_scan.h"

#include <algorithm>

#include "kyv/exec/match/chain_matcher.h"
#include "kyv/exec/match/ends_meet.h"
#include "kyv/exec/vector/scan/id_paths.h"
#include "kyv/exec/vector/scan/listed_starts.h"
#include "kyv/exec/vector/scan/reaching_starts.h"
#include "kyv/exec/vector/plan/passed_tests.h"
#include "kyv/exec/vector/plan/start_filter.h"
#include "kyv/exec/vector/scan/variable_hops.h"
#include "kyv/exec/vector/core/batch_handoff.h"
#include "kyv/exec/vector/core/column_reads.h"
#include "kyv/store/graph_backend.h"
#include "kyv/value/interned_names.h"
#include "kyv/value/work_interrupt.h"

namespace kyv::vec {

constexpr uint32_t kNoLabel = InternedNames::kNone;
constexpr size_t kFirstSteps = 32;

struct ChainScan::Hop {
  Hop(const RelationshipPattern& r, const NodePattern& n)
      : rel(&r), rel_test(r), node_test(n), rel_test_none(!r.properties) {}
  // Sets the hop up as made anew for `r` and `n`, its lists keeping their room.
  void reset(const RelationshipPattern& r, const NodePattern& n) {
    rel = &r;
    rel_test = match_detail::RelationshipConstraint(r);
    node_test = match_detail::NodeConstraint(n);
    rel_test_none = !r.properties;
    label = kNoLabel;
    read_node = false;
    labels = nullptr;
    far_ids.clear();
    labelled.clear();
    typed_count = false;
    steps.clear();
    kept.clear();
    far_properties.clear();
    emits_steps = false;
    meet_asked = false;
    meet.reset();
  }
  // Whether its lists are small enough to be kept for a later run.
  bool worth_keeping() const {
    constexpr size_t kMostKept = 4096;
    return steps.capacity() <= kMostKept && far_ids.capacity() <= kMostKept && kept.capacity() <= kMostKept &&
           far_properties.capacity() <= kMostKept && labelled.capacity() <= kMostKept;
  }
  const RelationshipPattern* rel;
  match_detail::RelationshipConstraint rel_test;
  match_detail::NodeConstraint node_test;
  bool rel_test_none;      // the relationship pattern gives no properties
  uint32_t label = kNoLabel;  // the number of the node pattern's one label (no properties)
  bool read_node = false;  // the far node's record is read (tested or its columns used)
  // Set when the far nodes' one label is tested by column instead (read_node false).
  const LabelColumnRead* labels = nullptr;
  std::vector<uint64_t> far_ids;  // labels: the far nodes of the list
  std::vector<uint8_t> labelled;  // labels: whether each carries the label
  // A first hop whose every entry of a wanted type matches: counted by the
  // store from its lists (relationship_count).
  bool typed_count = false;
  AdjacencyColumns steps;  // the entries of the list being expanded (kept from one expansion to the next)
  // The rows the entries of a last hop make, by position in `steps` (emit_steps).
  std::vector<uint32_t> kept;
  std::vector<PropertiesRef> far_properties;  // read_node: the far node's, by entry of `kept`
  // Whether a last hop's entries go to the batch a column at a time (emit_steps):
  // no test of an entry can fail and nothing is written per row beyond the
  // elements' ids and properties.
  bool emits_steps = false;
  // A last hop toward the few nodes its node pattern looks up: the ends meet
  // (match/ends_meet.h). Found when the hop is first expanded.
  bool meet_asked = false;
  std::unique_ptr<match_detail::EndsMeet> meet;
};

ScanRoom::ScanRoom() = default;
ScanRoom::~ScanRoom() = default;

ChainScan::ChainScan(const PatternChain& chain, const ExpressionEvaluator& evaluator, const EvalContext& context,
                     const std::array<bool, kMaxElements>& uses, Batch& batch, ScanRoom* room)
    : chain_(chain), evaluator_(evaluator), context_(context), uses_(uses), start_test_(chain.start), batch_(batch),
      room_(room) {
  // The hops an earlier scan of the chain left in the room, set up anew.
  const size_t hop_count = chain.chain.size();
  const bool kept = hop_count != 0 && room != nullptr && room->hops_.size() == hop_count;
  if (kept) hops_.swap(room->hops_);
  for (size_t k = 0; k < hop_count; ++k) {
    if (!kept) hops_.push_back(std::make_unique<Hop>(chain.chain[k].first, chain.chain[k].second));
    Hop* hop = hops_[k].get();
    if (hop->rel != &chain.chain[k].first || &hop->node_test.pattern() != &chain.chain[k].second)
      hop->reset(chain.chain[k].first, chain.chain[k].second);
    // The far node's map is read unless the run reads it by column alone.
    const bool map_read = uses_[2 * k + 2] && !batch.maps_left[2 * k + 2];
    hop->read_node = !hop->node_test.accepts_any() || map_read;
    // Most lists are short: room for them from the start, rather than growing the
    // list step by step on each run.
    hop->steps.reserve_more(kFirstSteps);
    const NodePattern& node = chain.chain[k].second;
    if (node.labels.size() == 1 && !node.properties) {
      // A label no node has carried has no number: the general test finds nothing.
      hop->label = InternedNames::labels().find(node.labels.front());
      // When every node carries the label, the test holds for any far node: its
      // record is read only for its columns.
      if (hop->label != kNoLabel && !map_read && every_node_has_label(evaluator.store, node.labels.front())) {
        hop->read_node = false;
      } else if (hop->label != kNoLabel && !map_read && batch.reads != nullptr) {
        // Else the label is tested for all the list's far nodes in one call.
        hop->read_node = false;
        hop->labels = &batch.reads->label(hop->label);
      }
    }
    hop->typed_count = k == 0 && !hop->read_node && hop->labels == nullptr && hop->rel_test_none;
  }
  used_count_ = marked_elements(uses_, used_.data());
  for (size_t e = 0; e <= 2 * chain.chain.size(); ++e) {
    ids_[e] = 0;
    properties_[e] = PropertiesRef();
  }
  for (size_t i = 0; i < used_count_; ++i) {
    ids_[used_[i]] = 0;
    properties_[used_[i]] = PropertiesRef();
  }
  if (has_variable_hop(chain)) {
    std::array<bool, kMaxHops> read_ends{};
    for (size_t k = 0; k < chain.chain.size(); ++k) {
      // The end's map is wanted unless the run reads it by column alone.
      read_ends[k] = uses_[2 * k + 2] && !batch.maps_left[2 * k + 2];
      if (chain.chain[k].first.length) ids_[2 * k + 1] = kNoRelationship;
    }
    variable_ = std::make_unique<VariableHops>(chain, evaluator, context, read_ends);
  }
  if (!hops_.empty() && variable_ == nullptr) {
    Hop& last = *hops_.back();
    last.emits_steps = last.rel_test_none && (!last.read_node || last.label != kNoLabel);
  }
}

ChainScan::~ChainScan() {
  if (start_numbers_ != nullptr) *start_numbers_ = start_test_.numbers();
  if (room_ == nullptr || hops_.empty()) return;
  // The hops go back to the room holding nothing of the run (their tests made
  // anew for the same patterns), unless a list grew large.
  for (const auto& hop : hops_)
    if (!hop->worth_keeping()) return;
  for (auto& hop : hops_) hop->reset(*hop->rel, hop->node_test.pattern());
  room_->hops_ = std::move(hops_);
}

void ChainScan::first_ends_only(size_t k, bool any_order, EndMarks& marks) {
  variable_->first_ends_only(k, any_order, marks);
}

void ChainScan::restrict_starts(const ReachingStarts& reach) {
  starts_ = &reach.starts;
  if (variable_ != nullptr) variable_->aim(reach.distances);
}

void ChainScan::anchor_listed(const ListedStarts& starts) {
  if (starts.ordered) {
    listed_starts_ = &starts;
  } else {
    starts_ = &starts.set;
  }
}

void ChainScan::filter_starts(const StartFilter& filter) {
  start_filter_ = &filter;
  std::array<bool, kMaxElements> start_only{};
  start_only[0] = true;
  start_batch_ = std::make_unique<Batch>();
  start_batch_->reserve(start_only);
}

bool ChainScan::start_kept(const NodeView& view) {
  Batch& one = *start_batch_;
  one.ids[0][0] = view.id();
  one.properties[0][0] = view.properties();
  one.size = 1;
  for (const auto& piece : start_filter_->pieces) {
    select_all(one, start_selection_);
    if (!piece->filter(one, start_selection_)) {
      needs_rows_ = true;
      return false;
    }
    if (start_selection_.empty()) return false;
  }
  return true;
}

ScanEnd ChainScan::run(BatchSink sink) {
  sink_ = &sink;
  const NodePattern& pattern = chain_.start;
  walked_ = 0;
  if (anchored_ || listed_starts_ != nullptr) {
    number_after_ = UINT64_MAX;
  } else if (starts_ == nullptr && start_filter_ == nullptr && !pattern.properties) {
    number_after_ = 0;
  } else {
    number_after_ = evaluator_.store.node_count();
  }
  const bool lone_node = hops_.empty();
  // Elements or values carried into every row (beyond the start node).
  const bool carries = used_count_ > (uses_[0] ? 1u : 0u) || !carried_values_.empty();
  auto start = [&](const NodeView& view) {
    poll_interrupt();
    if (starts_ != nullptr && starts_->count(view.id()) == 0) return true;
    if (start_filter_ != nullptr && !start_kept(view)) return !needs_rows_;
    if (lone_node && !carries) {
      // A pattern of one node: each candidate is a row.
      if (uses_[0]) {
        batch_.ids[0][batch_.size] = view.id();
        batch_.properties[0][batch_.size] = view.properties();
      }
      ++batch_.size;
      return !batch_.full() || make_room();
    }
    ids_[0] = view.id();
    properties_[0] = view.properties();
    return lone_node ? emit() : expand(0, view.id());
  };
  if (listed_starts_ != nullptr) {
    for (uint64_t id : listed_starts_->nodes) {
      auto view = evaluator_.store.get_node(id);
      if (!view) continue;
      auto ok = start_test_.test(evaluator_, context_, *view);
      if (!ok.ok()) {
        needs_rows_ = true;
        break;
      }
      if (*ok && !start(*view)) break;
    }
  } else if (pattern.labels.size() == 1 && !pattern.properties && !anchored_) {
    // The label's walk: every node it meets carries the label, no test between.
    if (InternedNames::labels().find(pattern.labels.front()) == InternedNames::kNone) return ScanEnd::Completed;
    if (lone_node && !carries && starts_ == nullptr && start_filter_ == nullptr) {
      // Each node a row, none turned away: the walk's blocks copied in.
      evaluator_.store.for_each_node_block_with_label(pattern.labels.front(), [&](auto ids, auto properties) {
        return take_nodes(ids, properties);
      });
    } else {
      evaluator_.store.for_each_node_with_label(pattern.labels.front(), start);
    }
  } else if (pattern.labels.empty() && !pattern.properties && !anchored_ && start_test_.accepts_any()) {
    // Every node, none turned away: the store's walk with no test between.
    evaluator_.store.for_each_node(start);
  } else if (!match_detail::for_each_node_candidate(evaluator_.store, evaluator_, context_, start_test_, start).ok()) {
    needs_rows_ = true;
  }
  if (needs_rows_) return ScanEnd::NeedsRows;
  return stopped_ ? ScanEnd::Stopped : ScanEnd::Completed;
}

void ChainScan::number_walks() {
  // The relationships of a hop whose properties the run reads from the handles
  // the walks give: the store numbers the lists first, and those reads then go
  // through the values laid out in walk order (store/walk_order.h).
  for (size_t k = 0; k < hops_.size(); ++k) {
    const size_t e = 2 * k + 1;
    if (!uses_[e] || batch_.by_column[e] || (variable_ != nullptr && variable_->variable(k))) continue;
    const RelationshipDirection direction = hops_[k]->rel->direction;
    evaluator_.store.number_walks(direction == RelationshipDirection::Outgoing   ? PathDirection::Outgoing
                                  : direction == RelationshipDirection::Incoming ? PathDirection::Incoming
                                                                                 : PathDirection::Both);
  }
}

ScanEnd ChainScan::run_from(uint64_t node_id, BatchSink sink) {
  sink_ = &sink;
  needs_rows_ = stopped_ = false;
  poll_interrupt();
  auto view = evaluator_.store.get_node(node_id);
  if (!view) return ScanEnd::Completed;
  auto ok = start_test_.test(evaluator_, context_, *view);
  if (!ok.ok()) return ScanEnd::NeedsRows;
  if (!*ok) return ScanEnd::Completed;
  ids_[0] = node_id;
  properties_[0] = view->properties();
  if (hops_.empty()) {
    emit();
  } else {
    expand(0, node_id);
  }
  if (needs_rows_) return ScanEnd::NeedsRows;
  return stopped_ ? ScanEnd::Stopped : ScanEnd::Completed;
}

ScanEnd ChainScan::emit_unmatched(uint64_t start_id, PropertiesRef start_properties, BatchSink sink) {
  sink_ = &sink;
  stopped_ = false;
  ids_[0] = start_id;
  properties_[0] = start_properties;
  for (size_t e = 1; e <= 2 * hops_.size(); ++e) {
    ids_[e] = kNoEntity;
    properties_[e] = no_properties();
  }
  // A variable-length hop's relationship list is null too.
  for (size_t k = 0; k < hops_.size(); ++k)
    if (listed_[k]) carry_value(2 * k + 1, Value::null());
  emit();
  return stopped_ ? ScanEnd::Stopped : ScanEnd::Completed;
}

bool ChainScan::emit() {
  const size_t row = batch_.size++;
  for (size_t i = 0; i < used_count_; ++i) {
    const size_t e = used_[i];
    batch_.ids[e][row] = ids_[e];
    batch_.properties[e][row] = properties_[e];
  }
  if (!carried_values_.empty()) [[unlikely]]
    write_carried_values(row);
  if (writes_paths_) [[unlikely]]
    write_id_path(*batch_.path, row, ids_, hops_.size(), *variable_);
  return !batch_.full() || make_room();
}

void ChainScan::write_carried_values(size_t row) {
  for (const auto& [slot, value] : carried_values_) batch_.values[slot][row] = value;
}

void ChainScan::carry_value(size_t slot, const Value& value) {
  for (auto& [s, v] : carried_values_)
    if (s == slot) {
      v = value;
      return;
    }
  carried_values_.emplace_back(slot, value);
}

bool ChainScan::take_nodes(std::span<const uint64_t> ids, std::span<const PropertiesRef> properties) {
  // One step of work a node, as a row's start is.
  if (interrupt_requested(static_cast<uint32_t>(ids.size()))) throw WorkInterrupted{};
  for (size_t i = 0; i < ids.size();) {
    const size_t n = std::min(ids.size() - i, batch_.capacity - batch_.size);
    if (uses_[0]) {
      std::copy_n(ids.data() + i, n, batch_.ids[0].get() + batch_.size);
      std::copy_n(properties.data() + i, n, batch_.properties[0].get() + batch_.size);
    }
    batch_.size += n;
    i += n;
    if (batch_.full() && !make_room()) return false;
  }
  return true;
}

bool ChainScan::make_room() { return make_batch_room(batch_, *sink_, early_, stopped_); }

bool ChainScan::flush() { return hand_on_batch(batch_, *sink_, stopped_); }

bool ChainScan::expand(size_t k, uint64_t node_id) {
  if (k == hops_.size()) return emit();
  if (variable_ != nullptr && variable_->variable(k)) return expand_variable(k, node_id);
  Hop& hop = *hops_[k];
  const GraphBackend& store = evaluator_.store;
  if (counted_ && k + 1 == hops_.size() && hop.typed_count) {
    // The store counts the entries of the hop's one type from its list alone.
    const uint64_t matched = match_detail::count_adjacent(store, node_id, hop.rel->direction, hop.rel->types);
    if (matched == 0) return true;
    batch_.weights[batch_.size] = static_cast<uint32_t>(matched);
    return emit();
  }
  // The adjacency list is read first and its entries tested after, in its order:
  // the far nodes' records are then fetched in a loop of their own.
  AdjacencyColumns& steps = hop.steps;
  steps.clear();
  // (Once the hop is known to meet no looked-up ends, its lists are walked
  // without asking.)
  if (!((!hop.meet_asked || hop.meet) && meet_end(k, node_id))) walk_list(hop, node_id);
  // The records of the far nodes are fetched some steps ahead of their tests,
  // two nodes a call.
  constexpr size_t kIdsAhead = GraphBackend::kPrefetchAhead[0];
  constexpr size_t kNodesAhead = GraphBackend::kPrefetchAhead[1];
  const bool prefetch = hop.read_node && steps.size() > kNodesAhead;
  auto fetch = [&](size_t j, GraphBackend::PrefetchStep what) {
    if (j % 2 == 0 && j < steps.size())
      store.prefetch_relationship_step(steps.far()[j], steps.far()[std::min(j + 1, steps.size() - 1)], what);
  };
  if (hop.labels != nullptr && !steps.empty()) {
    hop.far_ids.resize(steps.size());
    hop.labelled.resize(steps.size());
    std::copy(steps.far(), steps.far() + steps.size(), hop.far_ids.begin());
    hop.labels->test(hop.far_ids.data(), nullptr, steps.size(), hop.labelled.data());
  }
  const bool counting = counted_ && k + 1 == hops_.size();
  uint32_t matched = 0;  // counting: the entries that match
  if (counting && !hop.read_node && hop.labels == nullptr && hop.rel_test_none && k == 0) {
    // Every entry of an allowed type matches.
    matched = static_cast<uint32_t>(steps.size());
    steps.clear();
  }
  // A last hop whose entries no test can fail on: the entries that match are
  // noted first and go to the batch together.
  const bool by_columns = hop.emits_steps && !counting && carried_values_.empty() && !writes_paths_;
  if (by_columns) {
    hop.kept.clear();
    hop.far_properties.clear();
    // Every entry matches when no test or earlier relationship can turn one away.
    if (k == 0 && hop.labels == nullptr && !hop.read_node) {
      return emit_steps(k, steps.size(), true);
    }
  }
  for (size_t j = 0; prefetch && j < kIdsAhead; ++j) fetch(j, GraphBackend::PrefetchStep::Ids);
  for (size_t j = 0; prefetch && j < kNodesAhead; ++j) fetch(j, GraphBackend::PrefetchStep::Nodes);
  const PropertiesRef unread;  // the far node's properties when its record is not read
  for (size_t at = 0; at < steps.size(); ++at) {
    const uint64_t step_far = steps.far()[at];
    const uint64_t step_rel_id = steps.rel_ids()[at];
    const PropertiesRef step_rel_properties = steps.rel_properties()[at];
    if (prefetch) {
      fetch(at + kIdsAhead, GraphBackend::PrefetchStep::Ids);
      fetch(at + kNodesAhead, GraphBackend::PrefetchStep::Nodes);
    }
    bool used = false;
    for (size_t j = 0; j < k; ++j) used = used || ids_[2 * j + 1] == step_rel_id;
    if (used || (variable_ != nullptr && variable_->walked(step_rel_id))) continue;
    PropertiesRef far_properties = unread;
    if (hop.labels != nullptr && !hop.labelled[at]) continue;
    if (hop.read_node) {
      auto view = store.get_node(step_far);
      if (!view) continue;
      if (hop.label != kNoLabel) {
        // The one test of a node pattern of one label and no properties.
        if (!view->labels().contains_number(hop.label)) continue;
      } else {
        auto ok = hop.node_test.test(evaluator_, context_, *view);
        if (!ok.ok()) {
          needs_rows_ = true;
          return false;
        }
        if (!*ok) continue;
      }
      far_properties = view->properties();
    }
    if (!hop.rel_test_none) {
      auto ok = hop.rel_test.test_properties(evaluator_, context_, step_rel_properties);
      if (!ok.ok()) {
        needs_rows_ = true;
        return false;
      }
      if (!*ok) continue;
    }
    if (counting) {
      ++matched;
      continue;
    }
    if (by_columns) {
      hop.kept.push_back(static_cast<uint32_t>(at));
      if (hop.read_node) hop.far_properties.push_back(far_properties);
      continue;
    }
    ids_[2 * k + 1] = step_rel_id;
    properties_[2 * k + 1] = step_rel_properties;
    ids_[2 * k + 2] = step_far;
    properties_[2 * k + 2] = far_properties;
    if (!expand(k + 1, step_far)) return false;
  }
  if (by_columns) return emit_steps(k, hop.kept.size());
  if (counting && matched > 0) {
    batch_.weights[batch_.size] = matched;
    return emit();
  }
  return true;
}

void ChainScan::walk_list(Hop& hop, uint64_t node_id) {
  const GraphBackend& store = evaluator_.store;
  const std::vector<std::string>& types = hop.rel->types;
  // As match_detail::for_each_adjacent walks: the outgoing list, the incoming
  // one, or both, a self-loop once.
  poll_interrupt();
  if (walked_ >= number_after_) [[unlikely]] {
    number_walks();
    number_after_ = UINT64_MAX;
  }
  const size_t before = hop.steps.size();
  const RelationshipDirection direction = hop.rel->direction;
  if (direction != RelationshipDirection::Incoming) store.append_adjacent(node_id, true, types, false, hop.steps);
  if (direction == RelationshipDirection::Incoming) {
    store.append_adjacent(node_id, false, types, false, hop.steps);
  } else if (direction == RelationshipDirection::Both) {
    store.append_adjacent(node_id, false, types, true, hop.steps);
  }
  walked_ += hop.steps.size() - before;
}

bool ChainScan::emit_steps(size_t k, size_t count, bool all) {
  Hop& hop = *hops_[k];
  const uint32_t* kept = hop.kept.data();
  const AdjacencyColumns& steps = hop.steps;
  const size_t rel = 2 * k + 1;
  const size_t far = 2 * k + 2;
  const PropertiesRef unread;
  for (size_t done = 0; done < count;) {
    const size_t row = batch_.size;
    const size_t n = std::min(count - done, batch_.capacity - row);
    for (size_t i = 0; i < used_count_; ++i) {
      const size_t e = used_[i];
      uint64_t* ids = batch_.ids[e].get() + row;
      PropertiesRef* properties = batch_.properties[e].get() + row;
      // A column nothing reads the properties of is left unwritten.
      const bool write_properties = !batch_.maps_left[e];
      if (e == rel) {
        if (all) {
          std::copy(steps.rel_ids() + done, steps.rel_ids() + done + n, ids);
          if (write_properties) std::copy(steps.rel_properties() + done, steps.rel_properties() + done + n, properties);
        } else {
          for (size_t j = 0; j < n; ++j) ids[j] = steps.rel_ids()[kept[done + j]];
          if (write_properties)
            for (size_t j = 0; j < n; ++j) properties[j] = steps.rel_properties()[kept[done + j]];
        }
      } else if (e == far) {
        if (all) {
          std::copy(steps.far() + done, steps.far() + done + n, ids);
        } else {
          for (size_t j = 0; j < n; ++j) ids[j] = steps.far()[kept[done + j]];
        }
        if (write_properties) {
          if (hop.read_node) {
            std::copy(hop.far_properties.begin() + static_cast<ptrdiff_t>(done),
                      hop.far_properties.begin() + static_cast<ptrdiff_t>(done + n), properties);
          } else {
            std::fill(properties, properties + n, unread);
          }
        }
      } else {
        std::fill(ids, ids + n, ids_[e]);
        if (write_properties) std::fill(properties, properties + n, properties_[e]);
      }
    }
    batch_.size += n;
    done += n;
    if (batch_.full() && !make_room()) return false;
  }
  return true;
}

bool ChainScan::meet_end(size_t k, uint64_t node_id) {
  if (k + 1 != hops_.size() || variable_ != nullptr) return false;
  Hop& hop = *hops_[k];
  if (!hop.meet_asked) {
    hop.meet_asked = true;
    // A few nodes at most: past them, the known ends save too little.
    constexpr size_t kFewEnds = 16;
    if (hop.rel_test.cannot_fail(evaluator_, context_) && !hop.node_test.accepts_any())
      if (auto ends = match_detail::few_looked_up_nodes(evaluator_.store, evaluator_, context_, hop.node_test, kFewEnds))
        hop.meet = std::make_unique<match_detail::EndsMeet>(evaluator_.store, hop.rel->direction, hop.rel_test,
                                                            std::move(*ends));
  }
  if (!hop.meet) return false;
  const match_detail::EndsMeet::Found* found = hop.meet->between(node_id);
  if (found == nullptr) return false;
  if (found->count == 1) hop.steps.push_back(found->far, found->rel->id(), found->rel->properties());
  return true;
}

bool ChainScan::expand_variable(size_t k, uint64_t node_id) {
  const size_t walked_before = variable_->walked_path().size();
  const bool go_on = variable_->walk(k, node_id, ids_, [&](uint64_t end, PropertiesRef properties) {
    if (listed_[k]) {
      auto list = variable_->path_list(walked_before);
      if (!list) {
        needs_rows_ = true;
        return false;
      }
      carry_value(2 * k + 1, *list);
    }
    ids_[2 * k + 2] = end;
    properties_[2 * k + 2] = properties;
    return expand(k + 1, end);
  });
  if (variable_->needs_rows()) needs_rows_ = true;
  return go_on;
}

}  // namespace kyv::vec
