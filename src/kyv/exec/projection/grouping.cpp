// The grouping path of a projection: groups keyed by the values of the items
// without aggregates, one output record per group.
#include "kyv/cypher/ast/query.h"
#include "kyv/exec/projection/order_keys.h"
#include "kyv/exec/projection/projection_steps.h"
#include "kyv/exec/projection/value_key.h"
#include "kyv/value/work_interrupt.h"

namespace kyv {

namespace {

struct Group {
  std::vector<Value> values;  // the grouping items' values on the group's first record
  RecordGroup records;
};

}  // namespace

ExecResult<ProjectedRows> project_groups(const std::vector<ProjectionItem>& items,
                                         const std::vector<std::string>& names,
                                         const std::optional<std::vector<OrderItem>>& order_by,
                                         const GroupingRules& rules, const ExpressionEvaluator& evaluator,
                                         const EvalContext& context, const RecordSet& records) {
  std::vector<size_t> grouping, aggregates;
  for (size_t i = 0; i < items.size(); ++i) {
    (rules.is_aggregate_item(items[i].expression) ? aggregates : grouping).push_back(i);
  }

  // First pass: the group of every record. Groups come out in order of first
  // appearance; the hash map only finds them.
  std::vector<Group> groups;
  HashSlots index;
  std::vector<Value> key;  // the record's key, evaluated into one reused list
  EvalContext row = EvalContext::layered_over(context);
  if (grouping.empty() && !records.empty()) {
    // Nothing to group by: every record joins the one group, no key to evaluate.
    groups.push_back(Group{{}, {}});
    groups.front().records.reserve(records.size());
    for (const Record& record : records) groups.front().records.push_back(&record);
  }
  for (size_t i = 0; !grouping.empty() && i < records.size(); ++i) {
    poll_interrupt();
    const Record& record = records[i];
    row.load_record_view(record);
    key.clear();
    for (size_t g : grouping) {
      auto v = evaluate(evaluator, items[g].expression, row);
      if (!v.ok()) return v.take_error();
      key.push_back(std::move(*v));
    }
    const uint64_t hash = hash_value_keys(key.data(), key.size());
    uint32_t found =
        index.find(hash, [&](uint32_t g) { return same_value_keys(groups[g].values.data(), key.data(), key.size()); });
    if (found == HashSlots::npos) {
      found = static_cast<uint32_t>(groups.size());
      index.insert(hash, found);
      groups.push_back(Group{key, {}});
    }
    groups[found].records.push_back(&record);
  }
  // Aggregates over nothing still give one record, unless there is something to group by.
  if (records.empty() && grouping.empty()) groups.emplace_back();

  const size_t order_count = order_by ? order_by->size() : 0;
  const bool drop_hidden = order_by && any_hidden_sort_name(names, order_count);
  ItemTextTable table;
  std::vector<std::optional<Expression>> rewritten;
  if (order_by) {
    table = build_item_text_table(items, names);
    for (const OrderItem& o : *order_by) rewritten.push_back(substitute_projected_columns(o.expression, table));
  }

  // Second pass: one output record per group: its grouping columns (unless it
  // has no rows), then its aggregates.
  const auto [full, bare] = group_row_shapes(names, grouping, aggregates);
  ProjectedRows out;
  out.records.reserve(groups.size());
  for (Group& group : groups) {
    const bool has_rows = !group.records.empty();
    const RowShape& shape = has_rows ? full : bare;
    Record record(shape.layout);
    size_t next = 0;
    if (has_rows) {
      for (size_t k = 0; k < grouping.size(); ++k) record.value(shape.slots[next++]) = std::move(group.values[k]);
    }
    for (size_t a : aggregates) {
      auto v = rules.evaluate_item(items[a].expression, evaluator, context, group.records);
      if (!v.ok()) return v.take_error();
      record.value(shape.slots[next++]) = std::move(*v);
    }
    if (drop_hidden) drop_hidden_sort_columns(record, order_count);
    if (order_by) {
      std::vector<Value> keys;
      keys.reserve(order_count);
      for (size_t i = 0; i < order_count; ++i) {
        auto key = aggregated_order_key((*order_by)[i].expression, rewritten[i], record, evaluator, context);
        if (!key.ok()) return key.take_error();
        keys.push_back(std::move(*key));
      }
      out.keys.push_row(keys);
    }
    out.records.push_back(std::move(record));
  }
  return out;
}

}  // namespace kyv
