#include "kyv/exec/update/param_list_merge_point.h"

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "kyv/exec/match/chain_matcher.h"
#include "kyv/exec/match/match_constraints.h"
#include "kyv/exec/run/row_layout.h"
#include "kyv/exec/update/clause_support.h"
#include "kyv/exec/update/merge_hop.h"
#include "kyv/exec/update/pattern_creator.h"
#include "kyv/exec/update/row_values.h"
#include "kyv/exec/update/updating_clauses.h"
#include "kyv/store/graph_backend.h"
#include "kyv/value/work_interrupt.h"

namespace kyv {

namespace {

// Values or ids, the first few held in place: a point write mostly has one.
template <typename T>
class FewOrMore {
 public:
  static constexpr size_t kFew = 4;
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  void clear() {
    for (size_t i = 0; i < count_ && i < kFew; ++i) few_[i] = T();
    more_.clear();
    count_ = 0;
  }
  T& push(T value) {
    T& at = count_ < kFew ? few_[count_] : more_.emplace_back();
    at = std::move(value);
    ++count_;
    return at;
  }
  T& operator[](size_t i) { return i < kFew ? few_[i] : more_[i - kFew]; }

 private:
  std::array<T, kFew> few_{};
  std::vector<T> more_;
  size_t count_ = 0;
};

// Whether `e` may read the variable `name`: false only for literals,
// parameters, other variables, their properties and operators over those.
bool may_mention(const Expression& e, const std::string& name) {
  switch (e.kind()) {
    case Expression::Kind::Literal:
    case Expression::Kind::Parameter: return false;
    case Expression::Kind::Variable: return e.get_if<ex::Variable>()->name == name;
    case Expression::Kind::PropertyAccess: return may_mention(*e.get_if<ex::PropertyAccess>()->object, name);
    case Expression::Kind::BinaryOp: {
      const auto& op = *e.get_if<ex::BinaryOp>();
      return may_mention(*op.left, name) || may_mention(*op.right, name);
    }
    case Expression::Kind::UnaryOp: return may_mention(*e.get_if<ex::UnaryOp>()->operand, name);
    default: return true;
  }
}

// The items of ON CREATE or ON MATCH over one row. Where every item sets a
// property of a bound name (`x.k = ...`) or adds labels to one (`x:A`), they
// run straight on the row's entities: every value evaluated and checked, then
// every write in order, as SET runs them; otherwise through the row setter.
class MergeItems {
 public:
  // `keys`, kept with the part, receives the store key of each item's
  // property on first use.
  MergeItems(const std::optional<SetClause>& set, Executor& executor, const EvalContext& base,
             std::vector<PropertyKey>& keys)
      : executor_(executor), base_(base), keys_(keys) {
    if (!set || set->items.empty()) return;
    items_ = &set->items;
    for (const SetItem& item : *items_) {
      if (item.kind() == SetItem::Kind::Labels) continue;
      const auto* p = std::get_if<set_item::Property>(&item.value);
      if (p == nullptr || p->target.get_if<ex::Variable>() == nullptr) {
        straight_ = false;
        return;
      }
    }
    if (keys_.size() != items_->size()) {
      keys_.clear();
      for (const SetItem& item : *items_)
        keys_.push_back(item.kind() == SetItem::Kind::Labels
                            ? kNoPropertyKey
                            : intern_property_key(std::get<set_item::Property>(item.value).key));
    }
  }

  bool any() const { return items_ != nullptr; }

  // Whether the items may read the entity bound to `name`: those the row
  // setter runs always may.
  bool may_read(const std::string& name) const {
    if (items_ == nullptr) return false;
    if (!straight_) return true;
    for (const SetItem& item : *items_) {
      if (item.kind() == SetItem::Kind::Labels) {
        if (std::get<set_item::Labels>(item.value).variable == name) return true;
        continue;
      }
      const auto& p = std::get<set_item::Property>(item.value);
      if (p.target.get_if<ex::Variable>()->name == name || may_mention(p.value, name)) return true;
    }
    return false;
  }

