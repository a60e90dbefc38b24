#include "kyv/algo/girvan_newman.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "kyv/algo/compact_graph.h"
#include "kyv/value/work_interrupt.h"

namespace kyv {

namespace {

constexpr uint32_t kNoLink = 0xFFFFFFFFu;

// One entry of a node t's neighbour list: the other node x, the link that
// carries the entry ((t, x) for an out-list entry, (x, t) for an in-list
// entry), and the link that a shortest path stepping from x to t credits:
// (x, t) while it remains, else (t, x).
struct Neighbour {
  uint32_t node;
  uint32_t link;
  uint32_t credit;
};

// The remaining links and, per node, the neighbour entries whose link remains:
// the out-list entries in order, then the in-list entries in order.
class LinkSet {
 public:
  explicit LinkSet(const CompactGraph& graph) : begin_(graph.node_bound() + 1, 0), size_(graph.node_bound(), 0) {
    std::unordered_map<uint64_t, uint32_t> id_of;
    id_of.reserve(graph.edge_count());
    auto key = [](uint64_t u, uint64_t v) { return (u << 32) | v; };
    for (uint32_t u : graph.live_nodes())
      for (uint32_t v : graph.out(u))
        if (id_of.emplace(key(u, v), static_cast<uint32_t>(ends_.size())).second) ends_.push_back({u, v});
    alive_.assign(ends_.size(), 1);
    auto find = [&](uint64_t u, uint64_t v) {
      auto it = id_of.find(key(u, v));
      return it == id_of.end() ? kNoLink : it->second;
    };
    const CompactGraph::InLists in_lists = graph.in_lists();
    for (uint32_t t = 0; t < graph.node_bound(); ++t) {
      begin_[t] = entries_.size();
      if (graph.is_live(t)) {
        for (uint32_t x : graph.out(t)) {
          uint32_t toward = find(x, t);
          entries_.push_back({x, find(t, x), toward == kNoLink ? find(t, x) : toward});
        }
        for (uint32_t x : in_lists.in(t)) entries_.push_back({x, find(x, t), find(x, t)});
      }
      size_[t] = entries_.size() - begin_[t];
    }
    begin_[graph.node_bound()] = entries_.size();
  }

  uint64_t link_count() const { return ends_.size(); }
  bool alive(uint32_t link) const { return alive_[link]; }
  std::pair<uint32_t, uint32_t> ends(uint32_t link) const { return ends_[link]; }
  std::span<const Neighbour> neighbours(uint32_t t) const { return {entries_.data() + begin_[t], size_[t]}; }

  // The number of neighbour entries t started with.
  uint64_t capacity(uint32_t t) const { return begin_[t + 1] - begin_[t]; }
  uint64_t first_entry(uint32_t t) const { return begin_[t]; }

  // Removes the link and the neighbour entries it carried, keeping list order.
  void remove(uint32_t link) {
    alive_[link] = 0;
    auto [u, v] = ends_[link];
    drop_entries(u, link);
    if (v != u) drop_entries(v, link);
    // v's out-entries to u credited (u, v); they now credit their own link (v, u).
    for (Neighbour& e : std::span<Neighbour>(entries_.data() + begin_[v], size_[v]))
      if (e.credit == link) e.credit = e.link;
  }

 private:
  void drop_entries(uint32_t t, uint32_t link) {
    Neighbour* list = entries_.data() + begin_[t];
    size_[t] = std::remove_if(list, list + size_[t], [&](const Neighbour& e) { return e.link == link; }) - list;
  }

