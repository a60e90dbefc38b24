#include "kyv/exec/vector/expression/compiled_patterns.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "kyv/cypher/ast/expression_children.h"
#include "kyv/cypher/ast/query.h"
#include "kyv/exec/match/chain_matcher.h"
#include "kyv/exec/vector/expression/compiled_chains.h"
#include "kyv/exec/vector/expression/compiled_predicate.h"
#include "kyv/exec/projection/projection.h"
#include "kyv/store/graph_backend.h"
#include "kyv/store/int_hash.h"

namespace kyv::vec {

namespace {

// One end of the hop: a node column of the row (`element` >= 0) or a node the
// pattern introduces (-1, named `name` when named), with the labels it must carry
// and its property map (of literals and parameters only).
struct HopEnd {
  int element = -1;
  const std::string* name = nullptr;
  std::vector<std::string> labels;
  const std::optional<PatternProperties>* properties = nullptr;

  bool constrained() const { return !labels.empty() || properties != nullptr; }
};

// The one hop of a pattern, as compiled_patterns.h takes it.
struct Hop {
  HopEnd start, end;
  std::vector<std::string> types;
  RelationshipDirection direction = RelationshipDirection::Outgoing;
  const std::string* rel_name = nullptr;  // the relationship variable, which the hop introduces
};

// Whether the property map `properties` is written of literals and parameters:
// its values are known before any node is tested, and every test is a comparison.
bool constant_map(const PatternProperties& properties) {
  if (properties.kind() != PatternProperties::Kind::Map) return false;
  const ExpressionMap& map = properties.map();
  for (size_t i = 0; i < map.size(); ++i) {
    const Expression& value = unparenthesized(map.at_index(i).second);
    if (!value.is(Expression::Kind::Literal) && !value.is(Expression::Kind::Parameter)) return false;
  }
  return true;
}

// The end `node` of the hop, or nullopt when it is not one the walk takes.
std::optional<HopEnd> hop_end(const NodePattern& node, const Lowering& lowering) {
  if (node.properties && !constant_map(*node.properties)) return std::nullopt;
  HopEnd end;
  end.labels = node.labels;
  if (node.properties) end.properties = &node.properties;
  if (!node.variable) return end;
  end.name = &*node.variable;
  const int element = lowering.element_of(*node.variable);
  if (element == CompiledValue::kUnboundName) return end;
  if (element < 0 || static_cast<size_t>(element) >= kMaxElements || element % 2 != 0) return std::nullopt;
  end.element = element;
  return end;
}

// The hop of `pattern`, or nullopt when it is not one hop of the form above.
std::optional<Hop> one_hop(const Pattern& pattern, const Lowering& lowering) {
  if (pattern.parts.size() != 1 || pattern.parts[0].variable) return std::nullopt;
  const PatternElement& element = pattern.parts[0].element;
  if (element.kind() != PatternElement::Kind::Chain || element.chain().chain.size() != 1) return std::nullopt;
  const PatternChain& chain = element.chain();
  const auto& [rel, far] = chain.chain[0];
  if (rel.length || rel.properties) return std::nullopt;
  if (rel.variable && lowering.element_of(*rel.variable) != CompiledValue::kUnboundName) return std::nullopt;
  auto start = hop_end(chain.start, lowering);
  auto end = hop_end(far, lowering);
  if (!start || !end || (start->element < 0 && end->element < 0)) return std::nullopt;
  // A name the pattern introduces twice would tie its ends (or an end and the
  // relationship) together.
  if (chain.start.variable && far.variable && *chain.start.variable == *far.variable && start->element < 0)
    return std::nullopt;
  if (rel.variable && ((chain.start.variable && *chain.start.variable == *rel.variable) ||
                       (far.variable && *far.variable == *rel.variable)))
    return std::nullopt;
  Hop hop{std::move(*start), std::move(*end), rel.types, rel.direction, rel.variable ? &*rel.variable : nullptr};
  if (hop.start.element >= 0) lowering.uses[static_cast<size_t>(hop.start.element)] = true;
  if (hop.end.element >= 0) lowering.uses[static_cast<size_t>(hop.end.element)] = true;
  return hop;
}

// Whether `e` calls a function whose value differs from call to call.
bool calls_random(const Expression& e) {
  if (e.is(Expression::Kind::FunctionCall)) {
    const auto& call = e.as<FunctionCall>();
    std::string name = call.name;
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    if (call.namespace_.empty() && (name == "rand" || name == "randomuuid")) return true;
  }
  bool found = false;
  for_each_child(e, [&](const Expression& child) { found = found || calls_random(child); });
  return found;
}

// A WHERE over the matches of a hop, judged on a batch of one row of its own:
// element 0 the hop's start, 1 its relationship, 2 its far node, and after them
// copies of the row's columns the WHERE reads (nodes at even elements,
// relationships at odd ones, values in value slots).
class MatchFilter {
 public:
  // `where` lowered over the matches of `hop`; nullopt when it is not lowered, or
  // reads a property key no stored map holds yet (a later run of a kept plan
  // could find it stored).
  static std::unique_ptr<MatchFilter> lower(const Expression& where, const Hop& hop, const Lowering& outer) {
    auto filter = std::unique_ptr<MatchFilter>(new MatchFilter());
    MatchFilter& f = *filter;
    bool refused = false;
    size_t next_node = 4, next_rel = 3, next_slot = 0;
    auto element_of = [&](std::string_view name) -> int {
      if (hop.start.name && name == *hop.start.name) return 0;
      if (hop.rel_name && name == *hop.rel_name) return 1;
      if (hop.end.name && name == *hop.end.name) return 2;
      const int element = outer.element_of(name);
      if (element == CompiledValue::kUnboundName) return element;
      for (const auto& [inner, o] : f.copies_)
        if (o == element) return inner;
      if (is_value_slot(element)) {
        if (next_slot >= kMaxElements) return refused = true, -1;
        const int inner = kValueSlot + static_cast<int>(next_slot++);
        f.copies_.emplace_back(inner, element);
        return inner;
      }
      if (element < 0 || static_cast<size_t>(element) >= kMaxElements) return refused = true, -1;
      size_t& next = element % 2 == 0 ? next_node : next_rel;
      if (next >= kMaxElements) return refused = true, -1;
      const int inner = static_cast<int>(next);
      next += 2;
      f.copies_.emplace_back(inner, element);
      return inner;
    };
    f.predicate_ = CompiledPredicate::lower(where, element_of, outer.context, f.uses_);
    if (!f.predicate_ || refused) return nullptr;
    bool unknown_key = false;
    f.predicate_->for_each_value([&](CompiledValue& value) {
      if (value.kind == CompiledValue::Kind::Constant && value.parameter != nullptr) f.parameters_.push_back(&value);
      if (value.kind == CompiledValue::Kind::Property) {
        if (value.property.key() == kNoPropertyKey) unknown_key = true;
        if (value.element >= 0 && static_cast<size_t>(value.element) < kMaxElements)
          f.read_maps_[static_cast<size_t>(value.element)] = true;
      }
    });
    if (unknown_key) return nullptr;
    f.far_alone_ = f.copies_.empty() && !f.uses_[0] && !f.uses_[1] && !calls_random(where);
    f.uses_[0] = f.uses_[1] = f.uses_[2] = true;
    std::array<bool, kMaxElements> slots{};
    for (const auto& [inner, o] : f.copies_) {
      if (is_value_slot(inner)) {
        slots[static_cast<size_t>(inner - kValueSlot)] = true;
      } else {
        f.uses_[static_cast<size_t>(inner)] = true;
        outer.uses[static_cast<size_t>(o)] = true;
      }
    }
    f.batch_.reserve(f.uses_, slots);
    f.batch_.size = 1;
    f.selection_.reserve(f.batch_.capacity);
    return filter;
  }

