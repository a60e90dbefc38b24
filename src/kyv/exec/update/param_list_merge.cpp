#include "kyv/exec/update/param_list_merge.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kyv/exec/match/chain_matcher.h"
#include "kyv/exec/match/match_constraints.h"
#include "kyv/exec/run/entity_values.h"
#include "kyv/exec/run/row_layout.h"
#include "kyv/exec/update/clause_support.h"
#include "kyv/exec/update/param_list_lookup.h"
#include "kyv/exec/update/pattern_creator.h"
#include "kyv/exec/update/row_values.h"
#include "kyv/store/graph_backend.h"
#include "kyv/store/property_index.h"
#include "kyv/value/work_interrupt.h"

namespace kyv {

namespace {

// True when every item of `set` (if any) is `node.key = <expression>`.
bool sets_node_properties(const std::optional<SetClause>& set, const std::optional<std::string>& node) {
  if (!set) return true;
  for (const SetItem& item : set->items) {
    if (item.kind() != SetItem::Kind::Property || !node) return false;
    const auto* target = std::get<set_item::Property>(item.value).target.get_if<ex::Variable>();
    if (target == nullptr || target->name != *node) return false;
  }
  return true;
}

// The items of ON CREATE or ON MATCH, run on one node at a time: every value
// evaluated and checked, then every property written, in order; the items'
// key numbers in the statistics looked up once.
class MergedNodeItems {
 public:
  MergedNodeItems(const std::optional<SetClause>& set, MutationStats& stats) {
    if (!set) return;
    items_ = &set->items;
    for (const SetItem& item : *items_) {
      const std::string& key = std::get<set_item::Property>(item.value).key;
      key_numbers_.push_back(stats.set_node_properties.key_number(key));
      keys_.push_back(intern_property_key(key));
    }
    values_.reserve(items_->size());
  }

  bool any() const { return items_ != nullptr && !items_->empty(); }

  // `bound` holds the node in slot `node_slot`, viewed by `context`; the slot is
  // emptied before the writes, so that no change reads the node's value.
  ExecStatus run(Executor& executor, const ExpressionEvaluator& evaluator, const EvalContext& context,
                 Record& bound, size_t node_slot, uint64_t id, MutationStats& stats) {
    values_.clear();
    for (const SetItem& item : *items_) {
      auto value = evaluate(evaluator, std::get<set_item::Property>(item.value).value, context);
      if (!value.ok()) return value.take_error();
      KYV_TRY_STATUS(check_property_value(*value));
      values_.push_back(value_to_property_value(std::move(*value)));
    }
    bound.value(node_slot) = Value::null();
    for (size_t k = 0; k < items_->size(); ++k) {
      auto written = executor.store.exchange_node_property(id, keys_[k], std::move(values_[k]));
      if (!written.ok()) return written.take_error();
      stats.set_node_properties.insert(id, key_numbers_[k]);
    }
    return Unit{};
  }

