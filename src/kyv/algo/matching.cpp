#include "kyv/algo/matching.h"

#include <algorithm>

#include "kyv/algo/spanning_tree.h"
#include "kyv/algo/compact_graph.h"
#include "kyv/value/work_interrupt.h"

namespace kyv {
namespace {

constexpr uint32_t kNoMate = UINT32_MAX;

// The greater child of `child` and its right sibling: the right one unless the
// left one is strictly heavier.
size_t greater_child(const std::vector<WeightedEdge>& heap, size_t child) {
  return heap[child].weight > heap[child + 1].weight ? child : child + 1;
}

void sift_down(std::vector<WeightedEdge>& heap, size_t pos) {
  const size_t end = heap.size();
  WeightedEdge item = heap[pos];
  size_t child = 2 * pos + 1;
  while (child + 1 < end) {
    child = greater_child(heap, child);
    if (!(heap[child].weight > item.weight)) break;
    heap[pos] = heap[child];
    pos = child;
    child = 2 * pos + 1;
  }
  if (child + 1 == end && heap[child].weight > item.weight) {
    heap[pos] = heap[child];
    pos = child;
  }
  heap[pos] = item;
}

// Removes the root: the last element goes to the root, down to a leaf along the
// greater children, then up while strictly heavier than its parent.
WeightedEdge pop(std::vector<WeightedEdge>& heap) {
  WeightedEdge top = heap.front();
  WeightedEdge item = heap.back();
  heap.pop_back();
  const size_t end = heap.size();
  if (end == 0) return top;
  size_t pos = 0, child = 1;
  while (child + 1 < end) {
    child = greater_child(heap, child);
    heap[pos] = heap[child];
    pos = child;
    child = 2 * pos + 1;
  }
  if (child + 1 == end) {
    heap[pos] = heap[child];
    pos = child;
  }
  while (pos > 0) {
    size_t parent = (pos - 1) / 2;
    if (!(item.weight > heap[parent].weight)) break;
    heap[pos] = heap[parent];
    pos = parent;
  }
  heap[pos] = item;
  return top;
}

// Edmonds' blossom search over a simple undirected adjacency (CSR). Working
// arrays are reset only where the previous search touched them.
class BlossomMatcher {
 public:
  explicit BlossomMatcher(const CompactGraph& graph) {
    const uint64_t bound = graph.node_bound();
    first_.assign(bound + 1, 0);
    std::vector<uint64_t> owner(bound, 0);
    const CompactGraph::InLists in = graph.in_lists();
    for (uint64_t u = 0; u < bound; ++u) {
      first_[u] = adjacent_.size();
      if (!graph.is_live(u)) continue;
      auto add = [&](uint32_t v) {
        if (v == u || owner[v] == u + 1) return;
        owner[v] = u + 1;
        adjacent_.push_back(v);
      };
      for (uint32_t v : graph.out(static_cast<uint32_t>(u))) add(v);
      for (uint32_t v : in.in(static_cast<uint32_t>(u))) add(v);
    }
    first_[bound] = adjacent_.size();
    mate_.assign(bound, kNoMate);
    parent_.assign(bound, kNoMate);
    base_.resize(bound);
    for (uint64_t u = 0; u < bound; ++u) base_[u] = static_cast<uint32_t>(u);
    in_tree_.assign(bound, 0);
    out_.assign(bound, 0);
    touched_at_.assign(bound, 0);
    lca_mark_.assign(bound, 0);
    blossom_mark_.assign(bound, 0);
  }

  NodePairs run(const CompactGraph& graph) {
    const uint64_t bound = graph.node_bound();
    greedy_start(bound);
    for (uint64_t u = 0; u < bound; ++u) {
      if (mate_[u] != kNoMate || first_[u] == first_[u + 1]) continue;
      uint32_t end = search(static_cast<uint32_t>(u));
      if (end != kNoMate) {
        augment(end);
      } else {
        // A search tree without an augmenting path stays without one whatever
        // later augmentations do elsewhere: its nodes keep their pairs and
        // leave the graph for good.
        for (uint32_t x : touched_) out_[x] = 1;
      }
    }
    NodePairs pairs;
    for (uint64_t u = 0; u < bound; ++u)
      if (mate_[u] != kNoMate && u < mate_[u]) pairs.emplace_back(static_cast<uint32_t>(u), mate_[u]);
    return pairs;
  }

 private:
  // A greedy start leaves the blossom searches less to do: nodes of few
  // neighbours first, each paired with its free neighbour of fewest neighbours
  // (the ones easiest to leave stranded).
  void greedy_start(uint64_t bound) {
    auto degree = [&](uint64_t u) { return first_[u + 1] - first_[u]; };
    size_t most = 0;
    for (uint64_t u = 0; u < bound; ++u) most = std::max(most, degree(u));
    std::vector<size_t> start(most + 2, 0);
    for (uint64_t u = 0; u < bound; ++u) ++start[degree(u) + 1];
    for (size_t d = 1; d < start.size(); ++d) start[d] += start[d - 1];
    std::vector<uint32_t> order(bound);
    for (uint64_t u = 0; u < bound; ++u) order[start[degree(u)]++] = static_cast<uint32_t>(u);
    for (uint32_t u : order) {
      if (mate_[u] != kNoMate) continue;
      poll_interrupt();
      uint32_t best = kNoMate;
      for (size_t a = first_[u]; a < first_[u + 1]; ++a) {
        uint32_t v = adjacent_[a];
        if (mate_[v] == kNoMate && (best == kNoMate || degree(v) < degree(best))) best = v;
      }
      if (best != kNoMate) {
        mate_[u] = best;
        mate_[best] = u;
      }
    }
  }

