// Greedy colourings of a CompactGraph taken as undirected: a node's
// neighbours are the other ends of its out-list and in-list entries.
//
// Colours are numbered from 0. Every function reads the graph only and keeps no
// state between calls; concurrent calls on an unchanged graph are safe.
#pragma once

#include <cstdint>
#include <vector>

namespace kyv {

class CompactGraph;

// Marks a removed index in a per-index colour list.
inline constexpr uint32_t kNoColor = UINT32_MAX;

enum class ColoringStrategy : uint8_t { Natural = 0, LargestFirst = 1, SmallestLast = 2 };

// One distinct ordered pair of nodes joined by at least one edge, and its colour.
struct PairColor {
  uint32_t from;
  uint32_t to;
  uint32_t color;
};

// Per index below node_bound: the colour of each live node, kNoColor for removed
// indexes. Nodes are coloured in ascending index order, each with the smallest
// colour none of its already coloured neighbours has.
std::vector<uint32_t> node_coloring(const CompactGraph& graph);

// The same greedy colouring in the order the strategy gives: ascending index
// (Natural), out-degree descending with ties in ascending index (LargestFirst),
// or the reverse of repeatedly removing a node of smallest remaining out-degree
// (SmallestLast).
std::vector<uint32_t> greedy_coloring(const CompactGraph& graph, ColoringStrategy strategy);

// The smallest colour count of the three strategies (1 for a graph without
// nodes): an upper bound, not an exact chromatic number.
uint64_t chromatic_number(const CompactGraph& graph);

// One entry per distinct ordered pair (u, v) with an edge u -> v, in the order
// the pair was first met (live u ascending, out-list order). Edges are coloured
// in that order with the smallest colour used by no other pair at u or at v; a
// parallel edge recolours its pair.
std::vector<PairColor> edge_coloring(const CompactGraph& graph);

}  // namespace kyv