  void bind_run(const ExpressionEvaluator& evaluator, const EvalContext& context) {
    store_ = &evaluator.store;
    missing_parameter_ = false;
    for (CompiledValue* value : parameters_) {
      const Value* v = context.parameter(*value->parameter);
      if (v == nullptr) {
        missing_parameter_ = true;
        continue;
      }
      value->constant = *v;
    }
    predicate_->bind_run(evaluator, context);
  }

  // Copies the columns of `row` the WHERE reads; false when one cannot be read.
  bool begin_row(const Batch& outer, size_t row, uint64_t start) {
    if (store_ == nullptr || missing_parameter_) return false;
    copied_rows_ = 1;
    if (!place(0, start)) return false;
    for (const auto& [inner, o] : copies_) {
      if (is_value_slot(inner)) {
        batch_.values[static_cast<size_t>(inner - kValueSlot)][0] =
            outer.values[static_cast<size_t>(o - kValueSlot)][row];
        continue;
      }
      if (!place(static_cast<size_t>(inner), outer.ids[static_cast<size_t>(o)][row])) return false;
    }
    return true;
  }

  // The matches judged together: up to this many are staged before a judgment.
  size_t room() const { return batch_.capacity; }

  // Stages the match over `rel` to `far` (whose stored properties are
  // `far_properties` when the caller read them) as row `k` of the next
  // judgment; false when the far node cannot be read.
  bool stage(size_t k, const RelationshipView& rel, uint64_t far, std::optional<PropertiesRef> far_properties) {
    if (!far_properties && read_maps_[2]) {
      auto view = store_->get_node(far);
      if (!view) return false;
      far_properties = view->properties();
    }
    // The row's columns, the same in every staged row.
    for (; copied_rows_ <= k; ++copied_rows_) {
      batch_.ids[0][copied_rows_] = batch_.ids[0][0];
      batch_.properties[0][copied_rows_] = batch_.properties[0][0];
      for (const auto& [inner, o] : copies_) {
        if (is_value_slot(inner)) {
          auto& column = batch_.values[static_cast<size_t>(inner - kValueSlot)];
          column[copied_rows_] = column[0];
        } else {
          batch_.ids[static_cast<size_t>(inner)][copied_rows_] = batch_.ids[static_cast<size_t>(inner)][0];
          batch_.properties[static_cast<size_t>(inner)][copied_rows_] =
              batch_.properties[static_cast<size_t>(inner)][0];
        }
      }
    }
    batch_.ids[1][k] = rel.id();
    batch_.properties[1][k] = rel.properties();
    batch_.ids[2][k] = far;
    batch_.properties[2][k] = far_properties ? *far_properties : no_properties();
    return true;
  }