  std::vector<std::pair<uint32_t, uint32_t>> ends_;
  std::vector<uint8_t> alive_;
  std::vector<Neighbour> entries_;
  std::vector<uint64_t> begin_;
  std::vector<uint64_t> size_;
};

// Edge betweenness over the remaining links, kept per weakly connected piece:
// a link's value sums, over the sources of its piece in ascending order, the
// shortest-path credit it carries from that source. Path counts are floats, so
// they never wrap.
class LinkBetweenness {
 public:
  explicit LinkBetweenness(const LinkSet& links, uint64_t node_bound)
      : links_(links),
        value_(links.link_count(), 0.0),
        dist_(node_bound, -1),
        sigma_(node_bound, 0.0),
        delta_(node_bound, 0.0),
        order_(node_bound + 1),
        pred_count_(node_bound, 0) {
    // Room for one predecessor per neighbour entry, plus one slot that an
    // entry which is no step may be written to.
    pred_begin_.resize(node_bound);
    uint64_t room = 0;
    for (uint64_t t = 0; t < node_bound; ++t) {
      pred_begin_[t] = room;
      room += links.capacity(static_cast<uint32_t>(t)) + 1;
    }
    pred_.resize(room);
  }

  // Recomputes the values of every link inside the piece.
  // REQUIRES: `members` is one whole piece, in ascending order.
  void recompute(std::span<const uint32_t> members) {
    for (uint32_t t : members)
      for (const Neighbour& e : links_.neighbours(t)) value_[e.link] = 0.0;
    for (uint32_t s : members) accumulate_from(s);
  }

  // The remaining link of highest value; the last one in link order on a tie.
  // REQUIRES: at least one link remains.
  uint32_t highest() const {
    uint32_t best = kNoLink;
    for (uint32_t p = 0; p < value_.size(); ++p) {
      if (!links_.alive(p)) continue;
      if (best == kNoLink || !(value_[best] > value_[p])) best = p;
    }
    return best;
  }

 private:
  struct Predecessor {
    uint32_t node;
    uint32_t credit;
  };

  // Brandes' accumulation from s: a breadth-first pass that records each
  // node's predecessors (one per entry of its list that steps to it), then the
  // dependencies from the farthest node back.
  void accumulate_from(uint32_t s) {
    uint32_t* order = order_.data();
    size_t tail = 1;
    order[0] = s;
    dist_[s] = 0;
    // One pass over each node's entries in visiting order: an entry whose node
    // lies one level up is a predecessor (its path count is final, its level
    // having been visited), one not yet reached is discovered. The inner loop
    // is branch-free: whether an entry steps is unpredictable. A node's path
    // count sums its predecessors' in its entry order; the counts are whole
    // numbers, so the order matters only beyond 2^53.
    for (size_t head = 0; head < tail; ++head) {
      poll_interrupt();
      const uint32_t x = order[head];
      const int32_t d = dist_[x];
      const int32_t up = head == 0 ? -2 : d - 1;  // the source has no level up (-1 is "unseen")
      double paths = 0.0;
      Predecessor* pred = pred_.data() + pred_begin_[x];
      uint32_t preds = 0;
      for (const Neighbour& e : links_.neighbours(x)) {
        const uint32_t y = e.node;
        const int32_t dy = dist_[y];
        const bool unseen = dy < 0;
        dist_[y] = unseen ? d + 1 : dy;
        order[tail] = y;
        tail += unseen;
        const bool step = dy == up;
        // sigma or +0.0 by a mask: a select of doubles may become a branch
        paths += std::bit_cast<double>(std::bit_cast<uint64_t>(sigma_[y]) & (0 - static_cast<uint64_t>(step)));
        pred[preds] = Predecessor{y, e.credit};
        preds += step;
      }
      sigma_[x] = head == 0 ? 1.0 : paths;
      pred_count_[x] = preds;
    }
    for (size_t at = tail; at-- > 0;) {
      const uint32_t w = order[at];
      const double sigma_w = sigma_[w];
      const double carried = 1.0 + delta_[w];
      const Predecessor* p = pred_.data() + pred_begin_[w];
      for (uint32_t i = 0; i < pred_count_[w]; ++i) {
        const double c = sigma_[p[i].node] / sigma_w * carried;
        delta_[p[i].node] += c;
        value_[p[i].credit] += c;
      }
    }
    for (size_t at = 0; at < tail; ++at) {
      uint32_t t = order[at];
      dist_[t] = -1;
      sigma_[t] = 0.0;
      delta_[t] = 0.0;
      pred_count_[t] = 0;
    }
  }

