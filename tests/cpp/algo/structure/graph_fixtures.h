// Small graphs for the algorithm tests: hand fixtures and seeded random
// multigraphs with self loops, parallel edges and removed indexes.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <vector>

#include "kyv/algo/compact_graph.h"
#include "kyv/store/adjacency_graph.h"

namespace kyv::test {

struct EdgeSpec {
  uint32_t u, v;
  std::optional<double> weight = std::nullopt;
};

// Nodes 0 .. n-1, then the edges in order, then the removed indexes (which take
// their edges with them, as in the NetworKit-style store).
inline CompactGraph make_graph(uint32_t n, const std::vector<EdgeSpec>& edges,
                               const std::vector<uint32_t>& removed = {}) {
  AdjacencyGraph g;
  for (uint32_t i = 0; i < n; ++i) g.add_node();
  for (const auto& e : edges) g.add_edge(e.u, e.v, e.weight);
  for (uint32_t r : removed) g.remove_node(r);
  return CompactGraph::from_adjacency_graph(g);
}

// f(source, target, weight) for every edge: live sources ascending, out-lists in order.
template <typename F>
void for_each_edge(const CompactGraph& g, F&& f) {
  for (uint32_t u : g.live_nodes()) {
    auto targets = g.out(u);
    auto weights = g.out_weights(u);
    for (size_t k = 0; k < targets.size(); ++k) f(u, targets[k], weights[k]);
  }
}

struct RandomGraphOptions {
  uint32_t nodes = 8;
  uint32_t edges = 14;
  double self_loop_share = 0.05;
  double parallel_share = 0.1;
  uint32_t removed = 1;
  bool weighted = true;
  double unweighted_share = 0.1;  // of the edges of a weighted graph
  double low = 0.5, high = 5.0;
  bool integer_weights = false;
};

inline CompactGraph random_graph(uint64_t seed, const RandomGraphOptions& o = {}) {
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<uint32_t> node(0, o.nodes - 1);
  std::uniform_real_distribution<double> unit(0.0, 1.0), weight(o.low, o.high);
  auto draw_weight = [&]() -> std::optional<double> {
    if (!o.weighted || unit(rng) < o.unweighted_share) return std::nullopt;
    double w = weight(rng);
    return o.integer_weights ? static_cast<double>(static_cast<int>(w)) : w;
  };
  std::vector<EdgeSpec> edges;
  for (uint32_t k = 0; k < o.edges; ++k) {
    if (!edges.empty() && unit(rng) < o.parallel_share) {
      EdgeSpec twin = edges[node(rng) % edges.size()];
      edges.push_back({twin.u, twin.v, draw_weight()});
      continue;
    }
    uint32_t u = node(rng);
    uint32_t v = unit(rng) < o.self_loop_share ? u : node(rng);
    edges.push_back({u, v, draw_weight()});
  }
  std::vector<uint32_t> removed;
  for (uint32_t k = 0; k < o.removed; ++k) removed.push_back(node(rng));
  return make_graph(o.nodes, edges, removed);
}

// Runs `body` on a thread with a small stack, so a search that recursed along a
// long path would overflow it.
inline void run_on_small_stack(const std::function<void()>& body, size_t stack_bytes = 256 * 1024) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  auto trampoline = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  pthread_create(&thread, &attr, trampoline, const_cast<std::function<void()>*>(&body));
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

}  // namespace kyv::test
