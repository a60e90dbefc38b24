#include "kyv/exec/vector/scan/aimed_hop.h"

#include <algorithm>
#include <vector>

#include "kyv/exec/match/chain_matcher.h"
#include "kyv/store/graph_backend.h"

namespace kyv::vec {

namespace {

// Past this hop maximum the walk back reaches too far to narrow anything.
constexpr uint32_t kMaxAimedLength = 4;
// The adjacency entries a walk back may read: this many per relationship of the
// node the walk forward starts from, and at least kMinEntries.
constexpr uint64_t kEntriesPerStep = 32;
constexpr uint64_t kMinEntries = 4096;

}  // namespace

AimedHop::AimedHop(const RelationshipPattern& rel)
    : test_(rel), back_(reversed(rel.direction)), max_(match_detail::length_bounds(*rel.length).max) {}

const std::unordered_map<uint64_t, uint32_t>* AimedHop::toward(const GraphBackend& store, uint64_t from,
                                                               uint64_t target) {
  if (max_ > kMaxAimedLength) return nullptr;
  if (!built_ || target_ != target) {
    built_ = true;
    target_ = target;
    usable_ = build(store, from, target);
  }
  return usable_ ? &distances_ : nullptr;
}

bool AimedHop::build(const GraphBackend& store, uint64_t from, uint64_t target) {
  distances_.clear();
  distances_.emplace(target, 0);
  const uint64_t budget = std::max(kMinEntries, kEntriesPerStep * store.degree(from));
  uint64_t entries = 0;
  const std::string* last_type = nullptr;
  bool type_allowed = false;
  std::vector<uint64_t> frontier{target}, next;
  // A node more than max - 1 steps away cannot be stepped to: the step itself
  // takes one of the hop's max.
  for (uint32_t d = 1; d + 1 <= max_ && !frontier.empty(); ++d) {
    next.clear();
    for (uint64_t node : frontier) {
      entries += store.degree(node);
      if (entries > budget) return false;
      match_detail::for_each_adjacent(store, node, back_, [&](uint64_t far, const RelationshipView& rel, bool) {
        const std::string* type = &rel.rel_type();
        if (type != last_type) {
          last_type = type;
          type_allowed = test_.type_allowed(*type);
        }
        if (type_allowed && distances_.emplace(far, d).second) next.push_back(far);
        return true;
      });
    }
    frontier.swap(next);
  }
  return true;
}

}  // namespace kyv::vec