  // The staged rows from `first` to `end` (exclusive) that the WHERE keeps, in
  // order; null when it fails on one of them.
  const Selection* judge(size_t first, size_t end) {
    batch_.size = end;
    selection_.clear();
    for (size_t k = first; k < end; ++k) selection_.push_back(static_cast<uint32_t>(k));
    if (!predicate_->filter(batch_, selection_)) return nullptr;
    return &selection_;
  }

  bool reads_far_map() const { return read_maps_[2]; }
  // Whether the WHERE reads of a match nothing but its far node (and constants):
  // it judges every match that reaches one node alike.
  bool judges_far_alone() const { return far_alone_; }
  // The far node of staged row `k`.
  uint64_t far_of(size_t k) const { return batch_.ids[2][k]; }

 private:
  MatchFilter() = default;

  // Element `e` of the batch's row set to the entity `id` with its stored map
  // where the WHERE reads it.
  bool place(size_t e, uint64_t id) {
    batch_.ids[e][0] = id;
    PropertiesRef properties = no_properties();
    if (id != kNoEntity && read_maps_[e]) {
      if (e % 2 == 0) {
        auto view = store_->get_node(id);
        if (!view) return false;
        properties = view->properties();
      } else {
        auto view = store_->get_relationship(id);
        if (!view) return false;
        properties = view->properties();
      }
    }
    batch_.properties[e][0] = properties;
    return true;
  }

