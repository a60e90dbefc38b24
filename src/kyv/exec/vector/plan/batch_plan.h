// BatchPlan: the query parts the batched path answers, recognised before a run.
//
// Fits a part that begins `[UNWIND <list> AS u] [OPTIONAL] MATCH <chain> [WHERE w]`
// (or `... MATCH <chain> [WITH <variables>] [OPTIONAL] MATCH <chain> [WHERE w]`,
// see FirstMatch) and goes on with either `RETURN <items>` (the whole part) or `WITH <items> ...` (a
// prefix: the WITH's rows go on to the rest of the part, which calls no
// procedure), run over a context that binds nothing, where
// - the pattern is one chain without a path variable (or naming its path over a
//   variable-length hop, id_paths.h): a start node and up to
//   five hops (types, directions, labels and property maps allowed; a hop may
//   be variable-length, its relationship variable then read by nothing), each
//   variable named once; or, without a first MATCH, any pattern PartsLayout
//   lays out (several parts, a node named twice, named paths; a path is
//   returned whole only; a variable-length hop's variable read as its list);
// - w is lowered whole by CompiledPredicate;
// - the items are either
//   counts: only count(*), count(v) and count(DISTINCT v) of pattern variables
//           and aggregates of one compiled value (`avg(v.key)`, with or
//           without DISTINCT, a percentile's own argument evaluated for each
//           run; no DISTINCT or ORDER BY), one row, which SKIP and LIMIT
//           keep or drop;
//   groups: compiled values (`v.key`, `v.key % $n`) as grouping keys beside
//           count(*), count(v), count(DISTINCT v) and aggregates of one
//           compiled value, with DISTINCT, ORDER BY, SKIP and LIMIT as they come;
//   rows:   only compiled values and whole pattern variables (`p`: the id in
//           the columns, the node or relationship value made only for a row
//           that leaves), one row per match; DISTINCT, and ORDER BY whose keys
//           are columns or compiled values (a name a column hides is not read
//           from the pattern); SKIP and LIMIT that evaluate;
// - an UNWIND's variable names no pattern variable: the chain is then matched
//   once for each element of the list, in order, with the element in a value
//   slot of the batch where WHERE or the items read it (not past a first MATCH).
// Whole pattern variables may also be grouping keys (grouped by id). An
// aggregate may sit under calls of one argument (`size(collect(x))`). A WITH's
// WHERE is allowed where it judges the projected rows alone (counts and groups),
// or where the clauses after the WITH run batched (with_stage.h), which take
// the rest of the part. Column names must be distinct and none may begin with
// "__".
//
// A plan may serve run after run of its part (KeptPlans): rebind_plan reads the
// parameters, SKIP and LIMIT of each run into it.
//
// Not thread-safe: a plan serves one run at a time.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/eval/evaluator.h"
#include "kyv/exec/projection/aggregate_state.h"
#include "kyv/exec/projection/projection_steps.h"
#include "kyv/exec/vector/plan/passed_tests.h"
#include "kyv/exec/run/column_names.h"
#include "kyv/exec/run/eval_context.h"
#include "kyv/exec/run/record.h"
#include "kyv/exec/vector/core/batch.h"
#include "kyv/exec/vector/expression/compiled_predicate.h"
#include "kyv/exec/vector/expression/compiled_value.h"
#include "kyv/exec/vector/plan/part_filters.h"
#include "kyv/exec/vector/plan/parts_layout.h"
#include "kyv/exec/vector/plan/start_filter.h"
#include "kyv/exec/vector/plan/where_anchor.h"