  void touch(uint32_t x) {
    if (touched_at_[x] == search_id_) return;
    touched_at_[x] = search_id_;
    touched_.push_back(x);
  }

  // The base of the innermost blossom holding both a and b in the search tree.
  uint32_t lowest_common_base(uint32_t a, uint32_t b) {
    ++lca_stamp_;
    for (;;) {
      a = base_[a];
      lca_mark_[a] = lca_stamp_;
      if (mate_[a] == kNoMate) break;
      a = parent_[mate_[a]];
    }
    for (;;) {
      b = base_[b];
      if (lca_mark_[b] == lca_stamp_) return b;
      b = parent_[mate_[b]];
    }
  }

  void mark_blossom_path(uint32_t v, uint32_t b, uint32_t child) {
    while (base_[v] != b) {
      blossom_mark_[base_[v]] = blossom_stamp_;
      blossom_mark_[base_[mate_[v]]] = blossom_stamp_;
      parent_[v] = child;
      child = mate_[v];
      v = parent_[mate_[v]];
    }
  }

  // Grows an alternating tree from the free node `root`; answers the free node
  // that ends an augmenting path, or kNoMate.
  uint32_t search(uint32_t root) {
    for (uint32_t x : touched_) {
      in_tree_[x] = 0;
      parent_[x] = kNoMate;
      base_[x] = x;
    }
    touched_.clear();
    ++search_id_;
    queue_.clear();
    touch(root);
    in_tree_[root] = 1;
    queue_.push_back(root);
    for (size_t head = 0; head < queue_.size(); ++head) {
      uint32_t v = queue_[head];
      poll_interrupt();
      for (size_t a = first_[v]; a < first_[v + 1]; ++a) {
        uint32_t to = adjacent_[a];
        if (out_[to] || base_[v] == base_[to] || mate_[v] == to) continue;
        if (to == root || (mate_[to] != kNoMate && parent_[mate_[to]] != kNoMate)) {
          uint32_t b = lowest_common_base(v, to);
          ++blossom_stamp_;
          mark_blossom_path(v, b, to);
          mark_blossom_path(to, b, v);
          for (size_t i = 0; i < touched_.size(); ++i) {
            uint32_t x = touched_[i];
            if (blossom_mark_[base_[x]] != blossom_stamp_) continue;
            base_[x] = b;
            if (!in_tree_[x]) {
              in_tree_[x] = 1;
              queue_.push_back(x);
            }
          }
        } else if (parent_[to] == kNoMate) {
          touch(to);
          parent_[to] = v;
          if (mate_[to] == kNoMate) return to;
          uint32_t m = mate_[to];
          touch(m);
          in_tree_[m] = 1;
          queue_.push_back(m);
        }
      }
    }
    return kNoMate;
  }

  // Flips the matched and unmatched edges along the path that ends at `end`.
  void augment(uint32_t end) {
    for (uint32_t v = end; v != kNoMate;) {
      uint32_t pv = parent_[v];
      uint32_t next = mate_[pv];
      mate_[v] = pv;
      mate_[pv] = v;
      v = next;
    }
  }

  std::vector<size_t> first_;
  std::vector<uint32_t> adjacent_;
  std::vector<uint32_t> mate_, parent_, base_;
  std::vector<uint8_t> in_tree_;
  std::vector<uint8_t> out_;  // nodes of failed search trees, out of the graph
  std::vector<uint64_t> touched_at_, lca_mark_, blossom_mark_;
  uint64_t search_id_ = 0, lca_stamp_ = 0, blossom_stamp_ = 0;
  std::vector<uint32_t> touched_, queue_;
};

}  // namespace

NodePairs max_weight_matching(const CompactGraph& graph) {
  std::vector<WeightedEdge> heap = weighted_edges(graph);
  if (heap.size() > 1)
    for (size_t pos = heap.size() / 2; pos-- > 0;) sift_down(heap, pos);
  std::vector<uint8_t> paired(graph.node_bound(), 0);
  NodePairs pairs;
  while (!heap.empty()) {
    poll_interrupt();
    WeightedEdge e = pop(heap);
    if (e.source == e.target || paired[e.source] || paired[e.target]) continue;
    paired[e.source] = paired[e.target] = 1;
    pairs.emplace_back(std::min(e.source, e.target), std::max(e.source, e.target));
  }
  return pairs;
}

NodePairs max_cardinality_matching(const CompactGraph& graph) { return BlossomMatcher(graph).run(graph); }

}  // namespace kyv