  std::unique_ptr<CompiledPredicate> predicate_;
  std::array<bool, kMaxElements> uses_{};
  std::array<bool, kMaxElements> read_maps_{};
  std::vector<std::pair<int, int>> copies_;  // (element or slot of the batch, of the row)
  std::vector<CompiledValue*> parameters_;
  bool missing_parameter_ = false;
  bool far_alone_ = false;
  size_t copied_rows_ = 1;  // the rows that hold the row's columns
  const GraphBackend* store_ = nullptr;
  Batch batch_;
  Selection selection_;
};

// The matches of a hop from the row's bound nodes, walked in the row matcher's
// order where a filter judges them.
class HopWalk {
 public:
  HopWalk(Hop hop, std::unique_ptr<MatchFilter> filter) : hop_(std::move(hop)), filter_(std::move(filter)) {
    // One end bound and neither end tested, without a filter: every count is the
    // store's count of the bound end's lists.
    const bool from_start = hop_.start.element >= 0;
    lists_alone_ = !filter_ && from_start != (hop_.end.element >= 0) && !hop_.start.constrained() &&
                   !hop_.end.constrained();
    from_element_ = static_cast<size_t>(from_start ? hop_.start.element : std::max(hop_.end.element, 0));
    from_direction_ = from_start ? hop_.direction : reversed(hop_.direction);
  }

  void bind(const ExpressionEvaluator& evaluator, const EvalContext& context) {
    store_ = &evaluator.store;
    evaluator_ = &evaluator;
    context_ = &context;
    // Every value of the maps evaluated now; one that fails leaves the rows to
    // the evaluator, which meets the error where it always would.
    maps_usable_ = true;
    if (hop_.start.properties != nullptr || hop_.end.properties != nullptr) {
      for (auto [end, map] : {std::pair{&hop_.start, &start_map_}, std::pair{&hop_.end, &end_map_}}) {
        map->reset();
        if (end->properties == nullptr) continue;
        map->emplace(*end->properties);
        maps_usable_ = maps_usable_ && (*map)->cannot_fail(evaluator, context);
      }
    }
    last_a_ = last_b_ = kNoEntity;
    run_a_ = run_b_ = 0;
    // A tally or verdicts are made only where a run walks; most runs leave none.
    if (tally_node_ != kNoEntity) {
      tally_node_ = kNoEntity;
      tally_.clear();
    }
    remembers_ = false;
    if (filter_) {
      filter_->bind_run(evaluator, context);
      verdicts_.clear();
      remembers_ = filter_->judges_far_alone();
    }
  }

  // Counts the matches of `row` into `count`, stopping once `enough` are found;
  // false when the walk cannot be made (no run bound) or the filter fails.
  bool count(const Batch& batch, size_t row, uint64_t enough, uint64_t& count) {
    count = 0;
    if (store_ == nullptr || !maps_usable_) return false;
    if (lists_alone_ && (enough != 1 || from_direction_ != RelationshipDirection::Both)) {
      const uint64_t from = batch.ids[from_element_][row];
      if (from != kNoEntity) count = std::min(match_detail::count_adjacent(*store_, from, from_direction_, hop_.types), enough);
      return true;
    }
    const uint64_t a = hop_.start.element >= 0 ? batch.ids[static_cast<size_t>(hop_.start.element)][row] : kNoEntity;
    const uint64_t b = hop_.end.element >= 0 ? batch.ids[static_cast<size_t>(hop_.end.element)][row] : kNoEntity;
    if ((hop_.start.element >= 0 && a == kNoEntity) || (hop_.end.element >= 0 && b == kNoEntity)) return true;
    if (hop_.start.element >= 0 && hop_.start.constrained()) {
      auto view = store_->get_node(a);
      if (!view || !accepts(hop_.start, start_map_, *view)) return true;
    }
    if (hop_.end.element >= 0 && hop_.end.constrained()) {
      auto view = store_->get_node(b);
      if (!view || !accepts(hop_.end, end_map_, *view)) return true;
    }
    const bool both = hop_.start.element >= 0 && hop_.end.element >= 0;
    if (filter_) {
      // The row matcher's walk: from the start (the filter may read the order
      // of the parallel relationships between two bound ends).
      if (!filter_->begin_row(batch, row, a)) return false;
      return walk(a, hop_.direction, both ? &b : nullptr, both ? nullptr : &hop_.end, enough, count);
    }
    if (both) return probe_between(a, b, enough, count);
    const bool from_start = hop_.start.element >= 0;
    const uint64_t from = from_start ? a : b;
    const RelationshipDirection direction = from_start ? hop_.direction : reversed(hop_.direction);
    const HopEnd& far_end = from_start ? hop_.end : hop_.start;
    // Every relationship of a wanted type matches: the store counts them from
    // its lists. An undirected hop's existence asks the outgoing list first (a
    // node without outgoing relationships has no self-loop).
    if (!far_end.constrained()) {
      if (enough == 1 && direction == RelationshipDirection::Both) {
        count = std::min<uint64_t>(match_detail::count_adjacent(*store_, from, RelationshipDirection::Outgoing,
                                                                hop_.types),
                                   1);
        if (count == 0)
          count = std::min<uint64_t>(
              match_detail::count_adjacent(*store_, from, RelationshipDirection::Incoming, hop_.types), 1);
        return true;
      }
      count = std::min(match_detail::count_adjacent(*store_, from, direction, hop_.types), enough);
      return true;
    }
    return walk(from, direction, nullptr, &far_end, enough, count);
  }

