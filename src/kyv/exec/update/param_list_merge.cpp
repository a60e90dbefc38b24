#include "kyv/exec/update/param_list_merge.h"

#include <utility>
#include <vector>

#include "kyv/exec/match/chain_matcher.h"
#include "kyv/exec/match/match_constraints.h"
#include "kyv/exec/run/entity_values.h"
#include "kyv/exec/run/row_layout.h"
#include "kyv/exec/update/clause_support.h"
#include "kyv/exec/update/pattern_creator.h"
#include "kyv/exec/update/row_values.h"
#include "kyv/store/graph_backend.h"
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
                                        const ValueList& list, const EvalContext& base) {
  const NodePattern& node = merge.pattern.element.chain().start;
  const ExpressionMap& map = node.properties->map();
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

  std::vector<Value> wanted(map.size());
  std::vector<size_t> positions(map.size(), 0);  // of the map's entries in the last element
  std::vector<uint64_t> found;
  match_detail::NodeNumbers numbers = match_detail::NodeConstraint::unknown_numbers();
  // Without ON MATCH, only whether a match exists is asked.
  const bool any_match = !on_match.any();
  for (const Value& element : list) {
    poll_interrupt();
    keyed.value(0) = element;
    // The map's values, a Null refused.
    for (size_t i = 0; i < map.size(); ++i) {
      auto value = row_value(evaluator, map.at_index(i).second, element, key_context, positions[i]);
      if (!value.ok()) return ExecResult<QueryResult>(value.take_error());
      if (value->is_null())
        return fail(ExecutionError::constraint_violation(
            "Semantic error: Cannot merge node with null property value for key '" + map.at_index(i).first + "'"));
      wanted[i] = std::move(*value);
    }
    // The matches, in the store's order.
    found.clear();
    match_detail::NodeConstraint test(node);
    test.start_from(numbers);
    test.take_values(wanted);
    auto done = match_detail::for_each_node_candidate(executor.store, evaluator, key_context, test,
                                                      [&](const NodeView& view) {
                                                        poll_interrupt();
                                                        found.push_back(view.id());
                                                        return !any_match;
                                                      });
    numbers = test.numbers();
    if (!done.ok()) return ExecResult<QueryResult>(done.take_error());
    if (!found.empty()) {
      if (any_match) continue;
      for (uint64_t id : found) {
        if (node.variable) {
          bound.value(0) = element;
          auto view = executor.store.get_node(id);
          bound.value(1) = view ? node_value(executor.store, *view) : Value::null();
        }
        KYV_TRY_STATUS(on_match.run(executor, evaluator, item_context, bound, 1, id, stats));
      }
      continue;
    }
    KYV_TRY_STATUS(check_creatable(merge.pattern));
    KYV_TRY_STATUS(creator.create_part(merge.pattern, key_context, keyed));
    if (node.variable && on_create.any()) {
      bound.value(0) = element;
      bound.value(1) = std::move(keyed.value(1));
      const uint64_t id = bound.value(1).node_id();
      KYV_TRY_STATUS(on_create.run(executor, evaluator, item_context, bound, 1, id, stats));
    }
    if (keyed.size() != 1) keyed = Record(row_layout);
  }
  stats.derive_counters();
  return ExecResult<QueryResult>(std::move(result));
}

}  // namespace kyv
