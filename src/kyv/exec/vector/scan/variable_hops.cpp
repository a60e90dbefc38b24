#include "kyv/exec/vector/scan/variable_hops.h"

#include <algorithm>
#include <set>

#include "kyv/exec/match/chain_matcher.h"
#include "kyv/exec/match/match_constraints.h"
#include "kyv/exec/vector/expression/compiled_entities.h"
#include "kyv/exec/vector/plan/passed_tests.h"
#include "kyv/exec/vector/scan/end_marks.h"
#include "kyv/store/adjacency_columns.h"
#include "kyv/store/far_lists.h"
#include "kyv/store/graph_backend.h"
#include "kyv/value/cache_prefetch.h"
#include "kyv/value/interned_names.h"
#include "kyv/value/work_interrupt.h"

namespace kyv::vec {

namespace {

// Past this many relationships in progress, a lookup among them goes through a
// hash set; below a quarter of it, the set is dropped again.
constexpr size_t kDeepPath = 32;

}  // namespace

bool has_variable_hop(const PatternChain& chain) {
  for (const auto& hop : chain.chain)
    if (hop.first.length) return true;
  return false;
}

// The search of one hop: per depth of the path in progress, the node reached
// and how many of its candidate steps (that depth's pool, taken from the back)
// are still to explore.
class VariableHops::Walk {
 public:
  Walk(VariableHops& owner, const RelationshipPattern& rel, const NodePattern& node, bool read_end)
      : owner_(owner),
        store_(owner.evaluator_.store),
        rel_test_(rel),
        node_test_(node),
        direction_(rel.direction),
        bounds_(match_detail::length_bounds(*rel.length)),
        read_end_(read_end || !node_test_.accepts_any()),
        rel_test_none_(!rel.properties) {
    if (node.labels.size() == 1 && !node.properties) {
      // A label no node has carried has no number: the general test finds nothing.
      label_ = InternedNames::labels().find(node.labels.front());
      // While every node carries the label, the test holds for any end: its
      // record is read only when its map is wanted.
      if (label_ != InternedNames::kNone && !read_end && every_node_has_label(store_, node.labels.front()))
        read_end_ = false;
    }
  }

  void aim(const std::unordered_map<uint64_t, uint32_t>* goal) { goal_ = goal; }
  void first_ends_only(bool any_order, EndMarks& marks) {
    first_ends_ = true;
    any_order_ = any_order;
    marks_ = &marks;
  }

  bool run(size_t k, uint64_t from, const std::array<uint64_t, kMaxElements>& ids, EndSink& sink) {
    hop_ = k;
    ids_ = &ids;
    sink_ = &sink;
    start_ = from;
    base_ = owner_.path_.size();
    stack_.clear();
    seen_.clear();
    // An aimed walk prunes by the distance left, a rule of its own: it walks
    // every path.
    firsts_ = first_ends_ && goal_ == nullptr;
    if (firsts_) marks_->clear();
    if (firsts_ && any_order_) return breadth_first(from);
    if (bounds_.min == 0 && !emit(from)) return false;
    if (bounds_.max == 0) return true;
    if (!enter(from)) return false;
    while (!stack_.empty()) {
      poll_interrupt();
      Level& top = stack_.back();
      if (top.remaining == 0) {
        if (firsts_ && top.expanded) marks_->finish(top.node, static_cast<uint32_t>(stack_.size() - 1));
        stack_.pop_back();
        if (!stack_.empty()) owner_.pop();  // the step that led to the level left
        continue;
      }
      const size_t depth = stack_.size() - 1;
      const size_t at = --top.remaining;
      // The paths one step longer end here: their end nodes' records are fetched
      // some steps ahead of their tests.
      if (read_end_ && depth + 1 == bounds_.max) fetch_ahead(pools_[depth], at);
      // The paths that grow on from here read their end nodes' lists: the
      // nodes' records, then their lists, are fetched some steps ahead.
      if (depth + 1 < bounds_.max) fetch_lists_ahead(pools_[depth], at);
      const Step step = pools_[depth][at];
      owner_.push(step.rel);
      if (!enter(step.far)) {
        // Stopped or failed: the steps of the path in progress are taken back.
        while (owner_.path_.size() > base_) owner_.pop();
        return false;
      }
    }
    return true;
  }

