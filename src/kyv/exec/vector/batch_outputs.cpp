#include "kyv/exec/vector/batch_outputs.h"

#include <algorithm>

#include "kyv/exec/projection/group_evaluation.h"
#include "kyv/exec/projection/order_keys.h"
#include "kyv/exec/projection/ordering.h"
#include "kyv/exec/vector/entity_columns.h"
#include "kyv/exec/vector/key_tables.h"
#include "kyv/exec/vector/row_outputs.h"
#include "kyv/value/property_value.h"
#include "kyv/value/work_interrupt.h"

namespace kyv::vec {

namespace {

// Feeds the item's value on `row` to an aggregate; false when computing it fails
// or the aggregate refuses it (the row pipeline then reports it).
bool feed(AggregateState& state, const GraphBackend& store, const Batch& batch, const OutputItem& item, size_t row) {
  auto v = item_value(store, batch, item, row);
  return v && update_aggregate(state, std::move(*v)).ok();
}

// The value of an aggregate item: its aggregate's result passed through the
// calls around it; nullopt when one fails.
std::optional<Value> finish_item(const OutputItem& item, AggregateState state, const ExpressionEvaluator& evaluator) {
  auto v = finish_aggregate(std::move(state));
  if (!v.ok()) return std::nullopt;
  Value out = std::move(*v);
  for (const FunctionCall* call : item.wrappers) {
    ValueList arguments;
    arguments.push_back(std::move(out));
    auto applied = apply_function(evaluator, *call, std::move(arguments));
    if (!applied.ok()) return std::nullopt;
    out = std::move(*applied);
  }
  return out;
}

// count(*), count(v), count(DISTINCT v) and aggregates: one row.
class CountOutput final : public BatchOutput {
 public:
  CountOutput(const BatchPlan& plan, const ExpressionEvaluator& evaluator)
      : plan_(plan), evaluator_(evaluator), store_(evaluator.store) {
    for (const OutputItem& item : plan.items) {
      distinct_.push_back(item.kind == OutputItem::Kind::CountDistinct ? std::make_unique<IdSet>() : nullptr);
      states_.push_back(item.start);
    }
  }

  Take take(const Batch& batch, const Selection& selection) override {
    rows_ += static_cast<int64_t>(selection.size());
    for (size_t i = 0; i < plan_.items.size(); ++i) {
      if (states_[i]) {
        for (uint16_t row : selection)
          if (!feed(*states_[i], store_, batch, plan_.items[i], row)) return Take::NeedsRows;
      }
      if (!distinct_[i]) continue;
      const uint64_t* ids = batch.ids[static_cast<size_t>(plan_.items[i].element)].get();
      IdSet& set = *distinct_[i];
      constexpr size_t kAhead = 8;
      for (size_t k = 0; k < selection.size(); ++k) {
        if (k + kAhead < selection.size()) set.prefetch(ids[selection[k + kAhead]]);
        set.insert(ids[selection[k]]);
      }
    }
    return Take::More;
  }

  std::optional<RecordSet> finish() override {
    const RowShape& shape = plan_.shape;
    Record row(shape.layout);
    for (size_t i = 0; i < plan_.items.size(); ++i) {
      if (states_[i]) {
        auto v = finish_item(plan_.items[i], std::move(*states_[i]), evaluator_);
        if (!v) return std::nullopt;
        row.value(shape.slots[i]) = std::move(*v);
        continue;
      }
      row.value(shape.slots[i]) =
          Value::integer(distinct_[i] ? static_cast<int64_t>(distinct_[i]->size()) : rows_);
    }
    RecordSet out;
    out.push_back(std::move(row));
    return out;
  }

 private:
  const BatchPlan& plan_;
  const ExpressionEvaluator& evaluator_;
  const GraphBackend& store_;
  int64_t rows_ = 0;
  std::vector<std::unique_ptr<IdSet>> distinct_;       // per item; null but for count(DISTINCT v)
  std::vector<std::optional<AggregateState>> states_;  // per item; null but for aggregates
};

// Grouping keys beside count(*), count(v) and aggregates.
class GroupOutput final : public BatchOutput {
 public:
  GroupOutput(const BatchPlan& plan, const ExpressionEvaluator& evaluator, const EvalContext& base)
      : plan_(plan), evaluator_(evaluator), base_(base), table_(key_count(plan)) {
    for (size_t i = 0; i < plan.items.size(); ++i) {
      const OutputItem::Kind kind = plan.items[i].kind;
      (kind == OutputItem::Kind::Value || kind == OutputItem::Kind::Entity ? keys_ : aggregates_).push_back(i);
      if (plan.items[i].kind == OutputItem::Kind::Aggregate) fed_.push_back(i);
      if (plan.items[i].kind == OutputItem::Kind::CountDistinct) distinct_.push_back(i);
    }
    // count(DISTINCT v) per group: the (group, item, id) triples seen.
    if (!distinct_.empty()) seen_ = std::make_unique<GroupTable>(3);
    parts_.resize(keys_.size());
    computed_.resize(keys_.size());
    values_.resize(keys_.size());
  }

