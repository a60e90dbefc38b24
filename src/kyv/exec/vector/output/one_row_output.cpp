#include "kyv/exec/vector/output/one_row_output.h"

#include <optional>
#include <utility>
#include <vector>

#include "kyv/exec/projection/projection_steps.h"
#include "kyv/exec/vector/output/aggregate_feed.h"
#include "kyv/exec/vector/output/key_tables.h"
#include "kyv/exec/vector/output/recombined_aggregate.h"

namespace kyv::vec {

class OneRowOutput final : public BatchOutput {
 public:
  explicit OneRowOutput(const BatchPlan& plan) : plan_(plan) {}

  // Empties the row for a run over `evaluator` and `base`. The feeds are made
  // by the first run and kept, but for one that starts from the run's own
  // values or is DISTINCT: those are made again for each run.
  void start_run(const ExpressionEvaluator& evaluator, const EvalContext& base) {
    evaluator_ = &evaluator;
    base_ = &base;
    rows_ = 0;
    failed_ = false;
    const size_t n = plan_.items.size();
    if (feeds_.size() != n) {
      feeds_.clear();
      more_feeds_.clear();
      feeds_.resize(n);
      more_feeds_.resize(n);
      keep_feeds_ = true;
      auto kept = [](const AggregateFeed& f, const OutputItem& item) {
        return item.restart == nullptr && f.start() && !f.start()->seen.has_value();
      };
      for (size_t i = 0; i < n; ++i) {
        const OutputItem& item = plan_.items[i];
        if (!item.start) continue;
        keep_feeds_ = kept(feeds_[i].emplace_back(item, evaluator, base), item) && keep_feeds_;
        for (const OutputItem& further : item.more)
          keep_feeds_ = kept(more_feeds_[i].emplace_back(further, evaluator, base), further) && keep_feeds_;
      }
      states_.resize(n);
      more_.resize(n);
      distinct_.resize(n);
    }
    for (size_t i = 0; i < n; ++i) {
      if (plan_.items[i].kind == OutputItem::Kind::CountDistinct) distinct_[i] = std::make_unique<IdSet>();
      if (feeds_[i].empty()) continue;
      states_[i] = feeds_[i].front().start();
      failed_ = failed_ || !states_[i];
      for (const AggregateFeed& feed : more_feeds_[i]) {
        failed_ = failed_ || !feed.start();
        if (feed.start()) more_[i].push_back(*feed.start());
      }
    }
  }

  // Lets go of what the run's values hold (the plan keeps no value of a run).
  void end_run() {
    if (keep_feeds_) {
      for (auto& feeds : feeds_)
        for (AggregateFeed& feed : feeds) feed.let_go();
      for (auto& feeds : more_feeds_)
        for (AggregateFeed& feed : feeds) feed.let_go();
    } else {
      feeds_.clear();
      more_feeds_.clear();
    }
    for (auto& state : states_) state.reset();
    for (auto& more : more_) more.clear();
    for (auto& set : distinct_) set.reset();
  }

  Take take(const Batch& batch, const Selection& selection) override {
    if (failed_) return Take::NeedsRows;
    std::optional<ColumnsRead> columns;
    if (item_columns_pay(batch, selection)) read_item_columns(columns.emplace(batch, selection), plan_);
    if (batch.weights) {
      for (uint16_t row : selection) rows_ += batch.weights[row];
    } else {
      rows_ += static_cast<int64_t>(selection.size());
    }
    const GraphBackend& store = evaluator_->store;
    for (size_t i = 0; i < plan_.items.size(); ++i) {
      if (states_[i]) {
        if (!feeds_[i].front().feed_all(*states_[i], store, batch, selection)) return Take::NeedsRows;
        for (size_t k = 0; k < more_[i].size(); ++k)
          if (!more_feeds_[i][k].feed_all(more_[i][k], store, batch, selection)) return Take::NeedsRows;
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
    if (failed_) return std::nullopt;
    for (size_t i = 0; i < plan_.items.size(); ++i) {
      if (!states_[i]) continue;
      feeds_[i].front().settle_counts(&*states_[i], 1);
      for (size_t k = 0; k < more_[i].size(); ++k) more_feeds_[i][k].settle_counts(&more_[i][k], 1);
    }
    const RowShape& shape = plan_.shape;
    Record row(shape.layout);
    for (size_t i = 0; i < plan_.items.size(); ++i) {
      if (states_[i]) {
        // Over no row, an expression around an aggregate is left to the row pipeline.
        if (rows_ == 0 && plan_.items[i].recombined) return std::nullopt;
        auto v = finish_output_item(plan_.items[i], finish_aggregate(std::move(*states_[i])), std::move(more_[i]),
                                    *evaluator_);
        if (!v) return std::nullopt;
        row.value(shape.slots[i]) = std::move(*v);
        continue;
      }
      row.value(shape.slots[i]) = Value::integer(distinct_[i] ? static_cast<int64_t>(distinct_[i]->size()) : rows_);
    }
    // The bounds are read after the aggregates, as the row pipeline reads them:
    // a failing aggregate or bound is left to it, which raises the error.
    auto bounds = evaluate_page_bounds(*plan_.projection, *evaluator_, *base_);
    if (!bounds.ok()) return std::nullopt;
    RecordSet out;
    if (bounds->skip == 0 && bounds->limit != size_t{0}) out.push_back(std::move(row));
    return out;
  }

 private:
  const BatchPlan& plan_;
  // The run's.
  const ExpressionEvaluator* evaluator_ = nullptr;
  const EvalContext* base_ = nullptr;
  int64_t rows_ = 0;
  bool failed_ = false;  // an aggregate's start failed in this run: the row pipeline answers
  // Per item: its feed (none but for aggregates) and those of its further
  // aggregates, made by the first run; kept while keep_feeds_.
  std::vector<std::vector<AggregateFeed>> feeds_, more_feeds_;
  bool keep_feeds_ = false;
  // Per item, the run's: its state (null but for aggregates), the states of its
  // further aggregates, and the ids of count(DISTINCT v) (null for the others).
  std::vector<std::optional<AggregateState>> states_;
  std::vector<std::vector<AggregateState>> more_;
  std::vector<std::unique_ptr<IdSet>> distinct_;
};

std::unique_ptr<BatchOutput> make_one_row_output(const BatchPlan& plan, const ExpressionEvaluator& evaluator,
                                                 const EvalContext& base) {
  auto output = std::make_unique<OneRowOutput>(plan);
  output->start_run(evaluator, base);
  return output;
}

OneRowRun::OneRowRun(const BatchPlan& plan, const ExpressionEvaluator& evaluator, const EvalContext& base)
    : plan_(plan) {
  if (plan.output != BatchPlan::Output::Counts) return;
  if (!plan.one_row) plan.one_row = std::make_shared<OneRowOutput>(plan);
  output_ = std::move(plan.one_row);
  output_->start_run(evaluator, base);
}

OneRowRun::~OneRowRun() {
  if (!output_) return;
  output_->end_run();
  plan_.one_row = std::move(output_);
}

BatchOutput* OneRowRun::output() const { return output_.get(); }

}  // namespace kyv::vec
