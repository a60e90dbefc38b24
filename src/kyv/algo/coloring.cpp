#include "kyv/algo/coloring.h"

#include <algorithm>
#include <bit>

#include "kyv/algo/compact_graph.h"
#include "kyv/value/work_interrupt.h"

namespace kyv {
namespace {

// Colours the nodes in `order` greedily; every other index keeps kNoColor.
std::vector<uint32_t> color_in_order(const CompactGraph& graph, const std::vector<uint32_t>& order) {
  std::vector<uint32_t> color(graph.node_bound(), kNoColor);
  // seen[c] == stamp marks colour c as taken next to the node being coloured.
  std::vector<uint32_t> seen;
  uint32_t stamp = 0;
  const CompactGraph::InLists in = graph.in_lists();
  for (uint32_t x : order) {
    ++stamp;
    poll_interrupt();
    auto mark = [&](uint32_t y) {
      uint32_t c = color[y];
      if (c == kNoColor) return;
      if (c >= seen.size()) seen.resize(static_cast<size_t>(c) + 1, 0);
      seen[c] = stamp;
    };
    for (uint32_t y : graph.out(x)) mark(y);
    for (uint32_t y : in.in(x)) mark(y);
    uint32_t c = 0;
    while (c < seen.size() && seen[c] == stamp) ++c;
    color[x] = c;
  }
  return color;
}

// Stable by out-degree, largest first: a counting sort keeps ascending index
// order among equal degrees.
std::vector<uint32_t> largest_first_order(const CompactGraph& graph, const std::vector<uint32_t>& live) {
  uint64_t max_degree = 0;
  for (uint32_t x : live) max_degree = std::max(max_degree, graph.out_degree(x));
  std::vector<size_t> start(max_degree + 2, 0);
  for (uint32_t x : live) ++start[max_degree - graph.out_degree(x) + 1];
  for (size_t d = 1; d < start.size(); ++d) start[d] += start[d - 1];
  std::vector<uint32_t> order(live.size());
  for (uint32_t x : live) order[start[max_degree - graph.out_degree(x)]++] = x;
  return order;
}

// Repeatedly removes a node with the fewest out-entries into the remaining
// nodes (bucket queue with lazy deletion); the colouring order is the removal
// order reversed.
std::vector<uint32_t> smallest_last_order(const CompactGraph& graph, const std::vector<uint32_t>& live) {
  std::vector<uint64_t> remaining(graph.node_bound(), 0);
  std::vector<bool> gone(graph.node_bound(), true);
  std::vector<std::vector<uint32_t>> bucket;
  for (uint32_t x : live) {
    gone[x] = false;
    remaining[x] = graph.out_degree(x);
    if (remaining[x] >= bucket.size()) bucket.resize(remaining[x] + 1);
    bucket[remaining[x]].push_back(x);
  }
  std::vector<uint32_t> removed;
  removed.reserve(live.size());
  const CompactGraph::InLists in = graph.in_lists();
  size_t low = 0;
  while (removed.size() < live.size()) {
    poll_interrupt();
    while (bucket[low].empty()) ++low;
    uint32_t x = bucket[low].back();
    bucket[low].pop_back();
    if (gone[x] || remaining[x] != low) continue;  // stale entry
    gone[x] = true;
    removed.push_back(x);
    for (uint32_t y : in.in(x)) {
      if (gone[y]) continue;
      uint64_t d = --remaining[y];
      bucket[d].push_back(y);
      low = std::min<size_t>(low, d);
    }
  }
  std::reverse(removed.begin(), removed.end());
  return removed;
}

// The colours of the pairs at one node, as sorted 64-bit words of a sparse bit
// set. All words below `full_below` are full.
class ColorSet {
 public:
  void insert(uint32_t c) {
    uint64_t& w = word(c >> 6);
    w |= uint64_t{1} << (c & 63);
    while (bits(full_below_) == ~uint64_t{0}) ++full_below_;
  }
  void erase(uint32_t c) {
    auto it = find(c >> 6);
    if (it != words_.end() && it->first == (c >> 6)) it->second &= ~(uint64_t{1} << (c & 63));
    full_below_ = std::min(full_below_, c >> 6);
  }
  // The smallest colour at or above c that is not in the set.
  uint32_t next_free(uint32_t c) const {
    uint32_t w = std::max(c >> 6, full_below_);
    if (w > (c >> 6)) c = w << 6;
    uint64_t taken = bits(w) | ((uint64_t{1} << (c & 63)) - 1);
    while (taken == ~uint64_t{0}) taken = bits(++w);
    return (w << 6) + static_cast<uint32_t>(std::countr_zero(~taken));
  }

