#include "kyv/algo/shortest_paths.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kyv/algo/compact_graph.h"
#include "kyv/algo/components.h"
#include "kyv/value/work_interrupt.h"

namespace kyv {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr uint32_t kNone = 0xFFFFFFFFu;

struct Queued {
  double distance;
  uint32_t node;
};

// Dijkstra's queue order as a total order: smaller distance first, NaN after
// every number, equal (or both NaN) distances to the larger index first.
inline bool comes_out_first(const Queued& a, const Queued& b) {
  bool an = std::isnan(a.distance), bn = std::isnan(b.distance);
  if (an != bn) return bn;
  if (!an && a.distance != b.distance) return a.distance < b.distance;
  return a.node > b.node;
}

// A four-way heap under that order, with lazy deletion (the searches skip
// stale entries when they come out). The order is total, so which entry comes
// out first does not depend on the heap's layout.
class DistanceQueue {
 public:
  bool empty() const { return heap_.empty(); }
  void push(Queued q) {
    size_t at = heap_.size();
    heap_.push_back(q);
    while (at > 0) {
      size_t parent = (at - 1) / 4;
      if (!comes_out_first(q, heap_[parent])) break;
      heap_[at] = heap_[parent];
      at = parent;
    }
    heap_[at] = q;
  }
  Queued pop() {
    Queued top = heap_.front();
    Queued moving = heap_.back();
    heap_.pop_back();
    const size_t n = heap_.size();
    if (n == 0) return top;
    size_t at = 0;
    while (true) {
      size_t first = 4 * at + 1;
      if (first >= n) break;
      size_t best = first;
      size_t last = std::min(first + 4, n);
      for (size_t c = first + 1; c < last; ++c)
        if (comes_out_first(heap_[c], heap_[best])) best = c;
      if (!comes_out_first(heap_[best], moving)) break;
      heap_[at] = heap_[best];
      at = best;
    }
    heap_[at] = moving;
    return top;
  }

 private:
  std::vector<Queued> heap_;
};

// The per-index state of one Dijkstra search.
struct SearchState {
  std::vector<double> distance;
  std::vector<uint8_t> reached;
  std::vector<uint32_t> predecessor;
  std::vector<uint32_t> hops;  // edges of the path that gave the current distance

  explicit SearchState(uint32_t bound) : distance(bound, 0.0), reached(bound, 0), predecessor(bound, kNone), hops(bound, 0) {}

