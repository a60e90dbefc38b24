// BoundHop: the matches of a MERGE pattern of one relationship between two
// bound nodes, found without the pattern matcher's rows.
//
// Thread-safety: a BoundHop is read only; one find() call serves one row.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/run/entity_values.h"
#include "kyv/exec/run/eval_context.h"
#include "kyv/store/graph_backend.h"
#include "kyv/value/work_interrupt.h"

namespace kyv {

// A pattern `(a)-[r:T]->(b)` (or `<-`) between two names, without labels,
// properties or a path name: where both names hold nodes of the store, its
// matches are the relationships of type T between them, in the order of a's
// list in the hop's direction, as the pattern matcher walks them; found here
// without the matcher's rows or reading either node.
class BoundHop {
 public:
  // The hop of `part`, or nullopt when the part has another form.
  static std::optional<BoundHop> of(const PatternPart& part) {
    if (part.variable || part.element.kind() != PatternElement::Kind::Chain) return std::nullopt;
    const PatternChain& chain = part.element.chain();
    if (chain.chain.size() != 1) return std::nullopt;
    const auto& [rel, end] = chain.chain.front();
    auto plain = [](const NodePattern& node) { return node.variable && node.labels.empty() && !node.properties; };
    if (!plain(chain.start) || !plain(end) || rel.types.size() != 1 || rel.length || rel.properties ||
        rel.direction == RelationshipDirection::Both)
      return std::nullopt;
    if (rel.variable && (*rel.variable == *chain.start.variable || *rel.variable == *end.variable)) return std::nullopt;
    return BoundHop(chain, rel);
  }

  // The relationship values between the row's two nodes, in the matcher's
  // order (with `first_only`, at most one); false, with nothing found, when the
  // row does not bind both names to nodes of the store or binds the
  // relationship's name: the matcher then decides.
  bool find(const GraphBackend& store, const EvalContext& row, bool first_only, std::vector<Value>& found) const {
    found.clear();
    const Value* from = row.lookup(*start_->variable);
    const Value* to = row.lookup(*end_->variable);
    if (from == nullptr || to == nullptr || !from->is(Value::Kind::Node) || !to->is(Value::Kind::Node)) return false;
    if (rel_->variable && row.lookup(*rel_->variable) != nullptr) return false;
    const uint64_t a = from->node_id();
    const uint64_t b = to->node_id();
    if (!store.get_node(a) || !store.get_node(b)) return false;
    between(store, a, b, first_only, found);
    return true;
  }

  // The relationship values between nodes `a` (the start's) and `b` (the
  // end's), as find() gives them. REQUIRES: the store holds both nodes.
  void between(const GraphBackend& store, uint64_t a, uint64_t b, bool first_only, std::vector<Value>& found) const {
    found.clear();
    const std::string& type = rel_->types.front();
    const bool outgoing = rel_->direction == RelationshipDirection::Outgoing;
    auto consider = [&](uint64_t other, const RelationshipView& view) {
      if (other != b || view.rel_type() != type) return true;
      poll_interrupt();
      found.push_back(first_only ? Value::null()
                                 : relationship_value(store, view, outgoing ? a : b, outgoing ? b : a));
      return !first_only;
    };
    if (outgoing) {
      store.for_each_outgoing(a, consider);
    } else {
      store.for_each_incoming(a, consider);
    }
  }

  const std::optional<std::string>& rel_variable() const { return rel_->variable; }
  const std::string& start_variable() const { return *start_->variable; }
  const std::string& end_variable() const { return *end_->variable; }

 private:
  BoundHop(const PatternChain& chain, const RelationshipPattern& rel)
      : start_(&chain.start), end_(&chain.chain.front().second), rel_(&rel) {}

  const NodePattern* start_;
  const NodePattern* end_;
  const RelationshipPattern* rel_;
};

}  // namespace kyv
