#include "kyv/exec/vector/column_delete.h"

#include <memory>
#include <unordered_set>

#include "kyv/exec/update/updating_clauses.h"
#include "kyv/exec/vector/batched_query.h"
#include "kyv/exec/vector/column_targets.h"
#include "kyv/exec/vector/output/batch_outputs.h"
#include "kyv/exec/vector/plan/batch_plan.h"
#include "kyv/exec/vector/plan/kept_plans.h"
#include "kyv/exec/vector/with_columns.h"

namespace kyv::vec {

namespace {

// The ids of the rows' targets, each once in the order first named, taken as
// the scans hand them on (a null target passed over). Ids that have only risen
// so far need no set to be told apart: the set is made at the first id that
// does not rise.
class DeleteIdsOutput final : public BatchOutput {
 public:
  DeleteIdsOutput(const BatchPlan& plan, std::vector<uint64_t>& ids, std::unordered_set<uint64_t>& seen)
      : plan_(plan), ids_(ids), seen_(seen) {}

  Take take(const Batch& batch, const Selection& selection) override {
    const uint64_t* targets = batch.ids[static_cast<size_t>(plan_.items.front().element)].get();
    for (uint16_t row : selection) {
      const uint64_t id = targets[row];
      if (id == kNoEntity) continue;
      if (!rising_) {
        if (seen_.insert(id).second) ids_.push_back(id);
      } else if (ids_.empty() || id > ids_.back()) {
        ids_.push_back(id);
      } else {
        rising_ = false;
        seen_.insert(ids_.begin(), ids_.end());
        if (seen_.insert(id).second) ids_.push_back(id);
      }
    }
    return Take::More;
  }
  std::optional<RecordSet> finish() override { return RecordSet{}; }

  // The set of the ids taken, made now where the ids only rose.
  void fill_seen() {
    if (rising_) seen_.insert(ids_.begin(), ids_.end());
  }

 private:
  const BatchPlan& plan_;
  std::vector<uint64_t>& ids_;
  std::unordered_set<uint64_t>& seen_;
  bool rising_ = true;
};

}  // namespace

std::optional<ExecResult<QueryResult>> run_column_delete(const ClauseRunner& runner,
                                                         const std::vector<Clause>& clauses, const EvalContext& base) {
  if (runner.executor == nullptr || base.parent() != nullptr || !base.binds_nothing()) return std::nullopt;
  if (clauses.size() < 2 || clauses.back().kind != Clause::Kind::Delete) return std::nullopt;
  const size_t end = clauses.size() - 1;
  for (size_t i = 0; i < end; ++i)
    if (is_updating_clause(clauses[i].kind)) return std::nullopt;
  const DeleteClause& clause = clauses.back().delete_();
  if (clause.expressions.size() != 1) return std::nullopt;
  const auto* variable = clause.expressions.front().get_if<ex::Variable>();
  if (variable == nullptr) return std::nullopt;
  TargetKind kind = bound_kind(clauses, end, variable->name);
  if (kind == TargetKind::Other) return std::nullopt;

  // Kept under the deleted expression, which no other road keys a plan under.
  KeptPlan kept(&clause.expressions.front());
  const BatchPlan* plan = reading_plan(
      kept,
      [&]() -> ReadingClauses {
        return std::make_shared<const std::vector<Clause>>(reading_values(clauses, end, variable->name, {}));
      },
      runner.evaluator, base, true);
  // The rows of the reading clauses, through the stages after a WITH where they
  // hold one (with_columns.h).
  const BatchPlan* returned = plan != nullptr ? returning_plan(*plan) : nullptr;
  if (returned == nullptr || !plain_rows(*returned) || planned_kind(*returned, kind) == TargetKind::Other)
    return std::nullopt;
  kind = planned_kind(*returned, kind);
  std::vector<uint64_t> ids;
  std::unordered_set<uint64_t> seen;
  DeleteIdsOutput output(*returned, ids, seen);
  if (!feed_returning(*plan, runner.evaluator, base, output)) return std::nullopt;

  QueryResult result;
  const std::vector<uint64_t> none;
  ExecStatus deleted = Unit{};
  if (kind == TargetKind::Node) {
    deleted = delete_entities(runner.executor->store, ids, none, {}, clause.detach, result.stats);
  } else {
    output.fill_seen();
    deleted = delete_entities(runner.executor->store, none, ids, seen, clause.detach, result.stats);
  }
  if (!deleted.ok()) return ExecResult<QueryResult>(deleted.take_error());
  result.stats.derive_counters();
  return ExecResult<QueryResult>(std::move(result));
}

}  // namespace kyv::vec