 private:
  struct Step {
    uint64_t far;
    uint64_t rel;
  };

  // The ends in any order (first_ends_only with any_order): each node reached
  // is handed on once, each expanded once, depth by depth, as a neighbourhood
  // is searched.
  //
  // A node other than the start reached by a walk of length 1 to max ends a
  // path within that length whose relationships are all different: the
  // shortest such walk repeats no node, so none of its relationships. (The
  // relationships the match holds elsewhere are left out of every step, so the
  // same holds of the graph without them.)
  //
  // The start itself ends such a path when some closed walk through it uses no
  // relationship twice. With one direction, the shortest closed walk through
  // the start repeats no node but the start: any one will do, and the start is
  // handed on like any other node reached. With direction Both, a walk out and
  // back over one relationship does not count; the start is handed on once a
  // cycle through it of length max or less is seen (closing_cycle).
  bool breadth_first(uint64_t from) {
    // Each node is handed on when first met (its tested mark), and a node
    // first met below max is reached there: met again, it was handed on and
    // reached (or is the start) before, and nothing more is read of it.
    if (bounds_.min == 0 && !emit(from)) return false;
    const bool both = direction_ == RelationshipDirection::Both;
    // Both: the start is still to be judged (a length of 0 judged it already).
    // Only then are the depth and branch of each node reached kept.
    bool start_open = both && bounds_.min > 0;
    if (start_open) marks_->reach(from, 0, 0);
    branches_.clear();
    frontier_.assign(1, from);
    // Where the relationships read by nothing but their far nodes (no
    // property map, none of them held by the match), the store's copy of
    // where the lists lead serves once the start is settled (Both needs the
    // relationships before); the entries read from the lists themselves are
    // counted toward making it.
    const bool far_only = rel_test_none_ && !holds_any() && goal_ == nullptr;
    const std::vector<std::string>& types = rel_test_.pattern().types;
    const FarLists* out_lists = nullptr;
    const FarLists* in_lists = nullptr;
    if (far_only && direction_ != RelationshipDirection::Incoming) out_lists = store_.far_lists(true, types, 0);
    if (far_only && direction_ != RelationshipDirection::Outgoing) in_lists = store_.far_lists(false, types, 0);
    const bool copied = far_only && (direction_ == RelationshipDirection::Incoming || out_lists != nullptr) &&
                        (direction_ == RelationshipDirection::Outgoing || in_lists != nullptr);
    read_out_ = read_in_ = 0;
    for (size_t depth = 0; depth < bounds_.max && !frontier_.empty(); ++depth) {
      next_.clear();
      const uint32_t reached = static_cast<uint32_t>(depth + 1);
      const bool grows = depth + 1 < bounds_.max;
      for (size_t f = 0; f < frontier_.size(); ++f) {
        const uint64_t node = frontier_[f];
        poll_interrupt();
        const uint32_t node_branch = start_open && depth > 0 ? marks_->branch(node) : 0;
        // The step from a node to `far` over `rel`, the `i`th of its steps.
        auto step = [&](uint64_t far, uint64_t rel, size_t i) __attribute__((always_inline)) {
          if (both && depth == 0) branches_.push_back(rel);  // each step from the start opens a branch
          if (both && far == from) {
            if (start_open && closes_at_start(node, from, depth, node_branch, rel)) {
              start_open = false;
              if (!hand_on(from)) return false;
            }
            return true;
          }
          if (marks_->tested_before(far)) {
            if (start_open && grows && depth > 0 && far != from && closes_between(far, depth, node_branch)) {
              start_open = false;
              if (!hand_on(from)) return false;
            }
            return true;
          }
          if (!hand_on(far)) return false;
          // The start (directed) was reached at depth 0.
          if (!grows || far == from) return true;
          if (start_open) marks_->reach(far, reached, depth == 0 ? static_cast<uint32_t>(i) : node_branch);
          next_.push_back(far);
          return true;
        };
        if (copied && !start_open) {
          // The bounds of the lists of the nodes some places on, then their
          // first entries, are fetched ahead of their reads. A self-loop
          // (listed twice with Both) leads to a node met before.
          if (f + kRecordsAhead < frontier_.size()) {
            if (out_lists) prefetch_for_read(out_lists->bounds_at(frontier_[f + kRecordsAhead]));
            if (in_lists) prefetch_for_read(in_lists->bounds_at(frontier_[f + kRecordsAhead]));
          }
          if (f + kListsAhead < frontier_.size()) {
            if (out_lists) prefetch_for_read(out_lists->list_at(frontier_[f + kListsAhead]));
            if (in_lists) prefetch_for_read(in_lists->list_at(frontier_[f + kListsAhead]));
          }
          if (out_lists && !each_far(out_lists->of(node), step)) return false;
          if (in_lists && !each_far(in_lists->of(node), step)) return false;
          continue;
        }
        // The records of the nodes some places on, then their lists, are
        // fetched ahead of their reads.
        if (f + kRecordsAhead < frontier_.size())
          fetch_node(frontier_[f + kRecordsAhead], GraphBackend::PrefetchStep::Nodes);
        if (f + kListsAhead < frontier_.size())
          fetch_node(frontier_[f + kListsAhead], GraphBackend::PrefetchStep::Lists);
        if (!each_step(node, depth, step)) return false;
      }
      frontier_.swap(next_);
    }
    if (far_only && !copied) {
      if (read_out_ > 0) store_.far_lists(true, types, read_out_);
      if (read_in_ > 0) store_.far_lists(false, types, read_in_);
    }
    return true;
  }

