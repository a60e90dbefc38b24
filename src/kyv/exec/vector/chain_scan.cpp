/*
 * Walks a pattern's chain depth first and hands its matches to a sink in column batches. run finds
 * the start nodes, expand follows one hop and calls itself for the next, and emit copies the
 * finished path into a row. The current path lives in ids_ and properties_, where the start is
 * element 0 and hop k fills 2k+1 (relationship) and 2k+2 (far node). A false return unwinds the
 * walk, with stopped_ or needs_rows_ telling run why.
 */
#include "kyv/exec/vector/chain_scan.h"

#include "kyv/exec/match/chain_matcher.h"
#include "kyv/store/graph_backend.h"
#include "kyv/value/interned_names.h"
#include "kyv/value/work_interrupt.h"

namespace kyv::vec {

struct ChainScan::Hop {
  Hop(const RelationshipPattern& r, const NodePattern& n) : rel(&r), rel_test(r), node_test(n) {}
  // Points into the chain given to the constructor, which must outlive the scan.
  const RelationshipPattern* rel;
  match_detail::RelationshipConstraint rel_test;
  match_detail::NodeConstraint node_test;
  bool read_node = false;  // the far node's record is read (tested or its columns used)
};

ChainScan::ChainScan(const PatternChain& chain, const ExpressionEvaluator& evaluator, const EvalContext& context,
                     const std::array<bool, kMaxElements>& uses)
    : chain_(chain), evaluator_(evaluator), context_(context), uses_(uses), start_test_(chain.start) {
  for (size_t k = 0; k < chain.chain.size(); ++k) {
    auto hop = std::make_unique<Hop>(chain.chain[k].first, chain.chain[k].second);
    hop->read_node = !hop->node_test.accepts_any() || uses_[2 * k + 2];
    hops_.push_back(std::move(hop));
  }
  batch_.reserve(uses_);
  for (size_t e = 0; e < kMaxElements; ++e)
    if (uses_[e]) used_.push_back(e);
}

ChainScan::~ChainScan() = default;

ScanEnd ChainScan::run(BatchSink sink) {
  sink_ = &sink;
  auto start = [&](const NodeView& view) {
    poll_interrupt();
    ids_[0] = view.id();
    properties_[0] = &view.properties();
    return expand(0, view.id());
  };
  const NodePattern& pattern = chain_.start;
  if (pattern.labels.size() == 1 && !pattern.properties) {
    // The label's walk with the pattern's one test, the label by its number.
    const uint32_t label = InternedNames::labels().find(pattern.labels.front());
    // A label name without a number matches no node, so the scan completes with no rows.
    if (label == InternedNames::kNone) return ScanEnd::Completed;
    evaluator_.store.for_each_node_with_label(pattern.labels.front(), [&](const NodeView& view) {
      // True here means go on to the next node, not that this one matched.
      return !view.labels().contains_number(label) || start(view);
    });
  } else if (!match_detail::for_each_node_candidate(evaluator_.store, evaluator_, context_, start_test_, start).ok()) {
    needs_rows_ = true;
  }
  // Rows still in the batch are dropped here, but full batches may already have reached the sink.
  if (needs_rows_) return ScanEnd::NeedsRows;
  if (stopped_) return ScanEnd::Stopped;
  if (batch_.size > 0 && !(*sink_)(batch_)) return ScanEnd::Stopped;
  batch_.size = 0;
  return ScanEnd::Completed;
}

bool ChainScan::emit() {
  const size_t row = batch_.size++;
  for (size_t e : used_) {
    batch_.ids[e][row] = ids_[e];
    batch_.properties[e][row] = properties_[e];
  }
  if (!batch_.full()) return true;
  const bool go_on = (*sink_)(batch_);
  batch_.size = 0;
  if (!go_on) stopped_ = true;
  return go_on;
}

bool ChainScan::expand(size_t k, uint64_t node_id) {
  if (k == hops_.size()) return emit();
  Hop& hop = *hops_[k];
  const GraphBackend& store = evaluator_.store;
  // Carries a stop out of the callback, since the walk's own result is not used.
  bool go_on = true;
  match_detail::for_each_adjacent(
      store, node_id, hop.rel->direction, [&](uint64_t far, const RelationshipView& rel, bool) {
        const uint64_t rel_id = rel.id();
        // A path takes a relationship once, though nodes may repeat: at k = 2 the new id is
        // compared with ids_[1] and ids_[3].
        for (size_t j = 0; j < k; ++j)
          if (ids_[2 * j + 1] == rel_id) return true;
        if (!hop.rel_test.type_allowed(rel.rel_type())) return true;
        // Stays null when the far node is not read; emit never copies it then, as a used element
        // sets read_node.
        const PropertyMap* far_properties = nullptr;
        if (hop.read_node) {
          auto view = store.get_node(far);
          if (!view) return true;
          auto ok = hop.node_test.test(evaluator_, context_, *view);
          if (!ok.ok()) {
            needs_rows_ = true;
            return go_on = false;
          }
          if (!*ok) return true;
          far_properties = &view->properties();
        }
        auto ok = hop.rel_test.test_properties(evaluator_, context_, rel.properties());
        if (!ok.ok()) {
          needs_rows_ = true;
          return go_on = false;
        }
        if (!*ok) return true;
        // Nothing is undone on return: the next candidate at this hop overwrites these slots
        // before going deeper.
        ids_[2 * k + 1] = rel_id;
        properties_[2 * k + 1] = &rel.properties();
        ids_[2 * k + 2] = far;
        properties_[2 * k + 2] = far_properties;
        go_on = expand(k + 1, far);
        return go_on;
      });
  return go_on && !needs_rows_;
}

}  // namespace kyv::vec
