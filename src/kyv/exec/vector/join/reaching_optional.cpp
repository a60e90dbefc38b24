/*
 * Answers a one-hop OPTIONAL MATCH from its bound end instead of from its start candidates.
 * reaching_chain decides whether a pattern qualifies and turns it round; the constructor builds a
 * scan of the turned pattern that fills side_. Each run_from empties the gathered columns,
 * collects the scan's rows through gather, sorts them and only then copies them out. A failed scan
 * or a missing walk place therefore returns before the caller's batch holds any row.
 */
#include "kyv/exec/vector/join/reaching_optional.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "kyv/exec/match/chain_matcher.h"
#include "kyv/exec/vector/core/batch_handoff.h"
#include "kyv/exec/vector/plan/where_anchor.h"
#include "kyv/store/graph_backend.h"

namespace kyv::vec {

namespace {

}  // namespace

std::unique_ptr<PatternChain> reaching_chain(const PatternChain& chain, FunctionRef<bool(std::string_view)> bound) {
  if (chain.chain.size() != 1) return nullptr;
  const auto& [relationship, end] = chain.chain.front();
  if (relationship.length || !end.variable || !bound(*end.variable)) return nullptr;
  if ((chain.start.variable && (bound(*chain.start.variable) || *chain.start.variable == *end.variable)) ||
      (relationship.variable && bound(*relationship.variable)))
    return nullptr;
  WhereAnchor unused;
  if (!chain_maps_cannot_fail(chain, unused)) return nullptr;
  // The bound end becomes element 0, the relationship stays element 1 and the old start becomes
  // element 2. run_from relies on these positions when it reads ids_[2] and ids_[1].
  auto walked = std::make_unique<PatternChain>();
  walked->start = end;
  RelationshipPattern back = relationship;
  back.direction = reversed(relationship.direction);
  walked->chain.emplace_back(std::move(back), chain.start);
  return walked;
}

ReachingRows::ReachingRows(const PatternChain& reversed_chain, const ExpressionEvaluator& evaluator,
                           const EvalContext& context, const std::array<bool, kMaxElements>& uses,
                           const std::array<bool, kMaxElements>& value_slots)
    : store_(evaluator.store),
      forward_(reversed(reversed_chain.chain.front().first.direction)),
      value_slots_(value_slots) {
  side_.reserve(uses, value_slots);
  scan_ = std::make_unique<ChainScan>(reversed_chain, evaluator, context, uses, side_);
}

ReachingRows::~ReachingRows() = default;

void ReachingRows::gather() {
  const uint8_t* elements = side_.elements();
  for (size_t i = 0; i < side_.element_count(); ++i) {
    const size_t e = elements[i];
    ids_[e].insert(ids_[e].end(), side_.ids[e].get(), side_.ids[e].get() + side_.size);
    maps_[e].insert(maps_[e].end(), side_.properties[e].get(), side_.properties[e].get() + side_.size);
  }
  // Values can be moved out because side_ is emptied below, which also gives the scan room for its
  // next rows.
  for (size_t e = 0; e < kMaxElements; ++e)
    if (value_slots_[e])
      for (size_t row = 0; row < side_.size; ++row) values_[e].push_back(std::move(side_.values[e][row]));
  rows_ += side_.size;
  side_.size = 0;
}

ScanEnd ReachingRows::run_from(uint64_t end_id, Batch& target, ChainScan::BatchSink sink, bool early) {
  for (auto& column : ids_) column.clear();
  for (auto& column : maps_) column.clear();
  for (auto& column : values_) column.clear();
  rows_ = 0;
  auto take = [&](Batch&) {
    gather();
    return true;
  };
  const ScanEnd end = scan_->run_from(end_id, take);
  if (end != ScanEnd::Completed) return end;
  // The scan leaves its last, partly filled batch in side_ without calling take, so those rows are
  // collected here.
  gather();
  if (rows_ == 0) return ScanEnd::Completed;

  // The row pipeline's order: the start's walk place (element 2), then, among
  // several relationships from one start, their place in its adjacency walk.
  struct Key {
    uint64_t place;
    uint64_t rank;
    uint32_t row;
  };
  std::vector<Key> keys(rows_);
  std::unordered_map<uint64_t, uint32_t> per_start;  // start -> its rows
  for (size_t row = 0; row < rows_; ++row) {
    const std::optional<uint64_t> place = store_.node_walk_place(ids_[2][row]);
    if (!place) return ScanEnd::NeedsRows;
    keys[row] = Key{*place, 0, static_cast<uint32_t>(row)};
    ++per_start[ids_[2][row]];
  }
  // Fewer starts than rows means some start has several relationships to the end. For rows from a,
  // a and c, two starts stand against three rows, and only a's adjacency is walked.
  if (per_start.size() < rows_) {
    std::unordered_map<uint64_t, uint64_t> rank;  // relationship -> its place in its start's walk
    for (const auto& [start, count] : per_start) {
      if (count < 2) continue;
      uint64_t at = 0;
      match_detail::for_each_adjacent(store_, start, forward_, [&](uint64_t, const RelationshipView& rel, bool) {
        // A relationship met twice in the walk keeps its first place, since emplace ignores the
        // second; at still advances, which leaves gaps but keeps the order.
        rank.emplace(rel.id(), at++);
        return true;
      });
    }
    for (Key& key : keys) {
      auto found = rank.find(ids_[1][key.row]);
      if (found != rank.end()) key.rank = found->second;
    }
  }
  // Keys (place 7, rank 1), (3, 0), (7, 0) come out as (3, 0), (7, 0), (7, 1); full ties keep the
  // backward scan's order.
  std::stable_sort(keys.begin(), keys.end(),
                   [](const Key& x, const Key& y) { return x.place != y.place ? x.place < y.place : x.rank < y.rank; });

  // Written as a scan writes its rows: the batch never left full.
  const uint8_t* elements = target.elements();
  bool stopped = false;
  for (const Key& key : keys) {
    const size_t at = target.size++;
    for (size_t i = 0; i < target.element_count(); ++i) {
      const size_t e = elements[i];
      target.ids[e][at] = ids_[e][key.row];
      target.properties[e][at] = maps_[e][key.row];
    }
    for (size_t e = 0; e < kMaxElements; ++e)
      if (value_slots_[e]) target.values[e][at] = values_[e][key.row];
    if (target.full() && !make_batch_room(target, sink, early, stopped)) return ScanEnd::Stopped;
  }
  return ScanEnd::Completed;
}

}  // namespace kyv::vec