  // Calls `step(far, 0, i)` for each far node id of `far`, the tested marks
  // of those some entries on fetched ahead.
  template <typename F>
  bool each_far(std::span<const uint32_t> far, F&& step) {
    constexpr size_t kAhead = 16;
    const size_t n = far.size();
    for (size_t i = 0; i < n && i < kAhead; ++i) marks_->prefetch_tested(far[i]);
    for (size_t i = 0; i < n; ++i) {
      if (i + kAhead < n) marks_->prefetch_tested(far[i + kAhead]);
      if (!step(uint64_t{far[i]}, uint64_t{0}, i)) return false;
    }
    return true;
  }

  // Calls `step(far, rel, i)` for the steps from `node` (at `depth`) the hop
  // may take, in the order collect lists them; false when `step` or a test
  // failed (needs_rows()). Without a property map on the relationships and
  // without relationships to leave out, the lists are read by column.
  template <typename F>
  bool each_step(uint64_t node, size_t depth, F&& step) {
    if (rel_test_none_ && !holds_any() && goal_ == nullptr) {
      read_lists(node);
      const uint64_t* far = columns_.far();
      const uint64_t* rel = columns_.rel_ids();
      const size_t n = columns_.size();
      constexpr size_t kAhead = 16;
      for (size_t i = 0; i < n && i < kAhead; ++i) marks_->prefetch_tested(far[i]);
      for (size_t i = 0; i < n; ++i) {
        if (i + kAhead < n) marks_->prefetch_tested(far[i + kAhead]);
        if (!step(far[i], rel[i], i)) return false;
      }
      return true;
    }
    if (pools_.empty()) pools_.resize(1);
    std::vector<Step>& pool = pools_[0];
    if (!collect(node, depth, pool)) return false;
    for (size_t i = 0; i < pool.size(); ++i)
      if (!step(pool[i].far, pool[i].rel, i)) return false;
    return true;
  }

