#include "kyv/exec/projection/row_groups.h"

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/projection/aggregate_state.h"
#include "kyv/exec/projection/hash_slots.h"
#include "kyv/exec/projection/order_keys.h"
#include "kyv/exec/projection/projection.h"
#include "kyv/exec/projection/projection_steps.h"
#include "kyv/exec/projection/row_aggregates.h"
#include "kyv/exec/projection/value_key.h"
#include "kyv/value/work_interrupt.h"

namespace kyv {

namespace {

// One aggregate item within one group.
struct Accumulator {
  FedAggregate aggregate;  // for a call
  int64_t rows = 0;        // for count(*)
};

}  // namespace

// The groups live in flat arrays, group by group: their key values, their
// accumulators and whether they took a row; the index finds a group by the hash
// of its keys, compared against those arrays, so a row's key is evaluated into
// one reused scratch list and copied only when it starts a new group.
struct RowGroups::State {
  const Projection& projection;
  const ExpressionEvaluator& evaluator;
  const EvalContext& base;
  std::vector<std::string> names;
  std::vector<size_t> grouping, aggregates;  // item positions
  size_t group_count = 0;
  std::vector<Value> keys;                 // the grouping items' values on each group's first row
  std::vector<Accumulator> accumulators;   // aggregates.size() per group
  std::vector<uint8_t> has_rows;           // per group
  HashSlots index;
  std::vector<Value> probe;                // the key of the row being added
  std::vector<std::optional<FedAggregate>> fresh_starts;  // per aggregate, a started call to copy
  std::optional<ExecutionError> key_error;
  EvalContext row;

  State(const Projection& p, const ExpressionEvaluator& e, const EvalContext& b)
      : projection(p), evaluator(e), base(b), row(EvalContext::layered_over(b)) {}

  const Expression& item(size_t k) const { return projection.items.items[k].expression; }
  const Value* keys_of(size_t g) const { return keys.data() + g * grouping.size(); }
  Accumulator* accumulators_of(size_t g) { return accumulators.data() + g * aggregates.size(); }

  // A new group with the keys in `probe`, and its accumulators: each call's extra
  // arguments and function, as the whole-set projection sets them up for every group.
  size_t new_group() {
    for (Value& v : probe) keys.push_back(std::move(v));
    const size_t first = accumulators.size();
    accumulators.resize(first + aggregates.size());
    for (size_t a = 0; a < aggregates.size(); ++a) {
      const Expression& e = item(aggregates[a]);
      if (e.kind() != Expression::Kind::FunctionCall) continue;
      const FunctionCall& call = e.as<FunctionCall>();
      FedAggregate& made = accumulators[first + a].aggregate;
      // A call without extra arguments starts the same way for every group: the
      // first group's start is copied. Extra arguments are evaluated per group.
      if (call.arguments.size() > 1) {
        made.start(call, evaluator, base);
        continue;
      }
      if (!fresh_starts[a]) {
        fresh_starts[a].emplace();
        fresh_starts[a]->start(call, evaluator, base);
      }
      made = *fresh_starts[a];
    }
    has_rows.push_back(0);
    return group_count++;
  }