  // Sets v's distance from u; false when the path now has as many edges as the
  // graph has live nodes (a negative cycle).
  bool improve(uint32_t u, uint32_t v, double c, uint64_t live) {
    distance[v] = c;
    reached[v] = 1;
    predecessor[v] = u;
    hops[v] = hops[u] + 1;
    return hops[v] < live;
  }
};

// Whether a cycle of negative length runs through the nodes marked in
// `reached` (a set closed under out-edges, as a search from one source leaves
// it). Asked only once a search has met a distance of -inf: past that, every
// further distance is -inf too, nothing improves any more, and counting edges on
// improving paths can no longer see a cycle. A cycle through a -inf edge is
// negative (its length is -inf); a cycle of finite edges only is found by
// relaxing them from every reached node at once until nothing changes, which
// takes fewer passes than there are reached nodes unless such a cycle is negative.
bool negative_cycle_among(const CompactGraph& graph, const std::vector<uint8_t>& reached) {
  ComponentLabels strong = strongly_connected_components(graph);
  std::vector<uint32_t> nodes;
  for (uint32_t u : graph.live_nodes()) {
    if (!reached[u]) continue;
    nodes.push_back(u);
    auto targets = graph.out(u);
    auto weights = graph.out_weights(u);
    for (size_t e = 0; e < targets.size(); ++e)
      if (weights[e] == -kInf && strong.component_of[u] == strong.component_of[targets[e]]) return true;
  }
  std::vector<double> distance(graph.node_bound(), 0.0);
  for (size_t pass = 0; pass < nodes.size(); ++pass) {
    bool changed = false;
    for (uint32_t u : nodes) {
      poll_interrupt();
      auto targets = graph.out(u);
      auto weights = graph.out_weights(u);
      for (size_t e = 0; e < targets.size(); ++e) {
        if (!std::isfinite(weights[e])) continue;
        double c = distance[u] + weights[e];
        if (distance[targets[e]] > c) distance[targets[e]] = c, changed = true;
      }
    }
    if (!changed) return false;
  }
  return true;
}

// Marks every node reachable from a node whose distance a further relaxation
// pass would still lower (the nodes a reachable negative cycle reaches) with -inf.
// `distance`/`reached` hold the result of node_count - 1 relaxation passes.
void mark_negative_cycle_reach(const CompactGraph& graph, std::vector<double>& distance,
                               const std::vector<uint8_t>& reached, const std::vector<uint8_t>& relaxable) {
  std::vector<uint8_t> marked(graph.node_bound(), 0);
  std::vector<uint32_t> queue;
  for (uint32_t u : graph.live_nodes())
    if (relaxable[u]) marked[u] = 1, queue.push_back(u);
  for (size_t head = 0; head < queue.size(); ++head) {
    poll_interrupt();
    for (uint32_t v : graph.out(queue[head]))
      if (!marked[v]) marked[v] = 1, queue.push_back(v);
  }
  for (uint32_t v : queue)
    if (reached[v]) distance[v] = -kInf;
}

// The distances from `source` when a negative cycle is reachable: relaxation
// passes as dijkstra_from relaxes, then -inf for what the cycles reach.
std::vector<std::optional<double>> distances_with_negative_cycle(const CompactGraph& graph, uint32_t source) {
  uint32_t bound = graph.node_bound();
  std::vector<double> distance(bound, 0.0);
  std::vector<uint8_t> reached(bound, 0);
  reached[source] = 1;
  auto relax_all = [&](std::vector<uint8_t>* relaxable) {
    bool changed = false;
    for (uint32_t u : graph.live_nodes()) {
      poll_interrupt();
      if (!reached[u]) continue;
      auto targets = graph.out(u);
      auto weights = graph.out_weights(u);
      for (size_t e = 0; e < targets.size(); ++e) {
        uint32_t v = targets[e];
        double c = distance[u] + weights[e];
        if ((!reached[v] && c < kInf) || (reached[v] && distance[v] > c)) {
          if (relaxable) {
            (*relaxable)[v] = 1;
          } else {
            distance[v] = c;
            reached[v] = 1;
          }
          changed = true;
        }
      }
    }
    return changed;
  };
  for (uint64_t pass = 1; pass < graph.node_count(); ++pass)
    if (!relax_all(nullptr)) break;
  std::vector<uint8_t> relaxable(bound, 0);
  relax_all(&relaxable);
  mark_negative_cycle_reach(graph, distance, reached, relaxable);
  std::vector<std::optional<double>> out(bound);
  for (uint32_t v = 0; v < bound; ++v)
    if (reached[v]) out[v] = distance[v];
  return out;
}

}  // namespace

std::optional<SingleSourceResult> dijkstra_distances(const CompactGraph& graph, uint32_t source,
                                                     std::optional<uint32_t> target, bool store_predecessors) {
  const uint32_t bound = graph.node_bound();
  const uint64_t live = graph.node_count();
  const bool may_stop = !graph.has_negative_weight();
  SearchState s(bound);
  s.reached[source] = 1;
  DistanceQueue queue;
  queue.push({0.0, source});
  bool stopped_at_target = false;
  bool met_minus_inf = false;
  while (!queue.empty()) {
    poll_interrupt();
    Queued top = queue.pop();
    uint32_t u = top.node;
    if (top.distance > s.distance[u]) continue;  // stale
    if (target && u == *target && may_stop) {
      stopped_at_target = true;
      break;
    }
    auto targets = graph.out(u);
    auto weights = graph.out_weights(u);
    for (size_t e = 0; e < targets.size(); ++e) {
      uint32_t v = targets[e];
      double c = top.distance + weights[e];
      if (s.reached[v] && !(c < s.distance[v])) continue;
      if (!s.improve(u, v, c, live)) return std::nullopt;
      met_minus_inf |= c == -kInf;
      queue.push({c, v});
    }
  }
  if (met_minus_inf && negative_cycle_among(graph, s.reached)) return std::nullopt;
  SingleSourceResult r;
  r.target = target;
  r.source = source;
  r.done = !target || stopped_at_target || s.reached[*target];
  r.distances.resize(bound);
  for (uint32_t v = 0; v < bound; ++v)
    if (s.reached[v]) r.distances[v] = s.distance[v];
  if (store_predecessors) {
    r.predecessors.resize(bound);
    for (uint32_t v = 0; v < bound; ++v)
      if (s.predecessor[v] != kNone && v != source) r.predecessors[v] = s.predecessor[v];
  }
  return r;
}

