#include "kyv/exec/vector/merged_point_nodes.h"

#include <array>
#include <span>

#include "kyv/exec/match/chain_matcher.h"
#include "kyv/exec/match/match_constraints.h"
#include "kyv/exec/update/param_list_merge_point.h"
#include "kyv/exec/update/param_list_writes.h"
#include "kyv/exec/vector/plan/kept_plans.h"
#include "kyv/store/graph_backend.h"
#include "kyv/value/work_interrupt.h"

namespace kyv::vec {

namespace {

// The matches of `node` (its map's values read as the MERGE read them) in the
// store's order, appended to `rows` as (0, id); the lookup's numbers kept in
// `numbers`.
ExecStatus find_merged_matches(Executor& executor, const NodePattern& node, const EvalContext& base,
                        match_detail::NodeNumbers& numbers, std::vector<std::pair<size_t, uint64_t>>& rows) {
  const ExpressionMap& map = node.properties->map();
  const ExpressionEvaluator evaluator = executor.evaluator();
  Record row;
  EvalContext context = EvalContext::layered_over(base);
  context.view_record(row);
  std::array<Value, 4> few;
  std::vector<Value> more;
  if (map.size() > few.size()) more.resize(map.size());
  Value* wanted = more.empty() ? few.data() : more.data();
  for (size_t i = 0; i < map.size(); ++i) {
    auto value = evaluate(evaluator, map.at_index(i).second, context);
    if (!value.ok()) return value.take_error();
    wanted[i] = std::move(*value);
  }
  match_detail::NodeConstraint test(node);
  test.start_from(numbers);
  test.take_values(std::span<Value>(wanted, map.size()));
  auto done = match_detail::for_each_node_candidate(executor.store, evaluator, context, test, [&](const NodeView& view) {
    poll_interrupt();
    rows.emplace_back(0, view.id());
    return true;
  });
  numbers = test.numbers();
  if (!done.ok()) return done.take_error();
  return Unit{};
}

}  // namespace

std::optional<ExecStatus> merge_point_written(const ClauseRunner& runner, const std::vector<Clause>& clauses,
                                              const EvalContext& base, QueryResult& result, WrittenNodes& written) {
  if (runner.executor == nullptr || clauses.size() < 2 || clauses[0].kind != Clause::Kind::Merge) return std::nullopt;
  const MergeClause& merge = clauses[0].merge();
  if ((merge.on_match && !merge.on_match->items.empty()) || !merges_point_node(merge)) return std::nullopt;
  const NodePattern& node = merge.pattern.element.chain().start;
  Executor& executor = *runner.executor;
  if (!node.variable || executor.store.pending_entities() == nullptr) return std::nullopt;
  // Kept under the MERGE's pattern: the part's own clause list keys other roads' plans.
  KeptPlan lease(&merge.pattern);
  KeptMerge& kept = kept_merge(lease);
  if (ExecStatus merged = merge_point_node(executor, merge, base, kept, result); !merged.ok()) return merged;
  static const ValueList kOneRow{Value::null()};
  written.list = &kOneRow;
  written.row_name = nullptr;
  written.node = &*node.variable;
  if (result.stats.nodes_created != 0) {
    written.rows.emplace_back(0, result.stats.created_nodes.lone_member());
    return ExecStatus(Unit{});
  }
  return find_merged_matches(executor, node, base, kept.numbers[0], written.rows);
}

}  // namespace kyv::vec