  void feed(size_t g) {
    has_rows[g] = 1;
    Accumulator* items = accumulators_of(g);
    for (size_t a = 0; a < aggregates.size(); ++a) {
      const Expression& e = item(aggregates[a]);
      if (e.kind() == Expression::Kind::FunctionCall) {
        items[a].aggregate.feed(e.as<FunctionCall>(), evaluator, row);
      } else {
        ++items[a].rows;
      }
    }
  }
};

bool RowGroups::fits(const Projection& p) {
  if (p.items.kind != ProjectionItems::Kind::Explicit || p.items.items.empty()) return false;
  bool any_aggregate = false;
  for (const ProjectionItem& item : p.items.items) {
    if (!contains_aggregate(item.expression)) continue;
    if (!is_plain_aggregate(item.expression)) return false;
    any_aggregate = true;
  }
  return any_aggregate;
}

RowGroups::RowGroups(const Projection& projection, const ExpressionEvaluator& evaluator, const EvalContext& base)
    : state_(std::make_unique<State>(projection, evaluator, base)) {
  State& s = *state_;
  s.names = projection_column_names(projection.items.items);
  for (size_t k = 0; k < projection.items.items.size(); ++k)
    (contains_aggregate(s.item(k)) ? s.aggregates : s.grouping).push_back(k);
  s.fresh_starts.resize(s.aggregates.size());
}

RowGroups::~RowGroups() = default;

void RowGroups::add(const Record& input) {
  State& s = *state_;
  if (s.key_error) return;
  s.row.load_record_view(input);
  if (s.grouping.empty()) {
    if (s.group_count == 0) s.new_group();
    s.feed(0);
    return;
  }
  s.probe.clear();
  for (size_t g : s.grouping) {
    auto v = evaluate(s.evaluator, s.item(g), s.row);
    if (!v.ok()) {
      s.key_error = std::move(v.error());
      return;
    }
    s.probe.push_back(std::move(*v));
  }
  const size_t width = s.grouping.size();
  const uint64_t hash = hash_value_keys(s.probe.data(), width);
  uint32_t found = s.index.find(hash, [&](uint32_t g) { return same_value_keys(s.keys_of(g), s.probe.data(), width); });
  if (found == HashSlots::npos) {
    found = static_cast<uint32_t>(s.new_group());
    s.index.insert(hash, found);
  }
  s.feed(found);
}

ExecResult<RecordSet> RowGroups::finish() {
  State& s = *state_;
  if (s.key_error) return fail(std::move(*s.key_error));
  const Projection& projection = s.projection;
  // Aggregates over nothing still give one row, unless there is something to group by.
  if (s.group_count == 0 && s.grouping.empty()) {
    s.probe.clear();
    s.new_group();
  }

  const auto& order_by = projection.order_by;
  const size_t order_count = order_by ? order_by->size() : 0;
  const bool drop_hidden = order_by && any_hidden_sort_name(s.names, order_count);
  std::vector<std::optional<Expression>> rewritten;
  if (order_by) {
    ItemTextTable table = build_item_text_table(projection.items.items, s.names);
    for (const OrderItem& o : *order_by) rewritten.push_back(substitute_projected_columns(o.expression, table));
  }
  // One row per group: its grouping columns (unless it has no rows), then its
  // aggregates.
  const auto [full, bare] = group_row_shapes(s.names, s.grouping, s.aggregates);
  ProjectedRows out;
  out.records.reserve(s.group_count);
  for (size_t g = 0; g < s.group_count; ++g) {
    poll_interrupt();
    const bool has_rows = s.has_rows[g] != 0;
    const RowShape& shape = has_rows ? full : bare;
    Record record(shape.layout);
    size_t next = 0;
    if (has_rows) {
      Value* keys = s.keys.data() + g * s.grouping.size();
      for (size_t k = 0; k < s.grouping.size(); ++k) record.value(shape.slots[next++]) = std::move(keys[k]);
    }
    Accumulator* items = s.accumulators_of(g);
    for (size_t a = 0; a < s.aggregates.size(); ++a) {
      FedAggregate& acc = items[a].aggregate;
      if (acc.error) return fail(std::move(*acc.error));
      Value v = Value::integer(items[a].rows);
      if (acc.state) {
        auto finished = finish_aggregate(std::move(*acc.state));
        if (!finished.ok()) return finished.take_error();
        v = std::move(*finished);
      }
      record.value(shape.slots[next++]) = std::move(v);
    }
    if (drop_hidden) drop_hidden_sort_columns(record, order_count);
    if (order_by) {
      std::vector<Value> keys;
      keys.reserve(order_count);
      for (size_t i = 0; i < order_count; ++i) {
        auto key = aggregated_order_key((*order_by)[i].expression, rewritten[i], record, s.evaluator, s.base);
        if (!key.ok()) return key.take_error();
        keys.push_back(std::move(*key));
      }
      out.keys.push_row(keys);
    }
    out.records.push_back(std::move(record));
  }
  auto bounds = evaluate_page_bounds(projection, s.evaluator, s.base);
  if (!bounds.ok()) return bounds.take_error();
  return finish_rows(projection, projection.distinct, std::move(out), *bounds, nullptr);
}

}  // namespace kyv
