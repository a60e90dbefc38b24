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

// True for count(DISTINCT x) alone, whose value no order of the rows changes
// (min and max keep the first of two values that compare equal, 1 and 1.0).
bool order_free_aggregate(const Expression& e) {
  if (e.kind() != Expression::Kind::FunctionCall) return false;
  const FunctionCall& call = e.as<FunctionCall>();
  return call.namespace_.empty() && call.arguments.size() == 1 && call.distinct &&
         unicode_to_lower(call.name) == "count";
}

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

FirstEnds first_ends_hop(const PatternChain& chain, const Expression* where, const Projection& projection) {
  if (chain.chain.empty()) return {};
  const RelationshipPattern& rel = chain.chain.back().first;
  if (!rel.length || rel.variable || rel.properties) return {};
  if (match_detail::length_bounds(*rel.length).min > 1) return {};
  if (projection.items.kind != ProjectionItems::Kind::Explicit) return {};
  Reads reads;
  for (const ProjectionItem& item : projection.items.items) scan(item.expression, reads);
  if (projection.order_by)
    for (const OrderItem& item : *projection.order_by) scan(item.expression, reads);
  if (where != nullptr) scan(*where, reads);
  if (reads.counts_repeats || !(reads.aggregates || projection.distinct)) return {};
  FirstEnds ends;
  ends.hop = static_cast<int>(chain.chain.size() - 1);
  ends.any_order = !projection.distinct && !projection.order_by && !projection.skip && !projection.limit;
  for (const ProjectionItem& item : projection.items.items)
    ends.any_order = ends.any_order && order_free_aggregate(item.expression);
  return ends;
}

}  // namespace kyv::vec
