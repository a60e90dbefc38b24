#include "kyv/algo/spanning_tree.h"

#include <algorithm>
#include <utility>

#include "kyv/algo/compact_graph.h"
#include "kyv/value/work_interrupt.h"

namespace kyv {
namespace {

// Disjoint sets over dense positions, joined by rank.
class UnionFind {
 public:
  explicit UnionFind(size_t n) : parent_(n), rank_(n, 0) {
    for (size_t p = 0; p < n; ++p) parent_[p] = static_cast<uint32_t>(p);
  }
  // The root of p's set; every position on the way ends up pointing at it.
  uint32_t find_root(uint32_t p) {
    uint32_t root = p;
    while (parent_[root] != root) root = parent_[root];
    while (parent_[p] != root) {
      uint32_t next = parent_[p];
      parent_[p] = root;
      p = next;
    }
    return root;
  }
  // Joins the sets of two roots.
  void join(uint32_t ru, uint32_t rv) {
    if (rank_[ru] == rank_[rv]) {
      parent_[rv] = ru;
      ++rank_[ru];
    } else if (rank_[ru] > rank_[rv]) {
      parent_[rv] = ru;
    } else {
      parent_[ru] = rv;
    }
  }

 private:
  std::vector<uint32_t> parent_;
  std::vector<uint8_t> rank_;  // ranks stay below 64 with union by rank
};

}  // namespace

std::vector<WeightedEdge> weighted_edges(const CompactGraph& graph) {
  std::vector<WeightedEdge> edges;
  edges.reserve(graph.edge_count());
  for (uint32_t u : graph.live_nodes()) {
    auto targets = graph.out(u);
    auto weights = graph.out_weights(u);
    for (size_t k = 0; k < targets.size(); ++k) edges.push_back({weights[k], u, targets[k]});
  }
  return edges;
}

std::vector<SpanningEdge> spanning_tree(const CompactGraph& graph, bool maximize) {
  WeightOrder order(weighted_edges(graph), maximize);
  // Positions are ranks among the live indexes, ascending.
  std::vector<uint32_t> position(graph.node_bound(), 0);
  uint32_t live = 0;
  for (uint32_t u : graph.live_nodes()) position[u] = live++;
  UnionFind sets(live);
  std::vector<SpanningEdge> tree;
  // A forest over k nodes, i of them without edges to other nodes, has at most
  // k - i - 1 edges; once that many are taken every later edge would join a set
  // to itself, and the rest stays unsorted. (Out-lists alone tell which nodes
  // are joined to others.)
  std::vector<uint8_t> joined_flag(graph.node_bound(), 0);
  for (uint32_t u : graph.live_nodes())
    for (uint32_t v : graph.out(u))
      if (v != u) joined_flag[u] = joined_flag[v] = 1;
  size_t joined = 0;
  for (uint8_t f : joined_flag) joined += f;
  const size_t most = joined == 0 ? 0 : joined - 1;
  for (auto run = order.next_run(); !run.empty() && tree.size() < most; run = order.next_run()) {
    for (const WeightedEdge& e : run) {
      poll_interrupt();
      uint32_t ru = sets.find_root(position[e.source]);
      uint32_t rv = sets.find_root(position[e.target]);
      if (ru == rv) continue;
      sets.join(ru, rv);
      tree.push_back({e.source, e.target, e.weight});
      if (tree.size() == most) break;
    }
  }
  return tree;
}

}  // namespace kyv
