/*
 * Walks one chain of a pattern depth first and passes a row to the sink for each complete match.
 * Control goes from run or run_from through run_start to run_hop, which recurses by way of
 * continue_after until finish builds the row. The levels share one frame, the current node id and
 * the path stacks, so each level has to undo its changes before the next candidate is tried. A
 * false result travels up unchanged and ends the walk, while true means carry on, even when
 * nothing matched.
 */
#include "kyv/exec/match/chain_matcher.h"

#include "kyv/cypher/ast/expression.h"
#include "kyv/exec/run/entity_values.h"
#include "kyv/exec/run/reference_pipeline.h"
#include "kyv/store/graph_backend.h"
#include "kyv/store/record_values.h"
#include "kyv/value/work_interrupt.h"

namespace kyv::match_detail {

// A repeated name keeps its first slot and first step. In (a)-->(b)-->(a) the last a reuses the
// slot of step 0, so bound_before treats it as bound when the second hop begins.
int Frame::slot_for(const std::string& name, size_t step) {
  for (size_t i = 0; i < names_.size(); ++i)
    if (names_[i] == name) return static_cast<int>(i);
  names_.push_back(name);
  first_step_.push_back(step);
  slots_.emplace_back();
  return static_cast<int>(names_.size() - 1);
}

int Frame::find(const std::string& name) const {
  for (size_t i = 0; i < names_.size(); ++i)
    if (names_[i] == name) return static_cast<int>(i);
  return -1;
}

Record Frame::to_record() const {
  // The layout of the present slots, made once per set of present slots (frames of
  // more than 64 slots make theirs each time).
  const bool cacheable = slots_.size() <= 64;
  uint64_t present = 0;
  // Bit i stands for slot i: with slots 0 and 2 of three present, the mask is 5.
  for (size_t i = 0; cacheable && i < slots_.size(); ++i)
    if (slots_[i].present) present |= uint64_t{1} << i;
  const LayoutRef* layout = nullptr;
  for (const auto& [mask, made] : layouts_)
    if (cacheable && mask == present) layout = &made;
  LayoutRef fresh;
  if (layout == nullptr) {
    std::vector<std::string> names;
    for (size_t i = 0; i < names_.size(); ++i)
      if (slots_[i].present) names.push_back(names_[i]);
    fresh = layout_of(names);
    // Once 16 layouts are kept, further sets of present slots get a fresh layout on each call.
    if (cacheable && layouts_.size() < 16) layouts_.emplace_back(present, fresh);
    layout = &fresh;
  }
  Record r(*layout);
  // j counts present slots only, which keeps the values in step with the names gathered for the
  // layout.
  for (size_t i = 0, j = 0; i < names_.size(); ++i)
    if (slots_[i].present) r.value(j++) = slots_[i].value;
  return r;
}

ChainMatcher::ChainMatcher(const PatternMatcher& matcher, const PatternPart& part, const PatternChain& chain,
                           const EvalContext& context)
    : store_(matcher.store),
      evaluator_(matcher.evaluator()),
      context_(context),
      part_(part),
      chain_(chain),
      start_test_(chain.start) {
  const NodePattern& start = chain.start;
  start_bound_ = start.variable && context.lookup(*start.variable) != nullptr;
  if (start.variable) start_var_slot_ = frame_.slot_for(*start.variable, 0);
  // With a start bound by the context these slots stay -1, and run_start skips them.
  if (!start_bound_) {
    start_last_slot_ = frame_.slot_for(kLastNode, 0);
    start_path_slot_ = frame_.slot_for(kPathStart, 0);
  }
  for (size_t i = 0; i < chain.chain.size(); ++i) {
    const auto& [rel, node] = chain.chain[i];
    auto hop = std::make_unique<HopPlan>(rel, node);
    // The hops share one slot for this name and one for kLastNode, so each hop overwrites what the
    // hop before it stored.
    hop->rels_slot = frame_.slot_for(kPathRelationships, i + 1);
    if (rel.variable) hop->rel_var_slot = frame_.slot_for(*rel.variable, i + 1);
    if (node.variable) hop->node_var_slot = frame_.slot_for(*node.variable, i + 1);
    hop->last_slot = frame_.slot_for(kLastNode, i + 1);
    // Gathers relationships the context already binds to later hops. If the third hop's variable
    // holds relationship 7, the first two hops list 7 and the third does not.
    for (size_t j = i + 1; j < chain.chain.size(); ++j) {
      const auto& later = chain.chain[j].first;
      if (!later.variable) continue;
      const Value* v = context.lookup(*later.variable);
      if (v && v->is(Value::Kind::Relationship)) hop->excluded.push_back(v->relationship_id());
    }
    hops_.push_back(std::move(hop));
  }
  named_ = part.variable.has_value();
  // When this is false, anchored_starts gives nothing and run walks the full list of start
  // candidates.
  planned_ = !reference_pipeline_forced();
  if (named_) path_var_slot_ = frame_.slot_for(*part.variable, chain.chain.size() + 1);
}

ExecResult<bool> ChainMatcher::run(RowSink sink) {
  sink_ = &sink;
  if (start_bound_) {
    const Value* bound = context_.lookup(*chain_.start.variable);
    // A bound value of another kind yields no rows, which is not a stop, hence true.
    if (!bound->is(Value::Kind::Node)) return true;
    auto ok = start_test_.test(evaluator_, context_, bound->as_node());
    if (!ok.ok()) return ok.take_error();
    if (!*ok) return true;
    return run_start(*bound);
  }
  // With an anchor further down the chain, only the start candidates that can
  // reach it are run (still in candidate order).
  std::optional<std::vector<uint64_t>> anchored = anchored_starts();
  std::unordered_set<uint64_t> starts;
  if (anchored) {
    if (anchored->empty()) return true;
    if (auto ordered = in_walk_order(*anchored)) {
      for (uint64_t id : *ordered) {
        // run_from applies the start pattern's own test, since an id found by walking back from an
        // anchor need not satisfy it.
        auto r = run_from(id, sink);
        if (!r.ok() || !*r) return r;
      }
      return true;
    }
    // Without an order from the store, the ids become a filter on the ordinary candidate walk,
    // which supplies the order itself.
    starts.insert(anchored->begin(), anchored->end());
  }
  // The visitor can only return a bool, so an error leaves through this variable; it is checked
  // before the walk's own result.
  std::optional<ExecutionError> error;
  bool go_on = true;
  auto found = for_each_node_candidate(store_, evaluator_, context_, start_test_, [&](const NodeView& view) {
    poll_interrupt();
    if (anchored && starts.count(view.id()) == 0) return true;
    auto r = run_start(node_value(store_, view));
    if (!r.ok()) {
      error = std::move(r.error());
      return false;
    }
    go_on = *r;
    return go_on;
  });
  if (error) return fail(std::move(*error));
  if (!found.ok()) return found.take_error();
  return go_on;
}

ExecResult<bool> ChainMatcher::run_from(uint64_t start_id, RowSink sink) {
  sink_ = &sink;
  auto view = store_.get_node(start_id);
  if (!view) return true;
  auto ok = start_test_.test(evaluator_, context_, *view);
  if (!ok.ok()) return ok.take_error();
  if (!*ok) return true;
  return run_start(node_value(store_, *view));
}

ExecResult<bool> ChainMatcher::run_from(uint64_t start_id, const Record& outer, RowSink sink) {
  // Set only for the duration of the call, because binding_for consults outer_ whenever it is not
  // null.
  outer_ = &outer;
  auto r = run_from(start_id, sink);
  outer_ = nullptr;
  return r;
}

void ChainMatcher::bind_from_outer(const std::vector<std::string>& names) {
  // Each call starts the selection afresh. Names the chain lacks are ignored, and names the
  // context binds keep the context's value.
  outer_slots_.assign(frame_.size(), 0);
  for (const std::string& name : names) {
    int slot = frame_.find(name);
    if (slot >= 0 && context_.lookup(name) == nullptr) outer_slots_[static_cast<size_t>(slot)] = 1;
  }
}

bool ChainMatcher::hop_cannot_fail(HopPlan& hop) {
  // Evaluated on the first request and then kept as 0 or 1 for the life of the hop plan.
  if (hop.cannot_fail < 0)
    hop.cannot_fail = hop.node_test.cannot_fail(evaluator_, context_) && hop.rel_test.cannot_fail(evaluator_, context_);
  return hop.cannot_fail > 0;
}

bool ChainMatcher::cannot_fail() {
  bool all = start_test_.cannot_fail(evaluator_, context_);
  // The hop is asked before `all` is consulted, so every hop's answer is cached even after one has
  // come out false.
  for (auto& hop : hops_) all = hop_cannot_fail(*hop) && all;
  return all;
}

ExecResult<bool> ChainMatcher::run_start(const Value& start) {
  if (start_var_slot_ >= 0) frame_.set(start_var_slot_, start);
  if (start_last_slot_ >= 0) frame_.set(start_last_slot_, start);
  if (start_path_slot_ >= 0) frame_.set(start_path_slot_, start);
  // `start` must hold a node, as its id becomes the position the first hop leaves from.
  current_id_ = start.node_id();
  if (named_) path_nodes_.push_back(start);
  auto r = run_hop(0);
  if (named_) path_nodes_.pop_back();
  return r;
}

ExecResult<bool> ChainMatcher::run_hop(size_t i) {
  // A chain without hops arrives here at once and yields a row for the start node alone.
  if (i == hops_.size()) return finish();
  return hops_[i]->rel->length ? variable_hop(i) : single_hop(i);
}

ExecResult<bool> ChainMatcher::finish() {
  poll_interrupt();
  Frame::Slot saved;
  if (named_) {
    // The whole slot is saved, including its present flag, so that this match's path does not
    // linger in the frame after the row is sent.
    saved = frame_[path_var_slot_];
    PathValue path;
    path.nodes.reserve(path_nodes_.size());
    for (const Value& n : path_nodes_)
      if (n.is(Value::Kind::Node)) path.nodes.push_back(n.as_node());
    path.relationships.reserve(path_rels_.size());
    for (const Value& r : path_rels_) path.relationships.push_back(r.as_relationship());
    frame_.set(path_var_slot_, Value::path(std::move(path)));
  }
  bool go_on = (*sink_)(frame_.to_record());
  if (named_) frame_[path_var_slot_] = std::move(saved);
  return go_on;
}

// Finds what a variable is already held to, asking in order the frame, the context, the outer row
// and, for nodes, the other parts' domains. The first source with a value decides.
EntityBinding ChainMatcher::binding_for(int slot, size_t step, const std::optional<std::string>& name,
                                        Value::Kind kind) {
  if (!name) return {};
  const Value* v = nullptr;
  if (frame_.bound_before(slot, step)) {
    v = &frame_[slot].value;
  } else {
    v = context_.lookup(*name);
    if (v == nullptr && outer_ != nullptr && static_cast<size_t>(slot) < outer_slots_.size() &&
        outer_slots_[static_cast<size_t>(slot)]) v = record_get(*outer_, *name);
  }
  if (v == nullptr) {
    // Another part of the pattern may know the node already (add_node_domain).
    if (kind == Value::Kind::Node) {
      const Domain* domain = slot_domain(slot);
      // An empty domain rules out any match and a single node is as good as bound; two or more
      // nodes leave the binding open here.
      if (domain != nullptr && domain->nodes.empty()) return {EntityBinding::Kind::Unmatchable, 0};
      if (domain != nullptr && domain->nodes.size() == 1) return {EntityBinding::Kind::Entity, domain->nodes.front()};
    }
    return {};
  }
  // A variable holding, say, a relationship where a node is needed can match nothing, which is a
  // result and not an error.
  if (!v->is(kind)) return {EntityBinding::Kind::Unmatchable, 0};
  return {EntityBinding::Kind::Entity,
          kind == Value::Kind::Node ? v->node_id() : v->relationship_id()};
}

ChainMatcher::SavedSlots ChainMatcher::save(const HopPlan& hop) {
  SavedSlots s;
  const int slots[4] = {hop.rels_slot, hop.rel_var_slot, hop.node_var_slot, hop.last_slot};
  for (int k = 0; k < 4; ++k)
    if (slots[k] >= 0) s.s[k] = frame_[slots[k]];
  return s;
}

void ChainMatcher::restore(const HopPlan& hop, SavedSlots& saved) {
  // Written in reverse so that a name bound twice by the hop gets its oldest value back.
  const int slots[4] = {hop.rels_slot, hop.rel_var_slot, hop.node_var_slot, hop.last_slot};
  for (int k = 3; k >= 0; --k)
    if (slots[k] >= 0) frame_[slots[k]] = std::move(saved.s[k]);
}

// Leaves the frame slots as it set them; putting them back takes save and restore. `rel_var_value`
// must not be null when the hop names a relationship variable.
ExecResult<bool> ChainMatcher::continue_after(size_t i, const Value& rels_column, const Value* rel_var_value,
                                              const Value& node) {
  const HopPlan& h = *hops_[i];
  frame_.set(h.rels_slot, rels_column);
  if (h.rel_var_slot >= 0) frame_.set(h.rel_var_slot, *rel_var_value);
  if (h.node_var_slot >= 0) frame_.set(h.node_var_slot, node);
  frame_.set(h.last_slot, node);
  uint64_t before = current_id_;
  current_id_ = node.node_id();
  auto r = run_hop(i + 1);
  // If the walk stood at node 4 and this hop reached 9, deeper hops leave from 9, and the next
  // candidate of this hop must again start from 4.
  current_id_ = before;
  return r;
}

}  // namespace kyv::match_detail
