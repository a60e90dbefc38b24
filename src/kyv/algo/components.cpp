#include "kyv/algo/components.h"

#include "kyv/algo/compact_graph.h"
#include "kyv/value/work_interrupt.h"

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
    poll_interrupt();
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
  // Per node its visit index once visited, with kDone added once its component
  // is complete (it has left the stack): one read tells whether a neighbour is
  // new, on the stack, or finished.
  constexpr uint64_t kUnvisited = ~uint64_t{0};
  constexpr uint64_t kDone = uint64_t{1} << 32;
  std::vector<uint64_t> index(bound, kUnvisited);
  std::vector<uint32_t> lowlink(bound, 0);
  std::vector<uint32_t> stack;
  // The search path: each node with the places (among all out-entries) of its
  // next out-entry to look at and of its list's end.
  struct Frame {
    uint32_t node;
    uint64_t next;
    uint64_t end;
  };
  std::vector<Frame> path;
  const uint32_t* targets = graph.all_targets().data();
  uint32_t counter = 0;
  auto enter = [&](uint32_t v) {
    index[v] = lowlink[v] = counter++;
    stack.push_back(v);
    path.push_back({v, graph.out_begin(v), graph.out_begin(v) + graph.out_degree(v)});
  };
  for (uint32_t root : graph.live_nodes()) {
    if (index[root] != kUnvisited) continue;
    enter(root);
    while (!path.empty()) {
      poll_interrupt();
      Frame& f = path.back();
      const uint32_t v = f.node;
      bool descended = false;
      while (f.next < f.end) {
        uint32_t w = targets[f.next++];
        uint64_t iw = index[w];
        if (iw == kUnvisited) {
          enter(w);  // lowlink[v] takes lowlink[w] when w's frame ends
          descended = true;
          break;
        }
        if (iw < lowlink[v]) lowlink[v] = static_cast<uint32_t>(iw);  // finished nodes are >= kDone
      }
      if (descended) continue;
      if (lowlink[v] == index[v]) {
        uint32_t c = static_cast<uint32_t>(labels.component_count++);
        uint32_t w;
        do {
          w = stack.back();
          stack.pop_back();
          index[w] += kDone;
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
