// Variable-length expansion: a depth-first search over relationship-unique paths
// within the length bounds (the last candidate explored first, each path before
// its extensions), or the walk of a relationship list the variable already holds.
// Results stream to the rest of the chain as they are found.
#include <set>

#include "kyv/exec/match/chain_matcher.h"
#include "kyv/exec/entity_values.h"
#include "kyv/store/graph_backend.h"
#include "kyv/store/record_values.h"

namespace kyv::match_detail {

namespace {

// Identity of an undirected path: its two ends (smaller first) and its
// relationship ids in the lexicographically smaller of the two orientations.
std::vector<uint64_t> undirected_key(uint64_t start, uint64_t end, const std::vector<Value>& rels) {
  std::vector<uint64_t> forward, backward;
  forward.reserve(rels.size());
  for (const Value& r : rels) forward.push_back(r.as_relationship().id);
  backward.assign(forward.rbegin(), forward.rend());
  std::vector<uint64_t> key{std::min(start, end), std::max(start, end)};
  const auto& ids = backward < forward ? backward : forward;
  key.insert(key.end(), ids.begin(), ids.end());
  return key;
}

}  // namespace

ExecResult<bool> ChainMatcher::variable_hop(size_t i) {
  HopPlan& h = *hops_[i];
  const size_t step = i + 1;
  const LengthBounds bounds = length_bounds(*h.rel->length);
  EntityBinding node_bound = binding_for(h.node_var_slot, step, h.node->variable, Value::Kind::Node);
  if (node_bound.kind == EntityBinding::Kind::Unmatchable) return true;

  if (h.rel->variable) {
    const Value* bound = frame_.bound_before(h.rel_var_slot, step) ? &frame_[h.rel_var_slot].value
                                                                   : context_.lookup(*h.rel->variable);
    if (bound != nullptr) {
      if (bound->is(Value::Kind::Relationship)) return walk_bound_list(i, ValueList{*bound}, bounds);
      if (!bound->is(Value::Kind::List)) return true;
      for (const Value& v : bound->as_list())
        if (!v.is(Value::Kind::Relationship)) return true;
      return walk_bound_list(i, bound->as_list(), bounds);
    }
  }

  const uint64_t start = current_id_;
  const bool both = h.rel->direction == RelationshipDirection::Both;
  std::set<std::vector<uint64_t>> seen;  // undirected paths already produced
  std::vector<Value> path;               // relationships of the current path
  SavedSlots saved = save(h);

  // A path that ends at `end`: tested against the target pattern, then handed on.
  auto emit = [&](uint64_t end) -> ExecResult<bool> {
    auto view = store_.get_node(end);
    if (!view) return true;
    auto ok = h.node_test.test(evaluator_, context_, *view);
    if (!ok.ok()) return ok.take_error();
    if (!*ok) return true;
    if (node_bound.kind == EntityBinding::Kind::Entity && node_bound.id != end) return true;
    if (both && !seen.insert(undirected_key(start, end, path)).second) return true;
    Value node = Value::node(node_value_from_record(*view));
    Value list = Value::list(ValueList(path.begin(), path.end()));
    return continue_after(i, list, &list, node);
  };

  auto run = [&]() -> ExecResult<bool> {
    if (bounds.min == 0) {
      auto r = emit(start);
      if (!r.ok() || !*r) return r;
    }
    if (bounds.max == 0) return true;
    // stack[d]: the node reached at depth d and how many of its candidate steps
    // (h.pool[d], taken from the back) are still to explore.
    struct Level {
      uint64_t node;
      size_t remaining;
    };
    std::vector<Level> stack;
    auto enter = [&](uint64_t node) -> ExecResult<bool> {
      const size_t depth = stack.size();
      if (depth > 0 && depth >= bounds.min) {
        auto r = emit(node);
        if (!r.ok() || !*r) return r;
      }
      size_t remaining = 0;
      if (depth < bounds.max) {
        if (h.pool.size() <= depth) h.pool.resize(depth + 1);
        auto c = collect_steps(h, node, h.pool[depth]);
        if (!c.ok()) return c;
        remaining = h.pool[depth].size();
      }
      stack.push_back(Level{node, remaining});
      return true;
    };
    auto r = enter(start);
    if (!r.ok() || !*r) return r;
    while (!stack.empty()) {
      const size_t depth = stack.size() - 1;
      if (stack.back().remaining == 0) {
        stack.pop_back();
        if (depth > 0) {  // undo the step that led here
          used_.erase(path.back().as_relationship().id);
          path.pop_back();
          if (named_) {
            path_rels_.pop_back();
            path_nodes_.pop_back();
          }
        }
        continue;
      }
      const Step& s = h.pool[depth][--stack.back().remaining];
      const uint64_t far = s.far_id;
      used_.insert(s.rel_id);
      path.push_back(s.rel);
      if (named_) {
        path_rels_.push_back(s.rel);
        auto far_value = read_node_value(store_, far);
        path_nodes_.push_back(far_value ? *far_value : Value::null());
      }
      r = enter(far);
      if (!r.ok() || !*r) {
        // Unwind the whole path before handing the error or the stop on.
        for (size_t k = 0; k < path.size(); ++k) used_.erase(path[k].as_relationship().id);
        if (named_) {
          path_rels_.resize(path_rels_.size() - path.size());
          path_nodes_.resize(path_nodes_.size() - path.size());
        }
        return r;
      }
    }
    return true;
  };
  auto result = run();
  restore(h, saved);
  return result;
}

ExecResult<bool> ChainMatcher::walk_bound_list(size_t i, const ValueList& rels, const LengthBounds& bounds) {
  HopPlan& h = *hops_[i];
  EntityBinding node_bound = binding_for(h.node_var_slot, i + 1, h.node->variable, Value::Kind::Node);
  if (node_bound.kind == EntityBinding::Kind::Unmatchable) return true;
  if (rels.size() < bounds.min || rels.size() > bounds.max) return true;

  std::vector<uint64_t> ids;
  std::vector<uint64_t> walked_nodes;
  uint64_t current = current_id_;
  for (const Value& v : rels) {
    const RelationshipValue& r = v.as_relationship();
    if (used_.count(r.id) != 0 || std::find(ids.begin(), ids.end(), r.id) != ids.end()) return true;
    if (!h.rel_test.type_allowed(r.rel_type)) return true;
    auto ok = h.rel_test.test_properties(evaluator_, context_, r.properties);
    if (!ok.ok()) return ok.take_error();
    if (!*ok) return true;
    switch (h.rel->direction) {
      case RelationshipDirection::Outgoing:
        if (r.start_node_id != current) return true;
        current = r.end_node_id;
        break;
      case RelationshipDirection::Incoming:
        if (r.end_node_id != current) return true;
        current = r.start_node_id;
        break;
      case RelationshipDirection::Both:
        if (r.start_node_id == current) current = r.end_node_id;
        else if (r.end_node_id == current) current = r.start_node_id;
        else return true;
        break;
    }
    ids.push_back(r.id);
    walked_nodes.push_back(current);
  }
  auto view = store_.get_node(current);
  if (!view) return true;
  auto ok = h.node_test.test(evaluator_, context_, *view);
  if (!ok.ok()) return ok.take_error();
  if (!*ok) return true;
  if (node_bound.kind == EntityBinding::Kind::Entity && node_bound.id != current) return true;

  Value node = Value::node(node_value_from_record(*view));
  Value list = Value::list(rels);
  for (uint64_t id : ids) used_.insert(id);
  if (named_) {
    for (size_t k = 0; k < rels.size(); ++k) {
      path_rels_.push_back(rels[k]);
      auto n = read_node_value(store_, walked_nodes[k]);
      path_nodes_.push_back(n ? *n : Value::null());
    }
  }
  SavedSlots saved = save(h);
  auto r = continue_after(i, list, &list, node);
  restore(h, saved);
  if (named_) {
    path_rels_.resize(path_rels_.size() - rels.size());
    path_nodes_.resize(path_nodes_.size() - rels.size());
  }
  for (uint64_t id : ids) used_.erase(id);
  return r;
}

}  // namespace kyv::match_detail