  // Direction Both: whether the step over `rel` from `node` (at `depth`) back
  // to the start closes a cycle through the start, of length depth + 1 (within
  // max, as every expanded node lies nearer). The search's path to a node
  // other than the start begins with its branch's step and repeats no node: a
  // relationship back to the start other than that step closes a cycle; a
  // self-loop on the start is one.
  bool closes_at_start(uint64_t node, uint64_t from, size_t depth, uint32_t node_branch, uint64_t rel) const {
    if (node == from) return depth == 0;
    return branches_[node_branch] != rel;
  }

  // Direction Both: whether the step from a node at `depth` (depth > 0) of
  // branch `node_branch` to `far`, reached before, closes a cycle through the
  // start within max: the two search paths from the start, in different
  // branches, share no node but the start, and the step joins them.
  // Conversely, every cycle through the start has such a step or a step back
  // to the start off its branch (closes_at_start) no longer than itself: along
  // the cycle's nodes, either two neighbours lie in different branches (each
  // no farther from the start than along the cycle), or all share one branch
  // and one of the cycle's two relationships at the start is not that
  // branch's step. A node reached at max is not expanded and closes no cycle
  // within max.
  bool closes_between(uint64_t far, size_t depth, uint32_t node_branch) {
    const uint32_t far_depth = marks_->reached_depth(far);
    if (far_depth == 0 || marks_->branch(far) == node_branch) return false;
    return depth + 1 + far_depth <= bounds_.max;
  }

  struct Level {
    uint64_t node;
    size_t remaining;
    bool expanded;  // its steps onwards were gathered
  };

  // Arrives at `node` one level deeper: hands the path on when it is long
  // enough, and gathers the steps onwards when it may grow.
  bool enter(uint64_t node) {
    const size_t depth = stack_.size();
    if (depth > 0 && depth >= bounds_.min && !emit(node)) return false;
    size_t remaining = 0;
    // Handing on first ends only, a node whose expansion at this depth or
    // less has finished is not expanded again: every end that expansion
    // could reach was reached before (first_ends_only). Without a maximum, an
    // expansion at any depth reached as far.
    const uint32_t within = bounds_.max == UINT32_MAX ? UINT32_MAX - 1 : static_cast<uint32_t>(depth);
    const bool expands = depth < bounds_.max && !(firsts_ && depth > 0 && marks_->finished_within(node, within));
    if (expands) {
      if (pools_.size() <= depth) pools_.resize(depth + 1);
      if (!collect(node, depth, pools_[depth])) return false;
      remaining = pools_[depth].size();
    }
    stack_.push_back(Level{node, remaining, expands});
    return true;
  }

  // Asks the store for the records of the far nodes of `pool` some entries below
  // `at` (the entries are taken from the back), all of those ahead on the first.
  void fetch_ahead(const std::vector<Step>& pool, size_t at) {
    constexpr size_t kIdsAhead = GraphBackend::kPrefetchAhead[0];
    constexpr size_t kNodesAhead = GraphBackend::kPrefetchAhead[1];
    if (pool.size() <= kNodesAhead) return;
    auto fetch = [&](size_t j, GraphBackend::PrefetchStep what) {
      store_.prefetch_relationship_step(pool[j].far, pool[j].far, what);
    };
    if (at + 1 == pool.size()) {
      for (size_t k = 1; k <= kIdsAhead && k <= at; ++k) fetch(at - k, GraphBackend::PrefetchStep::Ids);
      for (size_t k = 1; k <= kNodesAhead && k <= at; ++k) fetch(at - k, GraphBackend::PrefetchStep::Nodes);
      return;
    }
    if (at >= kIdsAhead) fetch(at - kIdsAhead, GraphBackend::PrefetchStep::Ids);
    if (at >= kNodesAhead) fetch(at - kNodesAhead, GraphBackend::PrefetchStep::Nodes);
  }