 private:
  const std::vector<SetItem>* items_ = nullptr;
  std::vector<uint32_t> key_numbers_;
  std::vector<PropertyKey> keys_;  // the store's, by item
  std::vector<PropertyValue> values_;
};

// True when no item of `set` writes one of the keys of `map`.
bool writes_no_key(const std::optional<SetClause>& set, const ExpressionMap& map) {
  if (!set) return true;
  for (const SetItem& item : set->items)
    if (map.index_of(std::get<set_item::Property>(item.value).key) != ExpressionMap::npos) return false;
  return true;
}

// Whether the matches of a batch of elements may be looked up at once before
// any is merged: the node has a label, and no item writes a key of its map.
// REQUIRES: merges_row_node.
bool looks_up_in_batches(const MergeClause& merge, const NodePattern& node) {
  const ExpressionMap& map = node.properties->map();
  return !node.labels.empty() && map.size() > 0 && writes_no_key(merge.on_create, map) &&
         writes_no_key(merge.on_match, map);
}

// Elements merged a batch at a time.
constexpr size_t kMergeBatch = 256;

// A value the stores hash as the query language compares it: a boolean, a
// number, a text, or a list of those and Nulls.
bool plain_lookup_value(const Value& v) {
  auto scalar = [](const Value& x) {
    return x.is(Value::Kind::Boolean) || x.is(Value::Kind::Integer) || x.is(Value::Kind::Float) ||
           x.is(Value::Kind::String);
  };
  if (scalar(v)) return true;
  if (!v.is(Value::Kind::List)) return false;
  for (const Value& e : v.as_list())
    if (!e.is_null() && !scalar(e)) return false;
  return true;
}

// The lookup hashes of the nodes a batch made (at most kMergeBatch): open
// addressing over four times as many places. lookup_hash never gives all ones.
class MadeHashes {
 public:
  static constexpr size_t kPlaces = 4 * kMergeBatch;
  MadeHashes() { places_.fill(kEmpty); }
  bool empty() const { return count_ == 0; }
  void clear() {
    if (count_ == 0) return;
    places_.fill(kEmpty);
    count_ = 0;
  }
  bool contains(uint64_t hash) const {
    for (size_t at = hash % kPlaces;; at = (at + 1) % kPlaces) {
      if (places_[at] == hash) return true;
      if (places_[at] == kEmpty) return false;
    }
  }
  void insert(uint64_t hash) {
    size_t at = hash % kPlaces;
    for (; places_[at] != kEmpty; at = (at + 1) % kPlaces)
      if (places_[at] == hash) return;
    places_[at] = hash;
    ++count_;
  }