 private:
  bool type_wanted(const RelationshipView& rel) const {
    return hop_.types.empty() || std::find(hop_.types.begin(), hop_.types.end(), rel.rel_type()) != hop_.types.end();
  }

  // Whether `node` carries the labels of `end` and matches its map (`map`, made
  // for the run). The map's values are known, so its test cannot fail.
  bool accepts(const HopEnd& end, std::optional<match_detail::PropertyConstraint>& map, const NodeView& node) const {
    for (const std::string& label : end.labels)
      if (!node.labels().contains(label)) return false;
    if (!map) return true;
    auto matches = map->test(*evaluator_, *context_, node.properties());
    return matches.ok() && *matches;
  }

  // Between two known nodes only the far end's id is compared. A node that the
  // rows give again and again (the anchor of a friends-of-friends walk) has its
  // wanted relationships tallied by far node once its run of rows has cost as
  // much as the tally; until then, and for other nodes, the shorter list is
  // walked. A tally counts exactly what the walk from its node counts.
  bool probe_between(uint64_t a, uint64_t b, uint64_t enough, uint64_t& count) {
    if (tally_node_ != kNoEntity && tally_node_ == (tally_from_start_ ? a : b)) {
      const uint64_t* n = tally_.find(tally_from_start_ ? b : a);
      count = n == nullptr ? 0 : std::min(*n, enough);
      return true;
    }
    run_a_ = a == last_a_ ? run_a_ + 1 : 1;
    run_b_ = b == last_b_ ? run_b_ + 1 : 1;
    last_a_ = a;
    last_b_ = b;
    const uint64_t degree_a = store_->degree(a), degree_b = store_->degree(b);
    // A tally costs about one visit of each entry; a probe without one, a look
    // at both nodes and a walk of the shorter list.
    const bool tally_a = run_a_ > 1 && run_a_ * 8 >= degree_a;
    const bool tally_b = !tally_a && run_b_ > 1 && run_b_ * 8 >= degree_b;
    if (tally_a || tally_b) {
      build_tally(tally_a ? a : b, tally_a);
      return probe_between(a, b, enough, count);
    }
    if (degree_b < degree_a) return walk(b, reversed(hop_.direction), &a, nullptr, enough, count);
    return walk(a, hop_.direction, &b, nullptr, enough, count);
  }

  // Tallies the wanted relationships of `node` (the hop's start when
  // `from_start`, else its end, walked backward) by the node they reach.
  void build_tally(uint64_t node, bool from_start) {
    tally_.clear();
    tally_node_ = node;
    tally_from_start_ = from_start;
    const RelationshipDirection direction = from_start ? hop_.direction : reversed(hop_.direction);
    match_detail::for_each_adjacent(*store_, node, direction, [&](uint64_t far, const RelationshipView& rel, bool) {
      if (type_wanted(rel)) ++tally_.get_or_insert(far);
      return true;
    });
  }

