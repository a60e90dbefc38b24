/*
 * Finds groups for ids outside the flat array, fetches an entity's stored properties, and decides
 * whether entity columns can wait until after sorting and paging.
 */
#include "kyv/exec/vector/output/entity_groups.h"

#include <algorithm>

#include "kyv/cypher/ast/expression_children.h"
#include "kyv/store/graph_backend.h"

namespace kyv::vec {

size_t EntityGroups::large_group(uint64_t id) {
  KeyPart part = entity_key_part(false, id);
  const size_t found = large_.group_of(&part);
  // A table number equal to by_large_.size() marks a new id: with five groups in ids_, the first
  // large id has table number 0 and by_large_[0] becomes 5.
  if (found == by_large_.size()) {
    by_large_.push_back(ids_.size());
    ids_.push_back(id);
  }
  return by_large_[found];
}

std::optional<PropertiesRef> stored_properties(const GraphBackend& store, bool relationship, uint64_t id) {
  if (relationship) {
    auto view = store.get_relationship(id);
    if (!view) return std::nullopt;
    return view->properties();
  }
  auto view = store.get_node(id);
  if (!view) return std::nullopt;
  return view->properties();
}

namespace {

// Deeper expressions are taken as reading anything.
constexpr size_t kMaxDepth = 200;

bool reads_only(const Expression& e, const std::vector<std::string>& names, size_t depth = 0) {
  if (depth > kMaxDepth) return false;
  if (e.kind() == Expression::Kind::Variable)
    return std::find(names.begin(), names.end(), e.as<ex::Variable>().name) != names.end();
  // An expression without children that is no variable, such as a literal, reads no column and
  // passes; after the first failing child no other is descended into.
  bool ok = true;
  for_each_child(e, [&](const Expression& child) { ok = ok && reads_only(child, names, depth + 1); });
  return ok;
}

}  // namespace

bool defers_entity_columns(const Projection& projection, const std::vector<std::string>& plain_columns) {
  if (projection.distinct) return false;
  if (!projection.order_by) return true;
  for (const OrderItem& o : *projection.order_by)
    if (!reads_only(o.expression, plain_columns)) return false;
  return true;
}

}  // namespace kyv::vec
