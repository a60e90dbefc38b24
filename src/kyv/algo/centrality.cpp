#include "kyv/algo/centrality.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "kyv/algo/compact_graph.h"
#include "kyv/algo/parallel.h"
#include "kyv/value/work_interrupt.h"

namespace kyv {

std::vector<double> degree_centrality(const CompactGraph& graph) {
  std::vector<double> values(graph.node_bound(), 0.0);
  for (uint32_t u : graph.live_nodes()) values[u] = static_cast<double>(graph.out_degree(u));
  return values;
}

namespace {

// The state of breadth-first searches run one after another on one thread.
// `level` is -1 for nodes the current search has not reached; a search resets
// only what it touched.
struct SearchWorkspace {
  std::vector<int32_t> level;
  std::vector<uint32_t> order;  // reached nodes in queue order

  // One spare place: the search writes a candidate past the end before it counts it.
  explicit SearchWorkspace(uint32_t bound) : level(bound, -1), order(static_cast<size_t>(bound) + 1) {}
  size_t reached = 0;

  // Fills `order` and `level` from s; on_edge(v, w, next) for every out-entry
  // v -> w of a reached v, in queue order and list order, after w got its
  // level (next is v's level + 1). Written without branches on the levels,
  // which a random graph makes unpredictable.
  template <typename OnEdge>
  void search(const CompactGraph& graph, uint32_t s, OnEdge&& on_edge) {
    for (size_t i = 0; i < reached; ++i) level[order[i]] = -1;
    level[s] = 0;
    order[0] = s;
    size_t tail = 1;
    for (size_t head = 0; head < tail; ++head) {
      uint32_t v = order[head];
      int32_t next = level[v] + 1;
      for (uint32_t w : graph.out(v)) {
        int32_t lw = level[w];
        bool fresh = lw < 0;
        order[tail] = w;
        tail += fresh;
        level[w] = fresh ? next : lw;
        on_edge(v, w, next);
      }
    }
    reached = tail;
  }
};

// How many sources a thread takes at a time, so that threads finish together.
constexpr size_t kSourcesPerChunk = 16;

// Before each source of a search run on several threads: true when the run must
// stop. The calling thread asks about interruption (counting the nodes its last
// search reached as the work done) and tells the workers through `interrupted`;
// the caller throws once every thread has returned.
bool stop_sources(std::atomic<bool>& interrupted, const SearchWorkspace& ws) {
  if (interrupted.load(std::memory_order_relaxed)) return true;
  if (!interrupt_requested(static_cast<uint32_t>(std::min<size_t>(ws.reached + 1, kPollInterval)))) return false;
  interrupted.store(true, std::memory_order_relaxed);
  return true;
}

}  // namespace

std::vector<double> closeness_centrality(const CompactGraph& graph, bool normalized) {
  const uint32_t bound = graph.node_bound();
  std::vector<double> values(bound, 0.0);
  const auto& sources = graph.live_nodes();
  std::atomic<bool> interrupted{false};
  parallel_chunks(sources.size(), kSourcesPerChunk, [&](size_t begin, size_t end) {
    SearchWorkspace ws(bound);
    for (size_t k = begin; k < end; ++k) {
      if (stop_sources(interrupted, ws)) return;
      uint32_t s = sources[k];
      ws.search(graph, s, [](uint32_t, uint32_t, int32_t) {});
      double r = static_cast<double>(ws.reached);
      double sum = 0.0;
      for (size_t i = 0; i < ws.reached; ++i) sum += ws.level[ws.order[i]];  // whole numbers: exact in any order
      if (sum == 0.0) continue;
      double value = r / sum;
      if (normalized) value = value * (r / static_cast<double>(bound - 1));
      values[s] = value;
    }
  });
  if (interrupted.load()) throw WorkInterrupted{};
  return values;
}

std::vector<double> betweenness_centrality(const CompactGraph& graph, bool normalized) {
  const uint32_t bound = graph.node_bound();
  std::vector<double> cb(bound, 0.0);
  const auto& sources = graph.live_nodes();
  // Sources run in batches; each source leaves its dependencies in its own row,
  // and the rows are then added to cb in ascending source order, as a serial run
  // adds them.
  size_t batch = std::clamp<size_t>((size_t{1} << 22) / std::max<uint32_t>(bound, 1), worker_count(), 256);
  std::vector<double> rows(batch * static_cast<size_t>(bound));
  std::atomic<bool> interrupted{false};
  for (size_t first = 0; first < sources.size(); first += batch) {
    size_t count = std::min(batch, sources.size() - first);
    const CompactGraph::InLists in_lists = graph.in_lists();
    parallel_chunks(count, 1, [&](size_t begin, size_t end) {
      SearchWorkspace ws(bound);
      std::vector<double> sigma(bound, 0.0);
      for (size_t k = begin; k < end; ++k) {
        if (stop_sources(interrupted, ws)) return;
        uint32_t s = sources[first + k];
        double* delta = &rows[k * bound];
        std::fill(delta, delta + bound, 0.0);
        for (size_t i = 0; i < ws.reached; ++i) sigma[ws.order[i]] = 0.0;
        sigma[s] = 1.0;
        // sigma >= 0, so adding +0.0 for a non-shortest edge changes nothing.
        ws.search(graph, s, [&](uint32_t v, uint32_t w, int32_t next) {
          sigma[w] += ws.level[w] == next ? sigma[v] : 0.0;
        });
        // Predecessors of w: the in-list entries one level up. Per w the same
        // entries as the forward search listed; the order among different
        // predecessors does not change any single delta. The source (first in
        // order) has none.
        for (size_t i = ws.reached; i-- > 1;) {
          uint32_t w = ws.order[i];
          int32_t up = ws.level[w] - 1;
          double dw = delta[w] + 1.0, sw = sigma[w];
          for (uint32_t v : in_lists.in(w)) {
            double updated = dw * (sigma[v] / sw) + delta[v];
            delta[v] = ws.level[v] == up ? updated : delta[v];
          }
        }
        delta[s] = 0.0;
      }
    });
    if (interrupted.load()) throw WorkInterrupted{};
    parallel_chunks(bound, 4096, [&](size_t begin, size_t end) {
      for (size_t k = 0; k < count; ++k) {
        const double* delta = &rows[k * bound];
        for (size_t w = begin; w < end; ++w) cb[w] = cb[w] + delta[w];
      }
    });
  }
  if (normalized && bound >= 3) {
    double scale = static_cast<double>(static_cast<uint64_t>(bound - 1) * static_cast<uint64_t>(bound - 2));
    for (double& v : cb) v /= scale;
  }
  return cb;
}

namespace {

// The in-edges of every node laid out for pulling shares a round at a time:
// the nodes sorted by in-degree, most first (`by_degree`), and for each
// position j the j-th source (ascending) of every node with more than j
// in-edges, those nodes being a prefix of `by_degree` (`column(j)`). A round
// then adds column after column: each node still receives its shares in
// ascending source order, but the additions of one column are independent of
// each other, so they do not wait on one another.
struct PullColumns {
  std::vector<uint32_t> by_degree;
  std::vector<uint64_t> starts;  // column j: sources [starts[j], starts[j + 1])
  std::vector<uint32_t> sources;

