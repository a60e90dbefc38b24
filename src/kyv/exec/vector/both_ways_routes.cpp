/*
 * Finds the shortest routes between two nodes by growing a search from both ends until they meet,
 * then keeping only the nodes that lie on a route of that least length. The three steps share one
 * Walker and hand on distances: meeting_length fills the levels and distance maps, mark_on_routes
 * turns them into one map of nodes on routes, and both_ways_routes walks forward through that map
 * alone to build predecessor lists. The routes are read back from the end over those lists. The
 * steps must run in this order, since each reads what the one before has completed.
 */
#include "kyv/exec/vector/both_ways_routes.h"

#include <algorithm>
#include <string>

#include "kyv/store/graph_backend.h"
#include "kyv/store/int_hash.h"
#include "kyv/store/path_search.h"
#include "kyv/value/work_interrupt.h"

namespace kyv::vec {

namespace {

using Distances = IntHashMap<uint64_t, uint32_t>;

// Walks the relationships a route may take from a node (forward), or into it
// (backward), in the store's list order: outgoing before incoming.
class Walker {
 public:
  // Keeps references only, so the store and the pattern must outlive the walker.
  Walker(const GraphBackend& store, const RelationshipPattern& rel) : store_(store), rel_(rel) {}

  // Calls `step(relationship id, far node id)` for each.
  template <typename Step>
  void walk(uint64_t node, bool forward, Step&& step) {
    const RelationshipDirection direction = rel_.direction;
    // Backward swaps the two lists: for an Outgoing pattern a forward walk reads outgoing
    // relationships and a backward one incoming. A pattern with neither direction reads both lists
    // either way.
    const bool out = forward ? direction != RelationshipDirection::Incoming : direction != RelationshipDirection::Outgoing;
    const bool in = forward ? direction != RelationshipDirection::Outgoing : direction != RelationshipDirection::Incoming;
    auto visit = [&](uint64_t far, const RelationshipView& view) {
      if (allowed(view.rel_type())) step(view.id(), far);
      return true;
    };
    if (out) store_.for_each_outgoing(node, visit);
    if (in) store_.for_each_incoming(node, visit);
  }

 private:
  // The pattern's type test, the last type names seen remembered by address.
  bool allowed(const std::string& type) {
    if (rel_.types.empty()) return true;
    // Equal addresses are taken as equal names, so a name seen must stay in place, unchanged,
    // while the walker lives. The reverse is not assumed: an equal name at another address just
    // goes through the search below. One slot for each answer keeps both quick when allowed and
    // refused types alternate.
    if (&type == last_allowed_) return true;
    if (&type == last_refused_) return false;
    const bool ok = std::find(rel_.types.begin(), rel_.types.end(), type) != rel_.types.end();
    (ok ? last_allowed_ : last_refused_) = &type;
    return ok;
  }

