// Node candidates of a node pattern: the nodes of the pattern's rarest label (or
// every node when the pattern has no label), in the order the store lists that
// label, each tested against the stored record before any value is built.
//
// When the pattern gives a property whose value is known before the walk (a
// literal, a parameter, an expression over bound variables), the store looks the
// label's nodes up by that value instead of listing them all. The store hands
// out its candidates in the label's own order and the same test runs on each, so
// the rows and their order are those of the full walk; only the nodes that could
// never pass are skipped. A pattern without labels is looked up the same way
// among every node, in the order of the store's walk of every node.
#include "kyv/exec/match/chain_matcher.h"
#include "kyv/store/graph_backend.h"

namespace kyv::match_detail {

namespace {

// The label whose list is shortest (the first of equals): every match carries
// every label, so its list holds them all. Its place among `labels`.
size_t rarest_label(const GraphBackend& store, const std::vector<std::string>& labels) {
  size_t best = 0;
  if (labels.size() == 1) return best;
  uint64_t best_count = store.count_nodes_with_label(labels[0]);
  for (size_t i = 1; i < labels.size() && best_count != 0; ++i) {
    uint64_t count = store.count_nodes_with_label(labels[i]);
    if (count < best_count) {
      best = i;
      best_count = count;
    }
  }
  return best;
}

}  // namespace

LookupWalk for_each_looked_up_node(const GraphBackend& store, std::string_view label, const LookupKey& key,
                                   NodeVisitor visit) {
  if (label.empty()) return store.for_each_node_with_property(key.key, key.value, visit);
  return store.for_each_node_with_label_property(label, key.key, key.value, visit);
}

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
    LookupWalk walk = LookupWalk::NotIndexable;
    if (auto key = test.lookup_key(evaluator, context)) walk = for_each_looked_up_node(store, {}, *key, consider);
    if (walk == LookupWalk::NotIndexable) store.for_each_node(consider);
  } else {
    const size_t rarest = rarest_label(store, labels);
    std::string_view label = labels[rarest];
    LookupWalk walk = LookupWalk::NotIndexable;
    if (auto key = test.lookup_key(evaluator, context)) {
      // The numbers the constraint keeps spare the store its name tables; a label
      // or key no node has carried yet has none and is looked up by name.
      const uint32_t number = test.label_number(rarest);
      if (number != NodeConstraint::kUnknownLabel && key->number != kNoPropertyKey)
        walk = store.for_each_node_with_label_property_numbered(number, key->number, label, key->key, key->value,
                                                                consider);
      else
        walk = store.for_each_node_with_label_property(label, key->key, key->value, consider);
    }
    if (walk == LookupWalk::NotIndexable) store.for_each_node_with_label(label, consider);
  }
  if (error) return fail(std::move(*error));
  return go_on;
}

}  // namespace kyv::match_detail