  // Counts the relationships of `from` in `direction` of a wanted type that reach
  // a node that is `target` (when given) and that `far_end` (when given) accepts,
  // and that the filter keeps; stops at `enough`. False when the filter fails.
  bool walk(uint64_t from, RelationshipDirection direction, const uint64_t* target, const HopEnd* far_end,
            uint64_t enough, uint64_t& count) {
    bool failed = false;
    size_t staged = 0, chunk = 1;
    if (far_end != nullptr && !far_end->constrained()) far_end = nullptr;
    auto& far_map = far_end == &hop_.start ? start_map_ : end_map_;
    match_detail::for_each_adjacent(*store_, from, direction, [&](uint64_t far, const RelationshipView& rel, bool) {
      if (target != nullptr && far != *target) return true;
      if (!type_wanted(rel)) return true;
      if (remembers_) {
        // A node judged before is judged alike; the matches staged before it come
        // first in the walk, so they are judged first.
        const uint8_t verdict = far < verdicts_.size() ? verdicts_[far] : kUnjudged;
        if (verdict != kUnjudged) {
          if (staged > 0 && !judge_staged(staged, enough, count, failed)) return false;
          if (verdict == kKept) return ++count < enough;
          return true;
        }
      }
      std::optional<PropertiesRef> far_properties;
      if (far_end != nullptr || (filter_ && filter_->reads_far_map())) {
        const auto view = store_->get_node(far);
        if (!view) return true;
        if (far_end != nullptr && !accepts(*far_end, far_map, *view)) {
          if (remembers_) remember(far, kDropped);
          return true;
        }
        far_properties = view->properties();
      }
      if (filter_) {
        if (!filter_->stage(staged, rel, far, far_properties)) {
          failed = true;
          return false;
        }
        if (++staged < chunk) return true;
        chunk = std::min(chunk * 2, filter_->room());
        return judge_staged(staged, enough, count, failed);
      }
      return ++count < enough;
    });
    if (!failed && staged > 0 && count < enough) judge_staged(staged, enough, count, failed);
    return !failed;
  }

  // Judges the `staged` matches (in walk order) by the filter, adding those it
  // keeps to `count` up to `enough`; whether the walk goes on. Judged together
  // first; when that fails, one by one, so that the walk stops at the match the
  // subquery run stops at: the enough-th kept, or the first that fails
  // (`failed`). Matches are staged 1, 2, 4, ... at a time, so a walk that the
  // first match decides judges that one alone.
  bool judge_staged(size_t& staged, uint64_t enough, uint64_t& count, bool& failed) {
    const size_t n = staged;
    staged = 0;
    if (const Selection* kept = filter_->judge(0, n)) {
      if (remembers_) {
        size_t next = 0;
        for (size_t k = 0; k < n; ++k) {
          const bool keeps = next < kept->size() && (*kept)[next] == k;
          next += keeps;
          remember(filter_->far_of(k), keeps ? kKept : kDropped);
        }
      }
      count += std::min<uint64_t>(kept->size(), enough - count);
      return count < enough;
    }
    for (size_t k = 0; k < n; ++k) {
      const Selection* kept = filter_->judge(k, k + 1);
      if (kept == nullptr) {
        failed = true;
        return false;
      }
      if (remembers_) remember(filter_->far_of(k), kept->empty() ? kDropped : kKept);
      if (!kept->empty() && ++count >= enough) return false;
    }
    return true;
  }

  // Notes the verdict on the far node `node` for the rest of the run (nodes of
  // small ids only: the verdicts are a byte per id).
  void remember(uint64_t node, uint8_t verdict) {
    constexpr uint64_t kMostRemembered = uint64_t{1} << 24;
    if (node >= kMostRemembered) return;
    if (node >= verdicts_.size()) verdicts_.resize(std::max<size_t>(node + 1, verdicts_.size() * 2), kUnjudged);
    verdicts_[node] = verdict;
  }

