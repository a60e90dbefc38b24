// The updating clauses: CREATE, MERGE, SET, REMOVE, DELETE and FOREACH.
//
// Each takes the executor (its store is the one to change), its clause payload, the
// clause loop's context (read only: it holds the parameters; rows are bound into
// contexts layered over it) and the current rows (consumed). An error ends the
// clause; store changes made before it stay (the query entry takes them back).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

#include "kyv/exec/run/eval_context.h"
#include "kyv/exec/run/executor.h"
#include "kyv/exec/run/record.h"
#include "kyv/value/errors.h"
#include "kyv/value/property_map.h"

namespace kyv {

struct PatternPart;
struct MergeClause;
struct SetItem;
struct RemoveItem;
struct DeleteClause;
struct ForeachClause;

// Creates the pattern's nodes and relationships for every row; the output rows are
// the input rows with the pattern's new variables bound.
ExecResult<ClauseResult> execute_create(Executor& executor, const std::vector<PatternPart>& parts,
                                        const EvalContext& context, RecordSet records);
// `rows_read_after` false: nothing reads the output rows, which may be left out.
ExecResult<ClauseResult> execute_merge(Executor& executor, const MergeClause& clause,
                                       const EvalContext& context, RecordSet records, bool rows_read_after = true);
ExecResult<ClauseResult> execute_set(Executor& executor, const std::vector<SetItem>& items,
                                     const EvalContext& context, RecordSet records);
// SET over `records` in place, counting into `stats` (whose derived counters are
// left as they are): MERGE runs it for one row at a time. `rows_read_after`
// false: nothing reads the rows afterwards, and the nodes and relationships
// they hold are left unread (set aside as Null) instead of read again.
ExecStatus apply_set(Executor& executor, const std::vector<SetItem>& items, const EvalContext& context,
                     RecordSet& records, MutationStats& stats, bool rows_read_after = true);
// SET over one row at a time, each call doing what apply_set does for a set of
// that one row, with its scratch kept from row to row. `context` is the
// caller's, as apply_set's; each row is viewed over it.
// REQUIRES: `executor` and `context` outlive the setter.
class RowSetter {
 public:
  RowSetter(Executor& executor, const EvalContext& context);
  ~RowSetter();
  RowSetter(const RowSetter&) = delete;
  RowSetter& operator=(const RowSetter&) = delete;

  // `row_read_after` false: the row's nodes and relationships are left unread
  // (set aside as Null) after the writes, as apply_set's rows_read_after.
  ExecStatus run(const std::vector<SetItem>& items, Record& row, MutationStats& stats, bool row_read_after = true);

 private:
  struct Scratch;
  // An empty scratch: the thread's spare when it has one. A small one let go
  // is kept as the spare when none is kept, so a point MERGE's setter
  // allocates nothing.
  static std::unique_ptr<Scratch> take_scratch();
  static void keep_scratch(std::unique_ptr<Scratch>& scratch) noexcept;
  static void free_spare_scratch() noexcept;
  Executor& executor_;
  EvalContext context_;  // layered over the caller's, viewing the row of the call
  std::unique_ptr<Scratch> scratch_;
};

// The map a `v += source` item merges into its node, or nullopt when the source
// is no map, node or relationship (the item then writes nothing): each entry in
// its stored form.
std::optional<PropertyMap> merged_item_map(const Value& source);
// `v += map` on node `id` as SET applies it, counting each key into `stats`;
// an empty map writes nothing, a node no longer in the store fails.
ExecStatus merge_into_node(GraphBackend& store, uint64_t id, PropertyMap map, MutationStats& stats);

ExecResult<ClauseResult> execute_remove(Executor& executor, const std::vector<RemoveItem>& items,
                                        const EvalContext& context, RecordSet records);
// REMOVE's writes when the items name one node only (`v.k`, `v:A`) and the
// rows' nodes are `ids`, in row order: the same removals, order and statistics
// as execute_remove over those rows.
ExecStatus remove_from_nodes(GraphBackend& store, const std::vector<RemoveItem>& items,
                             std::span<const uint64_t> ids, MutationStats& stats);
// Counts its deletions into `stats` (the clause loop's running statistics) and
// returns its input rows.
ExecResult<RecordSet> execute_delete(Executor& executor, const DeleteClause& clause, const EvalContext& context,
                                     RecordSet records, MutationStats& stats);
// The deletions of a DELETE (DETACH DELETE, `detach`) whose rows named `nodes`
// and `rels` (each once, in the order first named; `rel_set` holding `rels`):
// every check first, then the relationships, then the nodes, each kind as one
// store batch (delete_relationships, delete_nodes), as execute_delete.
ExecStatus delete_entities(GraphBackend& store, const std::vector<uint64_t>& nodes, const std::vector<uint64_t>& rels,
                           const std::unordered_set<uint64_t>& rel_set, bool detach, MutationStats& stats);
// Runs the nested clauses for every row and list element; returns its input rows
// and the summed statistics of the nested clauses.
ExecResult<ClauseResult> execute_foreach(Executor& executor, const ForeachClause& clause,
                                         const EvalContext& context, RecordSet records);

}  // namespace kyv