  // The items over `row`, viewed by `context`. The row's entities are left
  // unread (Null) after.
  ExecStatus run(EvalContext& context, Record& row, MutationStats& stats) {
    if (!straight_) {
      if (!setter_) setter_.emplace(executor_, base_);
      return setter_->run(*items_, row, stats, /*row_read_after=*/false);
    }
    const ExpressionEvaluator evaluator = executor_.evaluator();
    writes_.clear();
    for (size_t k = 0; k < items_->size(); ++k) {
      const SetItem& item = (*items_)[k];
      if (item.kind() == SetItem::Kind::Labels) {
        const auto& l = std::get<set_item::Labels>(item.value);
        const Value* target = context.lookup(l.variable);
        if (target == nullptr || !target->is(Value::Kind::Node)) continue;
        for (const std::string& label : l.labels) writes_.push(Write{target->node_id(), k, &label, {}, false});
        continue;
      }
      const auto& p = std::get<set_item::Property>(item.value);
      const auto& variable = *p.target.get_if<ex::Variable>();
      auto value = evaluate(evaluator, p.value, context);
      if (!value.ok()) return value.take_error();
      KYV_TRY_STATUS(check_property_value(*value));
      const Value* target = context.lookup(variable.name, variable.hint);
      if (target == nullptr) continue;
      if (target->is(Value::Kind::Node)) {
        writes_.push(Write{target->node_id(), k, &p.key, value_to_property_value(std::move(*value)), false});
      } else if (target->is(Value::Kind::Relationship)) {
        writes_.push(Write{target->relationship_id(), k, &p.key, value_to_property_value(std::move(*value)), true});
      }
    }
    // No write reads the row's entities.
    for (size_t i = 0; i < row.size(); ++i) row.value(i) = Value::null();
    for (size_t w = 0; w < writes_.size(); ++w) {
      Write& write = writes_[w];
      const PropertyKey key = keys_[write.item];
      if (key == kNoPropertyKey) {
        stats.added_labels.insert(*write.name);
        KYV_TRY_STATUS(executor_.store.add_label(write.id, *write.name));
        continue;
      }
      if (write.relationship) {
        auto done = executor_.store.exchange_relationship_property(write.id, key, std::move(write.value));
        if (!done.ok()) return done.take_error();
        stats.set_relationship_properties.insert(write.id, *write.name);
      } else {
        auto done = executor_.store.exchange_node_property(write.id, key, std::move(write.value));
        if (!done.ok()) return done.take_error();
        stats.set_node_properties.insert(write.id, *write.name);
      }
    }
    writes_.clear();
    return Unit{};
  }