  const LinkSet& links_;
  std::vector<double> value_;
  std::vector<int32_t> dist_;
  std::vector<double> sigma_;
  std::vector<double> delta_;
  std::vector<uint32_t> order_;
  std::vector<uint64_t> pred_begin_;
  std::vector<uint32_t> pred_count_;
  std::vector<Predecessor> pred_;
};

// The weakly connected pieces under the remaining links, each with its members
// in ascending order.
class Pieces {
 public:
  Pieces(const CompactGraph& graph, const LinkSet& links)
      : links_(links), piece_of_(graph.node_bound(), kNoCommunity), seen_(graph.node_bound(), 0) {
    for (uint32_t i : graph.live_nodes()) {
      if (piece_of_[i] != kNoCommunity) continue;
      std::vector<uint32_t> reached = reach(i);
      std::sort(reached.begin(), reached.end());
      add_piece(std::move(reached));
    }
  }

  uint64_t count() const { return members_.size(); }
  std::span<const uint32_t> members(uint32_t piece) const { return members_[piece]; }
  uint32_t piece_of(uint32_t node) const { return piece_of_[node]; }
  // One label per node (its piece), kNoCommunity for removed indexes.
  const std::vector<uint32_t>& membership() const { return piece_of_; }

  // Called after the link between u and v went: splits their piece when v is
  // no longer reachable from u. Returns the piece of v when a new one was made.
  std::optional<uint32_t> split(uint32_t u, uint32_t v) {
    std::vector<uint32_t> side = reach(u);
    bool whole = std::find(side.begin(), side.end(), v) != side.end();
    if (whole) return std::nullopt;
    uint32_t old = piece_of_[u];
    for (uint32_t t : side) seen_[t] = 1;
    std::vector<uint32_t> rest;
    for (uint32_t t : members_[old])
      if (!seen_[t]) rest.push_back(t);
    for (uint32_t t : side) seen_[t] = 0;
    std::sort(side.begin(), side.end());
    members_[old] = std::move(side);
    add_piece(std::move(rest));
    return piece_of_[v];
  }

 private:
  // The nodes reachable from `start` over the remaining links, in no order.
  std::vector<uint32_t> reach(uint32_t start) {
    std::vector<uint32_t> reached{start};
    seen_[start] = 1;
    for (size_t head = 0; head < reached.size(); ++head) {
      poll_interrupt();
      for (const Neighbour& e : links_.neighbours(reached[head]))
        if (!seen_[e.node]) {
          seen_[e.node] = 1;
          reached.push_back(e.node);
        }
    }
    for (uint32_t t : reached) seen_[t] = 0;
    return reached;
  }

  void add_piece(std::vector<uint32_t> members) {
    uint32_t id = static_cast<uint32_t>(members_.size());
    for (uint32_t t : members) piece_of_[t] = id;
    members_.push_back(std::move(members));
  }

  const LinkSet& links_;
  std::vector<uint32_t> piece_of_;
  std::vector<uint8_t> seen_;
  std::vector<std::vector<uint32_t>> members_;
};

}  // namespace

CommunityResult girvan_newman_communities(const CompactGraph& graph, uint64_t k) {
  std::vector<uint32_t> none(graph.node_bound(), kNoCommunity);
  if (k > graph.live_nodes().size()) return build_community_result(graph, none);
  LinkSet links(graph);
  Pieces pieces(graph, links);
  LinkBetweenness betweenness(links, graph.node_bound());
  for (uint32_t p = 0; p < pieces.count(); ++p) betweenness.recompute(pieces.members(p));
  while (pieces.count() < k) {
    poll_interrupt();
    uint32_t link = betweenness.highest();
    auto [u, v] = links.ends(link);
    links.remove(link);
    if (u == v) continue;  // a self loop lies on no shortest path
    std::optional<uint32_t> added = pieces.split(u, v);
    betweenness.recompute(pieces.members(pieces.piece_of(u)));
    if (added) betweenness.recompute(pieces.members(*added));
  }
  return build_community_result(graph, pieces.membership());
}

}  // namespace kyv