std::vector<std::optional<double>> dijkstra_from(const CompactGraph& graph, uint32_t source) {
  const uint32_t bound = graph.node_bound();
  const uint64_t live = graph.node_count();
  SearchState s(bound);
  s.reached[source] = 1;
  DistanceQueue queue;
  queue.push({0.0, source});
  while (!queue.empty()) {
    poll_interrupt();
    Queued top = queue.pop();
    uint32_t u = top.node;
    if (s.distance[u] < top.distance) continue;
    auto targets = graph.out(u);
    auto weights = graph.out_weights(u);
    for (size_t e = 0; e < targets.size(); ++e) {
      uint32_t v = targets[e];
      double c = top.distance + weights[e];
      if ((!s.reached[v] && c < kInf) || (s.reached[v] && s.distance[v] > c)) {
        if (!s.improve(u, v, c, live)) return distances_with_negative_cycle(graph, source);
        queue.push({c, v});
      }
    }
  }
  std::vector<std::optional<double>> out(bound);
  for (uint32_t v = 0; v < bound; ++v)
    if (s.reached[v]) out[v] = s.distance[v];
  return out;
}

std::optional<std::vector<double>> bellman_ford_distances(const CompactGraph& graph, uint32_t source) {
  std::vector<double> distance(graph.node_bound(), kInf);
  distance[source] = 0.0;
  auto pass = [&](bool relax) {
    bool changed = false;
    for (uint32_t u : graph.live_nodes()) {
      poll_interrupt();
      double du = distance[u];
      if (!(du < kInf)) continue;
      auto targets = graph.out(u);
      auto weights = graph.out_weights(u);
      for (size_t e = 0; e < targets.size(); ++e) {
        double c = du + weights[e];
        if (distance[targets[e]] > c) {
          if (!relax) return true;
          distance[targets[e]] = c;
          changed = true;
          if (targets[e] == u) du = c;  // a loop changes u's own distance for its later entries
        }
      }
    }
    return changed;
  };
  for (uint64_t i = 1; i < graph.node_count(); ++i)
    if (!pass(true)) break;
  if (pass(false)) return std::nullopt;
  return distance;
}

std::vector<std::tuple<uint32_t, uint32_t, double>> floyd_warshall_distances(const CompactGraph& graph) {
  const auto& nodes = graph.live_nodes();
  const size_t n = nodes.size();
  std::vector<uint32_t> position(graph.node_bound(), kNone);
  for (size_t p = 0; p < n; ++p) position[nodes[p]] = static_cast<uint32_t>(p);
  std::vector<double> cell(n * n, kInf);
  for (size_t p = 0; p < n; ++p) cell[p * n + p] = 0.0;
  for (uint32_t u : nodes) {
    auto targets = graph.out(u);
    auto weights = graph.out_weights(u);
    for (size_t e = 0; e < targets.size(); ++e) {
      double& c = cell[position[u] * n + position[targets[e]]];
      if (c > weights[e]) c = weights[e];
    }
  }
  for (size_t k = 0; k < n; ++k) {
    // A step here is n rows of n: ask at every one.
    if (interrupt_requested(kPollInterval)) throw WorkInterrupted{};
    const double* row_k = &cell[k * n];
    for (size_t i = 0; i < n; ++i) {
      double* row_i = &cell[i * n];
      double dik = row_i[k];
      if (dik >= kInf) continue;
      for (size_t j = 0; j < n; ++j) {
        double x = dik + row_k[j];
        if (row_i[j] > x) row_i[j] = x;
      }
    }
  }
  // A pair whose path can pass through a node on a negative cycle has no
  // shortest distance: -inf.
  for (size_t k = 0; k < n; ++k) {
    if (!(cell[k * n + k] < 0.0)) continue;
    for (size_t i = 0; i < n; ++i) {
      poll_interrupt();
      if (!(cell[i * n + k] < kInf)) continue;
      for (size_t j = 0; j < n; ++j)
        if (cell[k * n + j] < kInf) cell[i * n + j] = -kInf;
    }
  }
  std::vector<std::tuple<uint32_t, uint32_t, double>> out;
  out.reserve(n * n);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) out.emplace_back(nodes[i], nodes[j], cell[i * n + j]);
  return out;
}