 private:
  struct Write {
    uint64_t id = 0;
    size_t item = 0;  // its place among the items
    const std::string* name = nullptr;  // the property's, or the label
    PropertyValue value;
    bool relationship = false;
  };
  Executor& executor_;
  const EvalContext& base_;
  std::vector<PropertyKey>& keys_;
  const std::vector<SetItem>* items_ = nullptr;
  bool straight_ = true;
  FewOrMore<Write> writes_;
  std::optional<RowSetter> setter_;
};

// The ON MATCH items of a point MERGE of a node over each of its matches in
// turn, bound to v. Apart from merge_point_node (as is the creation below): the
// items' state takes room that a MERGE without them need not clear.
[[gnu::noinline]] ExecStatus match_point_node(Executor& executor, const MergeClause& merge, const EvalContext& base,
                                              KeptMerge& kept, FewOrMore<uint64_t>& found, MutationStats& stats) {
  const NodePattern& node = merge.pattern.element.chain().start;
  MergeItems on_match(merge.on_match, executor, base, kept.on_match_keys);
  PendingEntities& pending = *executor.store.pending_entities();
  if (!kept.node_layout) kept.node_layout = layout_appending(nullptr, *node.variable);
  Record bound(kept.node_layout);
  EvalContext context = EvalContext::layered_over(base);
  context.view_record(bound);
  for (size_t i = 0; i < found.size(); ++i) {
    bound.value(0) = Value::pending_node(found[i], pending);
    KYV_TRY_STATUS(on_match.run(context, bound, stats));
  }
  return Unit{};
}

// The node of a point MERGE that found none, then its ON CREATE items.
[[gnu::noinline]] ExecStatus create_point_node(Executor& executor, const MergeClause& merge, const EvalContext& base,
                                               KeptMerge& kept, MutationStats& stats) {
  KYV_TRY_STATUS(check_creatable(merge.pattern));
  Record row;
  EvalContext context = EvalContext::layered_over(base);
  context.view_record(row);
  {
    PatternCreator creator(executor, stats, /*context_views_row=*/true);
    KYV_TRY_STATUS(creator.create_part(merge.pattern, context, row));
  }
  if (merge.on_create && !merge.on_create->items.empty()) {
    MergeItems on_create(merge.on_create, executor, base, kept.on_create_keys);
    KYV_TRY_STATUS(on_create.run(context, row, stats));
  }
  return Unit{};
}

}  // namespace

bool merges_point_node(const MergeClause& merge) {
  const PatternPart& part = merge.pattern;
  if (part.variable || part.element.kind() != PatternElement::Kind::Chain || !part.element.chain().chain.empty())
    return false;
  const NodePattern& node = part.element.chain().start;
  if (!node.properties || node.properties->kind() != PatternProperties::Kind::Map) return false;
  for (const auto& [key, value] : node.properties->map())
    if (!reads_only_row(value, std::string())) return false;
  return true;
}

KeptMerge& kept_merge(vec::KeptPlan& lease) {
  vec::KeptWrite& kept = lease.kept_write([] { return std::unique_ptr<vec::KeptWrite>(std::make_unique<KeptMerge>()); });
  return static_cast<KeptMerge&>(kept);
}

ExecStatus merge_point_node(Executor& executor, const MergeClause& merge, const EvalContext& base, KeptMerge& kept,
                            QueryResult& result, std::vector<std::pair<size_t, uint64_t>>* matches) {
  const NodePattern& node = merge.pattern.element.chain().start;
  const ExpressionMap& map = node.properties->map();
  const ExpressionEvaluator evaluator = executor.evaluator();
  MutationStats& stats = result.stats;
  poll_interrupt();
  // The map's values in written order, a Null refused. They read only the
  // parameters and literals, as do the tests of the candidates: both see the
  // run's context as it is; the row of v is made once there is one to make.
  std::array<Value, 1> few;  // most keys are one value: no more room to clear
  std::vector<Value> more;
  if (map.size() > few.size()) more.resize(map.size());
  Value* wanted = more.empty() ? few.data() : more.data();
  for (size_t i = 0; i < map.size(); ++i) {
    const Expression& expression = map.at_index(i).second;
    // A given parameter is read in place; anything else (a missing parameter
    // among it) goes through the evaluator, which raises what it always would.
    const auto* parameter = expression.get_if<ex::Parameter>();
    const Value* given = parameter != nullptr ? base.parameter(parameter->name) : nullptr;
    if (given != nullptr) {
      wanted[i] = *given;
    } else {
      auto value = evaluate(evaluator, expression, base);
      if (!value.ok()) return value.take_error();
      wanted[i] = std::move(*value);
    }
    if (wanted[i].is_null())
      return fail(ExecutionError::constraint_violation(
          "Semantic error: Cannot merge node with null property value for key '" + map.at_index(i).first + "'"));
  }
  // Made only when there are items (a point MERGE mostly has none).
  // Without ON MATCH items, only whether a match exists is asked (unless the
  // caller takes every match).
  const bool any_match = (!merge.on_match || merge.on_match->items.empty()) && matches == nullptr;
  FewOrMore<uint64_t> found;
  // One label and one integer key: the store's index may tell whether a node
  // holds it without a node read (the numbers are those an earlier run found).
  std::optional<bool> held;
  const match_detail::NodeNumbers& numbers = kept.numbers[0];
  if (any_match && node.labels.size() == 1 && map.size() == 1 && wanted[0].is(Value::Kind::Integer) &&
      numbers.labels[0] != match_detail::NodeConstraint::kUnknownLabel && numbers.keys[0] != kNoPropertyKey) {
    held = executor.store.holds_label_property_integer(numbers.labels[0], numbers.keys[0], node.labels[0],
                                                       map.at_index(0).first, wanted[0].as_int());
    poll_interrupt();
  }
  if (held) {
    if (!*held) KYV_TRY_STATUS(create_point_node(executor, merge, base, kept, stats));
    stats.derive_counters();
    return Unit{};
  }
  {
    match_detail::NodeConstraint test(node);
    test.start_from(kept.numbers[0]);
    test.take_values(std::span<Value>(wanted, map.size()));
    auto done = match_detail::for_each_node_candidate(executor.store, evaluator, base, test,
                                                      [&](const NodeView& view) {
                                                        poll_interrupt();
                                                        found.push(view.id());
                                                        return !any_match;
                                                      });
    kept.numbers[0] = test.numbers();
    if (!done.ok()) return done.take_error();
  }
  if (found.empty()) KYV_TRY_STATUS(create_point_node(executor, merge, base, kept, stats));
  const bool on_match = merge.on_match && !merge.on_match->items.empty();
  if (!found.empty() && on_match) KYV_TRY_STATUS(match_point_node(executor, merge, base, kept, found, stats));
  if (matches != nullptr)
    for (size_t i = 0; i < found.size(); ++i) matches->emplace_back(0, found[i]);
  stats.derive_counters();
  return Unit{};
}

bool merges_hop_between(const MergeClause& merge, const std::string& first, const std::string& second) {
  if (!BoundHop::of(merge.pattern)) return false;
  const PatternChain& chain = merge.pattern.element.chain();
  auto named = [&](const NodePattern& node) { return *node.variable == first || *node.variable == second; };
  return named(chain.start) && named(chain.chain.front().second);
}

ExecResult<QueryResult> merge_hops_between(Executor& executor, const MergeClause& merge, const std::string& first,
                                           const std::string& second, std::span<const uint64_t> firsts,
                                           std::span<const uint64_t> seconds, const EvalContext& base, KeptMerge& kept) {
  const BoundHop hop = *BoundHop::of(merge.pattern);
  const bool starts_first = hop.start_variable() == first;
  const bool ends_first = hop.end_variable() == first;
  PendingEntities& pending = *executor.store.pending_entities();
  QueryResult result;
  MutationStats& stats = result.stats;
  MergeItems on_match(merge.on_match, executor, base, kept.on_match_keys);
  MergeItems on_create(merge.on_create, executor, base, kept.on_create_keys);
  const bool any_hop = !on_match.any();
  if (!kept.ends_layout) {
    kept.ends_layout = layout_appending(layout_appending(nullptr, first).get(), second);
    kept.matched_layout = kept.ends_layout;
    if (hop.rel_variable()) kept.matched_layout = layout_appending(kept.ends_layout.get(), *hop.rel_variable());
  }
  const LayoutRef& ends_layout = kept.ends_layout;
  const LayoutRef& matched_layout = kept.matched_layout;
  // The row pipeline's rows hold the ends as the store held them before the
  // clause's first write: items that read an end read one such value of each
  // candidate, made before any write (the first write reads them all).
  const std::array<bool, 2> read{on_match.may_read(first) || on_create.may_read(first),
                                 on_match.may_read(second) || on_create.may_read(second)};
  std::array<std::vector<Value>, 2> held;
  for (size_t side = 0; side < 2; ++side)
    if (read[side])
      for (const uint64_t id : side == 0 ? firsts : seconds) held[side].push_back(Value::pending_node(id, pending));
  // An end's value in a row: the held one, or (where no item reads it) a fresh one.
  auto end_value = [&](size_t side, size_t at, uint64_t id) {
    return read[side] ? held[side][at] : Value::pending_node(id, pending);
  };
  Record ends(ends_layout);
  Record matched(matched_layout);
  EvalContext context = EvalContext::layered_over(base);
  std::vector<Value> matches;
  std::optional<PatternCreator> creator;
  for (size_t i = 0; i < firsts.size(); ++i) {
    for (size_t j = 0; j < seconds.size(); ++j) {
      const uint64_t a = firsts[i];
      const uint64_t b = seconds[j];
      poll_interrupt();
      hop.between(executor.store, starts_first ? a : b, ends_first ? a : b, any_hop, matches);
      if (!matches.empty()) {
        for (size_t m = 0; m < matches.size() && !any_hop; ++m) {
          // The items leave the row's entities unread: each match binds them again.
          if (read[0]) matched.value(0) = held[0][i];
          if (read[1]) matched.value(1) = held[1][j];
          if (hop.rel_variable()) matched.value(2) = std::move(matches[m]);
          context.view_record(matched);
          KYV_TRY_STATUS(on_match.run(context, matched, stats));
        }
        matches.clear();
        continue;
      }
      KYV_TRY_STATUS(check_creatable(merge.pattern));
      if (!creator) creator.emplace(executor, stats, /*context_views_row=*/true);
      ends.value(0) = end_value(0, i, a);
      ends.value(1) = end_value(1, j, b);
      context.view_record(ends);
      KYV_TRY_STATUS(creator->create_part(merge.pattern, context, ends));
      if (on_create.any()) KYV_TRY_STATUS(on_create.run(context, ends, stats));
      if (ends.layout_ref().get() != ends_layout.get()) ends = Record(ends_layout);
      for (size_t k = 0; k < ends.size(); ++k) ends.value(k) = Value::null();
    }
  }
  stats.derive_counters();
  return ExecResult<QueryResult>(std::move(result));
}

}  // namespace kyv