  Hop hop_;
  std::unique_ptr<MatchFilter> filter_;
  // The hop's counts are the store's counts of the lists of element
  // from_element_ in from_direction_ (see the constructor).
  bool lists_alone_ = false;
  size_t from_element_ = 0;
  RelationshipDirection from_direction_ = RelationshipDirection::Outgoing;
  const GraphBackend* store_ = nullptr;
  const ExpressionEvaluator* evaluator_ = nullptr;
  const EvalContext* context_ = nullptr;
  // The ends' property maps, made for each run; usable when their values are known.
  std::optional<match_detail::PropertyConstraint> start_map_, end_map_;
  bool maps_usable_ = true;
  // Between two bound ends: the last row's ends, how many rows in a row gave
  // each, and the tally of one of them (kNoEntity: none) for the run.
  uint64_t last_a_ = kNoEntity, last_b_ = kNoEntity;
  uint64_t run_a_ = 0, run_b_ = 0;
  uint64_t tally_node_ = kNoEntity;
  bool tally_from_start_ = true;
  IntHashMap<uint64_t, uint64_t> tally_;
  // Where the WHERE reads only the far node: its verdict on each node judged in
  // the run, by node id (kUnjudged past the end).
  static constexpr uint8_t kUnjudged = 0, kKept = 1, kDropped = 2;
  bool remembers_ = false;
  std::vector<uint8_t> verdicts_;
};

// Whether the hop has a match (EXISTS and pattern predicates).
class HopExists final : public CompiledOperation {
 public:
  explicit HopExists(HopWalk walk) : walk_(std::move(walk)) {}

  bool read(const Batch& batch, size_t row, Value& out) const override {
    uint64_t n = 0;
    if (!walk_.count(batch, row, 1, n)) return false;
    out = Value::boolean(n > 0);
    return true;
  }

  bool read_scalar(const Batch& batch, size_t row, Scalar& out) const override {
    uint64_t n = 0;
    if (!walk_.count(batch, row, 1, n)) return false;
    set_bool(out, n > 0);
    return true;
  }

  void bind_run(const ExpressionEvaluator& evaluator, const EvalContext& context) override {
    walk_.bind(evaluator, context);
  }

 private:
  mutable HopWalk walk_;
};

// The number of the hop's matches (size of a pattern comprehension).
class HopCount final : public CompiledOperation {
 public:
  explicit HopCount(HopWalk walk) : walk_(std::move(walk)) {}

  bool read(const Batch& batch, size_t row, Value& out) const override {
    uint64_t n = 0;
    if (!walk_.count(batch, row, ~uint64_t{0}, n)) return false;
    out = Value::integer(static_cast<int64_t>(n));
    return true;
  }

  bool read_scalar(const Batch& batch, size_t row, Scalar& out) const override {
    uint64_t n = 0;
    if (!walk_.count(batch, row, ~uint64_t{0}, n)) return false;
    set_int(out, static_cast<int64_t>(n));
    return true;
  }

  void bind_run(const ExpressionEvaluator& evaluator, const EvalContext& context) override {
    walk_.bind(evaluator, context);
  }