  // Asks the store for the records, then the lists, of the far nodes of
  // `pool` some entries below `at` (as fetch_ahead).
  void fetch_lists_ahead(const std::vector<Step>& pool, size_t at) {
    if (pool.size() <= kListsAhead) return;
    if (at + 1 == pool.size()) {
      for (size_t k = 1; k <= kRecordsAhead && k <= at; ++k)
        fetch_node(pool[at - k].far, GraphBackend::PrefetchStep::Nodes);
      for (size_t k = 1; k <= kListsAhead && k <= at; ++k)
        fetch_node(pool[at - k].far, GraphBackend::PrefetchStep::Lists);
      return;
    }
    if (at >= kRecordsAhead) fetch_node(pool[at - kRecordsAhead].far, GraphBackend::PrefetchStep::Nodes);
    if (at >= kListsAhead) fetch_node(pool[at - kListsAhead].far, GraphBackend::PrefetchStep::Lists);
  }

  // The path in progress, which ends at `end`: tested against the target
  // pattern, then handed on.
  bool emit(uint64_t end) {
    if (goal_ != nullptr && distance(end) != 0) return true;
    // The end test depends on the node alone: a node met again is handed on
    // again or not at all.
    if (firsts_ && marks_->tested_before(end)) return true;
    return hand_on(end);
  }

  // The path in progress, which ends at `end` (met for the first time when
  // handing on first ends only): tested against the target pattern, then
  // handed on.
  bool hand_on(uint64_t end) {
    PropertiesRef properties;
    if (read_end_) {
      auto view = store_.get_node(end);
      if (!view) return true;
      if (label_ != InternedNames::kNone) {
        if (!view->labels().contains_number(label_)) return true;
      } else {
        auto ok = node_test_.test(owner_.evaluator_, owner_.context_, *view);
        if (!ok.ok()) {
          owner_.needs_rows_ = true;
          return false;
        }
        if (!*ok) return true;
      }
      properties = view->properties();
    }
    if (!firsts_ && found_before(end)) return true;
    handed_length_ = stack_.size();
    handed_end_ = end;
    return (*sink_)(end, properties);
  }

 public:
  // Appends the relationship and far node of each step of the path last handed
  // on, in walk order.
  void append_steps(std::vector<uint64_t>& out) const {
    const uint64_t* rels = owner_.path_.data() + base_;
    for (size_t i = 0; i < handed_length_; ++i) {
      out.push_back(rels[i]);
      out.push_back(i + 1 < handed_length_ ? stack_[i + 1].node : handed_end_);
    }
  }

 private:

  // With direction Both: whether the path was found before walked the other way
  // round. Only a path of two or more relationships whose last one touches the
  // start can be walked backwards from the start, and of two such paths each is
  // the other reversed: only those are remembered.
  bool found_before(uint64_t end) {
    const size_t length = stack_.size();
    if (direction_ != RelationshipDirection::Both || length < 2) return false;
    if (stack_[length - 1].node != start_ && end != start_) return false;
    const uint64_t* ids = owner_.path_.data() + base_;
    std::vector<uint64_t> forward(ids, ids + length);
    std::vector<uint64_t> backward(forward.rbegin(), forward.rend());
    std::vector<uint64_t> key{std::min(start_, end), std::max(start_, end)};
    const auto& smaller = backward < forward ? backward : forward;
    key.insert(key.end(), smaller.begin(), smaller.end());
    return !seen_.insert(std::move(key)).second;
  }

  // How many steps `node` lies from where the hop may end (aim); past the
  // hop's maximum when it is not listed.
  uint64_t distance(uint64_t node) const {
    auto it = goal_->find(node);
    return it == goal_->end() ? uint64_t{bounds_.max} + 1 : it->second;
  }

