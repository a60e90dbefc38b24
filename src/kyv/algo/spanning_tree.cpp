#include "kyv/algo/spanning_tree.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <utility>

#include "kyv/algo/compact_graph.h"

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

template <bool kDescending>
bool before(const WeightedEdge& a, const WeightedEdge& b) {
  return kDescending ? a.weight > b.weight : a.weight < b.weight;
}

// Bottom-up merge sort: insertion-sorted runs of 16, then merges that take from
// the right run only when its head comes strictly before the left head.
template <bool kDescending>
void merge_sort(std::vector<WeightedEdge>& edges) {
  const size_t n = edges.size();
  constexpr size_t kRun = 16;
  for (size_t lo = 0; lo < n; lo += kRun) {
    size_t hi = std::min(n, lo + kRun);
    for (size_t i = lo + 1; i < hi; ++i) {
      WeightedEdge x = edges[i];
      size_t j = i;
      while (j > lo && before<kDescending>(x, edges[j - 1])) {
        edges[j] = edges[j - 1];
        --j;
      }
      edges[j] = x;
    }
  }
  if (n <= kRun) return;
  std::vector<WeightedEdge> buffer(n);
  std::vector<WeightedEdge>* from = &edges;
  std::vector<WeightedEdge>* to = &buffer;
  for (size_t width = kRun; width < n; width *= 2) {
    const WeightedEdge* src = from->data();
    WeightedEdge* dst = to->data();
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      size_t mid = std::min(n, lo + width), hi = std::min(n, lo + 2 * width);
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) dst[k++] = before<kDescending>(src[j], src[i]) ? src[j++] : src[i++];
      while (i < mid) dst[k++] = src[i++];
      while (j < hi) dst[k++] = src[j++];
    }
    std::swap(from, to);
  }
  if (from != &edges) edges.swap(buffer);
}

// Without weights that are not numbers, `<` is a strict total order once -0.0
// and 0.0 count as one, and every stable sort gives the same order: a radix
// sort over the weights' bit patterns, turned to sort as unsigned integers.
uint64_t radix_key(double weight, bool descending) {
  if (weight == 0.0) weight = 0.0;  // -0.0 sorts with 0.0
  uint64_t bits = std::bit_cast<uint64_t>(weight);
  bits = (bits >> 63) ? ~bits : bits | (uint64_t{1} << 63);
  return descending ? ~bits : bits;
}

// Least significant digit first, 11 bits a pass; a pass whose digit is the same
// for every edge is skipped.
void radix_sort(std::vector<WeightedEdge>& edges, bool descending) {
  constexpr int kBits = 11, kPasses = 6;
  constexpr uint64_t kMask = (uint64_t{1} << kBits) - 1;
  const size_t n = edges.size();
  std::vector<std::array<uint32_t, kMask + 1>> count(kPasses);
  for (auto& c : count) c.fill(0);
  for (const WeightedEdge& e : edges) {
    uint64_t key = radix_key(e.weight, descending);
    for (int d = 0; d < kPasses; ++d) ++count[d][(key >> (kBits * d)) & kMask];
  }
  std::vector<WeightedEdge> buffer(n);
  for (int d = 0; d < kPasses; ++d) {
    auto& c = count[d];
    const int shift = kBits * d;
    if (c[(radix_key(edges[0].weight, descending) >> shift) & kMask] == n) continue;
    uint32_t sum = 0;
    for (auto& x : c) sum += std::exchange(x, sum);
    for (const WeightedEdge& e : edges) buffer[c[(radix_key(e.weight, descending) >> shift) & kMask]++] = e;
    edges.swap(buffer);
  }
}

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

void stable_sort_by_weight(std::vector<WeightedEdge>& edges, bool descending) {
  bool numbers = true;
  for (const WeightedEdge& e : edges) numbers = numbers && !std::isnan(e.weight);
  if (numbers && edges.size() > 256 && edges.size() < UINT32_MAX) {
    radix_sort(edges, descending);
  } else if (descending) {
    merge_sort<true>(edges);
  } else {
    merge_sort<false>(edges);
  }
}

std::vector<SpanningEdge> spanning_tree(const CompactGraph& graph, bool maximize) {
  std::vector<WeightedEdge> edges = weighted_edges(graph);
  stable_sort_by_weight(edges, maximize);
  // Positions are ranks among the live indexes, ascending.
  std::vector<uint32_t> position(graph.node_bound(), 0);
  uint32_t live = 0;
  for (uint32_t u : graph.live_nodes()) position[u] = live++;
  UnionFind sets(live);
  std::vector<SpanningEdge> tree;
  // A forest over k nodes has at most k - 1 edges; once that many are taken
  // every later edge would join a set to itself.
  const size_t most = live == 0 ? 0 : live - 1;
  for (const WeightedEdge& e : edges) {
    if (tree.size() == most) break;
    uint32_t ru = sets.find_root(position[e.source]);
    uint32_t rv = sets.find_root(position[e.target]);
    if (ru == rv) continue;
    sets.join(ru, rv);
    tree.push_back({e.source, e.target, e.weight});
  }
  return tree;
}

}  // namespace kyv