 private:
  mutable HopWalk walk_;
};

// Whether `e` reads nothing but a name of the hop or a stored property of one,
// or is a literal: a value that cannot fail and that nests in a list.
bool plain_read_of_hop(const Expression& raw, const Hop& hop) {
  const Expression& e = unparenthesized(raw);
  if (e.is(Expression::Kind::Literal)) return true;
  const Expression* object = &e;
  if (e.is(Expression::Kind::PropertyAccess)) object = &unparenthesized(*e.as<ex::PropertyAccess>().object);
  if (!object->is(Expression::Kind::Variable)) return false;
  const std::string& name = object->as<ex::Variable>().name;
  return (hop.start.name && name == *hop.start.name) || (hop.end.name && name == *hop.end.name) ||
         (hop.rel_name && name == *hop.rel_name);
}

// Whether the item `raw` of a subquery's RETURN over the matches of `hop` is a
// literal, a name of the hop or of the row, or a property of a node or
// relationship of either: nothing its projection could fail on or aggregate.
bool item_cannot_fail(const Expression& raw, const Hop& hop, const Lowering& lowering) {
  const Expression& e = unparenthesized(raw);
  if (e.is(Expression::Kind::Literal)) return true;
  const bool property = e.is(Expression::Kind::PropertyAccess);
  const Expression& object = property ? unparenthesized(*e.as<ex::PropertyAccess>().object) : e;
  if (!object.is(Expression::Kind::Variable)) return false;
  const std::string& name = object.as<ex::Variable>().name;
  if ((hop.start.name && name == *hop.start.name) || (hop.end.name && name == *hop.end.name) ||
      (hop.rel_name && name == *hop.rel_name))
    return true;
  const int element = lowering.element_of(name);
  if (element == CompiledValue::kUnboundName) return false;
  // A value of the row may be of a kind without properties.
  return !property || (element >= 0 && static_cast<size_t>(element) < kMaxElements);
}

}  // namespace

std::unique_ptr<CompiledOperation> lower_pattern_predicate(const ex::PatternPredicate& predicate,
                                                           const Lowering& lowering) {
  auto hop = one_hop(predicate.pattern, lowering);
  if (!hop) return lower_chain_exists(predicate.pattern, nullptr, nullptr, true, lowering);
  return std::make_unique<HopExists>(HopWalk(std::move(*hop), nullptr));
}

std::unique_ptr<CompiledOperation> lower_exists_probe(const ex::ExistsSubquery& exists, const Lowering& lowering) {
  const Query& query = *exists.query;
  if (query.parts.size() != 1) return nullptr;
  const std::vector<Clause>& clauses = query.parts[0].clauses;
  // A lone MATCH yields no row, but its walk runs up to the first match it keeps.
  if (clauses.size() == 1 && clauses[0].kind == Clause::Kind::Match && clauses[0].match().hints.empty()) {
    const MatchClause& match = clauses[0].match();
    return lower_chain_exists(match.pattern, match.where_clause ? &*match.where_clause : nullptr, nullptr, false,
                              lowering);
  }
  // MATCH <hop> [WHERE w] RETURN *: a row of the subquery per match w keeps.
  if (clauses.size() != 2 || clauses[0].kind != Clause::Kind::Match || clauses[1].kind != Clause::Kind::Return)
    return nullptr;
  const Projection& returned = clauses[1].return_().projection;
  if (returned.distinct || returned.order_by || returned.skip || returned.limit) return nullptr;
  const MatchClause& match = clauses[0].match();
  if (!match.hints.empty()) return nullptr;
  // Other chains, and hops this walk does not take, walk as chains.
  auto as_chain = [&] {
    return lower_chain_exists(match.pattern, match.where_clause ? &*match.where_clause : nullptr, &returned, true,
                              lowering);
  };
  auto hop = one_hop(match.pattern, lowering);
  // The subquery's walk starts at the written start, which the row binds.
  if (!hop || hop->start.element < 0) return as_chain();
  // Listed items give a row per match as RETURN * does when none of them can fail.
  if (returned.items.kind != ProjectionItems::Kind::All)
    for (const ProjectionItem& item : returned.items.items)
      if (!item_cannot_fail(item.expression, *hop, lowering)) return nullptr;
  std::unique_ptr<MatchFilter> filter;
  if (match.where_clause) {
    filter = MatchFilter::lower(*match.where_clause, *hop, lowering);
    if (!filter) return nullptr;
  }
  return std::make_unique<HopExists>(HopWalk(std::move(*hop), std::move(filter)));
}

std::unique_ptr<CompiledOperation> lower_pattern_size(const FunctionCall& call, const Lowering& lowering) {
  if (!call.namespace_.empty() || call.distinct || call.arguments.size() != 1 || call.name.size() != 4) return nullptr;
  std::string name = call.name;
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  if (name != "size") return nullptr;
  const Expression& argument = unparenthesized(call.arguments.front());
  if (!argument.is(Expression::Kind::PatternComprehension)) return nullptr;
  const auto& comprehension = argument.as<PatternComprehension>();
  if (comprehension.variable || !comprehension.projection) return nullptr;
  auto hop = one_hop(comprehension.pattern, lowering);
  if (!hop || !plain_read_of_hop(*comprehension.projection, *hop)) return nullptr;
  std::unique_ptr<MatchFilter> filter;
  if (comprehension.filter) {
    // The filter's batch holds the start's column: the walk starts there.
    if (hop->start.element < 0) return nullptr;
    filter = MatchFilter::lower(*comprehension.filter, *hop, lowering);
    if (!filter) return nullptr;
  }
  return std::make_unique<HopCount>(HopWalk(std::move(*hop), std::move(filter)));
}

}  // namespace kyv::vec
