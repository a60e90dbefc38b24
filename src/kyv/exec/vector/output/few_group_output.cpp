#include "kyv/exec/vector/output/few_group_output.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "kyv/exec/projection/projection_steps.h"
#include "kyv/exec/vector/output/aggregate_feed.h"
#include "kyv/exec/vector/output/entity_columns.h"
#include "kyv/exec/vector/output/entity_groups.h"
#include "kyv/exec/vector/output/key_tables.h"
#include "kyv/exec/vector/output/recombined_aggregate.h"

namespace kyv::vec {

namespace {

// The result of `state`: a count, sum or avg from its figures, the state left
// in place; any other taken from it.
ExecResult<Value> finished(AggregateState& state) {
  using Kind = AggregateState::Kind;
  if (state.kind == Kind::Count || state.kind == Kind::Sum || state.kind == Kind::Avg)
    return finish_figures(state.kind, state);
  return finish_aggregate(std::move(state));
}

// Whether `state` keeps only the figures of a count, sum or avg (no DISTINCT):
// one made from it is set up again by copying those figures.
bool figures_only(const AggregateState& state) {
  using Kind = AggregateState::Kind;
  return (state.kind == Kind::Count || state.kind == Kind::Sum || state.kind == Kind::Avg) && !state.seen;
}

// Sets `state` back to `start`, both figures_only: the figures copied alone.
void restart_figures(AggregateState& state, const AggregateState& start) {
  state.kind = start.kind;
  state.count = start.count;
  state.integer_total = start.integer_total;
  state.float_total = start.float_total;
  state.all_integer = start.all_integer;
  state.seen_number = start.seen_number;
}

}  // namespace

class FewGroupOutput final : public BatchOutput {
 public:
  explicit FewGroupOutput(const BatchPlan& plan) : plan_(plan) {
    const Projection& projection = *plan.projection;
    refused_ = plan.output != BatchPlan::Output::Groups || projection.order_by || projection.distinct;
    for (size_t i = 0; i < plan.items.size() && !refused_; ++i) {
      const OutputItem& item = plan.items[i];
      switch (item.kind) {
        case OutputItem::Kind::Value:
          refused_ = item.value == nullptr;
          [[fallthrough]];
        case OutputItem::Kind::Entity: keys_.push_back(i); break;
        case OutputItem::Kind::Aggregate:
          fed_.push_back(i);
          for (size_t part = 0; part < item.more.size(); ++part) more_fed_.emplace_back(i, part);
          [[fallthrough]];
        case OutputItem::Kind::Count: aggregates_.push_back(i); break;
        default: refused_ = true; break;  // count(DISTINCT v), a path
      }
    }
    refused_ = refused_ || keys_.empty();
    for (size_t i : aggregates_) plain_.push_back(plain_figures(plan.items[i]));
    const size_t width = keys_.size();
    key_.resize(width);
    scalars_.resize(width);
    typed_.resize(width);
    read_.resize(width);
    computed_.resize(width);
  }

  bool refused() const { return refused_; }
  bool outgrown() const { return outgrown_; }

  // Empties the groups for a run over `evaluator` and `base`. The items' feeds
  // are made by the first run and kept, but for one that starts from the run's
  // own values (a percentile's argument) or is DISTINCT (its table of values
  // met is the run's): those are made again for each run.
  void start_run(const ExpressionEvaluator& evaluator, const EvalContext& base) {
    evaluator_ = &evaluator;
    base_ = &base;
    groups_ = rows_ = 0;
    last_ = 0;
    outgrown_ = false;
    counts_.clear();
    key_ids_.clear();
    group_parts_.clear();
    first_values_.reserve(FewGroupRun::kMostGroups * keys_.size());  // the views of group_parts_ stay put
    if (feeds_.size() != fed_.size() || more_feeds_.size() != more_fed_.size()) {
      feeds_.clear();
      more_feeds_.clear();
      for (size_t i : fed_) feeds_.emplace_back(plan_.items[i], evaluator, base);
      for (const auto& [i, part] : more_fed_) more_feeds_.emplace_back(plan_.items[i].more[part], evaluator, base);
      auto kept = [&](const AggregateFeed& f, const OutputItem& item) {
        return item.restart == nullptr && f.start() && !f.start()->seen.has_value();
      };
      keep_feeds_ = true;
      for (size_t j = 0; j < fed_.size(); ++j) keep_feeds_ = keep_feeds_ && kept(feeds_[j], plan_.items[fed_[j]]);
      // States of figures alone hold no value of a run: kept from run to run
      // and set back as groups are met.
      // Kept feeds all started (keep_feeds_): the verdict holds while they serve.
      auto started = [](const AggregateFeed& f) { return f.start().has_value(); };
      failed_ = !std::all_of(feeds_.begin(), feeds_.end(), started) ||
                !std::all_of(more_feeds_.begin(), more_feeds_.end(), started);
      keep_states_ = keep_feeds_ && more_fed_.empty();
      for (const AggregateFeed& f : feeds_) keep_states_ = keep_states_ && figures_only(*f.start());
      if (!keep_states_) states_.clear();
      for (size_t j = 0; j < more_fed_.size(); ++j)
        keep_feeds_ =
            keep_feeds_ && kept(more_feeds_[j], plan_.items[more_fed_[j].first].more[more_fed_[j].second]);
    }
  }

