// AggregateFeed: the values of one aggregate item fed, row after row of the
// batches, to the states of its groups, exactly as update_aggregate feeds them
// on the row pipeline: the same values in the same order, so that every result
// (a float sum, a standard deviation, a percentile) is the same to the bit.
//
// Numbers, texts and nulls are fed without a Value made for them: sums,
// averages, standard deviations and percentiles take the number, min and max of
// texts compare the stored text, and a DISTINCT aggregate finds the values it
// met in a hash table keyed on the values themselves (key_tables.h; one table
// for all of the item's groups), so that only a value met for the first time in
// its group reaches the state. Lists, maps and the other kinds go through
// update_aggregate (a DISTINCT one through the state's own set, which never
// holds a value with a key part: the two sets never meet the same key). The
// pairs of a group and a short key part (no text viewed) last looked up are
// kept in a small cache beside the table: a value met again in its group, as
// most are, is passed over without hashing it into the table.
// A count's pairs whose key part is one word (ids, numbers, texts of up to
// eight bytes) are not looked up at all: they are noted in a log counted once
// the rows are fed (distinct_pairs.h), as a count needs no order.
// A collect whose first `keep` values alone are read keeps no more.
//
// An item whose call has further arguments (the percentile) starts each run
// from them evaluated over the run's context alone, as the row pipeline starts
// its aggregates.
//
// Not thread-safe: a feed serves one output of one run.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "kyv/exec/projection/aggregate_state.h"
#include "kyv/exec/vector/core/batch.h"
#include "kyv/exec/vector/output/distinct_pairs.h"
#include "kyv/exec/vector/output/key_tables.h"
#include "kyv/exec/vector/plan/batch_plan.h"

namespace kyv::vec {

// Whether the further arguments of `call` can be evaluated once per run (none
// holds an aggregate).
bool restarts_per_run(const FunctionCall& call);

// The state `call` starts from in a run over `base`: its further arguments
// evaluated there; nullopt when one fails or the aggregate refuses them.
std::optional<AggregateState> start_aggregate(const FunctionCall& call, const ExpressionEvaluator& evaluator,
                                              const EvalContext& base);

// The state of a count, sum or avg without DISTINCT, all that its
// AggregateState holds apart from what every state of the run starts with: a
// grouping of many groups keeps these, a fraction of a state's size, per group.
struct Tally {
  AggregateState::Kind kind = AggregateState::Kind::Count;
  bool all_integer = true;
  bool seen_number = false;
  int64_t count = 0;
  __int128 integer_total = 0;
  double float_total = 0.0;
};

// The result of a tally (finish_figures) as a typed scalar, no Value made;
// false when it fails (an integer sum outside the 64-bit range).
inline bool tally_scalar(const Tally& t, Scalar& out) {
  if (t.kind == AggregateState::Kind::Count) {
    set_int(out, t.count);
  } else if (t.kind == AggregateState::Kind::Sum) {
    if (!t.seen_number) {
      set_int(out, 0);
    } else if (!t.all_integer) {
      set_float(out, t.float_total);
    } else if (t.integer_total > INT64_MAX || t.integer_total < INT64_MIN) {
      return false;
    } else {
      set_int(out, static_cast<int64_t>(t.integer_total));
    }
  } else if (t.count == 0) {
    set_null(out);
  } else {
    const double total = t.all_integer ? static_cast<double>(t.integer_total) : t.float_total;
    set_float(out, total / static_cast<double>(t.count));
  }
  return true;
}

// Notes the properties the items of `plan` read (their aggregates' values
// too), for `columns` to read for the whole selection at once.
void read_item_columns(ColumnsRead& columns, const BatchPlan& plan);

// Whether the items' columns are worth reading for `selection` at once: not for a
// row alone of a batch that reads no element by column (Batch::reads), whose
// values each item reads from the maps the scan handed on as cheaply.
inline bool item_columns_pay(const Batch& batch, const Selection& selection) {
  return selection.size() > 1 || batch.reads != nullptr;
}

class AggregateFeed {
 public:
  // REQUIRES: `item` is an Aggregate item with a value; it outlives the feed.
  AggregateFeed(const OutputItem& item, const ExpressionEvaluator& evaluator, const EvalContext& base);
  ~AggregateFeed();
  AggregateFeed(AggregateFeed&&) noexcept;