 private:
  using Words = std::vector<std::pair<uint32_t, uint64_t>>;
  Words::const_iterator find(uint32_t w) const {
    return std::lower_bound(words_.begin(), words_.end(), w, [](const auto& p, uint32_t k) { return p.first < k; });
  }
  Words::iterator find(uint32_t w) {
    return std::lower_bound(words_.begin(), words_.end(), w, [](const auto& p, uint32_t k) { return p.first < k; });
  }
  uint64_t bits(uint32_t w) const {
    auto it = find(w);
    return it != words_.end() && it->first == w ? it->second : 0;
  }
  uint64_t& word(uint32_t w) {
    auto it = find(w);
    if (it == words_.end() || it->first != w) it = words_.insert(it, {w, 0});
    return it->second;
  }
  Words words_;
  uint32_t full_below_ = 0;
};

}  // namespace

std::vector<uint32_t> node_coloring(const CompactGraph& graph) { return color_in_order(graph, graph.live_nodes()); }

std::vector<uint32_t> greedy_coloring(const CompactGraph& graph, ColoringStrategy strategy) {
  const std::vector<uint32_t>& live = graph.live_nodes();
  switch (strategy) {
    case ColoringStrategy::Natural:
      return color_in_order(graph, live);
    case ColoringStrategy::LargestFirst:
      return color_in_order(graph, largest_first_order(graph, live));
    case ColoringStrategy::SmallestLast:
      return color_in_order(graph, smallest_last_order(graph, live));
  }
  return color_in_order(graph, live);
}

uint64_t chromatic_number(const CompactGraph& graph) {
  uint64_t best = UINT64_MAX;
  for (auto strategy : {ColoringStrategy::Natural, ColoringStrategy::LargestFirst, ColoringStrategy::SmallestLast}) {
    uint64_t count = 0;
    for (uint32_t c : greedy_coloring(graph, strategy))
      if (c != kNoColor) count = std::max<uint64_t>(count, uint64_t{c} + 1);
    best = std::min(best, std::max<uint64_t>(count, 1));
  }
  return best;
}

std::vector<PairColor> edge_coloring(const CompactGraph& graph) {
  uint64_t bound = graph.node_bound();
  std::vector<ColorSet> at(bound);
  std::vector<PairColor> pairs;
  // While source u is walked, pair_of[v] is the position of the pair (u, v) in
  // `pairs` when pair_source[v] == u + 1.
  std::vector<uint64_t> pair_source(bound, 0);
  std::vector<size_t> pair_of(bound, 0);
  for (uint32_t u : graph.live_nodes()) {
    for (uint32_t v : graph.out(u)) {
      uint32_t c = 0;
      poll_interrupt();
      for (;;) {
        uint32_t a = at[u].next_free(c);
        uint32_t b = at[v].next_free(a);
        if (a == b) {
          c = a;
          break;
        }
        c = b;
      }
      if (pair_source[v] == uint64_t{u} + 1) {
        PairColor& pair = pairs[pair_of[v]];
        at[u].erase(pair.color);
        at[v].erase(pair.color);
        pair.color = c;
      } else {
        pair_source[v] = uint64_t{u} + 1;
        pair_of[v] = pairs.size();
        pairs.push_back({u, v, c});
      }
      at[u].insert(c);
      at[v].insert(c);
    }
  }
  return pairs;
}

}  // namespace kyv