  // Lets go of what the run's values hold (the plan keeps no value of a run).
  void end_run() {
    if (keep_feeds_) {
      for (AggregateFeed& feed : feeds_) feed.let_go();
      for (AggregateFeed& feed : more_feeds_) feed.let_go();
    } else {
      feeds_.clear();
      more_feeds_.clear();
    }
    if (!keep_states_) states_.clear();
    more_states_.clear();
    first_values_.clear();
    if (read_values_) {
      numbers_.clear();
      std::fill(read_.begin(), read_.end(), OperandValue{});
      std::fill(computed_.begin(), computed_.end(), Value());
      read_values_ = false;
    }
  }

  Take take(const Batch& batch, const Selection& selection) override {
    if (failed_) return Take::NeedsRows;
    rows_ += selection.size();
    if (rows_ > FewGroupRun::kMostRows) return outgrow();
    std::optional<ColumnsRead> columns;
    if (item_columns_pay(batch, selection)) read_item_columns(columns.emplace(batch, selection), plan_);
    row_groups_.resize(selection.size());
    for (size_t k = 0; k < selection.size(); ++k) {
      const size_t row = selection[k];
      if (!read_key(batch, row)) return Take::NeedsRows;
      size_t group = find_group();
      if (group == groups_) {
        if (groups_ == FewGroupRun::kMostGroups) return outgrow();
        add_group();
      }
      counts_[group] += static_cast<int64_t>(batch.weight(row));
      row_groups_[k] = static_cast<uint32_t>(group);
      last_ = group;
    }
    const GraphBackend& store = evaluator_->store;
    const size_t fed = feeds_.size();
    for (size_t j = 0; j < fed; ++j)
      if (!feeds_[j].feed_rows(states_.data() + j, fed, row_groups_.data(), store, batch, selection))
        return Take::NeedsRows;
    for (size_t j = 0; j < more_feeds_.size(); ++j)
      if (!more_feeds_[j].feed_rows(more_states_.data() + j, more_feeds_.size(), row_groups_.data(), store, batch,
                                    selection))
        return Take::NeedsRows;
    return Take::More;
  }