namespace kyv::vec {

struct RecombinedAggregate;
class EndMarks;
struct GroupScratch;
class FewGroupOutput;
class OneRowOutput;
class ScanRoom;

// What one RETURN item reads: the number of rows (count(*), or count(v) of a
// pattern variable that is never null; of one that may be null, an OPTIONAL
// MATCH's, count(v) is the aggregate of its ids), the number of distinct ids of an
// element (count(DISTINCT v)), a compiled value, a whole node or relationship of
// the pattern (its id in the batch), or an aggregate of a compiled value
// (`start` is the aggregate's state before its first value), or a named path
// (made from the ids of its elements for a row that leaves).
struct OutputItem {
  enum class Kind : uint8_t { Count, CountDistinct, Value, Entity, Aggregate, Path };
  Kind kind = Kind::Count;
  int element = -1;                      // CountDistinct, Entity
  bool relationship = false;             // Entity: the element is a relationship
  std::unique_ptr<CompiledValue> value;  // Value; the argument of an Aggregate
  std::optional<AggregateState> start;   // Aggregate
  // Aggregate with arguments after the value (the percentile of percentileCont):
  // its call, whose start is made again from them for each run (aggregate_feed.h).
  const FunctionCall* restart = nullptr;
  // Aggregate collect: only its first `keep` values are ever read
  // (`collect(x)[..5]`); the rest are computed but not kept.
  size_t keep = SIZE_MAX;
  std::vector<int> path;                 // Path: its elements in path order
  // Aggregate: the functions called on its result (`size(collect(x))`), innermost
  // first, as the row pipeline recombines a call over an aggregate.
  std::vector<const FunctionCall*> wrappers;
  // Aggregate: the expression its result is recombined into (`count(*) * 2`).
  std::shared_ptr<const RecombinedAggregate> recombined;
  // Aggregate recombined over several aggregates (`count(*) + sum(x)`): the ones
  // after the first, each an Aggregate item fed beside it.
  std::vector<OutputItem> more;
};

// One ORDER BY key of a Rows plan: the value of output item `item`, or a
// compiled value of the row.
struct OrderKey {
  int item = -1;
  std::unique_ptr<CompiledValue> value;  // when item < 0
};

// The first MATCH of a part `[UNWIND] MATCH c1 [WHERE w] WITH <variables of c1>
// [OPTIONAL] MATCH c2 ...` whose WITH passes pattern variables on unchanged and
// whose second chain starts at one of them: each match of c1 that w keeps (in
// order) is followed by the matches of c2 from node `from`, the other passed
// elements carried into the second chain's batches, as the row pipeline matches
// the second MATCH once per row the WITH passes on. `[UNWIND] MATCH c1 [WHERE w]
// OPTIONAL MATCH c2 ...` is planned the same way, every variable of c1 passed on.
struct FirstMatch {
  const PatternChain* chain = nullptr;
  std::unique_ptr<CompiledPredicate> filter;  // null without WHERE
  std::array<bool, kMaxElements> uses{};      // the elements of c1 read
  std::array<bool, kMaxElements> read_maps{};  // the elements whose stored maps are read
  int from = -1;                              // the node of c1 that c2 starts at
  std::vector<std::pair<int, int>> carried;   // element of c1 -> element of c2's batch
  std::optional<WhereAnchor> anchor;          // c1's start pinned by its WHERE (as BatchPlan::anchor)
};

struct WithStage;

struct BatchPlan {
  enum class Output : uint8_t { Counts, Groups, Rows };

