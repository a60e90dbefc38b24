#include "kyv/exec/vector/with_columns.h"

#include "kyv/exec/vector/batched_query.h"
#include "kyv/exec/vector/output/batch_outputs.h"
#include "kyv/exec/vector/output/group_hand_off.h"
#include "kyv/exec/vector/plan/batch_plan.h"
#include "kyv/exec/vector/stage/with_batches.h"
#include "kyv/exec/vector/stage/with_stage.h"

namespace kyv::vec {

namespace {

// The stage's input: the WITH's rows gathered into its batch, judged by the
// WITH's WHERE and handed to the output a batch at a time. It takes the rows of
// a grouping (GroupHandOff) or of rows handed on as made (StageInput) alike.
class WithColumns final : public GroupHandOff, public StageInput {
 public:
  WithColumns(const WithStage& stage, BatchOutput& output) : stage_(stage), output_(output) {
    input_.reserve(stage.entity_slots, stage.value_slots);
    slots.reserve(stage.slots.size());
    for (const int slot : stage.slots) {
      const bool read = is_value_slot(slot) ? stage.value_slots[static_cast<size_t>(slot - kValueSlot)]
                                            : stage.entity_slots[static_cast<size_t>(slot)];
      slots.push_back(read ? slot : -1);
    }
    maps = stage.map_slots;
    nulls = stage.null_slots;
  }

  Batch* input() override { return stopped_ || needs_rows_ ? nullptr : &input_; }

  bool make_room() override {
    if (!input_.full() || input_.grow()) return true;
    process();
    return !stopped_ && !needs_rows_;
  }

  // Runs the rows still gathered; false when the row pipeline must answer.
  bool finish() {
    if (!stopped_ && !needs_rows_) process();
    return !needs_rows_;
  }

 private:
  void process() {
    if (input_.size == 0) return;
    select_all(input_, selection_);
    if (stage_.where && !stage_.where->filter(input_, selection_)) {
      needs_rows_ = true;
    } else {
      const Take taken = output_.take(input_, selection_);
      needs_rows_ = taken == Take::NeedsRows;
      stopped_ = taken == Take::Enough;
    }
    input_.size = 0;
  }

  const WithStage& stage_;
  BatchOutput& output_;
  Batch input_;
  Selection selection_;
  bool needs_rows_ = false;
  bool stopped_ = false;
};

}  // namespace

bool stage_takes_with_columns(const BatchPlan& plan) {
  if (plan.with == nullptr || !plan.stage) return false;
  const Projection& projection = *plan.projection;
  if (plan.output == BatchPlan::Output::Groups) {
    if (projection.distinct || projection.order_by || projection.skip || projection.limit) return false;
  } else if (!hands_on_batches(plan)) {
    return false;
  }
  const WithStage& stage = *plan.stage;
  const BatchPlan& next = stage.plan;
  return !stage.unwind && next.chain == nullptr && !next.parts && next.with == nullptr && !next.stage &&
         stage.slots.size() == plan.items.size();
}

bool feed_with_columns(const BatchPlan& plan, const ExpressionEvaluator& evaluator, const EvalContext& base,
                       BatchOutput& output) {
  WithColumns columns(*plan.stage, output);
  const std::unique_ptr<BatchOutput> with = plan.output == BatchPlan::Output::Groups
                                                ? make_group_hand_off(plan, evaluator, base, columns)
                                                : make_batch_hand_off(plan, evaluator.store, columns);
  if (!feed_plan(plan, evaluator, base, *with) || !with->finish()) return false;
  return columns.finish();
}

const BatchPlan* returning_plan(const BatchPlan& plan) {
  if (plan.with == nullptr) return &plan;
  if (!plan.stage) return nullptr;
  const BatchPlan* last = &plan;
  while (last->stage) last = &last->stage->plan;
  return last->with == nullptr ? last : nullptr;
}

bool feed_returning(const BatchPlan& plan, const ExpressionEvaluator& evaluator, const EvalContext& base,
                    BatchOutput& output) {
  if (plan.with == nullptr) return feed_plan(plan, evaluator, base, output);
  if (stage_takes_with_columns(plan)) return feed_with_columns(plan, evaluator, base, output);
  StageChain stages(plan, evaluator, base, nullptr, &output);
  // The WITH's rows enter the first stage a batch at a time where they leave as
  // they are made, else row by row as the WITH's output makes them.
  auto to_stages = [&](Record row) { return stages.push(std::move(row)); };
  const RowSink pass(to_stages);
  std::unique_ptr<BatchOutput> with = stages.batch_output(plan, evaluator.store);
  if (!with) with = make_batch_output(plan, evaluator, base, &pass);
  if (!feed_plan(plan, evaluator, base, *with)) return false;
  auto rows = with->finish();
  if (!rows) return false;
  for (Record& row : *rows)
    if (!stages.push(std::move(row))) break;
  const auto done = stages.finish();
  return done && done->ok();
}

}  // namespace kyv::vec
