/*
 * Matches a single labelled node against each element of an unwound list, looking the elements up
 * in the store's index in blocks instead of one walk per element. The first property map entry
 * gives the value looked up; the full pattern is then tested on the nodes found where the plain
 * check gives no answer. Each block collects its matches in found_ and then goes through its
 * elements in list order, so rows come out element by element even where some elements need a walk
 * of their own. unwound_lookups_apply must have accepted the plan, because the class relies on the
 * shape it checks.
 */
#include "kyv/exec/vector/stage/unwound_lookups.h"

#include <algorithm>
#include <array>
#include <vector>

#include "kyv/exec/match/chain_matcher.h"
#include "kyv/exec/match/match_constraints.h"
#include "kyv/exec/update/param_list_lookup.h"
#include "kyv/exec/vector/core/batch_handoff.h"
#include "kyv/store/graph_backend.h"
#include "kyv/value/property_key.h"
#include "kyv/value/property_value.h"
#include "kyv/value/work_interrupt.h"

namespace kyv::vec {

namespace {

// The elements looked up through the index together.
constexpr size_t kBlock = 256;

// An entry of the map that reads the element, one read once per run, or neither.
enum class Entry : uint8_t { Element, Fixed, Other };

// With the variable x, the map {k: x, a: $p, b: 1} gives Element, Fixed, Fixed, while {k: x + 1}
// or another variable gives Other.
Entry entry_of(const Expression& e, const std::string& variable) {
  if (e.is(Expression::Kind::Variable)) return e.as<ex::Variable>().name == variable ? Entry::Element : Entry::Other;
  if (e.is(Expression::Kind::Parameter) || e.is(Expression::Kind::Literal)) return Entry::Fixed;
  return Entry::Other;
}

// Whether the index looks `v` up as the pattern's own walk would (the first
// entry's value decides the walk; other kinds go that walk element by element).
bool indexed_value(const Value& v) { return v.is(Value::Kind::Integer) || v.is(Value::Kind::String); }

// A match of the block: the element (its position in the list), the node.
struct Found {
  size_t element;
  uint64_t id;
  PropertiesRef properties;
};

class Lookups {
 public:
  Lookups(const BatchPlan& plan, const ExpressionEvaluator& evaluator, const EvalContext& base, const ValueList& list,
          Batch& batch, FunctionRef<bool(Batch&)>& sink, bool early)
      : plan_(plan),
        evaluator_(evaluator),
        base_(base),
        list_(list),
        batch_(batch),
        sink_(sink),
        early_(early),
        node_(plan.chain->start),
        map_(node_.properties->map()),
        width_(map_.size()),
        test_(node_) {}

  ScanEnd run() {
    if (!read_fixed()) return ScanEnd::NeedsRows;
    test_.start_from(plan_.start_numbers);
    ScanEnd end = ScanEnd::Completed;
    for (size_t begin = 0; begin < list_.size() && end == ScanEnd::Completed; begin += kBlock)
      end = run_block(begin, std::min(list_.size(), begin + kBlock));
    // The test's numbers go back to the plan, so the next run of the plan starts from them.
    plan_.start_numbers = test_.numbers();
    return end;
  }

 private:
  // The values of the entries that read no element: parameters and literals.
  bool read_fixed() {
    fixed_.resize(width_);
    reads_element_.resize(width_);
    for (size_t e = 0; e < width_; ++e) {
      const Expression& entry = map_.at_index(e).second;
      reads_element_[e] = entry_of(entry, plan_.unwind->variable) == Entry::Element;
      if (reads_element_[e]) continue;
      if (const auto* p = entry.get_if<ex::Parameter>()) {
        const Value* v = base_.parameter(p->name);
        // A parameter without a value ends the run before any row is written.
        if (v == nullptr) return false;
        fixed_[e] = *v;
      } else {
        // The cast holds because unwound_lookups_apply refuses a map with an entry that is not the
        // element, a parameter or a literal.
        fixed_[e] = entry.as<ex::Literal>().value;
      }
    }
    return true;
  }

  const Value& entry_value(size_t e, const Value& element) const {
    return reads_element_[e] ? element : fixed_[e];
  }

  // The pattern's own test of `view` for `element`; nullopt when it fails.
  std::optional<bool> tested(const NodeView& view, const Value& element) {
    // Sized anew for each test, so nothing depends on what take_values leaves in the buffer.
    wanted_.resize(width_);
    for (size_t e = 0; e < width_; ++e) wanted_[e] = entry_value(e, element);
    test_.take_values(wanted_);
    auto ok = test_.test(evaluator_, base_, view);
    if (!ok.ok()) return std::nullopt;
    return *ok;
  }

