#include "kyv/algo/components.h"

#include "kyv/algo/compact_graph.h"

namespace kyv {

namespace {

constexpr uint32_t kNone = ComponentLabels::kNoComponent;

void count_sizes(ComponentLabels& labels) {
  labels.component_sizes.assign(labels.component_count, 0);
  for (uint32_t c : labels.component_of)
    if (c != kNone) ++labels.component_sizes[c];
}

}  // namespace

ComponentLabels connected_components(const CompactGraph& graph) {
  const uint32_t bound = graph.node_bound();
  // Union-find over both directions of every edge; a root is its set's lowest index.
  std::vector<uint32_t> parent(bound);
  for (uint32_t u = 0; u < bound; ++u) parent[u] = u;
  auto find = [&](uint32_t x) {
    while (parent[x] != x) {
      parent[x] = parent[parent[x]];
      x = parent[x];
    }
    return x;
  };
  for (uint32_t u : graph.live_nodes())
    for (uint32_t v : graph.out(u)) {
      uint32_t a = find(u), b = find(v);
      if (a < b) {
        parent[b] = a;
      } else if (b < a) {
        parent[a] = b;
      }
    }
  ComponentLabels labels;
  labels.component_of.assign(bound, kNone);
  for (uint32_t u : graph.live_nodes()) {
    uint32_t root = find(u);
    if (root == u) {
      labels.component_of[u] = static_cast<uint32_t>(labels.component_count++);
    } else {
      labels.component_of[u] = labels.component_of[root];  // the root is lower: numbered already
    }
  }
  count_sizes(labels);
  return labels;
}

ComponentLabels strongly_connected_components(const CompactGraph& graph) {
  const uint32_t bound = graph.node_bound();
  ComponentLabels labels;
  labels.component_of.assign(bound, kNone);
  std::vector<uint32_t> index(bound, kNone), lowlink(bound, 0);
  std::vector<uint8_t> on_stack(bound, 0);
  std::vector<uint32_t> stack;
  // The search path: each node with the position of the next out-entry to look at.
  struct Frame {
    uint32_t node;
    uint64_t next_edge;
  };
  std::vector<Frame> path;
  uint32_t counter = 0;
  auto enter = [&](uint32_t v) {
    index[v] = lowlink[v] = counter++;
    stack.push_back(v);
    on_stack[v] = 1;
    path.push_back({v, 0});
  };
  for (uint32_t root : graph.live_nodes()) {
    if (index[root] != kNone) continue;
    enter(root);
    while (!path.empty()) {
      Frame& f = path.back();
      uint32_t v = f.node;
      auto out = graph.out(v);
      if (f.next_edge < out.size()) {
        uint32_t w = out[f.next_edge++];
        if (index[w] == kNone) {
          enter(w);  // lowlink[v] takes lowlink[w] when w's frame ends
        } else if (on_stack[w] && index[w] < lowlink[v]) {
          lowlink[v] = index[w];
        }
        continue;
      }
      if (lowlink[v] == index[v]) {
        uint32_t c = static_cast<uint32_t>(labels.component_count++);
        uint32_t w;
        do {
          w = stack.back();
          stack.pop_back();
          on_stack[w] = 0;
          labels.component_of[w] = c;
        } while (w != v);
      }
      path.pop_back();
      if (!path.empty()) {
        uint32_t parent = path.back().node;
        if (lowlink[v] < lowlink[parent]) lowlink[parent] = lowlink[v];
      }
    }
  }
  count_sizes(labels);
  return labels;
}

}  // namespace kyv
