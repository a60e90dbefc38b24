// Breadth-first shortest-path searches over any store's topology, shared by every
// store. Nodes are 32-bit positions (slots or graph indexes), relationships 64-bit
// keys of the store's choosing. `expand(node, step)` calls `step(rel, next)` for
// every relationship the search may walk from `node`, in the store's list order.
#pragma once

#include <algorithm>
#include <atomic>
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
template <typename Mark>
class StampedMarks {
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
  Mark& get_or_insert(uint32_t n, bool* inserted) {
    *inserted = stamps_[n] != generation_;
    if (*inserted) {
      stamps_[n] = generation_;
      marks_[n] = Mark{};
    }
    return marks_[n];
  }
  const Mark* find(uint32_t n) const { return stamps_[n] == generation_ ? &marks_[n] : nullptr; }

 private:
  std::vector<Mark> marks_;
  std::vector<uint32_t> stamps_;
  uint32_t generation_ = 0;
};

using SearchScratch = StampedMarks<SearchMark>;

// What the search from both ends keeps: each node's distance from the start, its
// distance to the end, its distance from the start when on a shortest path, and
// the predecessors of the last pass. `Distances` and `Preds` are IntHashMap-like.
template <typename Distances, typename Preds>
struct BothWaysMarks {
  Distances from_start, to_end, on_path;
  Preds preds;
};

using HashBothWaysMarks = BothWaysMarks<IntHashMap<uint32_t, uint32_t>, HashSearchMarks>;

// Arrays indexed by position, kept from search to search (see StampedMarks).
struct BothWaysScratch : BothWaysMarks<StampedMarks<uint32_t>, SearchScratch> {
  void begin(uint32_t bound) {
    from_start.begin(bound);
    to_end.begin(bound);
    on_path.begin(bound);
    preds.begin(bound);
  }
};

// A store's scratch marks, kept between its searches: one search at a time
// borrows them through a ScratchLease (searches of readers running beside it keep
// their marks in hash maps, whose cost follows what they reach).
struct SharedScratch {
  BothWaysScratch marks;
  std::atomic<bool> busy{false};
};

class ScratchLease {
 public:
  // Borrows `shared` for a search over positions below `bound`, when free.
  ScratchLease(SharedScratch& shared, uint32_t bound) : busy_(shared.busy) {
    if (!busy_.exchange(true, std::memory_order_acquire)) {
      marks_ = &shared.marks;
      marks_->begin(bound);
    }
  }
  ~ScratchLease() {
    if (marks_ != nullptr) busy_.store(false, std::memory_order_release);
  }
  ScratchLease(const ScratchLease&) = delete;
  ScratchLease& operator=(const ScratchLease&) = delete;
  // Null when another search holds them.
  BothWaysScratch* marks() { return marks_; }

 private:
  std::atomic<bool>& busy_;
  BothWaysScratch* marks_ = nullptr;
};

// The path from `start` to `end` that the predecessor marks spell (node, rel).
// REQUIRES: every node from `end` back to `start` has a mark.
template <typename Marks>
PathSteps steps_back_from(const Marks& preds, uint32_t start, uint32_t end) {
  PathSteps path;
  for (uint32_t v = end; v != start;) {
    const SearchMark& p = *preds.find(v);
    path.nodes.push_back(v);
    path.rels.push_back(p.rel);
    v = p.node;
  }
  path.nodes.push_back(start);
  std::reverse(path.nodes.begin(), path.nodes.end());
  std::reverse(path.rels.begin(), path.rels.end());
  return path;
}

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
  return steps_back_from(preds, start, end);
}

template <typename Expand>
std::optional<PathSteps> search_shortest_path(uint32_t start, uint32_t end, Expand&& expand) {
  HashSearchMarks marks;
  return search_shortest_path_in(marks, start, end, expand);
}