namespace {

// The queue of A*: a binary heap in a list, smallest f at the front. A push
// moves the new entry up while its f is strictly smaller than its parent's; a
// pop moves the last entry to the front and then walks it down to a leaf,
// taking the right child unless the right child's f is greater than the left's,
// before moving it up again. These rules decide which of several equally cheap
// paths comes back, so they are kept exactly.
class AStarQueue {
 public:
  bool empty() const { return heap_.empty(); }
  void push(double f, uint32_t node) {
    heap_.push_back({f, node});
    sift_up(heap_.size() - 1);
  }
  Queued pop() {
    Queued top = heap_.front();
    Queued moving = heap_.back();
    heap_.pop_back();
    if (heap_.empty()) return top;
    size_t hole = 0;
    const size_t n = heap_.size();
    size_t child = 1;
    while (child + 1 < n) {
      if (!(heap_[child + 1].distance > heap_[child].distance)) ++child;
      heap_[hole] = heap_[child];
      hole = child;
      child = 2 * hole + 1;
    }
    if (child == n - 1) {
      heap_[hole] = heap_[child];
      hole = child;
    }
    heap_[hole] = moving;
    sift_up(hole);
    return top;
  }

 private:
  void sift_up(size_t at) {
    Queued moving = heap_[at];
    while (at > 0) {
      size_t parent = (at - 1) / 2;
      if (!(moving.distance < heap_[parent].distance)) break;
      heap_[at] = heap_[parent];
      at = parent;
    }
    heap_[at] = moving;
  }

  std::vector<Queued> heap_;  // `distance` holds f
};

}  // namespace

AStarResult astar_path(const CompactGraph& graph, uint64_t source, uint64_t target, AStarHeuristic heuristic) {
  AStarResult result;
  if (!graph.is_live(source) || !graph.is_live(target)) return result;
  uint32_t s = static_cast<uint32_t>(source), t = static_cast<uint32_t>(target);
  if (s == t) {
    result.found.emplace(0.0, std::vector<uint32_t>{s});
    return result;
  }
  const uint32_t bound = graph.node_bound();
  std::vector<double> g(bound, kInf);
  std::vector<uint32_t> came_from(bound, kNone);
  std::vector<uint8_t> closed(bound, 0);
  g[s] = 0.0;
  double h = 0.0;
  if (!heuristic(s, h)) {
    result.stopped = true;
    return result;
  }
  AStarQueue queue;
  queue.push(h, s);
  while (!queue.empty()) {
    poll_interrupt();
    uint32_t u = queue.pop().node;
    if (u == t) {
      std::vector<uint32_t> path{t};
      for (uint32_t at = t; came_from[at] != kNone;) path.push_back(at = came_from[at]);
      std::reverse(path.begin(), path.end());
      result.found.emplace(g[t], std::move(path));
      return result;
    }
    if (closed[u]) continue;
    closed[u] = 1;
    auto targets = graph.out(u);
    auto weights = graph.out_weights(u);
    for (size_t e = 0; e < targets.size(); ++e) {
      uint32_t v = targets[e];
      if (closed[v]) continue;
      double c = g[u] + weights[e];
      if (!(g[v] > c)) continue;
      came_from[v] = u;
      g[v] = c;
      if (!heuristic(v, h)) {
        result.stopped = true;
        return result;
      }
      queue.push(c + h, v);
    }
  }
  return result;
}

}  // namespace kyv
