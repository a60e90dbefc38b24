// ChainScan: the matches of one chain pattern, handed on a batch at a time.
//
// The matches come in the row matcher's order: every start candidate (the label's
// nodes, or those the store looks up by a property value of the pattern), then
// depth first every relationship of each hop in the store's adjacency order, with
// the same tests (types, labels, property maps, one relationship used once per
// match; a variable-length hop walks its paths as vector/scan/variable_hops.h says).
// Only the columns of the elements a plan reads are filled.
//
// A pattern test that fails to evaluate ends the scan with NeedsRows: the row
// pipeline then runs the part and meets the error where it always would.
//
// Not thread-safe: one scan serves one run.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/eval/evaluator.h"
#include "kyv/exec/match/match_constraints.h"
#include "kyv/exec/run/eval_context.h"
#include "kyv/exec/vector/core/batch.h"
#include "kyv/store/function_ref.h"

namespace kyv::vec {

class EndMarks;
class VariableHops;
struct ReachingStarts;
struct ListedStarts;
struct StartFilter;

enum class ScanEnd : uint8_t { Completed, Stopped, NeedsRows };

class ScanRoom;

class ChainScan {
 public:
  // Receives a filled batch; returns false to stop the scan.
  using BatchSink = FunctionRef<bool(Batch&)>;

  // Fills `batch` (made ready for `uses` by the caller, who may run several
  // scans into it one after the other).
  // REQUIRES: the chain has at most kMaxHops hops; `chain`, `evaluator`,
  // `context` and `batch` outlive the scan.
  // With `room`, the hops a scan of the same chain left there are taken, and
  // this scan's are left there when it ends.
  ChainScan(const PatternChain& chain, const ExpressionEvaluator& evaluator, const EvalContext& context,
            const std::array<bool, kMaxElements>& uses, Batch& batch, ScanRoom* room = nullptr);
  ~ChainScan();

  // Streams every match into the batch, handing each full batch to `sink`; the
  // rows of a last batch that is not full are left in it for the caller.
  ScanEnd run(BatchSink sink);

  // As run, but from the one node `node_id` (bound by an earlier clause), which
  // the start pattern must match. May be called again for another node.
  ScanEnd run_from(uint64_t node_id, BatchSink sink);

  // Adds the one row of an optional chain that found nothing: every element of
  // the chain null (kNoEntity) but its start, which is `start_id` with
  // `start_properties` (kNoEntity and no_properties() when the chain's start is
  // not bound before it), and the carried elements.
  ScanEnd emit_unmatched(uint64_t start_id, PropertiesRef start_properties, BatchSink sink);

  // Writes `id` and `properties` into element `element` of every row emitted
  // from now on: an element bound before the chain (past its own elements).
  // REQUIRES: element > 2 * hops and marked in `uses`; only run_from emits it.
  void carry(size_t element, uint64_t id, PropertiesRef properties) {
    ids_[element] = id;
    properties_[element] = properties;
  }

  // Writes `value` into value slot `slot` of every row emitted from now on (a
  // value bound before the chain).
  // REQUIRES: the batch has a value column at `slot`.
  void carry_value(size_t slot, const Value& value);

  // Writes the relationships of variable-length hop `k`'s path, a list as the
  // row matcher binds the hop's variable, into value slot 2k + 1 of each row.
  // REQUIRES: hop k is variable-length; the batch has a value column at 2k + 1.
  void list_relationships(size_t k) { listed_[k] = true; }

  // Writes the chain's path of each row into the batch's path column
  // (vector/scan/id_paths.h).
  // REQUIRES: the chain holds a variable-length hop.
  void write_paths() {
    if (!batch_.path) batch_.path = std::make_unique<PathColumn>();
    writes_paths_ = true;
  }

  // Hands on only the first path of variable-length hop `k` to each end node
  // from each match of the hops before it, in any order when `any_order`
  // (VariableHops::first_ends_only).
  // REQUIRES: as VariableHops::first_ends_only.
  void first_ends_only(size_t k, bool any_order, EndMarks& marks);

  // Hands the batch on whenever its columns are full, before they grow, so that
  // the first rows reach a consumer that may soon stop after a few matches, not
  // after a batch of kCapacity.
  void hand_on_early() { early_ = true; }

  // Expands only the start candidates and the variable-length steps that `reach`
  // allows (see vector/scan/reaching_starts.h), still in the order of their walks.
  // REQUIRES: `reach` outlives the scan.
  void restrict_starts(const ReachingStarts& reach);

  // Counts the last hop's matches instead of making a row of each: one row per
  // match of the hops before it, weighted by their number (vector/scan/counted_hops.h).
  // REQUIRES: the chain has a hop, none variable; the batch has weights.
  void count_last_hop() { counted_ = true; }

  // Looks the start node's candidates up by `key` (see vector/plan/where_anchor.h).
  void anchor_start(const match_detail::LookupKey& key) {
    start_test_.set_anchor(key);
    anchored_ = true;
  }

  // Expands only the start candidates `starts` lists (an anchor by a list, see
  // vector/scan/listed_starts.h), each tested as the start pattern says.
  // REQUIRES: `starts` outlives the scan; run only.
  void anchor_listed(const ListedStarts& starts);

  // Tests the start node with the label and key numbers `numbers` holds (found
  // by an earlier scan of the same chain) and adds those this scan finds when
  // it ends, so that a kept plan looks no name up again.
  // REQUIRES: `numbers` outlives the scan and came from scans of this chain.
  void share_start_numbers(match_detail::NodeNumbers& numbers) {
    start_test_.start_from(numbers);
    start_numbers_ = &numbers;
  }