  // The steps from `node` (at `depth`) the hop may take, in the adjacency list's
  // order: types and property map applied, relationships of the match left out.
  bool collect(uint64_t node, size_t depth, std::vector<Step>& out) {
    out.clear();
    bool failed = false;
    // With an aim, the far node must lie within the length the path has left.
    const uint64_t left = uint64_t{bounds_.max} - (depth + 1);
    // The relationships of the hops before and of the paths in progress, which
    // no step may take; often there are none.
    const bool held = holds_any();
    if (rel_test_none_) {
      read_lists(node);
      const uint64_t* far = columns_.far();
      const uint64_t* rel = columns_.rel_ids();
      for (size_t i = 0, n = columns_.size(); i < n; ++i) {
        if (held && holds(rel[i])) continue;
        if (goal_ != nullptr && distance(far[i]) > left) continue;
        out.push_back(Step{far[i], rel[i]});
      }
      return true;
    }
    match_detail::for_each_adjacent(store_, node, direction_, [&](uint64_t far, const RelationshipView& rel, bool) {
      const uint64_t id = rel.id();
      if (held && holds(id)) return true;
      if (goal_ != nullptr && distance(far) > left) return true;
      const std::string* type = &rel.rel_type();
      if (type != last_type_) {
        last_type_ = type;
        type_allowed_ = rel_test_.type_allowed(*type);
      }
      if (!type_allowed_) return true;
      if (!rel_test_none_) {
        auto ok = rel_test_.test_properties(owner_.evaluator_, owner_.context_, rel.properties());
        if (!ok.ok()) {
          failed = true;
          return false;
        }
        if (!*ok) return true;
      }
      out.push_back(Step{far, id});
      return true;
    });
    if (failed) owner_.needs_rows_ = true;
    return !failed;
  }

  // Whether the match holds relationships that no step may take: those of
  // the hops before and of the paths in progress (often there are none).
  bool holds_any() const { return hop_ > 0 || !owner_.path_.empty(); }
  // Whether the match holds relationship `id`.
  bool holds(uint64_t id) const {
    for (size_t j = 0; j < hop_; ++j)
      if ((*ids_)[2 * j + 1] == id) return true;
    return owner_.walked(id);
  }

  // Reads into columns_ the entries of `node`'s lists that for_each_adjacent
  // visits, in its order, of the hop's types.
  void read_lists(uint64_t node) {
    columns_.clear();
    const std::vector<std::string>& types = rel_test_.pattern().types;
    if (direction_ != RelationshipDirection::Incoming) store_.append_adjacent(node, true, types, false, columns_);
    read_out_ += columns_.size();
    const size_t outgoing = columns_.size();
    if (direction_ == RelationshipDirection::Incoming) {
      store_.append_adjacent(node, false, types, false, columns_);
    } else if (direction_ == RelationshipDirection::Both) {
      store_.append_adjacent(node, false, types, true, columns_);
    }
    read_in_ += columns_.size() - outgoing;
  }

  void fetch_node(uint64_t node, GraphBackend::PrefetchStep what) const {
    store_.prefetch_relationship_step(node, node, what);
  }

  // How many places on (in the frontier, or in a pool) a node's record, and
  // then its lists, are fetched ahead of the reads of its lists.
  static constexpr size_t kRecordsAhead = 16;
  static constexpr size_t kListsAhead = 8;

  VariableHops& owner_;
  const GraphBackend& store_;
  match_detail::RelationshipConstraint rel_test_;
  match_detail::NodeConstraint node_test_;
  const RelationshipDirection direction_;
  const match_detail::LengthBounds bounds_;
  bool read_end_;             // the end node's record is read (tested or its map wanted)
  const bool rel_test_none_;  // the relationship pattern gives no properties
  uint32_t label_ = InternedNames::kNone;  // the number of the target's one label (no properties)
  const std::unordered_map<uint64_t, uint32_t>* goal_ = nullptr;  // aim
  bool first_ends_ = false;  // first_ends_only
  bool any_order_ = false;   // first_ends_only: the ends in any order
  // The store's type names stay put while it is unchanged: the last one seen
  // and whether the hop allows it.
  const std::string* last_type_ = nullptr;
  bool type_allowed_ = false;

