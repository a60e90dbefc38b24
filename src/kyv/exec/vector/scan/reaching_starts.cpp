#include "kyv/exec/vector/scan/reaching_starts.h"

#include <vector>

#include "kyv/exec/match/chain_matcher.h"
#include "kyv/exec/match/match_constraints.h"
#include "kyv/store/graph_backend.h"

namespace kyv::vec {

namespace {

// Past these, the walk back costs more than it can save: every start is expanded.
constexpr size_t kMaxTargets = 4096;           // nodes the lookup finds
constexpr size_t kMaxNodes = size_t{1} << 16;  // nodes reached back at any hop
constexpr uint64_t kMaxEntries = uint64_t{1} << 22;  // adjacency entries read in all

// Walks a chain backwards over the types and directions of its hops.
class WalkBack {
 public:
  explicit WalkBack(const GraphBackend& store) : store_(store) {}

  // Replaces `nodes` with the nodes from which hop `rel` leads to one of them
  // (one step, or walks within the bounds of a variable-length hop, for which
  // `distances` receives how far each is from them). False when the walk grows
  // too large.
  bool hop(const RelationshipPattern& rel, std::vector<uint64_t>& nodes,
           std::optional<std::unordered_map<uint64_t, uint32_t>>& distances) {
    const match_detail::RelationshipConstraint test(rel);
    if (!rel.length) return step(rel, test, nodes);
    const uint32_t max = match_detail::length_bounds(*rel.length).max;
    // Breadth first, so that each node is met at its fewest steps; every node
    // within the maximum may start a walk that ends among them.
    auto& found = distances.emplace();
    for (uint64_t node : nodes) found.emplace(node, 0);
    std::vector<uint64_t> frontier = nodes;
    for (uint32_t d = 1; d <= max && !frontier.empty(); ++d) {
      if (!step(rel, test, frontier)) return false;
      size_t kept = 0;
      for (uint64_t node : frontier) {
        if (!found.emplace(node, d).second) continue;
        frontier[kept++] = node;
        nodes.push_back(node);
      }
      frontier.resize(kept);
      if (nodes.size() > kMaxNodes) return false;
      if (d == max) break;  // no step past it (d would wrap past an unbounded one)
    }
    return true;
  }

 private:
  // Replaces `nodes` with the nodes one step of the hop before them, each once.
  bool step(const RelationshipPattern& rel, const match_detail::RelationshipConstraint& test,
            std::vector<uint64_t>& nodes) {
    std::unordered_set<uint64_t> seen;
    std::vector<uint64_t> before;
    const RelationshipDirection direction = reversed(rel.direction);
    for (uint64_t node : nodes) {
      match_detail::for_each_adjacent(store_, node, direction, [&](uint64_t far, const RelationshipView& r, bool) {
        const std::string* type = &r.rel_type();
        if (type != last_type_) {
          last_type_ = type;
          type_allowed_ = test.type_allowed(*type);
        }
        if (type_allowed_ && seen.insert(far).second) before.push_back(far);
        return ++entries_ <= kMaxEntries;
      });
      if (entries_ > kMaxEntries || before.size() > kMaxNodes) return false;
    }
    nodes = std::move(before);
    return true;
  }

  const GraphBackend& store_;
  uint64_t entries_ = 0;
  const std::string* last_type_ = nullptr;
  bool type_allowed_ = false;
};

}  // namespace

std::optional<ReachingStarts> reaching_starts(const PatternChain& chain, const ExpressionEvaluator& evaluator,
                                              const EvalContext& context) {
  // The first node past a variable-length hop that the store may look up.
  size_t target = 0;
  bool past_variable = false;
  for (size_t k = 0; k < chain.chain.size() && target == 0; ++k) {
    const auto& [rel, node] = chain.chain[k];
    past_variable = past_variable || rel.length.has_value();
    if (past_variable && !node.labels.empty() && node.properties) target = k + 1;
  }
  if (target == 0) return std::nullopt;
  // Leaving starts out is safe only while no test of theirs could fail.
  if (!match_detail::NodeConstraint(chain.start).cannot_fail(evaluator, context)) return std::nullopt;
  for (const auto& [rel, node] : chain.chain) {
    if (!match_detail::NodeConstraint(node).cannot_fail(evaluator, context) ||
        !match_detail::RelationshipConstraint(rel).cannot_fail(evaluator, context))
      return std::nullopt;
  }
  const NodePattern& looked_up = chain.chain[target - 1].second;
  match_detail::NodeConstraint test(looked_up);
  auto key = test.lookup_key(evaluator, context);
  if (!key) return std::nullopt;
  std::vector<uint64_t> nodes;
  const LookupWalk walk = evaluator.store.for_each_node_with_label_property(
      looked_up.labels.front(), key->key, key->value, [&](const NodeView& view) {
        nodes.push_back(view.id());
        return nodes.size() <= kMaxTargets;
      });
  if (walk == LookupWalk::NotIndexable || nodes.size() > kMaxTargets) return std::nullopt;
  ReachingStarts reach;
  reach.distances.resize(chain.chain.size());
  WalkBack back(evaluator.store);
  for (size_t k = target; k-- > 0;)
    if (!back.hop(chain.chain[k].first, nodes, reach.distances[k])) return std::nullopt;
  reach.starts.insert(nodes.begin(), nodes.end());
  return reach;
}

}  // namespace kyv::vec