  const UnwindClause* unwind = nullptr;  // null without UNWIND
  // The part begins without a MATCH: its rows are the UNWIND's elements, or the
  // one empty row a leading WITH projects (value_source.h); no chain, no parts.
  bool value_source = false;
  int unwind_slot = -1;  // the value slot of the UNWIND's variable, when read past the pattern
  // The value slots (2k + 1 for hop k of `chain`) that hold the relationship
  // lists of the variable-length hops whose variable is read.
  std::array<bool, kMaxElements> hop_lists{};
  // The variable-length hop of `chain` walked for its first ends only, what
  // takes the rows ignoring repeats (vector/scan/first_ends.h); -1 when none.
  int first_ends = -1;
  bool first_ends_any_order = false;  // and the ends may come in any order
  // The marks of its walks, kept with the plan for its later runs.
  mutable std::shared_ptr<EndMarks> end_marks;
  std::unique_ptr<FirstMatch> first_match;  // null but for a part of two MATCH clauses
  const PatternChain* chain = nullptr;      // the chain whose matches the outputs read
  // The chain is an OPTIONAL MATCH's: `filter` judges its matches, and a start
  // (a row of the first MATCH, else the part's one start) none of whose matches
  // is kept gives one row with the chain's elements null (vector/join/optional_stage).
  bool optional = false;
  // The elements that may be null besides the optional chain's: those a WITH
  // stage carries from slots its input may pass a null in (with_stage.h).
  std::array<bool, kMaxElements> nullable{};
  // Instead of `chain`: a pattern of several parts, or one part that repeats a
  // node variable or names its path (PartsScan).
  std::unique_ptr<PartsLayout> parts;
  // The path variable of `chain`, a path over variable-length hops, kept as ids
  // in the batch's path column and read as path_name(0) (vector/scan/id_paths.h).
  std::optional<std::string> chain_path;
  std::unique_ptr<CompiledPredicate> filter;  // null without WHERE
  // The property value the WHERE pins the chain's start node to, if any (not
  // with a first MATCH).
  std::optional<WhereAnchor> anchor;
  // The anchor pins the chain's start to the UNWIND's element itself (`UNWIND
  // $ids AS i MATCH (n) WHERE id(n) = i`): a list of integers and nulls is
  // scanned once, its ids as the listed starts in the list's order (repeats
  // kept), each row's element being its start's id (unwound_id_starts).
  bool unwound_ids = false;
  // Without such an anchor: the ids the WHERE pins a later node of the chain to
  // (`(a)-[r]->(b) WHERE id(b) = i`), the node at far_position (past single hops
  // only); the starts are those the hops walked back from those nodes reach
  // (vector/scan/listed_starts.h, starts_reaching).
  std::optional<WhereAnchor> far_anchor;
  size_t far_position = 0;
  // Of a pattern of several parts: the property values the WHERE pins the
  // starts of later parts to (by part), each a start no earlier part binds.
  std::vector<std::pair<size_t, WhereAnchor>> part_anchors;
  // Else, by part: a property of a node or relationship of an earlier part
  // that the WHERE pins the start's property to, row by row.
  std::vector<std::pair<size_t, RowPin>> part_row_pins;
  // Of a pattern of several parts: the WHERE's conjuncts judged on the rows of
  // a part before the parts after it are paired with them (part_filters.h).
  std::unique_ptr<PartFilters> part_filters;
  // The label and key numbers the chain's start test has found, kept with the
  // plan so that a run again looks none of them up by name (a run holds its
  // plan alone: see kept_plans.h).
  mutable match_detail::NodeNumbers start_numbers = match_detail::NodeConstraint::unknown_numbers();
  // The pieces of the WHERE judged on each start node before its hops (one
  // chain's plan only; vector/plan/start_filter.h).
  std::unique_ptr<StartFilter> start_filter;
  // A later node of the chain that the store may look up by a property value,
  // when the start is walked by label (see looked_up_later_is_selective).
  const NodePattern* later_lookup = nullptr;
  const Projection* projection = nullptr;
  // A WITH and the position of the clause after it (the rest of the part runs
  // row by row from there); null for a RETURN.
  const WithClause* with = nullptr;
  size_t next_clause = 0;
  // A `WITH *` as the WITH of explicit items it stands for, which `with` then
  // points to; the part's clauses with a plain `WITH *` folded into the MATCH
  // before it, which the plan points into (star_projection.h).
  std::shared_ptr<const WithClause> own_with;
  std::shared_ptr<const std::vector<Clause>> folded_clauses;
  // The clauses after the WITH that run batched on its rows (with_stage.h); null
  // when they run row by row.
  std::shared_ptr<WithStage> stage;
  Output output = Output::Rows;
  std::vector<OutputItem> items;      // in RETURN order
  std::vector<std::string> names;     // the column names
  // `names` as one list that every result of the plan shares, made on its first
  // result (the names are final once the plan answers). REQUIRES: one run at a
  // time uses the plan (its lease).
  const ColumnNames& result_names() const {
    if (shared_names.size() != names.size()) shared_names = ColumnNames::shared(names);
    return shared_names;
  }
  mutable ColumnNames shared_names;  // see result_names
  std::array<bool, kMaxElements> uses{};  // the elements whose columns are read
  std::array<bool, kMaxElements> read_maps{};  // the elements whose stored maps are read
  // The elements of `chain` read only by id or through their properties (`v.key`,
  // `id(v)`): a run that reads those by column needs no map of them.
  std::array<bool, kMaxElements> column_only{};
  std::vector<OrderKey> order;        // Rows with ORDER BY: one key per order item
  PageBounds bounds;                  // Rows only
  RowShape shape;                     // Counts and Rows: the layout of the RETURN's rows
  // Groups: the layout of the output's rows, made by the plan's first run that
  // finishes its groups and kept for later runs (a run holds its plan alone).
  mutable std::optional<RowShape> group_shape;
  // The room of the selection the run's batches pass through, kept from run to
  // run (a run holds its plan alone).
  mutable Selection selection_room;
  // Groups: the output's item positions and emptied buffers, taken by a run and
  // handed back when it is done, so that a run again allocates none of them
  // (output/batch_outputs.cpp).
  mutable std::shared_ptr<GroupScratch> group_scratch;
  // Groups: the output kept for runs of few groups and rows, emptied by each
  // (output/few_group_output.h); null until the first run.
  mutable std::shared_ptr<FewGroupOutput> few_groups;
  // Counts: the output of the one row, kept and emptied by each run
  // (output/one_row_output.h); null until the first run.
  mutable std::shared_ptr<OneRowOutput> one_row;
  // The hops of the scans of `chain` and of the first MATCH's chain, kept from
  // run to run with their lists' room (scan/chain_scan.h); null until the first run.
  mutable std::shared_ptr<ScanRoom> scan_room, first_scan_room;
  // The constants read from parameters, read again by each run.
  std::vector<CompiledValue*> parameters;
  // Whether a run again must bind the plan's values (-1: not asked yet): only
  // operations and predicates hold what a run gives them.
  int8_t binds_run = -1;
  // False when a property key it reads had not been interned when it was lowered
  // (a later run may find the key stored): the plan serves one run only.
  bool keepable = true;
  // The clauses the plan points into when they are not the query's own (the
  // reading clauses of an updating part, see batched_update.h).
  std::shared_ptr<const std::vector<Clause>> own_clauses;  // What the plan took as true of every node, whose tests it dropped
  // (passed_tests.h): a run of the kept plan asks the store again.
  PassedTests passed;
  std::shared_ptr<const std::vector<Clause>> passed_clauses;  // those clauses without the tests
};

// The selection room of `plan` (BatchPlan::selection_room), taken for one run
// and given back emptied at its end.
class PlanSelection {
 public:
  explicit PlanSelection(const BatchPlan& plan) : rows(std::move(plan.selection_room)), plan_(plan) {}
  ~PlanSelection() {
    rows.clear();
    plan_.selection_room = std::move(rows);
  }
  PlanSelection(const PlanSelection&) = delete;
  PlanSelection& operator=(const PlanSelection&) = delete;

