#include "kyv/exec/vector/expression/compiled_patterns.h"

#include <algorithm>
#include <string>
#include <vector>

#include "kyv/exec/match/chain_matcher.h"
#include "kyv/store/graph_backend.h"

namespace kyv::vec {

namespace {

// One end of the hop: a node column of the row (`element` >= 0) or a node the
// pattern introduces (-1), with the labels it must carry.
struct HopEnd {
  int element = -1;
  std::vector<std::string> labels;
};

RelationshipDirection reversed(RelationshipDirection d) {
  if (d == RelationshipDirection::Outgoing) return RelationshipDirection::Incoming;
  if (d == RelationshipDirection::Incoming) return RelationshipDirection::Outgoing;
  return d;
}

class HopPredicate final : public CompiledOperation {
 public:
  HopPredicate(HopEnd start, HopEnd end, std::vector<std::string> types, RelationshipDirection direction)
      : start_(std::move(start)), end_(std::move(end)), types_(std::move(types)), direction_(direction) {}

  bool read(const Batch& batch, size_t row, Value& out) const override {
    if (store_ == nullptr) return false;
    out = Value::boolean(found(batch, row));
    return true;
  }

  void bind_run(const ExpressionEvaluator& evaluator, const EvalContext& context) override {
    (void)context;
    store_ = &evaluator.store;
  }

 private:
  bool type_wanted(const RelationshipView& rel) const {
    return types_.empty() || std::find(types_.begin(), types_.end(), rel.rel_type()) != types_.end();
  }

  bool has_labels(uint64_t node, const std::vector<std::string>& labels) const {
    if (labels.empty()) return true;
    const auto view = store_->get_node(node);
    if (!view) return false;
    for (const std::string& label : labels)
      if (!view->labels().contains(label)) return false;
    return true;
  }

  // Whether a relationship of `from` in `direction` of a wanted type reaches a
  // node that is `target` (when given) and carries `labels`.
  bool reaches(uint64_t from, RelationshipDirection direction, const uint64_t* target,
               const std::vector<std::string>& labels) const {
    bool hit = false;
    match_detail::for_each_adjacent(*store_, from, direction,
                                    [&](uint64_t far, const RelationshipView& rel, bool) {
                                      if (target != nullptr && far != *target) return true;
                                      if (!type_wanted(rel) || !has_labels(far, labels)) return true;
                                      hit = true;
                                      return false;
                                    });
    return hit;
  }

  bool found(const Batch& batch, size_t row) const {
    const uint64_t a = start_.element >= 0 ? batch.ids[static_cast<size_t>(start_.element)][row] : kNoEntity;
    const uint64_t b = end_.element >= 0 ? batch.ids[static_cast<size_t>(end_.element)][row] : kNoEntity;
    if ((start_.element >= 0 && a == kNoEntity) || (end_.element >= 0 && b == kNoEntity)) return false;
    if (start_.element >= 0 && !has_labels(a, start_.labels)) return false;
    if (end_.element >= 0 && !has_labels(b, end_.labels)) return false;
    if (start_.element >= 0 && end_.element >= 0) {
      // Between two known nodes only the far end's id is compared: walk the
      // shorter list.
      if (store_->degree(b) < store_->degree(a)) return reaches(b, reversed(direction_), &a, {});
      return reaches(a, direction_, &b, {});
    }
    if (start_.element >= 0) return reaches(a, direction_, nullptr, end_.labels);
    return reaches(b, reversed(direction_), nullptr, start_.labels);
  }

  HopEnd start_, end_;
  std::vector<std::string> types_;
  RelationshipDirection direction_;
  const GraphBackend* store_ = nullptr;
};

// The end `node` of the hop, or nullopt when it is not one the walk takes.
std::optional<HopEnd> hop_end(const NodePattern& node, const Lowering& lowering) {
  if (node.properties) return std::nullopt;
  HopEnd end;
  end.labels = node.labels;
  if (!node.variable) return end;
  const int element = lowering.element_of(*node.variable);
  if (element == CompiledValue::kUnboundName) return end;
  if (element < 0 || static_cast<size_t>(element) >= kMaxElements || element % 2 != 0) return std::nullopt;
  end.element = element;
  return end;
}

}  // namespace

std::unique_ptr<CompiledOperation> lower_pattern_predicate(const ex::PatternPredicate& predicate,
                                                           const Lowering& lowering) {
  const Pattern& pattern = predicate.pattern;
  if (pattern.parts.size() != 1 || pattern.parts[0].variable) return nullptr;
  const PatternElement& element = pattern.parts[0].element;
  if (element.kind() != PatternElement::Kind::Chain || element.chain().chain.size() != 1) return nullptr;
  const PatternChain& chain = element.chain();
  const auto& [rel, far] = chain.chain[0];
  if (rel.length || rel.properties) return nullptr;
  if (rel.variable && lowering.element_of(*rel.variable) != CompiledValue::kUnboundName) return nullptr;
  auto start = hop_end(chain.start, lowering);
  auto end = hop_end(far, lowering);
  if (!start || !end || (start->element < 0 && end->element < 0)) return nullptr;
  // A name the pattern introduces twice would tie its ends together.
  if (chain.start.variable && far.variable && *chain.start.variable == *far.variable && start->element < 0)
    return nullptr;
  if (start->element >= 0) lowering.uses[static_cast<size_t>(start->element)] = true;
  if (end->element >= 0) lowering.uses[static_cast<size_t>(end->element)] = true;
  return std::make_unique<HopPredicate>(std::move(*start), std::move(*end), rel.types, rel.direction);
}

}  // namespace kyv::vec
