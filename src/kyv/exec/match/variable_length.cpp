// Variable-length expansion: a depth-first search over relationship-unique paths
// within the length bounds (the last candidate explored first, each path before
// its extensions), or the walk of a relationship list the variable already holds.
// Results stream to the rest of the chain as they are found.
#include <set>

#include "kyv/exec/match/chain_matcher.h"
#include "kyv/exec/run/entity_values.h"
#include "kyv/store/graph_backend.h"
#include "kyv/store/record_values.h"
#include "kyv/value/work_interrupt.h"

namespace kyv::match_detail {

namespace {

// Identity of an undirected path: its two ends (smaller first) and its
// relationship ids in the lexicographically smaller of the two orientations.
std::vector<uint64_t> undirected_key(uint64_t start, uint64_t end, const std::vector<Value>& rels) {
  std::vector<uint64_t> forward, backward;
  forward.reserve(rels.size());
  for (const Value& r : rels) forward.push_back(r.relationship_id());
  backward.assign(forward.rbegin(), forward.rend());
  std::vector<uint64_t> key{std::min(start, end), std::max(start, end)};
  const auto& ids = backward < forward ? backward : forward;
  key.insert(key.end(), ids.begin(), ids.end());
  return key;
}

}  // namespace

// The depth-first search of one variable-length hop from the current node. The
// search keeps, per depth, the node reached and how many of its candidate steps
// (the hop's pool at that depth, taken from the back) are still to explore; the
// relationships of the path in progress are marked used in the matcher and, for a
// named part, appended to its path columns.
class ChainMatcher::VariableWalk {
 public:
  VariableWalk(ChainMatcher& m, size_t i, const LengthBounds& bounds, const EntityBinding& node_bound)
      : m_(m),
        i_(i),
        h_(*m.hops_[i]),
        bounds_(bounds),
        node_bound_(node_bound),
        start_(m.current_id_),
        both_(h_.rel->direction == RelationshipDirection::Both) {}

  ExecResult<bool> run() {
    if (bounds_.min == 0) {
      auto r = emit(start_);
      if (!r.ok() || !*r) return r;
    }
    if (bounds_.max == 0) return true;
    auto r = enter(start_);
    if (!r.ok() || !*r) return r;
    while (!stack_.empty()) {
      poll_interrupt();
      const size_t depth = stack_.size() - 1;
      if (stack_.back().remaining == 0) {
        stack_.pop_back();
        if (depth > 0) pop_step();  // undo the step that led here
        continue;
      }
      const Step& s = h_.pool[depth][--stack_.back().remaining];
      push_step(s);
      r = enter(s.far_id);
      if (!r.ok() || !*r) {
        unwind();  // before handing the error or the stop on
        return r;
      }
    }
    return true;
  }

 private:
  struct Level {
    uint64_t node;
    size_t remaining;
  };

  // A path that ends at `end`: tested against the target pattern, then handed on.
  ExecResult<bool> emit(uint64_t end) {
    auto view = m_.store_.get_node(end);
    if (!view) return true;
    auto ok = h_.node_test.test(m_.evaluator_, m_.context_, *view);
    if (!ok.ok()) return ok.take_error();
    if (!*ok) return true;
    if (node_bound_.kind == EntityBinding::Kind::Entity && node_bound_.id != end) return true;
    if (both_ && !seen_.insert(undirected_key(start_, end, path_)).second) return true;
    Value node = node_value(m_.store_, *view);
    Value list = Value::list(ValueList(path_.begin(), path_.end()));
    return m_.continue_after(i_, list, &list, node);
  }

  // Arrives at `node` one level deeper: emits the path when it is long enough and
  // collects the candidate steps onwards when it may grow.
  ExecResult<bool> enter(uint64_t node) {
    const size_t depth = stack_.size();
    if (depth > 0 && depth >= bounds_.min) {
      auto r = emit(node);
      if (!r.ok() || !*r) return r;
    }
    size_t remaining = 0;
    if (depth < bounds_.max) {
      if (h_.pool.size() <= depth) h_.pool.resize(depth + 1);
      auto c = m_.collect_steps(h_, node, h_.pool[depth]);
      if (!c.ok()) return c;
      remaining = h_.pool[depth].size();
    }
    stack_.push_back(Level{node, remaining});
    return true;
  }

  void push_step(const Step& s) {
    m_.used_.insert(s.rel_id);
    path_.push_back(s.rel);
    if (m_.named_) {
      m_.path_rels_.push_back(s.rel);
      auto far_value = read_node_value(m_.store_, s.far_id);
      m_.path_nodes_.push_back(far_value ? *far_value : Value::null());
    }
  }

  void pop_step() {
    m_.used_.erase(path_.back().relationship_id());
    path_.pop_back();
    if (m_.named_) {
      m_.path_rels_.pop_back();
      m_.path_nodes_.pop_back();
    }
  }

  // Takes back every step of the path in progress.
  void unwind() {
    for (const Value& rel : path_) m_.used_.erase(rel.relationship_id());
    if (m_.named_) {
      m_.path_rels_.resize(m_.path_rels_.size() - path_.size());
      m_.path_nodes_.resize(m_.path_nodes_.size() - path_.size());
    }
  }

  ChainMatcher& m_;
  const size_t i_;
  HopPlan& h_;
  const LengthBounds bounds_;
  const EntityBinding node_bound_;
  const uint64_t start_;
  const bool both_;
  std::set<std::vector<uint64_t>> seen_;  // undirected paths already produced
  std::vector<Value> path_;               // relationships of the current path
  std::vector<Level> stack_;
};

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

  SavedSlots saved = save(h);
  auto result = VariableWalk(*this, i, bounds, node_bound).run();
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

  Value node = node_value(store_, *view);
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