  const GraphBackend& store_;
  const RelationshipPattern& rel_;
  const std::string* last_allowed_ = nullptr;
  const std::string* last_refused_ = nullptr;
};

// The largest uint32_t, so the first meeting found always wins the std::min in meeting_length.
constexpr uint32_t kUnset = 0xFFFFFFFFu;

// Step 1: the least length of a route, kUnset when there is none of at most
// `max_length`; the levels reached from each end.
uint32_t meeting_length(Walker& walker, uint64_t start, uint64_t end, uint32_t max_length,
                        std::vector<std::vector<uint64_t>>& start_levels, std::vector<std::vector<uint64_t>>& end_levels,
                        Distances& from_start, Distances& to_end) {
  // Level k of either side holds the nodes k steps from that side's end, so a side with n levels
  // knows distances 0 to n - 1.
  start_levels = {{start}};
  end_levels = {{end}};
  from_start.get_or_insert(start) = 0;
  to_end.get_or_insert(end) = 0;
  uint32_t length = kUnset;
  while (length == kUnset) {
    // A level more gives routes one longer than the levels so far could.
    if (start_levels.size() + end_levels.size() - 1 > max_length) return kUnset;
    poll_interrupt();
    // The side with the smaller last level grows, the start's on a tie, which keeps the number of
    // nodes walked low.
    const bool forward = start_levels.back().size() <= end_levels.back().size();
    auto& levels = forward ? start_levels : end_levels;
    Distances& mine = forward ? from_start : to_end;
    const Distances& theirs = forward ? to_end : from_start;
    const auto depth = static_cast<uint32_t>(levels.size());
    std::vector<uint64_t> next;
    for (uint64_t n : levels.back()) {
      walker.walk(n, forward, [&](uint64_t, uint64_t m) {
        bool fresh = false;
        uint32_t& d = mine.get_or_insert(m, &fresh);
        // A node already in this side's map was reached at the same or a smaller depth, so its
        // first distance stands.
        if (!fresh) return;
        d = depth;
        next.push_back(m);
        // A meeting does not stop the level: the loop condition is tested only once every node of
        // it is walked. mark_on_routes needs the whole level, as other nodes in it may lie on
        // equally short routes.
        if (const uint32_t* other = theirs.find(m)) length = std::min(length, depth + *other);
      });
    }
    if (next.empty()) return kUnset;  // one side is cut off from the other
    levels.push_back(std::move(next));
  }
  return length <= max_length ? length : kUnset;
}

// Step 2: the nodes on routes of `length`, each with its distance from the start.
void mark_on_routes(Walker& walker, uint32_t length, const std::vector<std::vector<uint64_t>>& start_levels,
                    const std::vector<std::vector<uint64_t>>& end_levels, const Distances& to_end, Distances& on_path) {
  const auto known_to_end = static_cast<uint32_t>(end_levels.size() - 1);
  // The distance from the start at which the two searches join. With length 5 and three end levels
  // (distances 0 to 2), middle is 3: nodes 3 from the start and 2 from the end are marked first,
  // then levels 2 to 0 from the start's side and 4 to 5 from the end's.
  const uint32_t middle = length > known_to_end ? length - known_to_end : 0;
  for (uint64_t v : start_levels[middle]) {
    const uint32_t* d = to_end.find(v);
    // Being 3 from the start is not enough in that example; a node whose distance to the end is
    // missing or differs lies on no shortest route.
    if (d != nullptr && *d == length - middle) on_path.get_or_insert(v) = middle;
  }
  // Goes down from the middle, because a node at k counts only if it leads to one already marked
  // at k + 1. The decrement inside the test lets the unsigned k reach 0 and stop.
  for (uint32_t k = middle; k-- > 0;) {
    std::vector<uint64_t> below;
    for (uint64_t u : start_levels[k]) {
      bool leads = false;
      walker.walk(u, true, [&](uint64_t, uint64_t v) {
        const uint32_t* at = on_path.find(v);
        leads = leads || (at != nullptr && *at == k + 1);
      });
      if (leads) below.push_back(u);
    }
    for (uint64_t u : below) on_path.get_or_insert(u) = k;
  }
  for (uint32_t k = middle + 1; k <= length; ++k) {
    std::vector<uint64_t> above;
    // A node at k from the start is length - k from the end, so k equal to length picks level 0,
    // the end itself.
    for (uint64_t v : end_levels[length - k]) {
      bool follows = false;
      walker.walk(v, false, [&](uint64_t, uint64_t u) {
        const uint32_t* at = on_path.find(u);
        follows = follows || (at != nullptr && *at == k - 1);
      });
      if (follows) above.push_back(v);
    }
    for (uint64_t v : above) on_path.get_or_insert(v) = k;
  }
}

}  // namespace

// Gives an empty list when no route of at most max_length exists. Parallel relationships between
// the same two nodes give separate routes, as routes differ by relationship ids too.
std::vector<match_detail::IdRoute> both_ways_routes(const GraphBackend& store, const RelationshipPattern& rel,
                                                    uint64_t start, uint64_t end, uint32_t max_length) {
  std::vector<match_detail::IdRoute> out;
  Walker walker(store, rel);
  std::vector<std::vector<uint64_t>> start_levels, end_levels;
  Distances from_start, to_end;
  const uint32_t length = meeting_length(walker, start, end, max_length, start_levels, end_levels, from_start, to_end);
  if (length == kUnset) return out;
  Distances on_path;
  mark_on_routes(walker, length, start_levels, end_levels, to_end, on_path);

  // Step 3: the predecessor lists of the nodes on the routes, nodes numbered in
  // the order reached (the start 0).
  constexpr uint32_t kNone = SearchMark::kNone;
  // A node's predecessors form a linked list inside `entries`: head and tail are indexes there,
  // kNone while the list is empty.
  struct Reached {
    uint64_t id;
    uint32_t head = kNone, tail = kNone;
  };
  std::vector<Reached> reached{Reached{start}};
  Distances position;  // node id -> its number
  position.get_or_insert(start) = 0;
  std::vector<PredecessorEntry> entries;
  std::vector<uint32_t> level{0};
  for (uint32_t k = 1; k <= length; ++k) {
    std::vector<uint32_t> next;
    for (uint32_t n : level) {
      // The id is passed by value, so `reached` may grow and move its elements during the walk.
      walker.walk(reached[n].id, true, [&](uint64_t relationship, uint64_t m) {
        const uint32_t* at = on_path.find(m);
        // Only steps from distance k - 1 to a marked node at k pass, so every entry lies on a
        // shortest route and reading back meets no dead end.
        if (at == nullptr || *at != k) return;
        bool fresh = false;
        uint32_t& p = position.get_or_insert(m, &fresh);
        // A node is numbered once, but each further relationship into it still adds an entry
        // below.
        if (fresh) {
          p = static_cast<uint32_t>(reached.size());
          reached.push_back(Reached{m});
          next.push_back(p);
        }
        const uint32_t at_m = p;
        const auto index = static_cast<uint32_t>(entries.size());
        entries.push_back(PredecessorEntry{n, kNone, relationship});
        // Taken only after the push_back above, which could have left an earlier reference
        // dangling.
        Reached& r = reached[at_m];
        if (r.tail == kNone) {
          r.head = index;
        } else {
          // Appending at the tail keeps the predecessors in the order they were walked.
          entries[r.tail].next = index;
        }
        r.tail = index;
      });
    }
    level = std::move(next);
  }
  const uint32_t* at_end = position.find(end);
  if (at_end == nullptr) return out;
  for_each_route_back(
      0, *at_end, entries, [&](uint32_t v) { return reached[v].head; },
      [&](const std::vector<uint32_t>& frames, const std::vector<uint64_t>& rels) {
        match_detail::IdRoute route;
        // Frames and relationships come end first, so both are reversed to make the route run from
        // start to end.
        route.nodes.reserve(frames.size());
        for (auto f = frames.rbegin(); f != frames.rend(); ++f) route.nodes.push_back(reached[*f].id);
        route.rels.assign(rels.rbegin(), rels.rend());
        out.push_back(std::move(route));
      });
  return out;
}

}  // namespace kyv::vec