  // Judges each start candidate by `filter` before its hops are expanded
  // (vector/plan/start_filter.h); run only.
  // REQUIRES: `filter` outlives the scan and is bound to the run.
  void filter_starts(const StartFilter& filter);

 private:
  friend class ScanRoom;
  struct Hop;
  bool expand(size_t hop, uint64_t node_id);
  // Asks the store to number the lists of the hops whose relationships' carried
  // properties the run reads (GraphBackend::number_walks): before a scan that
  // expands every start, and for a scan of looked-up or filtered starts once
  // its walks have handed on as many entries as the store has nodes (a
  // numbering walks every node's lists, and every change to the store drops
  // it: a scan of a few starts never pays for it).
  void number_walks();
  // Puts into the hop's steps the entries of `node_id`'s list that the hop's
  // direction and types take, in the order the row matcher walks them.
  void walk_list(Hop& hop, uint64_t node_id);
  // Adds a row for each of the first `count` entries of last hop `k`'s `kept`
  // (of its steps when `all`: every entry, in order), a column at a time; false
  // when the sink stopped.
  bool emit_steps(size_t k, size_t count, bool all = false);
  // For the last hop toward nodes its pattern looks up, the entries of
  // `node_id`'s list that reach them, put into the hop's steps from the index
  // of match/ends_meet.h; false when the list is walked instead.
  bool meet_end(size_t k, uint64_t node_id);
  // expand for a variable-length hop (vector/scan/variable_hops.h).
  bool expand_variable(size_t hop, uint64_t node_id);
  // Adds the match under construction to the batch; false when the sink stopped.
  bool emit();
  // Writes the carried values into row `row` of the batch.
  [[gnu::noinline]] void write_carried_values(size_t row);
  // Whether the start filter keeps node `view` (needs_rows_ set when a piece of
  // it fails to evaluate).
  bool start_kept(const NodeView& view);
  // Hands the full batch to the sink and empties it; false when the sink stopped.
  bool flush();
  // Grows or hands on the batch, which is full; false when the sink stopped.
  bool make_room();
  // Adds a row for each node of a block of a pattern of one node that carries
  // nothing else; false when the sink stopped.
  bool take_nodes(std::span<const uint64_t> ids, std::span<const PropertiesRef> properties);

  const PatternChain& chain_;
  const ExpressionEvaluator& evaluator_;
  const EvalContext& context_;
  std::array<bool, kMaxElements> uses_;
  std::array<uint8_t, kMaxElements> used_{};  // the elements marked in uses_, the first used_count_ of it
  size_t used_count_ = 0;
  match_detail::NodeConstraint start_test_;
  match_detail::NodeNumbers* start_numbers_ = nullptr;  // share_start_numbers
  std::vector<std::unique_ptr<Hop>> hops_;
  ScanRoom* room_ = nullptr;  // where the hops came from and go back to
  std::unique_ptr<VariableHops> variable_;  // null when every hop is a single one
  const std::unordered_set<uint64_t>* starts_ = nullptr;  // restrict_starts
  const ListedStarts* listed_starts_ = nullptr;            // anchor_listed
  const StartFilter* start_filter_ = nullptr;              // filter_starts
  std::unique_ptr<Batch> start_batch_;                     // the one row the start filter judges
  Selection start_selection_;
  Batch& batch_;
  BatchSink* sink_ = nullptr;
  bool needs_rows_ = false;
  bool anchored_ = false;  // the start's candidates are looked up (anchor_start)
  bool stopped_ = false;
  bool early_ = false;
  bool counted_ = false;  // count_last_hop
  bool writes_paths_ = false;  // write_paths
  // run: the entries the walks of this run handed on, and the count at which
  // the lists are numbered (never once numbered, or in an anchored scan).
  uint64_t walked_ = 0;
  uint64_t number_after_ = UINT64_MAX;
  // The match under construction: set for the chain's own elements and those in
  // uses_ (the rest are never read).
  std::array<uint64_t, kMaxElements> ids_;
  // Properties by element, made by nothing but those writes (a PropertiesRef's
  // own default made for every element would cost each run more than the rest
  // of a lookup's scan set-up).
  class ElementProperties {
   public:
    ElementProperties() {}
    PropertiesRef& operator[](size_t e) { return slots_[e].ref; }
    const PropertiesRef& operator[](size_t e) const { return slots_[e].ref; }

   private:
    // Trivially copied: assigning a slot's `ref` begins its life.
    union Slot {
      Slot() {}
      PropertiesRef ref;
    };
    static_assert(std::is_trivially_copy_assignable_v<PropertiesRef> &&
                  std::is_trivially_destructible_v<PropertiesRef>);
    std::array<Slot, kMaxElements> slots_;
  };
  ElementProperties properties_;
  std::vector<std::pair<size_t, Value>> carried_values_;  // slot, value
  std::array<bool, kMaxHops> listed_{};  // the hops whose relationship lists are written
};

// The hops of the scans of one chain, kept from one run to the next with the
// plan that scans it (BatchPlan::scan_room): a hop's lists keep their room, so
// that a short run (a lookup and a hop) allocates none after the first. A hop
// keeps nothing of a run: its tests are made anew, its lists emptied, and one
// whose lists grew large is let go.
// Not thread-safe: a plan is run by one thread at a time (kept_plans.h).
class ScanRoom {
 public:
  ScanRoom();
  ~ScanRoom();
  ScanRoom(const ScanRoom&) = delete;
  ScanRoom& operator=(const ScanRoom&) = delete;

 private:
  friend class ChainScan;
  std::vector<std::unique_ptr<ChainScan::Hop>> hops_;
};

}  // namespace kyv::vec
