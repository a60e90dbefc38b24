// PartsScan: the matches of a pattern of several parts (a PartsLayout), handed
// on a batch at a time in the row matcher's order: the first part's matches
// outermost, and for each of them the matches of the next part that agree with
// it, in that part's own order, and so on.
//
// The parts are walked as nested loops over the columns rather than matched
// whole and joined:
// - a later part that starts at a node an earlier part bound is walked from that
//   node (its matches from there are the whole part's matches that start there,
//   in the same order); when the next row of the earlier parts gives the same
//   start, those matches are found once and replayed (bucketed by the columns
//   the earlier parts bind);
// - a hop to a node already bound reads only the relationships between the two
//   nodes, from the side with fewer relationships, unless two of them could come
//   in another order than the walk of the hop's own list gives;
// - a later part that starts elsewhere is matched whole once and its matches
//   replayed for each row of the earlier parts (bucketed by the columns they
//   share; with none shared, every match: a product);
// - a start node that another node pattern of the pattern looks up by a property
//   is taken from that lookup (in the walk's order) rather than from every node;
// - a part whose start is not bound and that looks a node up past a
//   variable-length hop expands only the starts and steps that reach it
//   (vector/scan/reaching_starts.h).
// - with the plan's PartFilters (filter_parts), the WHERE's conjuncts that read
//   no later part are judged on each row of a part as it is ended (and on the
//   rows of a replayed part as it is matched whole), and a replayed part joined
//   by an equality pairs each row of the earlier parts with the rows of its
//   value's bucket only (vector/plan/part_filters.h); a part pinned by row is
//   matched whole and joined so instead once its lookups have visited more
//   starts than its label holds.
// Relationships are unique within a part only, as the row matcher has them. A
// variable-length hop is walked as in a chain (vector/scan/variable_hops.h), its paths
// kept apart from the part's other relationships; a hop to a node already bound
// walks every path from its near node and keeps those that end at the bound one,
// in the walk's order. The hop's relationships, where the plan reads them, go as
// a list into the value slot of its column (PartsLayout::listed).
//
// Skipping candidates is safe only when no test can raise an error: a run whose
// pattern holds a property map that can fail ends with NeedsRows before any
// match, and the row pipeline meets the error where it always would.
//
// Not thread-safe: one scan serves one run.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "kyv/exec/eval/evaluator.h"
#include "kyv/exec/run/eval_context.h"
#include "kyv/exec/vector/core/batch.h"
#include "kyv/exec/vector/plan/part_filters.h"
#include "kyv/exec/vector/plan/parts_layout.h"
#include "kyv/exec/vector/plan/where_anchor.h"
#include "kyv/exec/vector/scan/chain_scan.h"

namespace kyv::vec {

// True when no property map of any part of `parts` can fail; the parameters
// they read join `anchor`'s (as chain_maps_cannot_fail for one chain).
bool parts_maps_cannot_fail(const PartsLayout& parts, WhereAnchor& anchor);

class PartsScan {
 public:
  using BatchSink = ChainScan::BatchSink;

  // Fills `batch` (made ready for `uses` by the caller) with the columns of the
  // elements marked in `uses`.
  // REQUIRES: `layout`, `evaluator`, `context` and `batch` outlive the scan.
  PartsScan(const PartsLayout& layout, const ExpressionEvaluator& evaluator, const EvalContext& context,
            const std::array<bool, kMaxElements>& uses, Batch& batch);
  ~PartsScan();

  // Streams every match into the batch, handing each full batch to `sink`; the
  // rows of a last batch that is not full are left in it for the caller.
  ScanEnd run(BatchSink sink);

  // Hands the batch on whenever its columns are full (see ChainScan::hand_on_early).
  void hand_on_early() { early_ = true; }

  // Looks part `part`'s start candidates up by `key` (see vector/plan/where_anchor.h).
  // REQUIRES: no earlier part binds that start.
  void anchor_start(const match_detail::LookupKey& key, size_t part = 0);

  // Looks part `part`'s start candidates up, for each row of the parts before
  // it, by the value `pin` gives that row: its column `column`'s property
  // `other_key`, or its value computed over the columns it reads (see RowPin in
  // vector/plan/where_anchor.h); the part is walked for each such row, not replayed.
  // REQUIRES: no earlier part binds that start; earlier parts bind the columns
  // the pin reads, and the properties of `column`; `pin` outlives the scan.
  void pin_by_row(size_t part, const RowPin& pin);

  // Holds column `column` (an entity of the layout's bound_before) to `id` and
  // `properties` in the runs from now on; a part whose start it is walks from it.
  // REQUIRES: `id` is a stored entity of the column's kind.
  void bind(size_t column, uint64_t id, PropertiesRef properties) {
    ids_[column] = id;
    properties_[column] = properties;
  }