// The path search_shortest_path_in finds, found while reading far less of a large
// graph. `expand_back(node, step)` calls `step(rel, previous)` for every
// relationship the search may walk into `node`.
//
// 1. Searching level by level from both ends, the smaller frontier first, gives the
//    length d of the shortest paths (the first level at which the two meet holds
//    the least sum of distances).
// 2. The nodes on paths of length d are picked out around the meeting level, each
//    with its distance k from the start.
// 3. A search from the start over those nodes only, level by level in list order,
//    gives each node the predecessor the one-sided search gives it: every node one
//    level closer to the start that leads to a node on such a path is on one too,
//    so both searches meet these nodes in the same order.
//
// REQUIRES: `marks` hold nothing from an earlier search.
template <typename Marks, typename Expand, typename ExpandBack>
std::optional<PathSteps> search_shortest_path_both_ways_in(Marks& marks, uint32_t start, uint32_t end,
                                                           Expand&& expand, ExpandBack&& expand_back) {
  if (start == end) return PathSteps{{start}, {}};
  constexpr uint32_t kUnset = 0xFFFFFFFFu;
  auto& from_start = marks.from_start;  // node -> distance
  auto& to_end = marks.to_end;
  std::vector<std::vector<uint32_t>> start_levels{{start}}, end_levels{{end}};
  bool inserted;
  from_start.get_or_insert(start, &inserted) = 0;
  to_end.get_or_insert(end, &inserted) = 0;
  uint32_t length = kUnset;
  while (length == kUnset) {
    const bool forward = start_levels.back().size() <= end_levels.back().size();
    auto& levels = forward ? start_levels : end_levels;
    auto& mine = forward ? from_start : to_end;
    const auto& theirs = forward ? to_end : from_start;
    const uint32_t depth = static_cast<uint32_t>(levels.size());
    std::vector<uint32_t> next;
    auto reach = [&](uint64_t, uint32_t m) {
      bool fresh;
      uint32_t& d = mine.get_or_insert(m, &fresh);
      if (!fresh) return;
      d = depth;
      next.push_back(m);
      if (const uint32_t* other = theirs.find(m)) length = std::min(length, depth + *other);
    };
    for (uint32_t n : levels.back()) {
      if (forward) {
        expand(n, reach);
      } else {
        expand_back(n, reach);
      }
    }
    if (next.empty()) return std::nullopt;  // one side is cut off from the other
    levels.push_back(std::move(next));
  }

  // Nodes on a path of the least length, by their distance from the start.
  auto& on_path = marks.on_path;
  const uint32_t known_to_end = static_cast<uint32_t>(end_levels.size() - 1);
  const uint32_t middle = length > known_to_end ? length - known_to_end : 0;
  for (uint32_t v : start_levels[middle]) {
    const uint32_t* d = to_end.find(v);
    if (d != nullptr && *d == length - middle) on_path.get_or_insert(v, &inserted) = middle;
  }
  for (uint32_t k = middle; k-- > 0;) {
    std::vector<uint32_t> below;
    for (uint32_t u : start_levels[k]) {
      bool leads = false;
      expand(u, [&](uint64_t, uint32_t v) {
        const uint32_t* at = on_path.find(v);
        leads = leads || (at != nullptr && *at == k + 1);
      });
      if (leads) below.push_back(u);
    }
    for (uint32_t u : below) on_path.get_or_insert(u, &inserted) = k;
  }
  for (uint32_t k = middle + 1; k <= length; ++k) {
    std::vector<uint32_t> above;
    for (uint32_t v : end_levels[length - k]) {
      bool follows = false;
      expand_back(v, [&](uint64_t, uint32_t u) {
        const uint32_t* at = on_path.find(u);
        follows = follows || (at != nullptr && *at == k - 1);
      });
      if (follows) above.push_back(v);
    }
    for (uint32_t v : above) on_path.get_or_insert(v, &inserted) = k;
  }

  // The one-sided search, over the nodes on those paths only.
  auto& preds = marks.preds;
  preds.get_or_insert(start, &inserted);
  std::vector<uint32_t> level{start};
  for (uint32_t k = 1; k <= length && preds.find(end) == nullptr; ++k) {
    std::vector<uint32_t> next;
    for (uint32_t n : level) {
      expand(n, [&](uint64_t rel, uint32_t m) {
        const uint32_t* at = on_path.find(m);
        if (at == nullptr || *at != k) return;
        bool fresh;
        SearchMark& p = preds.get_or_insert(m, &fresh);
        if (!fresh) return;
        p.node = n;
        p.rel = rel;
        next.push_back(m);
      });
    }
    level = std::move(next);
  }
  return steps_back_from(preds, start, end);
}

template <typename Expand, typename ExpandBack>
std::optional<PathSteps> search_shortest_path_both_ways(uint32_t start, uint32_t end, Expand&& expand,
                                                        ExpandBack&& expand_back) {
  HashBothWaysMarks marks;
  return search_shortest_path_both_ways_in(marks, start, end, expand, expand_back);
}

// One entry of a node's list of predecessors: the predecessor, the next entry of
// the same list (SearchMark::kNone ends it) and the relationship between them.
struct PredecessorEntry {
  uint32_t node;
  uint32_t next;
  uint64_t rel;
};

// Every route from `start` back to `end` through the predecessor lists (`head_of(v)`:
// the first entry of v's list), depth-first backwards from the end, the choice
// made at the end varying slowest, without recursion: `emit(frames, rels)` gets
// the nodes from the end to the start and the relationships between them.
template <typename HeadOf, typename Emit>
void for_each_route_back(uint32_t start, uint32_t end, const std::vector<PredecessorEntry>& entries,
                         HeadOf&& head_of, Emit&& emit) {
  constexpr uint32_t kNone = SearchMark::kNone;
  // frames[k]: a node k steps back from the end; rels[k - 1] joins frames[k] to
  // frames[k - 1]; cursor[k]: the next predecessor entry of frames[k] to try.
  std::vector<uint32_t> frames{end};
  std::vector<uint32_t> cursor{head_of(end)};
  std::vector<uint64_t> rels;
  auto pop = [&] {
    frames.pop_back();
    cursor.pop_back();
    if (!rels.empty()) rels.pop_back();
  };
  while (!frames.empty()) {
    if (frames.back() == start) {
      emit(frames, rels);
      pop();
      continue;
    }
    const uint32_t c = cursor.back();
    if (c == kNone) {
      pop();
      continue;
    }
    const PredecessorEntry& p = entries[c];
    cursor.back() = p.next;
    frames.push_back(p.node);
    cursor.push_back(head_of(p.node));
    rels.push_back(p.rel);
  }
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
  std::vector<PredecessorEntry> entries;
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
      entries.push_back(PredecessorEntry{n, kNone, rel});
      if (r.tail == kNone) r.head = idx; else entries[r.tail].next = idx;
      r.tail = idx;
    });
  }
  const Reached* at_end = reached.find(end);
  if (!at_end) return {};

  std::vector<PathSteps> out;
  for_each_route_back(
      start, end, entries, [&](uint32_t v) { return reached.find(v)->head; },
      [&](const std::vector<uint32_t>& frames, const std::vector<uint64_t>& rels) {
        out.push_back(PathSteps{std::vector<uint32_t>(frames.rbegin(), frames.rend()),
                                std::vector<uint64_t>(rels.rbegin(), rels.rend())});
      });
  return out;
}

template <typename Expand>
std::vector<PathSteps> search_all_shortest_paths(uint32_t start, uint32_t end, Expand&& expand) {
  HashSearchMarks marks;
  return search_all_shortest_paths_in(marks, start, end, expand);
}

}  // namespace kyv
