/*
 * Gathers candidate start nodes from property lookups, given ids or a walk back from end nodes,
 * and puts them in the order in which the store's walk meets them. Each candidate is paired with
 * its place and sorted; if a held node has no place, the candidates go into an unordered set
 * instead. An empty optional tells the caller that no usable list was made. Starts from an unwound
 * list are the exception: they keep the list's own order and repeats, and their ids are later
 * written back as the element values.
 */
#include "kyv/exec/vector/scan/listed_starts.h"

#include <algorithm>
#include <utility>

#include "kyv/exec/match/chain_matcher.h"
#include "kyv/value/work_interrupt.h"

namespace kyv::vec {

std::optional<ListedStarts> listed_starts(const GraphBackend& store, std::string_view label,
                                          const std::vector<match_detail::LookupKey>& keys) {
  // Past a few percent of the label, the label's own walk (in order, its records
  // side by side) costs less than finding, sorting and visiting the candidates.
  const uint64_t members = label.empty() ? store.node_count() : store.count_nodes_with_label(label);
  // A label of 1,000,000 nodes allows 31,250 candidates; below 32,768 nodes the floor of 1024
  // applies.
  const uint64_t limit = std::max<uint64_t>(1024, members / 32);
  std::vector<uint64_t> found;
  for (const match_detail::LookupKey& key : keys) {
    poll_interrupt();
    LookupWalk walk = match_detail::for_each_looked_up_node(store, label, key, [&](const NodeView& view) {
      // The limit runs across all keys, and a node found by two keys counts twice, since repeats
      // are removed only after the sort.
      found.push_back(view.id());
      return found.size() <= limit;
    });
    if (walk != LookupWalk::Completed) return std::nullopt;
  }
  ListedStarts starts;
  std::vector<std::pair<uint64_t, uint64_t>> placed;  // (place, id)
  placed.reserve(found.size());
  for (uint64_t id : found) {
    std::optional<uint64_t> place = store.node_walk_place(id);
    if (!place) {
      // One node without a place gives up the order for all: the set takes every candidate, those
      // already placed included, and `ordered` stays false.
      starts.set.insert(found.begin(), found.end());
      return starts;
    }
    placed.emplace_back(*place, id);
  }
  std::sort(placed.begin(), placed.end());
  // A node's repeats carry the same place, so sorting makes them neighbours, which std::unique
  // needs: (7, a), (3, b), (7, a) leaves b, a.
  placed.erase(std::unique(placed.begin(), placed.end()), placed.end());
  starts.ordered = true;
  starts.nodes.reserve(placed.size());
  for (const auto& [place, id] : placed) starts.nodes.push_back(id);
  return starts;
}

std::optional<ListedStarts> listed_starts(const GraphBackend& store, const NodePattern& start,
                                          const std::vector<match_detail::LookupKey>& keys) {
  return listed_starts(store, start.labels.empty() ? std::string_view() : std::string_view(start.labels.front()), keys);
}

ListedStarts listed_ids(const GraphBackend& store, const std::vector<uint64_t>& ids) {
  ListedStarts starts;
  std::vector<std::pair<uint64_t, uint64_t>> placed;  // (place, id)
  placed.reserve(ids.size());
  for (uint64_t id : ids) {
    std::optional<uint64_t> place = store.node_walk_place(id);
    if (place) {
      placed.emplace_back(*place, id);
      continue;
    }
    // No place can mean no such node or a store without places, and only this read tells them
    // apart. The set filled below takes all of `ids`, so it may include some the store does not
    // hold.
    if (!store.get_node(id)) continue;  // no such node
    starts.set.insert(ids.begin(), ids.end());
    return starts;
  }
  std::sort(placed.begin(), placed.end());
  placed.erase(std::unique(placed.begin(), placed.end()), placed.end());
  starts.ordered = true;
  starts.nodes.reserve(placed.size());
  for (const auto& [place, id] : placed) starts.nodes.push_back(id);
  return starts;
}

std::optional<ListedStarts> starts_reaching(const GraphBackend& store, const PatternChain& chain, size_t position,
                                            std::vector<uint64_t> ends) {
  const uint64_t limit = std::max<uint64_t>(1024, store.node_count() / 32);
  std::unordered_set<uint64_t> seen;
  std::vector<uint64_t> next;
  // Counts down from hop position - 1 to 0; with position 0 no hop is walked and `ends` themselves
  // become the starts.
  for (size_t i = position; i-- > 0;) {
    const RelationshipPattern& rel = chain.chain[i].first;
    // Walked backwards, an outgoing hop arrives through the incoming lists.
    const bool incoming = rel.direction != RelationshipDirection::Incoming;
    const bool outgoing = rel.direction != RelationshipDirection::Outgoing;
    uint64_t entries = 0;
    auto add = [&](uint64_t other, const RelationshipView& view) {
      // Entries are counted before the type test and afresh for each hop, so a hop over many
      // relationships of other types also gives up: with a limit of 1024, at the 8193rd entry.
      if (++entries > 8 * limit) return false;
      if (!rel.types.empty() && std::find(rel.types.begin(), rel.types.end(), view.rel_type()) == rel.types.end())
        return true;
      if (seen.insert(other).second) next.push_back(other);
      return next.size() <= limit;
    };
    for (uint64_t node : ends) {
      poll_interrupt();
      if (incoming && !store.for_each_incoming(node, add)) return std::nullopt;
      if (outgoing && !store.for_each_outgoing(node, add)) return std::nullopt;
    }
    // The nodes just reached become the ends of the hop before. `seen` is emptied because a node
    // may rightly turn up again at another hop.
    ends.swap(next);
    next.clear();
    seen.clear();
  }
  return listed_ids(store, ends);
}

std::optional<ListedStarts> unwound_id_starts(const Value& list) {
  ListedStarts starts;
  // Here the flag means that `nodes` is filled and visited as it stands; nothing is sorted by
  // place.
  starts.ordered = true;
  starts.nodes.reserve(list.as_list().size());
  for (const Value& element : list.as_list()) {
    // The list [7, null, -1, 7] gives the starts 7, 7.
    if (element.is_null()) continue;
    if (!element.is(Value::Kind::Integer)) return std::nullopt;
    if (element.as_int() >= 0) starts.nodes.push_back(static_cast<uint64_t>(element.as_int()));
  }
  return starts;
}

// The value is rebuilt from the id because skipped elements break any match between row and list
// position. The cast loses nothing, as unwound_id_starts takes only non-negative signed integers.
void write_unwound_ids(Batch& batch, int slot) {
  const uint64_t* ids = batch.ids[0].get();
  Value* values = batch.values[static_cast<size_t>(slot)].get();
  for (size_t row = 0; row < batch.size; ++row) values[row] = Value::integer(static_cast<int64_t>(ids[row]));
}

}  // namespace kyv::vec
