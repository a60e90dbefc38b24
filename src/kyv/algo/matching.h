// Matchings of a CompactGraph taken as undirected: sets of node pairs in
// which no node appears twice. Self loops never pair a node with itself.
//
// Functions read the graph only and keep no state; concurrent calls on an
// unchanged graph are safe.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace kyv {

class CompactGraph;

// Pairs (a, b) with a < b, in no promised order.
using NodePairs = std::vector<std::pair<uint32_t, uint32_t>>;

// Greedy: edges leave a binary max-heap by weight (1.0 when absent) and are
// taken when both ends are still free. The heap is built by sifting down every
// parent from the last, a sift moves into the greater child (the right one
// unless the left is strictly greater) while that child is strictly greater,
// and a removal moves the last element from the root down to a leaf along the
// greater children, then up while it is strictly greater than its parent; this
// fixes which of several equal-weight edges goes first.
NodePairs max_weight_matching(const CompactGraph& graph);

// A matching of maximum size (Edmonds' blossom method on the simple undirected
// view): a greedy start, then breadth-first augmenting searches from the free
// nodes in ascending index order; a search that finds no augmenting path takes
// its tree out of the later searches.
NodePairs max_cardinality_matching(const CompactGraph& graph);

}  // namespace kyv
