// Node candidates of a node pattern: the label index of the pattern's rarest
// label, or every node when the pattern has no label.
#include "kyv/exec/chain_matcher.h"
#include "kyv/store/graph_backend.h"

namespace kyv::match_detail {

ExecResult<bool> for_each_node_candidate(const GraphBackend& store, const ExpressionEvaluator& evaluator,
                                         const EvalContext& context, NodeConstraint& test,
                                         FunctionRef<bool(const NodeView&)> visit) {
  std::optional<ExecutionError> error;
  bool go_on = true;
  auto consider = [&](const NodeView& view) {
    auto ok = test.test(evaluator, context, view);
    if (!ok.ok()) {
      error = std::move(ok.error());
      return false;
    }
    if (*ok) go_on = visit(view);
    return go_on;
  };
  const auto& labels = test.pattern().labels;
  if (labels.empty()) {
    store.for_each_node(consider);
  } else if (labels.size() == 1) {
    store.for_each_node_with_label(labels.front(), consider);
  } else {
    // Every label must be carried, so the shortest label list holds every match.
    std::vector<NodeView> best = store.nodes_by_label(labels.front());
    for (size_t i = 1; i < labels.size() && !best.empty(); ++i) {
      std::vector<NodeView> other = store.nodes_by_label(labels[i]);
      if (other.size() < best.size()) best = std::move(other);
    }
    for (const NodeView& view : best)
      if (!consider(view)) break;
  }
  if (error) return fail(std::move(*error));
  return go_on;
}

}  // namespace kyv::match_detail