  Selection rows;

 private:
  const BatchPlan& plan_;
};

// The plan for `clauses`, or nullopt when the batched path does not answer them.
std::optional<BatchPlan> plan_batched(const std::vector<Clause>& clauses, const ExpressionEvaluator& evaluator,
                                      const EvalContext& base);

// The variables of `chain` and their elements appended to `out`; false when one
// is named twice (or names an element already in `out`).
bool chain_variables(const PatternChain& chain, std::vector<std::pair<std::string, int>>& out);

// The one chain of `match` when the batched path scans it (single hops, no path
// variable, no hints), else nullptr.
const PatternChain* plain_chain(const MatchClause& match);

// Lowers `projection` (a RETURN's, or the WITH's `plan.with`) into the items,
// names, output kind, ORDER BY keys and page bounds of `plan`, the names it reads
// found through `element_of`; `is_relationship` tells which entity elements are
// relationships. False when the batched path does not answer it.
bool lower_projection(BatchPlan& plan, const Projection& projection, CompiledValue::ElementOf element_of,
                      FunctionRef<bool(int)> is_relationship, const ExpressionEvaluator& evaluator,
                      const EvalContext& base);

// Notes the parameters, property keys and stored maps that `value` (or every
// value of the items, ORDER BY keys and WHERE of `plan`) reads, and the shape of
// the plan's rows.
void note_value(BatchPlan& plan, CompiledValue& value);
void note_plan_values(BatchPlan& plan);

// Binds the values of `plan` (not of its stage) to a run over `base`.
void bind_plan_run(BatchPlan& plan, const ExpressionEvaluator& evaluator, const EvalContext& base);

// True when the later node of `plan.later_lookup` is looked up, in a run over
// `base`, to fewer than a few hundred nodes: the row matcher then starts from
// those nodes and walks back, reading far fewer nodes than the scan of every
// start would, and the batched path leaves the part to it.
bool looked_up_later_is_selective(const BatchPlan& plan, const ExpressionEvaluator& evaluator,
                                   const EvalContext& base);

// Makes `plan` (from plan_batched over the same clauses) the plan of a run over
// `base`: its parameters and page bounds read from `base`. False when the batched
// path does not answer this run (plan_batched would have given nullopt).
bool rebind_plan(BatchPlan& plan, const ExpressionEvaluator& evaluator, const EvalContext& base);

}  // namespace kyv::vec