  // Judges the WHERE's conjuncts on the rows of the parts as `filters` says
  // (vector/plan/part_filters.h), dropping those no pairing can keep.
  // REQUIRES: `filters` was found for this scan's layout and outlives the scan.
  void filter_parts(const PartFilters& filters) { filters_ = &filters; }

  // Writes `value` into value slot `slot` of every row emitted from now on.
  // REQUIRES: the batch has a value column at `slot`.
  void carry_value(size_t slot, const Value& value);

 private:
  struct Part;
  bool cannot_fail();
  void find_starts(size_t k);
  // Sets part k's start candidates to `ids` in the order of the walk of its start's candidates.
  void place_starts(size_t k, const std::vector<uint64_t>& ids);
  // Narrows the starts and variable-length steps of part k, whose start is not
  // bound, to those that reach a node of it looked up past such a hop.
  void reach_lookup(size_t k);
  // Part k from its start (the whole part, or from a bound start), then the parts after it.
  bool enter_part(size_t k);
  // The value `pin` looks a part's starts up by in the current row: nullopt
  // when it is null (no start), or, with `walk` set, when every start is walked.
  std::optional<PropertyValue> row_pinned_value(const RowPin& pin, bool& walk) const;
  bool start_at(size_t k, uint64_t id, const NodeView* view);
  bool hop(size_t k, size_t i);
  // hop for a variable-length hop i of part k.
  bool walk_variable(size_t k, size_t i);
  // Takes the step of hop i of part k to `far` along `rel` (`target_bound`: the
  // hop's target is bound already), then goes on.
  bool step(size_t k, size_t i, uint64_t far, const RelationshipView& rel, bool target_bound);
  bool end_of_part(size_t k);
  bool replay(size_t k);
  bool load(size_t k);
  // Adds the row under construction to the batch; false when the sink stopped.
  bool emit();
  // Readies the part filters for the rest of a run: which conjuncts cannot fail
  // in it (the guards evaluated) and where each stage may drop a row.
  void ready_filters();
  bool guard_holds(const PartGuard& guard);
  // The context the part filters evaluate in: the run's, with the names of the
  // row at hand bound (bind_row_name) over those of the row before.
  const EvalContext& row_context();
  // REQUIRES: row_context() was called.
  void bind_row_name(const std::string& name, Value value);
  // True when `stage` drops the row under construction (`limit`: the first
  // conjunct outside the stage that may fail).
  bool drops(const PartStage& stage, size_t limit);
  // The value of `e` over the entities `reads` names, taken from `ids` (by column,
  // or by position in `columns` when given).
  ExecResult<Value> value_over(const Expression& e, const std::vector<std::pair<std::string, int>>& reads,
                               const uint64_t* ids, const std::vector<int>* columns);
  // Buckets the loaded rows of part k by the hash of its join's own side; false
  // (the part then replays every row) when that side fails on a row.
  bool key_rows(size_t k);
  // Drops the loaded rows of part k that its load stage drops (rows loaded
  // before the filters were readied).
  void judge_loaded(size_t k);
  // Indexes the loaded rows of part k: every row, by the shared columns, and
  // by its join's key.
  void index_rows(size_t k);

  const PartsLayout& layout_;
  const ExpressionEvaluator& evaluator_;
  const EvalContext& context_;
  std::array<bool, kMaxElements> uses_;
  std::vector<uint8_t> used_;  // the elements marked in uses_
  std::vector<std::unique_ptr<Part>> parts_;
  Batch& batch_;
  BatchSink* sink_ = nullptr;
  bool needs_rows_ = false;
  bool stopped_ = false;
  bool early_ = false;
  int loading_ = -1;  // the part being matched whole for replay, or -1
  // The row under construction, by column.
  std::array<uint64_t, kMaxElements> ids_{};
  std::array<PropertiesRef, kMaxElements> properties_{};
  std::vector<std::pair<size_t, Value>> carried_values_;  // slot, value
  // The relationship lists of the variable-length hops of the row under
  // construction, by column; `listed_`: the columns whose lists the rows hold.
  std::array<Value, kMaxElements> lists_{};
  std::vector<uint8_t> listed_;
  const PartFilters* filters_ = nullptr;
  // By part, for this run: the first conjunct outside the part's row (and load)
  // stage that may fail; 0 turns the stage off.
  std::vector<size_t> row_limit_, load_limit_;
  std::optional<EvalContext> row_context_;
  std::vector<char> join_on_;  // by part: joined by its PartJoin in this run
  std::vector<uint64_t> switch_after_;
  // The filters are readied (ready_filters) once the scan has made enough pairs.
  bool filters_ready_ = true;
  uint64_t pairs_ = 0, rows_seen_ = 0;  // by pinned part: the visits after which it is joined instead
};

}  // namespace kyv::vec
