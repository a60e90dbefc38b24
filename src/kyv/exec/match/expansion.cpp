// Single-hop expansion: every relationship of the current node in the pattern's
// direction, tested in a fixed order (uniqueness, type, relationship variable,
// far node, target pattern, target variable, relationship properties).
#include <algorithm>

#include "kyv/exec/match/chain_matcher.h"
#include "kyv/exec/run/entity_values.h"
#include "kyv/exec/run/reference_pipeline.h"
#include "kyv/store/graph_backend.h"
#include "kyv/store/record_values.h"
#include "kyv/value/work_interrupt.h"

namespace kyv::match_detail {

namespace {

// A node with at most this many relationships in a hop's direction is walked,
// its hop's target not looked up first.
constexpr uint64_t kShortWalk = 64;

PathDirection path_direction(RelationshipDirection direction) {
  return direction == RelationshipDirection::Outgoing   ? PathDirection::Outgoing
         : direction == RelationshipDirection::Incoming ? PathDirection::Incoming
                                                        : PathDirection::Both;
}

}  // namespace

uint64_t count_adjacent(const GraphBackend& store, uint64_t node_id, RelationshipDirection direction,
                        const std::vector<std::string>& types) {
  return store.relationship_count(node_id, path_direction(direction), types);
}

void for_each_adjacent(const GraphBackend& store, uint64_t node_id, RelationshipDirection direction,
                       FunctionRef<bool(uint64_t, const RelationshipView&, bool)> visit) {
  poll_interrupt();
  bool go_on = true;
  if (direction != RelationshipDirection::Incoming) {
    go_on = store.for_each_outgoing(node_id, [&](uint64_t far, const RelationshipView& rel) {
      return visit(far, rel, true);
    });
  }
  if (!go_on || direction == RelationshipDirection::Outgoing) return;
  bool both = direction == RelationshipDirection::Both;
  store.for_each_incoming(node_id, [&](uint64_t far, const RelationshipView& rel) {
    if (both && far == node_id) return true;
    return visit(far, rel, false);
  });
}

ExecResult<bool> ChainMatcher::single_hop(size_t i) {
  HopPlan& h = *hops_[i];
  const size_t step = i + 1;
  EntityBinding rel_bound = binding_for(h.rel_var_slot, step, h.rel->variable, Value::Kind::Relationship);
  EntityBinding node_bound = binding_for(h.node_var_slot, step, h.node->variable, Value::Kind::Node);
  // Looking the target up pays only where the walk it spares is long: a lookup
  // by a key many nodes share costs more than a short list (asked once a run).
  if (node_bound.kind == EntityBinding::Kind::Free &&
      (h.has_known_target >= 0 ||
       (h.node_test.may_look_up() &&
        store_.relationship_count(current_id_, path_direction(h.rel->direction), {}) > kShortWalk)))
    node_bound = looked_up_target(h);
  // A variable bound to Null or to something that is not an entity matches nothing.
  if (rel_bound.kind == EntityBinding::Kind::Unmatchable || node_bound.kind == EntityBinding::Kind::Unmatchable)
    return true;

  ValueList input_list;
  if (frame_.bound_before(h.rels_slot, step) && frame_[h.rels_slot].value.is(Value::Kind::List))
    input_list = frame_[h.rels_slot].value.as_list();

  // The nodes another part of the pattern allows the target to be.
  const Domain* domain = nullptr;
  if (node_bound.kind == EntityBinding::Kind::Free && !frame_.bound_before(h.node_var_slot, step))
    domain = slot_domain(h.node_var_slot);
  const std::unordered_set<uint64_t>* allowed = domain != nullptr ? &domain->set : nullptr;

  SavedSlots saved = save(h);
  const uint64_t start = current_id_;
  // A target that any node matches is not read: its value is made pending from
  // the id the adjacency entry holds.
  PendingEntities* pending = store_.pending_entities();
  const bool read_far = pending == nullptr || !h.node_test.accepts_any();
  std::optional<ExecutionError> error;
  bool go_on = true;
  auto consider = [&](uint64_t far, const RelationshipView& rel, bool outgoing) {
    const uint64_t rel_id = rel.id();
    if (used_.count(rel_id) != 0) return true;
    if (!h.rel_test.type_allowed(rel.rel_type())) return true;
    if (rel_bound.kind == EntityBinding::Kind::Entity && rel_bound.id != rel_id) return true;
    if (allowed != nullptr && allowed->count(far) == 0) return true;
    std::optional<NodeView> far_view;
    if (read_far) {
      far_view = store_.get_node(far);
      if (!far_view) return true;
      auto node_ok = h.node_test.test(evaluator_, context_, *far_view);
      if (!node_ok.ok()) {
        error = std::move(node_ok.error());
        return false;
      }
      if (!*node_ok) return true;
    }
    if (node_bound.kind == EntityBinding::Kind::Entity && node_bound.id != far) return true;
    auto rel_ok = h.rel_test.test_properties(evaluator_, context_, rel.properties());
    if (!rel_ok.ok()) {
      error = std::move(rel_ok.error());
      return false;
    }
    if (!*rel_ok) return true;

    Value rel_value = relationship_value(store_, rel, outgoing ? start : far, outgoing ? far : start);
    Value far_value = far_view ? node_value(store_, *far_view) : Value::pending_node(far, *pending);
    ValueList list(input_list);
    list.push_back(rel_value);

    used_.insert(rel_id);
    if (named_) {
      path_rels_.push_back(rel_value);
      path_nodes_.push_back(far_value);
    }
    auto r = continue_after(i, Value::list(std::move(list)), &rel_value, far_value);
    if (named_) {
      path_rels_.pop_back();
      path_nodes_.pop_back();
    }
    used_.erase(rel_id);
    if (!r.ok()) {
      error = std::move(r.error());
      return false;
    }
    go_on = *r;
    return go_on;
  };
  const bool probed = node_bound.kind == EntityBinding::Kind::Entity
                         ? probe_from_target(h, start, node_bound.id, consider)
                         : domain != nullptr && probe_domain(h, start, *domain, consider);
  if (!probed) for_each_adjacent(store_, start, h.rel->direction, consider);
  restore(h, saved);
  if (error) return fail(std::move(*error));
  return go_on;
}

// Whether the store tells, without visiting them, that more than one node may
// match `test` by `key`: a node then is not worth looking up for one hop.
bool ChainMatcher::several_candidates(NodeConstraint& test, const LookupKey& key) {
  if (test.pattern().labels.empty() || key.number == kNoPropertyKey) return false;
  const uint32_t number = test.label_number(0);
  if (number == NodeConstraint::kUnknownLabel) return false;
  const std::optional<uint64_t> bound = store_.count_label_property_candidates(number, key.number, key.value);
  return bound && *bound > 1;
}

EntityBinding ChainMatcher::looked_up_target(HopPlan& h) {
  if (h.has_known_target < 0) {
    h.has_known_target = 0;
    // Dropping the candidates that fail the target's test unseen is safe only
    // while the test cannot raise an error.
    std::optional<LookupKey> key;
    if (planned_ && (key = h.node_test.lookup_key(evaluator_, context_)) && hop_cannot_fail(h) &&
        !several_candidates(h.node_test, *key)) {
      size_t found = 0;
      auto r = for_each_node_candidate(store_, evaluator_, context_, h.node_test, [&](const NodeView& view) {
        h.known_target = view.id();
        return ++found < 2;
      });
      if (r.ok() && found == 0) h.has_known_target = 2;
      if (r.ok() && found == 1) h.has_known_target = 1;
    }
  }
  if (h.has_known_target == 2) return {EntityBinding::Kind::Unmatchable, 0};
  if (h.has_known_target == 1) return {EntityBinding::Kind::Entity, h.known_target};
  return {};
}

// Adds what lies between `start` and `target` in the hop's direction: target's
// incoming entries from start are start's outgoing relationships to it, and the
// other way round.
void note_between(const GraphBackend& store, RelationshipDirection direction, uint64_t start, uint64_t target,
                  Between& found) {
  auto note = [&](bool outgoing_side) {
    return [&, outgoing_side](uint64_t other, const RelationshipView& rel) {
      if (other != start) return true;
      if (found.count >= 2) {
        found.count = 3;
        return false;
      }
      found.rel[found.count].emplace(rel);
      found.far[found.count] = target;
      found.outgoing[found.count++] = outgoing_side;
      return true;
    };
  };
  poll_interrupt();
  if (direction != RelationshipDirection::Incoming && found.count <= 2) store.for_each_incoming(target, note(true));
  if (direction != RelationshipDirection::Outgoing && found.count <= 2) store.for_each_outgoing(target, note(false));
}


bool ChainMatcher::probe_from_target(HopPlan& h, uint64_t start, uint64_t target,
                                     FunctionRef<bool(uint64_t, const RelationshipView&, bool)> consider) {
  // Only candidates that reach `target` can give rows; the others are skipped
  // unseen, which is safe only while no test on them could raise an error.
  if (!planned_ || start == target || !hop_cannot_fail(h)) return false;
  // Once the lists walked toward this target have cost as much as the target's
  // own, each node looks its entries up in the index of the target's list.
  if (!h.meet || h.meet->targets().front() != target)
    h.meet = std::make_unique<EndsMeet>(store_, h.rel->direction, h.rel_test, std::vector<uint64_t>{target});
  if (const EndsMeet::Found* found = h.meet->between(start)) {
    if (found->count == 1) consider(found->far, *found->rel, found->outgoing);
    return true;
  }
  if (store_.degree(target) >= store_.degree(start)) return false;
  Between found;
  note_between(store_, h.rel->direction, start, target, found);
  // Two relationships one way between the same nodes come in the start's list
  // order, which the target's list need not share: those walk the start's list.
  if (found.count > 2 || (found.count == 2 && found.outgoing[0] == found.outgoing[1])) return false;
  for (size_t k = 0; k < found.count; ++k)
    if (!consider(target, *found.rel[k], found.outgoing[k])) break;
  return true;
}

bool ChainMatcher::probe_domain(HopPlan& h, uint64_t start, const Domain& domain,
                                FunctionRef<bool(uint64_t, const RelationshipView&, bool)> consider) {
  // As probe_from_target, over every node the target may be; the order of
  // relationships to different nodes is start's list order, so two or more
  // found walk start's list instead.
  if (!planned_ || !hop_cannot_fail(h) || domain.set.count(start) != 0) return false;
  if (domain.degrees >= store_.degree(start)) return false;
  Between found;
  for (uint64_t target : domain.nodes) {
    note_between(store_, h.rel->direction, start, target, found);
    if (found.count >= 2) return false;
  }
  if (found.count == 1) consider(found.far[0], *found.rel[0], found.outgoing[0]);
  return true;
}

ExecResult<bool> ChainMatcher::collect_steps(HopPlan& hop, uint64_t node_id, std::vector<Step>& out) {
  out.clear();
  std::optional<ExecutionError> error;
  for_each_adjacent(store_, node_id, hop.rel->direction, [&](uint64_t far, const RelationshipView& rel, bool outgoing) {
    const uint64_t rel_id = rel.id();
    if (used_.count(rel_id) != 0) return true;
    if (std::find(hop.excluded.begin(), hop.excluded.end(), rel_id) != hop.excluded.end()) return true;
    if (!hop.rel_test.type_allowed(rel.rel_type())) return true;
    auto ok = hop.rel_test.test_properties(evaluator_, context_, rel.properties());
    if (!ok.ok()) {
      error = std::move(ok.error());
      return false;
    }
    if (!*ok) return true;
    out.push_back(Step{rel_id, far,
                       relationship_value(store_, rel, outgoing ? node_id : far, outgoing ? far : node_id)});
    return true;
  });
  if (error) return fail(std::move(*error));
  return true;
}

}  // namespace kyv::match_detail
