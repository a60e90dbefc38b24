// Small graphs for the algorithm tests: hand fixtures and seeded random
// multigraphs with self loops, parallel edges and removed indexes.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <vector>

#include "kyv/store/adjacency_graph.h"

namespace kyv::test {

struct EdgeSpec {
  uint32_t u, v;
  std::optional<double> weight = std::nullopt;
};

// Nodes 0 .. n-1, then the edges in order, then the removed indexes.
inline AdjacencyGraph make_graph(uint32_t n, const std::vector<EdgeSpec>& edges,
                                 const std::vector<uint32_t>& removed = {}) {
  AdjacencyGraph g;
  for (uint32_t i = 0; i < n; ++i) g.add_node();
  for (const auto& e : edges) g.add_edge(e.u, e.v, e.weight);
  for (uint32_t r : removed) g.remove_node(r);
  return g;
}

struct RandomGraphOptions {
  uint32_t nodes = 8;
  uint32_t edges = 14;
  double self_loop_share = 0.05;
  double parallel_share = 0.1;
  uint32_t removed = 1;
  bool weighted = true;
  double low = 0.5, high = 5.0;
  bool integer_weights = false;
};

inline AdjacencyGraph random_graph(uint64_t seed, const RandomGraphOptions& o = {}) {
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<uint32_t> node(0, o.nodes - 1);
  std::uniform_real_distribution<double> unit(0.0, 1.0), weight(o.low, o.high);
  auto draw_weight = [&]() -> std::optional<double> {
    if (!o.weighted || unit(rng) < 0.1) return std::nullopt;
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

inline std::vector<uint32_t> live_indexes(const AdjacencyGraph& g) {
  std::vector<uint32_t> live;
  for (uint64_t u = 0; u < g.node_bound(); ++u)
    if (g.is_live(u)) live.push_back(static_cast<uint32_t>(u));
  return live;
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
