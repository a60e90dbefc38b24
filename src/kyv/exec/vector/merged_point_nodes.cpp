/*
 * Runs a leading one-node MERGE and describes its nodes as rows for the clauses that follow. Every
 * test that gives nullopt comes before the MERGE runs, so the caller can still take another road
 * without writing twice.
 */
#include "kyv/exec/vector/merged_point_nodes.h"

#include "kyv/exec/update/param_list_merge_point.h"
#include "kyv/exec/update/param_list_writes.h"
#include "kyv/exec/vector/plan/kept_plans.h"
#include "kyv/store/graph_backend.h"

namespace kyv::vec {

std::optional<ExecStatus> merge_point_written(const ClauseRunner& runner, const std::vector<Clause>& clauses,
                                              const EvalContext& base, QueryResult& result, WrittenNodes& written) {
  if (runner.executor == nullptr || clauses.size() < 2 || clauses[0].kind != Clause::Kind::Merge) return std::nullopt;
  const MergeClause& merge = clauses[0].merge();
  // An ON MATCH with an empty item list passes, as it changes nothing.
  if ((merge.on_match && !merge.on_match->items.empty()) || !merges_point_node(merge)) return std::nullopt;
  const NodePattern& node = merge.pattern.element.chain().start;
  Executor& executor = *runner.executor;
  if (!node.variable || executor.store.pending_entities() == nullptr) return std::nullopt;
  // Kept under the MERGE's pattern: the part's own clause list keys other roads' plans.
  KeptPlan lease(&merge.pattern);
  KeptMerge& kept = kept_merge(lease);
  if (ExecStatus merged = merge_point_node(executor, merge, base, kept, result, &written.rows); !merged.ok())
    return merged;
  // Static because written keeps a pointer to it after this call returns.
  static const ValueList kOneRow{Value::null()};
  written.list = &kOneRow;
  written.row_name = nullptr;
  written.node = &*node.variable;
  // Matches are already in written.rows; a created node is added here. Three matches give three
  // rows, a creation gives one.
  if (result.stats.nodes_created != 0) written.rows.emplace_back(0, result.stats.created_nodes.lone_member());
  return ExecStatus(Unit{});
}

}  // namespace kyv::vec
