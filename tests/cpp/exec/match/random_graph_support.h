// Random small multigraphs for the oracle tests: nodes named "n<i>", some
// labelled L, relationships named "r<j>" of type A or B, self-loops and parallel
// relationships included. Built straight through the store interface, so the
// graph the oracle knows is exactly the one the store holds.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "kyv/store/graph_backend.h"

namespace kyv::matcher_test {

struct RandomEdge {
  int from;
  int to;
  std::string type;
};

struct RandomGraph {
  int nodes = 0;
  std::vector<bool> labelled;
  std::vector<RandomEdge> edges;
};

inline RandomGraph random_graph(uint32_t seed, int max_nodes, int max_edges) {
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  RandomGraph g;
  g.nodes = pick(1, max_nodes);
  for (int i = 0; i < g.nodes; ++i) g.labelled.push_back(pick(0, 1) == 1);
  const int m = pick(0, max_edges);
  for (int j = 0; j < m; ++j) g.edges.push_back(RandomEdge{pick(0, g.nodes - 1), pick(0, g.nodes - 1), pick(0, 2) ? "A" : "B"});
  return g;
}

// The store's ids of a built random graph, both ways.
struct BuiltGraph {
  std::vector<uint64_t> node_ids;                  // by node index
  std::unordered_map<uint64_t, int> node_index;    // store id -> node index
  std::unordered_map<uint64_t, int> edge_index;    // store id -> edge index
};

inline PropertyMap named(const std::string& name) {
  PropertyMap m;
  m.insert("name", PropertyValue::string(name));
  return m;
}

inline BuiltGraph build_graph(GraphBackend& store, const RandomGraph& g) {
  BuiltGraph b;
  for (int i = 0; i < g.nodes; ++i) {
    std::vector<std::string> labels;
    if (g.labelled[static_cast<size_t>(i)]) labels.push_back("L");
    uint64_t id = store.create_node(std::move(labels), named("n" + std::to_string(i)));
    b.node_ids.push_back(id);
    b.node_index[id] = i;
  }
  for (size_t j = 0; j < g.edges.size(); ++j) {
    const RandomEdge& e = g.edges[j];
    auto id = store.create_relationship(b.node_ids[static_cast<size_t>(e.from)], b.node_ids[static_cast<size_t>(e.to)],
                                        e.type, named("r" + std::to_string(j)));
    if (id.ok()) b.edge_index[*id] = static_cast<int>(j);
  }
  return b;
}

inline std::string node_name(int i) { return "n" + std::to_string(i); }
inline std::string edge_name(size_t j) { return "r" + std::to_string(j); }

}  // namespace kyv::matcher_test
