#include "kyv/exec/vector/scan/both_ways_routes.h"

#include <algorithm>
#include <string>

#include "kyv/store/graph_backend.h"
#include "kyv/store/int_hash.h"
#include "kyv/store/path_search.h"
#include "kyv/value/work_interrupt.h"

namespace kyv::vec {

namespace {

// Walks the relationships a route may take from a node (forward), or into it
// (backward), in the store's list order: outgoing before incoming.
class Walker {
 public:
  Walker(const GraphBackend& store, const RelationshipPattern& rel) : store_(store), rel_(rel) {}

  // Calls `step(relationship id, far node id)` for each.
  template <typename Step>
  void walk(uint64_t node, bool forward, Step&& step) {
    const RelationshipDirection direction = rel_.direction;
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

// The nodes a search meets, numbered as they are met: the store's searches
// (store/path_search.h) run over such numbers.
class Positions {
 public:
  uint32_t of(uint64_t id) {
    bool fresh = false;
    uint32_t& at = positions_.get_or_insert(id, &fresh);
    if (fresh) {
      at = static_cast<uint32_t>(ids_.size());
      ids_.push_back(id);
    }
    return at;
  }
  uint64_t id(uint32_t position) const { return ids_[position]; }

 private:
  IntHashMap<uint64_t, uint32_t> positions_;
  std::vector<uint64_t> ids_;
};

}  // namespace

std::vector<match_detail::IdRoute> both_ways_routes(const GraphBackend& store, const RelationshipPattern& rel,
                                                    uint64_t start, uint64_t end, uint32_t max_length) {
  std::vector<match_detail::IdRoute> out;
  Walker walker(store, rel);
  Positions positions;
  const uint32_t from = positions.of(start), to = positions.of(end);
  auto walk = [&](uint32_t n, bool forward, auto&& step) {
    poll_interrupt();
    walker.walk(positions.id(n), forward,
                [&](uint64_t relationship, uint64_t far) { step(relationship, positions.of(far)); });
  };
  auto forward = [&](uint32_t n, auto&& step) { walk(n, true, step); };
  auto backward = [&](uint32_t n, auto&& step) { walk(n, false, step); };
  // Steps 1 and 2 are the store's search of one shortest path from both ends:
  // its marks keep the nodes on routes of the least length.
  HashBothWaysMarks marks;
  const auto first = search_shortest_path_both_ways_in(marks, from, to, forward, backward);
  if (!first || first->rels.size() > max_length) return out;
  const auto length = static_cast<uint32_t>(first->rels.size());

  // Step 3: the predecessor lists of the nodes on those routes, level by level.
  constexpr uint32_t kNone = SearchMark::kNone;
  struct Lists {
    uint32_t head = kNone, tail = kNone;
  };
  IntHashMap<uint32_t, Lists> lists;
  std::vector<PredecessorEntry> entries;
  std::vector<uint32_t> level{from};
  for (uint32_t k = 1; k <= length; ++k) {
    std::vector<uint32_t> next;
    for (uint32_t n : level) {
      forward(n, [&](uint64_t relationship, uint32_t m) {
        const uint32_t* at = marks.on_path.find(m);
        if (at == nullptr || *at != k) return;
        bool fresh = false;
        Lists& list = lists.get_or_insert(m, &fresh);
        if (fresh) next.push_back(m);
        const auto index = static_cast<uint32_t>(entries.size());
        entries.push_back(PredecessorEntry{n, kNone, relationship});
        if (list.tail == kNone) {
          list.head = index;
        } else {
          entries[list.tail].next = index;
        }
        list.tail = index;
      });
    }
    level = std::move(next);
  }
  for_each_route_back(
      from, to, entries,
      [&](uint32_t v) {
        const Lists* list = lists.find(v);  // the start has none
        return list != nullptr ? list->head : kNone;
      },
      [&](const std::vector<uint32_t>& frames, const std::vector<uint64_t>& rels) {
        match_detail::IdRoute route;
        route.nodes.reserve(frames.size());
        for (auto f = frames.rbegin(); f != frames.rend(); ++f) route.nodes.push_back(positions.id(*f));
        route.rels.assign(rels.rbegin(), rels.rend());
        out.push_back(std::move(route));
      });
  return out;
}

}  // namespace kyv::vec
