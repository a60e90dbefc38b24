#include "kyv/exec/vector/scan/first_ends.h"

#include "kyv/cypher/ast/expression_children.h"
#include "kyv/exec/match/match_constraints.h"
#include "kyv/functions/function_registry.h"
#include "kyv/functions/unicode_text.h"

namespace kyv::vec {

namespace {

// What a walk over the expressions of a projection found.
struct Reads {
  bool aggregates = false;  // some aggregate
  bool counts_repeats = false;  // an aggregate a repeated row changes, or rand()
};

void scan(const Expression& e, Reads& reads) {
  if (e.kind() == Expression::Kind::CountAll) {
    reads.aggregates = true;
    reads.counts_repeats = true;
    return;
  }
  if (e.kind() == Expression::Kind::FunctionCall) {
    const FunctionCall& call = e.as<FunctionCall>();
    const std::string name = unicode_to_lower(call.name);
    if (call.namespace_.empty() && name == "rand") reads.counts_repeats = true;
    if (call.namespace_.empty() && is_aggregate_function(call.name)) {
      reads.aggregates = true;
      if (!call.distinct && name != "min" && name != "max") reads.counts_repeats = true;
    }
  }
  for_each_child(e, [&](const Expression& child) { scan(child, reads); });
}

}  // namespace

int first_ends_hop(const PatternChain& chain, const Expression* where, const Projection& projection) {
  if (chain.chain.empty()) return -1;
  const RelationshipPattern& rel = chain.chain.back().first;
  if (!rel.length || rel.variable || rel.properties) return -1;
  if (match_detail::length_bounds(*rel.length).min > 1) return -1;
  if (projection.items.kind != ProjectionItems::Kind::Explicit) return -1;
  Reads reads;
  for (const ProjectionItem& item : projection.items.items) scan(item.expression, reads);
  if (projection.order_by)
    for (const OrderItem& item : *projection.order_by) scan(item.expression, reads);
  if (where != nullptr) scan(*where, reads);
  if (reads.counts_repeats || !(reads.aggregates || projection.distinct)) return -1;
  return static_cast<int>(chain.chain.size() - 1);
}

}  // namespace kyv::vec
