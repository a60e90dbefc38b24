// Breadth-first shortest-path searches over any store's topology, shared by every
// store. Nodes are 32-bit positions (slots or graph indexes), relationships 64-bit
// keys of the store's choosing. `expand(node, step)` calls `step(rel, next)` for
// every relationship the search may walk from `node`, in the store's list order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "kyv/store/int_hash.h"

namespace kyv {

// A path as positions: nodes from the start to the end, rels[i] between nodes[i]
// and nodes[i + 1].
struct PathSteps {
  std::vector<uint32_t> nodes;
  std::vector<uint64_t> rels;
};

// What a search keeps per reached node: for the single search the predecessor
// (node, rel); for the search of all paths the distance (node) and the first and
// last entries of the predecessor list (head, tail).
struct SearchMark {
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  uint32_t node = 0;
  uint32_t head = kNone;
  uint32_t tail = kNone;
  uint64_t rel = 0;
};

// Marks kept in a hash map: for searches over positions handed out on the fly.
class HashSearchMarks {
 public:
  SearchMark& get_or_insert(uint32_t n, bool* inserted) { return map_.get_or_insert(n, inserted); }
  const SearchMark* find(uint32_t n) const { return map_.find(n); }

 private:
  IntHashMap<uint32_t, SearchMark> map_;
};

// Marks kept in arrays indexed by position, reusable from search to search: each
// search takes a new generation, so nothing is cleared and a search costs time in
// proportion to what it reaches, not to the size of the graph.
class SearchScratch {
 public:
  // Starts a search over positions below `bound`.
  void begin(uint32_t bound) {
    if (marks_.size() < bound) {
      marks_.resize(bound);
      stamps_.resize(bound, 0);
    }
    if (++generation_ == 0) {  // wrapped: forget every old stamp
      std::fill(stamps_.begin(), stamps_.end(), 0);
      generation_ = 1;
    }
  }
  SearchMark& get_or_insert(uint32_t n, bool* inserted) {
    *inserted = stamps_[n] != generation_;
    if (*inserted) {
      stamps_[n] = generation_;
      marks_[n] = SearchMark{};
    }
    return marks_[n];
  }
  const SearchMark* find(uint32_t n) const { return stamps_[n] == generation_ ? &marks_[n] : nullptr; }

 private:
  std::vector<SearchMark> marks_;
  std::vector<uint32_t> stamps_;
  uint32_t generation_ = 0;
};

// The path the search meets first: a node keeps the predecessor it was first
// reached from. The search stops as soon as it reaches the end.
template <typename Marks, typename Expand>
std::optional<PathSteps> search_shortest_path_in(Marks& preds, uint32_t start, uint32_t end, Expand&& expand) {
  using Pred = SearchMark;
  std::vector<uint32_t> queue{start};
  bool first;
  preds.get_or_insert(start, &first);  // the start has a dummy entry
  bool found = false;
  for (size_t head = 0; head < queue.size(); ++head) {
    uint32_t n = queue[head];
    if (n == end) {
      found = true;
      break;
    }
    expand(n, [&](uint64_t rel, uint32_t m) {
      bool inserted;
      Pred& p = preds.get_or_insert(m, &inserted);
      if (inserted) {
        p.node = n;
        p.rel = rel;
        queue.push_back(m);
        found = found || m == end;
      }
    });
    // The end's predecessor is fixed when it is first reached, so the rest of the search
    // could not change the path.
    if (found) break;
  }
  if (!found) return std::nullopt;
  PathSteps path;
  for (uint32_t v = end; v != start;) {
    const Pred& p = *preds.find(v);
    path.nodes.push_back(v);
    path.rels.push_back(p.rel);
    v = p.node;
  }
  path.nodes.push_back(start);
  std::vector<uint32_t> nodes(path.nodes.rbegin(), path.nodes.rend());
  std::vector<uint64_t> rels(path.rels.rbegin(), path.rels.rend());
  return PathSteps{std::move(nodes), std::move(rels)};
}

template <typename Expand>
std::optional<PathSteps> search_shortest_path(uint32_t start, uint32_t end, Expand&& expand) {
  HashSearchMarks marks;
  return search_shortest_path_in(marks, start, end, expand);
}

// Every path of least length, each once. Predecessor lists are filled in the
// order the search finds them; the paths are enumerated depth-first backwards
// from the end (the choice made at the end varying slowest), without recursion.
// (Marks: `node` is the distance, head / tail the predecessor list.)
template <typename Marks, typename Expand>
std::vector<PathSteps> search_all_shortest_paths_in(Marks& reached, uint32_t start, uint32_t end, Expand&& expand) {
  if (start == end) return {PathSteps{{start}, {}}};
  constexpr uint32_t kNone = SearchMark::kNone;
  using Reached = SearchMark;
  struct PredEntry {
    uint32_t node;
    uint32_t next;
    uint64_t rel;
  };
  std::vector<PredEntry> entries;
  std::vector<uint32_t> queue{start};
  bool first;
  reached.get_or_insert(start, &first).node = 0;
  for (size_t head = 0; head < queue.size(); ++head) {
    uint32_t n = queue[head];
    uint32_t d = reached.find(n)->node;
    if (const Reached* e = reached.find(end); e && e->node < d) break;
    expand(n, [&](uint64_t rel, uint32_t m) {
      bool inserted;
      Reached& r = reached.get_or_insert(m, &inserted);
      if (inserted) {
        r.node = d + 1;
        queue.push_back(m);
      } else if (r.node != d + 1) {
        return;
      }
      uint32_t idx = static_cast<uint32_t>(entries.size());
      entries.push_back(PredEntry{n, kNone, rel});
      if (r.tail == kNone) r.head = idx; else entries[r.tail].next = idx;
      r.tail = idx;
    });
  }
  const Reached* at_end = reached.find(end);
  if (!at_end) return {};

  std::vector<PathSteps> out;
  // frames[k]: a node at distance dist(end) - k; rels[k - 1] joins frames[k] to
  // frames[k - 1]; cursor[k]: the next predecessor entry of frames[k] to try.
  std::vector<uint32_t> frames{end};
  std::vector<uint32_t> cursor{at_end->head};
  std::vector<uint64_t> rels;
  auto pop = [&] {
    frames.pop_back();
    cursor.pop_back();
    if (!rels.empty()) rels.pop_back();
  };
  while (!frames.empty()) {
    uint32_t v = frames.back();
    if (v == start) {
      out.push_back(PathSteps{std::vector<uint32_t>(frames.rbegin(), frames.rend()),
                              std::vector<uint64_t>(rels.rbegin(), rels.rend())});
      pop();
      continue;
    }
    uint32_t c = cursor.back();
    if (c == kNone) {
      pop();
      continue;
    }
    const PredEntry& p = entries[c];
    cursor.back() = p.next;
    frames.push_back(p.node);
    cursor.push_back(reached.find(p.node)->head);
    rels.push_back(p.rel);
  }
  return out;
}

template <typename Expand>
std::vector<PathSteps> search_all_shortest_paths(uint32_t start, uint32_t end, Expand&& expand) {
  HashSearchMarks marks;
  return search_all_shortest_paths_in(marks, start, end, expand);
}

}  // namespace kyv