  explicit PullColumns(const CompactGraph& graph) {
    const uint32_t bound = graph.node_bound();
    uint64_t max_degree = 0;
    for (uint32_t v = 0; v < bound; ++v) max_degree = std::max(max_degree, graph.in_degree(v));
    // Counting sort by descending in-degree (stable: ascending index within a degree).
    std::vector<uint64_t> at(max_degree + 2, 0);
    for (uint32_t v = 0; v < bound; ++v) ++at[max_degree - graph.in_degree(v) + 1];
    for (size_t d = 1; d < at.size(); ++d) at[d] += at[d - 1];
    by_degree.resize(bound);
    for (uint32_t v = 0; v < bound; ++v) by_degree[at[max_degree - graph.in_degree(v)]++] = v;
    // Column j holds one entry per node of in-degree > j.
    starts.assign(max_degree + 1, 0);
    {
      uint64_t total = 0;
      size_t prefix = bound;
      for (uint64_t j = 0; j < max_degree; ++j) {
        while (prefix > 0 && graph.in_degree(by_degree[prefix - 1]) <= j) --prefix;
        starts[j] = total;
        total += prefix;
      }
      starts[max_degree] = total;
    }
    std::vector<uint32_t> rank_of(bound);
    for (uint32_t k = 0; k < bound; ++k) rank_of[by_degree[k]] = k;
    sources.resize(starts[max_degree]);
    std::vector<uint64_t> filled(bound, 0);  // per node: sources placed so far
    for (uint32_t k : graph.live_nodes())
      for (uint32_t v : graph.out(k)) {
        uint64_t j = filled[v]++;
        sources[starts[j] + rank_of[v]] = k;
      }
  }
  uint64_t columns() const { return starts.size() - 1; }
};

}  // namespace

std::vector<double> pagerank(const CompactGraph& graph, const PageRankConfig& config) {
  const uint64_t n = graph.node_count();
  if (n == 0) return {};
  const uint32_t bound = graph.node_bound();
  const double nd = static_cast<double>(n);
  std::vector<double> rank(bound, 1.0 / nd), next(bound);
  const PullColumns pull(graph);
  std::vector<double> share(bound, 0.0), sum(bound);  // sum: by position in by_degree
  const double base = (1.0 - config.damping) / nd;
  for (uint64_t round = 0; round < config.max_iter; ++round) {
    for (uint32_t k : graph.live_nodes()) {
      poll_interrupt();
      uint64_t deg = graph.out_degree(k);
      if (deg > 0) share[k] = (rank[k] * config.damping) / static_cast<double>(deg);
    }
    std::fill(sum.begin(), sum.end(), base);
    for (uint64_t j = 0; j < pull.columns(); ++j) {
      const uint32_t* src = pull.sources.data() + pull.starts[j];
      const uint64_t count = pull.starts[j + 1] - pull.starts[j];
      double* x = sum.data();
      for (uint64_t k = 0; k < count; ++k) x[k] = x[k] + share[src[k]];
    }
    for (uint32_t k = 0; k < bound; ++k) next[pull.by_degree[k]] = sum[k];
    double diff = 0.0;
    for (uint32_t i = 0; i < bound; ++i) diff += std::fabs(rank[i] - next[i]);
    rank.swap(next);
    if (diff < config.tolerance) break;
  }
  return rank;
}

}  // namespace kyv