  // The walk in progress.
  size_t hop_ = 0;
  const std::array<uint64_t, kMaxElements>* ids_ = nullptr;
  EndSink* sink_ = nullptr;
  uint64_t start_ = 0;
  size_t base_ = 0;  // the relationships in progress before this walk's
  // The path last handed on: its number of steps and its end node.
  size_t handed_length_ = 0;
  uint64_t handed_end_ = 0;
  std::vector<Level> stack_;
  std::vector<std::vector<Step>> pools_;  // by depth
  std::set<std::vector<uint64_t>> seen_;  // Both: the paths that could be found reversed
  bool firsts_ = false;  // this walk hands on first ends only
  EndMarks* marks_ = nullptr;  // first_ends_: the nodes met
  std::vector<uint64_t> frontier_, next_;  // breadth_first: the nodes of a depth and of the next
  std::vector<uint64_t> branches_;  // breadth_first, Both: the relationship of each step from the start
  AdjacencyColumns columns_;  // the entries of a node's lists (read_lists)
  uint64_t read_out_ = 0, read_in_ = 0;  // the outgoing and incoming entries read_lists read
};

VariableHops::VariableHops(const PatternChain& chain, const ExpressionEvaluator& evaluator,
                           const EvalContext& context, const std::array<bool, kMaxHops>& read_ends)
    : evaluator_(evaluator), context_(context) {
  walks_.resize(chain.chain.size());
  for (size_t k = 0; k < chain.chain.size(); ++k) {
    const auto& [rel, node] = chain.chain[k];
    if (rel.length) walks_[k] = std::make_unique<Walk>(*this, rel, node, read_ends[k]);
  }
}

VariableHops::~VariableHops() = default;

bool VariableHops::walked(uint64_t id) const {
  if (deep_active_) return deep_.count(id) != 0;
  return std::find(path_.begin(), path_.end(), id) != path_.end();
}

void VariableHops::push(uint64_t id) {
  path_.push_back(id);
  if (deep_active_) {
    deep_.insert(id);
  } else if (path_.size() > kDeepPath) {
    deep_.insert(path_.begin(), path_.end());
    deep_active_ = true;
  }
}

void VariableHops::pop() {
  if (deep_active_) {
    deep_.erase(path_.back());
    if (path_.size() < kDeepPath / 4) {
      deep_.clear();
      deep_active_ = false;
    }
  }
  path_.pop_back();
}

void VariableHops::aim(const std::vector<std::optional<std::unordered_map<uint64_t, uint32_t>>>& distances) {
  for (size_t k = 0; k < walks_.size() && k < distances.size(); ++k)
    if (walks_[k] != nullptr && distances[k]) walks_[k]->aim(&*distances[k]);
}

void VariableHops::first_ends_only(size_t k, bool any_order, EndMarks& marks) {
  walks_[k]->first_ends_only(any_order, marks);
}

void VariableHops::aim_hop(size_t k, const std::unordered_map<uint64_t, uint32_t>* distances) {
  walks_[k]->aim(distances);
}

bool VariableHops::walk(size_t k, uint64_t from, const std::array<uint64_t, kMaxElements>& ids, EndSink sink) {
  return walks_[k]->run(k, from, ids, sink);
}

void VariableHops::append_steps(size_t k, std::vector<uint64_t>& out) const { walks_[k]->append_steps(out); }

std::optional<Value> VariableHops::path_list(size_t from) const {
  ValueList list;
  list.reserve(path_.size() - from);
  for (size_t i = from; i < path_.size(); ++i) {
    Value relationship;
    if (!entity_value(evaluator_.store, 1, path_[i], relationship)) return std::nullopt;
    list.push_back(std::move(relationship));
  }
  return Value::list(std::move(list));
}

}  // namespace kyv::vec