 private:
  static constexpr uint64_t kEmpty = ~uint64_t{0};
  std::array<uint64_t, kPlaces> places_;
  size_t count_ = 0;
};

}  // namespace

bool merges_row_node(const MergeClause& merge, const std::string& row) {
  const PatternPart& part = merge.pattern;
  if (part.variable || part.element.kind() != PatternElement::Kind::Chain || !part.element.chain().chain.empty())
    return false;
  const NodePattern& node = part.element.chain().start;
  if (node.variable && *node.variable == row) return false;
  if (!node.properties || node.properties->kind() != PatternProperties::Kind::Map) return false;
  for (const auto& [key, value] : node.properties->map())
    if (!reads_only_row(value, row)) return false;
  return sets_node_properties(merge.on_create, node.variable) && sets_node_properties(merge.on_match, node.variable);
}

ExecResult<QueryResult> merge_row_nodes(Executor& executor, const MergeClause& merge, const std::string& row,
                                        const ValueList& list, const EvalContext& base,
                                        std::vector<std::pair<size_t, uint64_t>>* merged) {
  const NodePattern& node = merge.pattern.element.chain().start;
  const ExpressionMap& map = node.properties->map();
  const size_t width = map.size();
  const ExpressionEvaluator evaluator = executor.evaluator();
  QueryResult result;
  MutationStats& stats = result.stats;
  PatternCreator creator(executor, stats, /*context_views_row=*/true);
  MergedNodeItems on_create(merge.on_create, stats);
  MergedNodeItems on_match(merge.on_match, stats);

  // r alone, where the map is read and the node made; r and the node, where
  // the items are evaluated.
  const LayoutRef row_layout = layout_appending(nullptr, row);
  Record keyed(row_layout);
  EvalContext key_context = EvalContext::layered_over(base);
  key_context.view_record(keyed);
  Record bound;
  EvalContext item_context = EvalContext::layered_over(base);
  if (node.variable) {
    bound = Record(layout_appending(row_layout.get(), *node.variable));
    item_context.view_record(bound);
  }

  std::vector<size_t> positions(width, 0);  // of the map's entries in the last element
  // The map's values of element e into `wanted`, a Null refused.
  auto read_map = [&](size_t e, Value* wanted) -> ExecStatus {
    const Value& element = list[e];
    keyed.value(0) = element;
    for (size_t i = 0; i < width; ++i) {
      auto value = row_value(evaluator, map.at_index(i).second, element, key_context, positions[i]);
      if (!value.ok()) return value.take_error();
      if (value->is_null())
        return fail(ExecutionError::constraint_violation(
            "Semantic error: Cannot merge node with null property value for key '" + map.at_index(i).first + "'"));
      wanted[i] = std::move(*value);
    }
    return Unit{};
  };

  std::vector<uint64_t> found;
  match_detail::NodeNumbers numbers = match_detail::NodeConstraint::unknown_numbers();
  // Without ON MATCH, only whether a match exists is asked, unless every match
  // is handed on.
  const bool any_match = !on_match.any() && merged == nullptr;
  // The matches of element e in the store as it is now, in the store's order.
  auto live_matches = [&](size_t e, Value* wanted) -> ExecStatus {
    keyed.value(0) = list[e];
    match_detail::NodeConstraint test(node);
    test.start_from(numbers);
    test.take_values(std::span<Value>(wanted, width));
    auto done = match_detail::for_each_node_candidate(executor.store, evaluator, key_context, test,
                                                      [&](const NodeView& view) {
                                                        poll_interrupt();
                                                        found.push_back(view.id());
                                                        return !any_match;
                                                      });
    numbers = test.numbers();
    if (!done.ok()) return done.take_error();
    return Unit{};
  };
  // Element e, its matches in `found`: each match's ON MATCH items, or the
  // node made and its ON CREATE items. True when the node was made.
  auto merge_element = [&](size_t e) -> ExecResult<bool> {
    const Value& element = list[e];
    if (!found.empty()) {
      if (any_match) return false;
      for (uint64_t id : found) {
        if (merged != nullptr) merged->emplace_back(e, id);
        if (!on_match.any()) continue;
        if (node.variable) {
          bound.value(0) = element;
          if (PendingEntities* pending = executor.store.pending_entities()) {
            bound.value(1) = Value::pending_node(id, *pending);
          } else {
            auto view = executor.store.get_node(id);
            bound.value(1) = view ? node_value(executor.store, *view) : Value::null();
          }
        }
        KYV_TRY_STATUS(on_match.run(executor, evaluator, item_context, bound, 1, id, stats));
      }
      return false;
    }
    keyed.value(0) = element;
    KYV_TRY_STATUS(check_creatable(merge.pattern));
    KYV_TRY_STATUS(creator.create_part(merge.pattern, key_context, keyed));
    if (merged != nullptr && node.variable) merged->emplace_back(e, keyed.value(1).node_id());
    if (node.variable && on_create.any()) {
      bound.value(0) = element;
      bound.value(1) = std::move(keyed.value(1));
      const uint64_t id = bound.value(1).node_id();
      KYV_TRY_STATUS(on_create.run(executor, evaluator, item_context, bound, 1, id, stats));
    }
    if (keyed.size() != 1) keyed = Record(row_layout);
    return true;
  };

  if (!looks_up_in_batches(merge, node)) {
    std::vector<Value> wanted(width);
    for (size_t e = 0; e < list.size(); ++e) {
      poll_interrupt();
      KYV_TRY_STATUS(read_map(e, wanted.data()));
      found.clear();
      KYV_TRY_STATUS(live_matches(e, wanted.data()));
      auto merged = merge_element(e);
      if (!merged.ok()) return ExecResult<QueryResult>(merged.take_error());
    }
    stats.derive_counters();
    return ExecResult<QueryResult>(std::move(result));
  }

  // A batch of elements at a time: their maps read (up to the first that
  // fails), their first entries' values looked up through the store at once,
  // then each element merged in order. A node made for an element of the batch
  // is not among the batch's looked-up matches: an element whose first value
  // hashes as a value made in the batch does (as does any element whose value
  // the store does not look up by) look its matches up again, in the store as
  // it is then. The items write no key of the map and no label, so that no
  // other match of the batch can come or go.
  std::vector<Value> batch_values;  // the map's values, element after element
  batch_values.resize(std::min(kMergeBatch, list.size()) * width);
  std::vector<PropertyValue> probed;
  probed.reserve(kMergeBatch);
  std::array<LookupWalk, kMergeBatch> walks;
  std::array<uint8_t, kMergeBatch> live;      // per element: look up again
  std::vector<std::pair<size_t, uint64_t>> hits;  // (element in the batch, node id)
  MadeHashes made_hashes;                         // of the first values of nodes made in the batch
  std::vector<Value> tested(width);
  std::optional<match_detail::NodeConstraint> test;
  const std::string& label = node.labels.front();
  const std::string& first_key = map.at_index(0).first;
  for (size_t begin = 0; begin < list.size(); begin += kMergeBatch) {
    const size_t end = std::min(list.size(), begin + kMergeBatch);
    // The maps, up to the first element that fails: the elements before it
    // are merged first, as the row pipeline merges them.
    std::optional<ExecutionError> failed;
    size_t read_end = end;
    probed.clear();
    for (size_t e = begin; e < end; ++e) {
      poll_interrupt();
      auto read = read_map(e, &batch_values[(e - begin) * width]);
      if (!read.ok()) {
        failed = std::move(read.error());
        read_end = e;
        break;
      }
      const Value& first = batch_values[(e - begin) * width];
      live[e - begin] = plain_lookup_value(first) ? 0 : 1;
      probed.push_back(stored_form(first));
    }
    hits.clear();
    size_t tested_element = SIZE_MAX;
    test.emplace(node);
    test->start_from(numbers);
    // With one label and one entry, a plain pair of values is compared in place.
    const PropertyKey plain_key =
        node.labels.size() == 1 && width == 1 ? find_property_key(first_key) : kNoPropertyKey;
    if (!probed.empty())
      executor.store.for_each_node_with_label_property_of_each(
          label, first_key, probed,
          [&](size_t i, const NodeView& view) {
            poll_interrupt();
            if (live[i] != 0) return false;
            if (const std::optional<bool> held = holds_plainly(view, plain_key, batch_values[i * width])) {
              if (!*held) return true;
              hits.emplace_back(i, view.id());
              return !any_match;
            }
            if (tested_element != i) {
              // The element's values, copied: a later look-up of it again
              // takes them.
              tested_element = i;
              for (size_t k = 0; k < width; ++k) tested[k] = batch_values[i * width + k];
              test->take_values(tested);
            }
            auto ok = test->test(evaluator, key_context, view);
            numbers = test->numbers();
            if (!ok.ok()) {
              // Met again where the row pipeline meets it.
              live[i] = 1;
              return false;
            }
            if (!*ok) return true;
            hits.emplace_back(i, view.id());
            return !any_match;
          },
          walks.data());
    made_hashes.clear();
    bool made_unhashed = false;
    size_t next = 0;
    for (size_t e = begin; e < read_end; ++e) {
      poll_interrupt();
      const size_t i = e - begin;
      found.clear();
      bool again = live[i] != 0 || walks[i] == LookupWalk::NotIndexable || made_unhashed;
      if (!again && !made_hashes.empty()) {
        const std::optional<uint64_t> hash = lookup_hash(probed[i]);
        again = !hash || made_hashes.contains(*hash);
      }
      for (; next < hits.size() && hits[next].first == i; ++next)
        if (!again) found.push_back(hits[next].second);
      if (again) KYV_TRY_STATUS(live_matches(e, &batch_values[i * width]));
      auto merged = merge_element(e);
      if (!merged.ok()) return ExecResult<QueryResult>(merged.take_error());
      if (*merged) {
        if (const std::optional<uint64_t> hash = lookup_hash(probed[i]))
          made_hashes.insert(*hash);
        else
          made_unhashed = true;
      }
    }
    if (failed) return fail(std::move(*failed));
  }
  stats.derive_counters();
  return ExecResult<QueryResult>(std::move(result));
}

}  // namespace kyv