  Take take(const Batch& batch, const Selection& selection) override {
    const size_t width = keys_.size();
    const size_t fed = fed_.size();
    for (uint16_t row : selection) {
      for (size_t j = 0; j < width; ++j) {
        const OutputItem& item = plan_.items[keys_[j]];
        if (item.kind == OutputItem::Kind::Entity) {
          // A whole entity: grouped by its id, its value made for a new group only.
          parts_[j] = entity_key_part(item.relationship, batch.ids[static_cast<size_t>(item.element)][row]);
          values_[j] = OperandValue{};
          continue;
        }
        auto v = item.value->read(batch, row, computed_[j]);
        if (!v) return Take::NeedsRows;
        // A computed key is looked at through its own value, which the group keeps.
        auto part = v->computed != nullptr ? key_part_of(*v->computed) : key_part_of(v->stored);
        if (!part) return Take::NeedsRows;
        parts_[j] = *part;
        values_[j] = *v;
      }
      // The matches of a chain with hops come by start node, so a row often falls
      // in the group of the row before it: that group is tried before the table.
      const bool same = remember_last_ && last_group_ < counts_.size() &&
                        std::equal(parts_.begin(), parts_.end(), last_parts_.begin());
      const size_t group = same ? last_group_ : group_of();
      // A long text is a view into a value that the next row may replace: such a
      // key is not remembered.
      if (remember_last_ && !same) {
        const bool short_parts =
            std::all_of(parts_.begin(), parts_.end(), [](const KeyPart& p) { return p.text.empty(); });
        last_group_ = short_parts ? group : static_cast<size_t>(-1);
        if (short_parts) last_parts_ = parts_;
      }
      if (group == counts_.size()) {
        counts_.push_back(0);
        for (size_t j = 0; j < width; ++j) {
          const OutputItem& item = plan_.items[keys_[j]];
          if (item.kind == OutputItem::Kind::Entity) {
            first_values_.push_back(entity_value(evaluator_.store, item.relationship, parts_[j].bits));
            continue;
          }
          // A computed value (and the text the key looks at) moves into the group.
          first_values_.push_back(values_[j].computed == &computed_[j] ? std::move(computed_[j])
                                                                       : value_of(values_[j]));
        }
        for (size_t f : fed_) states_.push_back(*plan_.items[f].start);
        distinct_counts_.resize(distinct_counts_.size() + distinct_.size(), 0);
      }
      ++counts_[group];
      for (size_t d = 0; d < distinct_.size(); ++d) {
        const OutputItem& item = plan_.items[distinct_[d]];
        KeyPart triple[3];
        triple[0].kind = triple[1].kind = 2;
        triple[0].bits = group;
        triple[1].bits = d;
        triple[2] = entity_key_part(false, batch.ids[static_cast<size_t>(item.element)][row]);
        const size_t before = seen_->size();
        seen_->group_of(triple);
        if (seen_->size() > before) ++distinct_counts_[group * distinct_.size() + d];
      }
      for (size_t j = 0; j < fed; ++j)
        if (!feed(states_[group * fed + j], evaluator_.store, batch, plan_.items[fed_[j]], row))
          return Take::NeedsRows;
    }
    return Take::More;
  }

