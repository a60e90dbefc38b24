#include "kyv/exec/match/shortest_path_tree.h"

#include <algorithm>
#include <unordered_set>

namespace kyv::match_detail {

bool ShortestPathTree::grow(uint64_t start, const std::vector<uint64_t>& ends, Expand expand) {
  reached_.clear();
  index_.clear();
  entries_.clear();
  reached_.push_back(Reached{start, 0});
  index_.emplace(start, 0);
  // The ends not reached yet, and the greatest distance of those reached.
  std::unordered_set<uint64_t> waiting;
  for (uint64_t e : ends)
    if (e != start) waiting.insert(e);
  size_t unreached = waiting.size();
  uint32_t farthest_end = 0;

  // reached_ doubles as the queue: nodes are taken in the order they were reached.
  for (uint32_t head = 0; head < reached_.size(); ++head) {
    const uint32_t d = reached_[head].dist;
    // Entries come from nodes one step nearer, so once the queue has moved past
    // the farthest end's distance every end has all of its entries.
    if (unreached == 0 && d > farthest_end) break;
    bool go_on = expand(reached_[head].id, [&](uint64_t rel, uint64_t far) {
      auto [it, inserted] = index_.emplace(far, static_cast<uint32_t>(reached_.size()));
      if (inserted) {
        reached_.push_back(Reached{far, d + 1});
        if (waiting.count(far) != 0) {
          --unreached;
          farthest_end = std::max(farthest_end, d + 1);
        }
      } else if (reached_[it->second].dist != d + 1) {
        return;  // the same or a nearer node: never an entry
      }
      Reached& r = reached_[it->second];
      const uint32_t idx = static_cast<uint32_t>(entries_.size());
      entries_.push_back(PredecessorEntry{head, kNone, rel});
      if (r.tail == kNone) r.head = idx; else entries_[r.tail].next = idx;
      r.tail = idx;
    });
    if (!go_on) return false;
  }
  return true;
}

uint32_t ShortestPathTree::position(uint64_t id) const {
  auto it = index_.find(id);
  return it == index_.end() ? kNone : it->second;
}

std::optional<uint32_t> ShortestPathTree::distance(uint64_t node) const {
  uint32_t p = position(node);
  if (p == kNone) return std::nullopt;
  return reached_[p].dist;
}

std::optional<IdRoute> ShortestPathTree::first_route(uint64_t end) const {
  uint32_t p = position(end);
  if (p == kNone) return std::nullopt;
  IdRoute route;
  while (p != 0) {
    const PredecessorEntry& e = entries_[reached_[p].head];
    route.nodes.push_back(reached_[p].id);
    route.rels.push_back(e.rel);
    p = e.node;
  }
  route.nodes.push_back(reached_[0].id);
  std::reverse(route.nodes.begin(), route.nodes.end());
  std::reverse(route.rels.begin(), route.rels.end());
  return route;
}

std::vector<IdRoute> ShortestPathTree::all_routes(uint64_t end) const {
  std::vector<IdRoute> out;
  const uint32_t at_end = position(end);
  if (at_end == kNone) return out;
  for_each_route_back(
      0, at_end, entries_, [&](uint32_t v) { return reached_[v].head; },
      [&](const std::vector<uint32_t>& frames, const std::vector<uint64_t>& rels) {
        IdRoute r;
        for (auto it = frames.rbegin(); it != frames.rend(); ++it) r.nodes.push_back(reached_[*it].id);
        r.rels.assign(rels.rbegin(), rels.rend());
        out.push_back(std::move(r));
      });
  return out;
}

}  // namespace kyv::match_detail
