/*
 * Answers, for a node about to be expanded, which relationships link it to a small set of target
 * nodes, using a map filled from the targets' lists. between() adds up the degrees of the nodes it
 * is asked about and returns null until that sum passes the targets' own, then runs build() once
 * and answers from the map. few_looked_up_nodes() stands apart: it turns a node pattern into a
 * short list of ids, or declines.
 */
#include "kyv/exec/match/ends_meet.h"

#include <algorithm>

#include "kyv/exec/match/chain_matcher.h"
#include "kyv/store/graph_backend.h"
#include "kyv/value/work_interrupt.h"

namespace kyv::match_detail {

EndsMeet::EndsMeet(const GraphBackend& store, RelationshipDirection direction, const RelationshipConstraint& test,
                   std::vector<uint64_t> targets)
    : store_(store), direction_(direction), test_(test), targets_(std::move(targets)) {
  for (uint64_t id : targets_) target_degrees_ += store_.degree(id);
}

const EndsMeet::Found* EndsMeet::between(uint64_t node_id) {
  // A target's own list holds its self-loops, which the index keeps apart.
  if (std::find(targets_.begin(), targets_.end(), node_id) != targets_.end()) return nullptr;
  if (!built_) {
    // With targets of total degree 100 and nodes of degree 40, the sums 40 and 80 return null; the
    // third call reaches 120, builds, and is itself answered from the index.
    walked_ += store_.degree(node_id);
    if (walked_ <= target_degrees_) return nullptr;
    build();
  }
  auto it = index_.find(node_id);
  // A count of zero tells the caller that nothing reaches a target, so the node can be skipped;
  // null would make it walk the list.
  if (it == index_.end()) return &none_;
  return it->second.count == 1 ? &it->second : nullptr;
}

void EndsMeet::build() {
  built_ = true;
  // The cap keeps a huge hub from reserving space for its whole degree up front; the map can still
  // grow past it.
  index_.reserve(static_cast<size_t>(std::min<uint64_t>(target_degrees_, 1u << 20)));
  const std::string* last_type = nullptr;
  bool allowed = false;
  for (uint64_t target : targets_) {
    // An entry of `node`'s outgoing list (`outgoing`) or incoming list that
    // reaches `target`: target's incoming, respectively outgoing, entry.
    auto note = [&](bool outgoing) {
      return [&, outgoing](uint64_t node, const RelationshipView& rel) {
        if (node == target) return true;  // a self-loop of the target
        const std::string* type = &rel.rel_type();
        // Compares addresses, not text, so a run of entries sharing one type string is tested
        // once. A new address only repeats the test.
        if (type != last_type) {
          last_type = type;
          allowed = test_.type_allowed(*type);
        }
        if (!allowed) return true;
        Found& found = index_[node];
        // Only the first entry is kept; later ones just raise the count. In an undirected hop, one
        // relationship each way gives 2, so between() returns null for that node.
        if (found.count++ == 0) {
          found.far = target;
          found.outgoing = outgoing;
          found.rel.emplace(rel);
        }
        return true;
      };
    };
    poll_interrupt();
    if (direction_ != RelationshipDirection::Incoming) store_.for_each_incoming(target, note(true));
    if (direction_ != RelationshipDirection::Outgoing) store_.for_each_outgoing(target, note(false));
  }
}

std::optional<std::vector<uint64_t>> few_looked_up_nodes(const GraphBackend& store,
                                                         const ExpressionEvaluator& evaluator,
                                                         const EvalContext& context, NodeConstraint& test,
                                                         size_t limit) {
  if (!test.cannot_fail(evaluator, context)) return std::nullopt;
  auto key = test.lookup_key(evaluator, context);
  if (!key) return std::nullopt;
  const auto& labels = test.pattern().labels;
  std::vector<uint64_t> found;
  bool failed = false;
  const LookupWalk walk = for_each_looked_up_node(
      store, labels.empty() ? std::string_view() : std::string_view(labels.front()), *key, [&](const NodeView& view) {
        // The key covers a single property, so the full test must still check the pattern's other
        // conditions.
        auto ok = test.test(evaluator, context, view);
        if (!ok.ok()) {
          failed = true;
          return false;
        }
        if (*ok) found.push_back(view.id());
        // With a limit of 2, the third passing node stops the walk, which then does not count as
        // completed, so no partial list gets out.
        return found.size() <= limit;
      });
  if (walk != LookupWalk::Completed || failed) return std::nullopt;
  return found;
}

}  // namespace kyv::match_detail
