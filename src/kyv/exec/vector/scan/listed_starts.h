// ListedStarts: the nodes of a label that the store looks up by any of several
// property values, each once, in the order the label's walk meets them.
//
// An anchor by a list (`p.id IN $ids`, see vector/plan/where_anchor.h) looks each
// value up; the candidates of two values may overlap (1 and 1.0 find the same
// nodes), so they are united and put in the walk's order by the nodes' places
// in it (GraphBackend::node_walk_place). A store that keeps no places gives the
// set of candidates instead, and the caller walks the label, skipping the rest.
//
// Thread-safe: a plain value.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/match/match_constraints.h"
#include "kyv/exec/vector/core/batch.h"
#include "kyv/store/graph_backend.h"
#include "kyv/value/value.h"

namespace kyv::vec {

struct ListedStarts {
  bool ordered = false;           // `nodes` is in the walk's order; else only `set` is filled
  std::vector<uint64_t> nodes;    // ordered: every candidate once
  std::unordered_set<uint64_t> set;  // not ordered: every candidate
};

// The candidates of `label` (every node when empty) looked up by each of `keys`; nullopt when the store
// cannot look one of them up, or they are more than a few percent of the label
// (the caller then walks the whole label).
std::optional<ListedStarts> listed_starts(const GraphBackend& store, std::string_view label,
                                          const std::vector<match_detail::LookupKey>& keys);

// listed_starts over the first label of the node pattern `start`, or over every
// node for a pattern without one.
std::optional<ListedStarts> listed_starts(const GraphBackend& store, const NodePattern& start,
                                          const std::vector<match_detail::LookupKey>& keys);

// The nodes of `ids` that the store holds, each once, in the walks' order (an
// anchor by id, see vector/plan/where_anchor.h); unordered (the set alone) on a
// store that keeps no places.
ListedStarts listed_ids(const GraphBackend& store, const std::vector<uint64_t>& ids);

// The nodes from which the first `position` hops of `chain` (single hops) can
// reach one of `ends`, in the walks' order (unordered on a store without
// places): the hops walked back from `ends` by direction and type, ignoring the
// tests of the nodes on the way and relationship uniqueness (a superset of the
// starts of the matches whose node at `position` is one of `ends`); nullopt when
// a step meets more than a few percent of the nodes (the caller walks them all).
// REQUIRES: the first `position` hops of `chain` are single hops.
std::optional<ListedStarts> starts_reaching(const GraphBackend& store, const PatternChain& chain, size_t position,
                                            std::vector<uint64_t> ends);

// The starts of an UNWIND whose element pins its chain's start by id
// (BatchPlan::unwound_ids): the list's integers in its order, repeats kept, as
// the element-by-element scans meet them (a negative one or a null pins no
// node; a node missing from the store is passed over by the scan). nullopt
// when an element is of another kind (a float may equal an id): each element
// is then scanned alone.
// REQUIRES: `list` is a list.
std::optional<ListedStarts> unwound_id_starts(const Value& list);

// Writes into value slot `slot` of each row of `batch` the element that the
// row's start was scanned for: the integer of its id.
// REQUIRES: the batch has the start's ids and a value column at `slot`.
void write_unwound_ids(Batch& batch, int slot);

}  // namespace kyv::vec