  std::optional<RecordSet> finish() override {
    const Projection& projection = *plan_.projection;
    const auto& order_by = projection.order_by;
    const size_t order_count = order_by ? order_by->size() : 0;
    std::vector<std::optional<Expression>> rewritten;
    if (order_by) {
      ItemTextTable table = build_item_text_table(projection.items.items, plan_.names);
      for (const OrderItem& o : *order_by) rewritten.push_back(substitute_projected_columns(o.expression, table));
    }
    const RowShape shape = group_row_shapes(plan_.names, keys_, aggregates_).full;
    const size_t width = keys_.size();
    ProjectedRows out;
    out.records.reserve(counts_.size());
    for (size_t group = 0; group < counts_.size(); ++group) {
      poll_interrupt();
      Record record(shape.layout);
      size_t next = 0;
      for (size_t j = 0; j < width; ++j) record.value(shape.slots[next++]) = first_values_[group * width + j];
      for (size_t a = 0, j = 0; a < aggregates_.size(); ++a) {
        const OutputItem::Kind kind = plan_.items[aggregates_[a]].kind;
        if (kind == OutputItem::Kind::CountDistinct) {
          const size_t d = static_cast<size_t>(
              std::find(distinct_.begin(), distinct_.end(), aggregates_[a]) - distinct_.begin());
          record.value(shape.slots[next++]) = Value::integer(distinct_counts_[group * distinct_.size() + d]);
          continue;
        }
        if (kind != OutputItem::Kind::Aggregate) {
          record.value(shape.slots[next++]) = Value::integer(counts_[group]);
          continue;
        }
        auto v = finish_item(plan_.items[aggregates_[a]], std::move(states_[group * fed_.size() + j++]), evaluator_);
        if (!v) return std::nullopt;
        record.value(shape.slots[next++]) = std::move(*v);
      }
      if (order_by) {
        std::vector<Value> keys;
        keys.reserve(order_count);
        for (size_t i = 0; i < order_count; ++i) {
          auto key = aggregated_order_key((*order_by)[i].expression, rewritten[i], record, evaluator_, base_);
          if (!key.ok()) return std::nullopt;
          keys.push_back(std::move(*key));
        }
        out.keys.push_row(keys);
      }
      out.records.push_back(std::move(record));
    }
    auto bounds = evaluate_page_bounds(projection, evaluator_, base_);
    if (!bounds.ok()) return std::nullopt;
    return finish_rows(projection, projection.distinct, std::move(out), *bounds, nullptr);
  }

 private:
  // The group of the key in parts_, a new number when new. A lone key of
  // whole entities is found by id in a flat array (ids are dense in every store;
  // a large one goes to the table, as that id always does).
  size_t group_of() {
    if (parts_.size() == 1 && (parts_[0].kind == 5 || parts_[0].kind == 6) && parts_[0].bits < kFlatIds) {
      const size_t id = static_cast<size_t>(parts_[0].bits);
      if (id >= by_id_.size()) by_id_.resize(std::max(id + 1, by_id_.size() * 2), 0);
      if (by_id_[id] == 0) by_id_[id] = static_cast<uint32_t>(counts_.size() + 1);
      return by_id_[id] - 1;
    }
    return table_.group_of(parts_.data());
  }

  static size_t key_count(const BatchPlan& plan) {
    size_t n = 0;
    for (const OutputItem& item : plan.items)
      n += item.kind == OutputItem::Kind::Value || item.kind == OutputItem::Kind::Entity;
    return n;
  }

  const BatchPlan& plan_;
  const ExpressionEvaluator& evaluator_;
  const EvalContext& base_;
  GroupTable table_;
  static constexpr uint64_t kFlatIds = uint64_t{1} << 24;
  std::vector<uint32_t> by_id_;  // id -> group + 1, 0 for none
  std::vector<size_t> keys_, aggregates_;  // item positions
  std::vector<size_t> fed_;                // the positions of the aggregate items
  std::vector<size_t> distinct_;           // the positions of the count(DISTINCT v) items
  std::unique_ptr<GroupTable> seen_;       // (group, distinct item, id) met so far
  std::vector<int64_t> distinct_counts_;   // per group, one per count(DISTINCT v) item
  // The key of the row at hand: its parts, its values and the computed ones.
  std::vector<KeyPart> parts_;
  std::vector<OperandValue> values_;
  std::vector<Value> computed_;
  bool remember_last_ = plan_.chain != nullptr && !plan_.chain->chain.empty();
  std::vector<KeyPart> last_parts_;  // the key of the last row and its group
  size_t last_group_ = static_cast<size_t>(-1);
  std::vector<Value> first_values_;     // per group: the key values of its first row
  std::vector<int64_t> counts_;         // per group
  std::vector<AggregateState> states_;  // per group, one per aggregate item
};

}  // namespace

std::unique_ptr<BatchOutput> make_batch_output(const BatchPlan& plan, const ExpressionEvaluator& evaluator,
                                               const EvalContext& base, const RowSink* pass) {
  switch (plan.output) {
    case BatchPlan::Output::Counts: return std::make_unique<CountOutput>(plan, evaluator);
    case BatchPlan::Output::Groups: return std::make_unique<GroupOutput>(plan, evaluator, base);
    case BatchPlan::Output::Rows: return make_row_output(plan, evaluator, base, pass);
  }
  return nullptr;
}

}  // namespace kyv::vec