  // Works in two passes: the first looks up the elements whose first value is an integer or
  // string, the second emits rows for all elements in order. For the elements 7, null, 'a' at
  // positions 0, 1, 2 with the map {k: x}, looked_up_ becomes 0, 2 and position 1 gets its own
  // walk. A test that fails in the first pass ends the run before this block has emitted a row.
  ScanEnd run_block(size_t begin, size_t end) {
    const GraphBackend& store = evaluator_.store;
    values_.clear();
    looked_up_.clear();
    for (size_t i = begin; i < end; ++i) {
      const Value& first = entry_value(0, list_[i]);
      if (!indexed_value(first)) continue;
      looked_up_.push_back(i);
      values_.push_back(value_to_property_value(first));
    }
    found_.clear();
    bool failed = false;
    // One value settles the match only when the map has one entry. With more, no key is given for
    // the plain check, as the other entries must be tested too.
    const PropertyKey key = width_ == 1 ? find_property_key(map_.at_index(0).first) : kNoPropertyKey;
    if (!values_.empty()) {
      store.for_each_node_with_label_property_of_each(
          node_.labels.front(), map_.at_index(0).first, values_,
          [&](size_t k, const NodeView& view) {
            poll_interrupt();
            const size_t i = looked_up_[k];
            const Value& element = list_[i];
            std::optional<bool> held = holds_plainly(view, key, entry_value(0, element));
            if (!held) held = tested(view, element);
            if (!held) {
              failed = true;
              return false;
            }
            if (*held) found_.push_back(Found{i, view.id(), view.properties()});
            return true;
          },
          walks_.data());
    }
    if (failed) return ScanEnd::NeedsRows;
    // Element after element: its matches from the block's lookups, or its own walk.
    size_t next = 0;
    // Cursor into looked_up_ and walks_, as next is into found_. Both only move forward, which
    // relies on found_ being in element order.
    size_t looked = 0;
    for (size_t i = begin; i < end; ++i) {
      poll_interrupt();
      const Value& element = list_[i];
      // The cursor moves on whenever this element was looked up, even if its walk was
      // NotIndexable; otherwise it would stay on this element and each later one would be walked
      // on its own.
      const bool by_index = looked < looked_up_.size() && looked_up_[looked] == i &&
                            walks_[looked++] != LookupWalk::NotIndexable;
      if (by_index) {
        for (; next < found_.size() && found_[next].element == i; ++next)
          if (!emit(found_[next].id, found_[next].properties, element)) return ScanEnd::Stopped;
        continue;
      }
      // Drops what the lookup reported for an element that is about to be walked. Left in place,
      // these entries would appear twice or block next for the elements after it.
      for (; next < found_.size() && found_[next].element == i; ++next) {
      }
      wanted_.resize(width_);
      for (size_t e = 0; e < width_; ++e) wanted_[e] = entry_value(e, element);
      test_.take_values(wanted_);
      bool go_on = true;
      auto walked = match_detail::for_each_node_candidate(store, evaluator_, base_, test_, [&](const NodeView& view) {
        poll_interrupt();
        // go_on tells a sink that wants no more from a walk that ran to its end; walked itself
        // reports only failure.
        return go_on = emit(view.id(), view.properties(), element);
      });
      if (!walked.ok()) return ScanEnd::NeedsRows;
      if (!go_on) return ScanEnd::Stopped;
    }
    return ScanEnd::Completed;
  }

  // Writes one row; false when the sink wants no more.
  bool emit(uint64_t id, PropertiesRef properties, const Value& element) {
    // Writes before checking for room, so the batch must have a free row on entry; room is made as
    // soon as a row fills it. Rows in a batch that is not full at the end of the run stay there
    // for the caller.
    const size_t row = batch_.size++;
    if (plan_.uses[0]) {
      batch_.ids[0][row] = id;
      batch_.properties[0][row] = properties;
    }
    if (plan_.unwind_slot >= 0) batch_.values[static_cast<size_t>(plan_.unwind_slot)][row] = element;
    return !batch_.full() || make_batch_room(batch_, sink_, early_, stopped_);
  }

  const BatchPlan& plan_;
  const ExpressionEvaluator& evaluator_;
  const EvalContext& base_;
  const ValueList& list_;
  Batch& batch_;
  FunctionRef<bool(Batch&)>& sink_;
  const bool early_;
  bool stopped_ = false;
  // Must be declared before map_, width_ and test_: members are initialised in declaration order,
  // and these are built from it or from each other.
  const NodePattern& node_;
  const ExpressionMap& map_;
  const size_t width_;
  match_detail::NodeConstraint test_;
  std::vector<Value> fixed_;
  std::vector<bool> reads_element_;
  std::vector<Value> wanted_;
  std::vector<PropertyValue> values_;  // the block's first values the index looks up
  std::vector<size_t> looked_up_;      // their elements
  std::array<LookupWalk, kBlock> walks_{};
  std::vector<Found> found_;
};

}  // namespace

bool unwound_lookups_apply(const BatchPlan& plan) {
  if (plan.unwind == nullptr || plan.value_source || plan.unwound_ids || plan.chain == nullptr || plan.parts ||
      plan.first_match || plan.optional || plan.anchor || plan.start_filter || plan.chain_path || plan.first_ends >= 0)
    return false;
  const NodePattern& start = plan.chain->start;
  if (!plan.chain->chain.empty() || start.labels.size() != 1 || !start.properties ||
      start.properties->kind() != PatternProperties::Kind::Map || start.properties->map().size() == 0)
    return false;
  // A start node named like the unwound variable would refer to the element itself, not to a new
  // node.
  if (start.variable && *start.variable == plan.unwind->variable) return false;
  const ExpressionMap& map = start.properties->map();
  for (size_t e = 0; e < map.size(); ++e)
    if (entry_of(map.at_index(e).second, plan.unwind->variable) == Entry::Other) return false;
  return true;
}

ScanEnd unwound_lookups(const BatchPlan& plan, const ExpressionEvaluator& evaluator, const EvalContext& base,
                        const ValueList& list, Batch& batch, FunctionRef<bool(Batch&)> sink, bool early) {
  // Lookups keeps a reference to the local sink, so it must not outlive this call.
  return Lookups(plan, evaluator, base, list, batch, sink, early).run();
}

}  // namespace kyv::vec