  // The state of a new group; nullopt when the run's start failed (the row
  // pipeline must then answer).
  const std::optional<AggregateState>& start() const { return start_; }

  // Feeds the item's value on `row` to `state`, the state of group `group`;
  // false when computing the value fails or the aggregate refuses it (the row
  // pipeline then reports it).
  bool feed(AggregateState& state, const GraphBackend& store, const Batch& batch, size_t row, size_t group);

  // Feeds the item's value on each row of `selection`, in order, to `state`, the
  // state of group 0: what feed does row by row, a property read for the
  // selection (ColumnsRead) taken a column at a time.
  bool feed_all(AggregateState& state, const GraphBackend& store, const Batch& batch, const Selection& selection);

  // Feeds the item's value on each row k of `selection`, in order, to the state
  // of its group `groups[k]`, states[groups[k] * stride] (group 0 for every row
  // when `groups` is null): what feed does row by row, a number fed without the
  // checks that only other values need.
  bool feed_rows(AggregateState* states, size_t stride, const uint32_t* groups, const GraphBackend& store,
                 const Batch& batch, const Selection& selection);

  // Lets go of the value of the row last read: a feed kept from run to run
  // holds no value of a run.
  void let_go() { computed_ = Value(); }

  // Adds to the count of each group's state, states[group * stride], the
  // values a DISTINCT count noted in its log (distinct_pairs.h) rather than fed;
  // called once, when the rows are all fed.
  void settle_counts(AggregateState* states, size_t stride);

  // Whether the item's groups may keep a Tally instead of a state (a count,
  // sum or avg without DISTINCT whose run started).
  bool tallies() const;
  // The tally of `state`, and the state of a tally (the run's start with the
  // tally's figures).
  // REQUIRES for state_of: the run's start succeeded.
  static Tally tally_of(const AggregateState& state);
  AggregateState state_of(const Tally& tally) const;
  // feed and feed_rows of tallies: numbers added in place, any other value
  // fed to the state of the tally as feed feeds it.
  // REQUIRES: tallies().
  bool feed_tally(Tally& tally, const GraphBackend& store, const Batch& batch, size_t row, size_t group);
  bool feed_tallies(Tally* tallies, size_t stride, const uint32_t* groups, const GraphBackend& store,
                    const Batch& batch, const Selection& selection);

 private:
  // feed_all of min, max, stDev or a percentile over a property read for the
  // selection (ColumnsRead): numbers taken from the column as they are.
  bool feed_numbers(AggregateState& state, const GraphBackend& store, const Batch& batch, const Selection& selection);

  // A value with a key part met in `group` before; the value is noted when new.
  bool met_before(size_t group, OperandValue v, const KeyPart& part);
  // met_before of a short key part (no text viewed), tried in the cache first.
  bool met_short_before(size_t group, const KeyPart& part);

  // feed_rows of a DISTINCT aggregate: a value read as a typed scalar with a
  // short key part is looked up in the cache and the table and, when new in
  // its group, fed without a Value where feed would feed it so.
  bool feed_distinct_rows(AggregateState* states, size_t stride, const uint32_t* groups, const GraphBackend& store,
                          const Batch& batch, const Selection& selection);

  // A slot of the cache of (group, short key part) pairs met: kind 0xFF when empty.
  struct MetSlot {
    uint64_t group = 0;
    uint64_t bits = 0;
    uint64_t more = 0;
    uint8_t kind = 0xFF;
  };
  static constexpr size_t kMetCacheBits = 9;

  const OutputItem& item_;
  std::optional<AggregateState> start_;
  bool distinct_ = false;
  std::unique_ptr<GroupTable> met_;  // DISTINCT: the (group, value) pairs met
  // A DISTINCT count: the pairs whose key part is one word, counted at the end.
  std::unique_ptr<DistinctPairs> counted_;
  std::vector<MetSlot> met_cache_;   // DISTINCT: pairs of met_ met lately
  std::vector<Value> held_;          // the computed texts the table views
  Value computed_;                   // the value of the row at hand, when computed
};

}  // namespace kyv::vec