  std::optional<RecordSet> finish() override {
    if (failed_) return std::nullopt;
    if (!plan_.group_shape) plan_.group_shape = group_row_shapes(plan_.names, keys_, aggregates_).full;
    const RowShape& shape = *plan_.group_shape;
    const size_t width = keys_.size();
    const size_t fed = feeds_.size();
    // The values a DISTINCT count logged rather than fed (distinct_pairs.h).
    for (size_t j = 0; j < feeds_.size(); ++j) feeds_[j].settle_counts(states_.data() + j, feeds_.size());
    for (size_t j = 0; j < more_feeds_.size(); ++j)
      more_feeds_[j].settle_counts(more_states_.data() + j, more_feeds_.size());
    RecordSet rows;
    rows.reserve(groups_);
    // Every group's aggregates first, then the bounds, as the grouped output
    // reads them: a failure is left to the row pipeline, which raises it.
    for (size_t group = 0; group < groups_; ++group) {
      Record& record = rows.emplace_back(shape.layout);
      for (size_t j = 0; j < width; ++j)
        if (plan_.items[keys_[j]].kind != OutputItem::Kind::Entity)
          record.value(shape.slots[j]) = std::move(first_values_[group * width + j]);
      for (size_t a = 0, j = 0; a < aggregates_.size(); ++a) {
        Value& slot = record.value(shape.slots[width + a]);
        const OutputItem& item = plan_.items[aggregates_[a]];
        if (item.kind == OutputItem::Kind::Count) {
          slot = Value::integer(counts_[group]);
          continue;
        }
        const size_t at = group * fed + j;
        ++j;
        if (plain_[a]) {
          // The aggregate's result is the item's value: a count, or a sum of
          // integers, read off its figures at once.
          const AggregateState& state = states_[at];
          if (state.kind == AggregateState::Kind::Count && !state.seen) {
            slot = Value::integer(state.count);
            continue;
          }
          if (state.kind == AggregateState::Kind::Sum && !state.seen && state.all_integer &&
              state.integer_total <= INT64_MAX && state.integer_total >= INT64_MIN) {
            slot = Value::integer(state.seen_number ? static_cast<int64_t>(state.integer_total) : 0);
            continue;
          }
          auto v = finished(states_[at]);
          if (!v.ok()) return std::nullopt;
          slot = std::move(*v);
          continue;
        }
        auto v = finish_output_item(item, finished(states_[at]), more_states_of(group, aggregates_[a]), *evaluator_);
        if (!v) return std::nullopt;
        slot = std::move(*v);
      }
    }
    size_t begin = 0, end = rows.size();
    if (plan_.projection->skip || plan_.projection->limit) {
      auto bounds = evaluate_page_bounds(*plan_.projection, *evaluator_, *base_);
      if (!bounds.ok()) return std::nullopt;
      begin = std::min(bounds->skip, rows.size());
      end = bounds->limit ? begin + std::min(*bounds->limit, rows.size() - begin) : rows.size();
    }
    // A whole entity's value is made for a row on the page only; the next
    // stage takes the id alone (entity_groups.h).
    for (size_t group = begin; group < end; ++group)
      for (size_t j = 0; j < width; ++j) {
        const OutputItem& item = plan_.items[keys_[j]];
        if (item.kind != OutputItem::Kind::Entity) continue;
        const uint64_t id = key_ids_[group * width + j];
        rows[group].value(shape.slots[j]) =
            plan_.stage ? handed_on_id(id) : entity_value(evaluator_->store, item.relationship, id);
      }
    if (end < rows.size()) rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(end), rows.end());
    if (begin > 0) rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(begin));
    return rows;
  }

 private:
  Take outgrow() {
    outgrown_ = refused_ = true;
    return Take::NeedsRows;
  }

  // Reads the key of `row` into key_ as the grouped output reads it: a null,
  // boolean, number or short text without a Value, any other value read whole
  // (its key part viewing it); false when a value fails or has no key part.
  bool read_key(const Batch& batch, size_t row) {
    for (size_t j = 0; j < keys_.size(); ++j) {
      const OutputItem& item = plan_.items[keys_[j]];
      if (item.kind == OutputItem::Kind::Entity) {
        key_[j] = entity_key_part(item.relationship, batch.ids[static_cast<size_t>(item.element)][row]);
        continue;
      }
      Scalar& s = scalars_[j];
      typed_[j] = item.value->read_scalar(batch, row, s) && (s.tag != Tag::String || s.s.size() <= kWholeKeyText);
      if (typed_[j]) {
        set_key_part_of_scalar(s, key_[j]);
        continue;
      }
      read_values_ = true;
      auto v = item.value->read(batch, row, computed_[j]);
      if (!v) return false;
      auto part = numbers_.part_of(*v);
      if (!part) return false;
      key_[j] = *part;
      read_[j] = *v;
    }
    return true;
  }

  // The group of key_, the last row's first; groups_ when it is new.
  size_t find_group() const {
    const size_t width = keys_.size();
    auto holds = [&](size_t g) { return std::equal(key_.begin(), key_.end(), group_parts_.begin() + g * width); };
    if (last_ < groups_ && holds(last_)) return last_;
    for (size_t g = 0; g < groups_; ++g)
      if (g != last_ && holds(g)) return g;
    return groups_;
  }

  // Starts a group of key_: its values kept, a text its key views held by them.
  void add_group() {
    ++groups_;
    counts_.push_back(0);
    for (size_t j = 0; j < keys_.size(); ++j) {
      key_ids_.push_back(key_[j].bits);
      if (plan_.items[keys_[j]].kind == OutputItem::Kind::Entity) {
        first_values_.emplace_back();
      } else if (typed_[j]) {
        first_values_.push_back(value_of_key(scalars_[j], key_[j]));
      } else {
        first_values_.push_back(read_[j].computed == &computed_[j] ? std::move(computed_[j]) : value_of(read_[j]));
        if (!key_[j].text.empty()) key_[j] = *key_part_of(first_values_.back());
      }
      group_parts_.push_back(key_[j]);
    }
    const size_t fed = feeds_.size();
    for (size_t j = 0, at = (groups_ - 1) * fed; j < fed; ++j, ++at) {
      if (at < states_.size())
        restart_figures(states_[at], *feeds_[j].start());  // kept: figures alone (keep_states_)
      else
        states_.push_back(*feeds_[j].start());
    }
    for (const AggregateFeed& feed : more_feeds_) more_states_.push_back(*feed.start());
  }

  // Whether `item` is an aggregate alone (no call around it, not recombined
  // with others): its value is its state's result (finish_output_item's answer).
  static bool plain_figures(const OutputItem& item) {
    return item.kind == OutputItem::Kind::Aggregate && !item.recombined && item.wrappers.empty() && item.more.empty();
  }

  // The states of the further aggregates of item `item` in `group`, taken.
  std::vector<AggregateState> more_states_of(size_t group, size_t item) {
    std::vector<AggregateState> out;
    for (size_t j = 0; j < more_fed_.size(); ++j)
      if (more_fed_[j].first == item) out.push_back(std::move(more_states_[group * more_fed_.size() + j]));
    return out;
  }

  const BatchPlan& plan_;
  // From the plan: the positions of the keys, of the other items, of the
  // aggregates fed and of their further aggregates (item, part).
  std::vector<size_t> keys_, aggregates_, fed_;
  std::vector<std::pair<size_t, size_t>> more_fed_;
  std::vector<uint8_t> plain_;  // per aggregate item: plain_figures
  bool refused_ = false;  // not of the form served, or outgrown by a run
  // The run's.
  const ExpressionEvaluator* evaluator_ = nullptr;
  const EvalContext* base_ = nullptr;
  std::vector<AggregateFeed> feeds_, more_feeds_;  // one per fed_, per more_fed_
  bool keep_feeds_ = false;  // the feeds serve every run (start_run)
  // The states of figures alone, kept from run to run (only the first
  // groups_ * feeds_.size() are the run's); else made for each run.
  bool keep_states_ = false;
  bool read_values_ = false;  // a key of the run was read as a value (read_, computed_, numbers_)
  bool failed_ = false;      // an aggregate's start failed: the row pipeline answers
  bool outgrown_ = false;
  size_t groups_ = 0, rows_ = 0;
  size_t last_ = 0;  // the group of the last row
  // Per group: its keys' parts, values and ids (width each), its rows' count,
  // its aggregates' states (one per feed), its further aggregates'.
  std::vector<KeyPart> group_parts_;
  std::vector<Value> first_values_;
  std::vector<uint64_t> key_ids_;
  std::vector<int64_t> counts_;
  std::vector<AggregateState> states_, more_states_;
  // The key of the row at hand, one per key: its parts, whether read as a
  // scalar (and that scalar), else the value read and the one computed.
  std::vector<KeyPart> key_;
  std::vector<Scalar> scalars_;
  std::vector<uint8_t> typed_;
  std::vector<OperandValue> read_;
  std::vector<Value> computed_;
  std::vector<uint32_t> row_groups_;  // per row of the batch: its group
  ValueNumbers numbers_;              // the lists and maps met as keys in the run
};

FewGroupRun::FewGroupRun(const BatchPlan& plan, const ExpressionEvaluator& evaluator, const EvalContext& base)
    : plan_(plan) {
  if (plan.output != BatchPlan::Output::Groups) return;
  if (!plan.few_groups) plan.few_groups = std::make_shared<FewGroupOutput>(plan);
  if (plan.few_groups->refused()) return;
  output_ = std::move(plan.few_groups);
  output_->start_run(evaluator, base);
}

FewGroupRun::~FewGroupRun() {
  if (!output_) return;
  output_->end_run();
  plan_.few_groups = std::move(output_);
}

BatchOutput* FewGroupRun::output() const { return output_.get(); }

bool FewGroupRun::outgrown() const { return output_ && output_->outgrown(); }

}  // namespace kyv::vec
