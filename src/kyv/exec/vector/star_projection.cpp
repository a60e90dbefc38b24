/*
 * Rewrites a WITH whose items include a star into one that lists each bound name as an explicit
 * item, so that the plan then holds explicit items alone.
 */
#include "kyv/exec/vector/star_projection.h"

#include <memory>

#include "kyv/exec/record.h"

namespace kyv::vec {

bool expand_star_with(BatchPlan& plan, const std::vector<std::string>& bound, const std::vector<Clause>& clauses) {
  if (plan.with == nullptr || plan.with->projection.items.kind == ProjectionItems::Kind::Explicit) return true;
  // A star in a later WITH or RETURN declines the plan, which is left unchanged.
  for (size_t i = plan.next_clause; i < clauses.size(); ++i) {
    const Clause& later = clauses[i];
    const Projection* projection = later.kind == Clause::Kind::With     ? &later.with().projection
                                   : later.kind == Clause::Kind::Return ? &later.return_().projection
                                                                        : nullptr;
    if (projection != nullptr && projection->items.kind != ProjectionItems::Kind::Explicit) return false;
  }
  auto with = std::make_shared<WithClause>(*plan.with);
  std::vector<ProjectionItem> items;
  for (const std::string& name : bound) {
    if (is_hidden_column(name)) return false;
    items.push_back(ProjectionItem{Expression(ex::Variable{name}), name, name});
  }
  // The written items follow the bound names: with a and b bound, *, x AS c becomes a, b, c.
  for (ProjectionItem& item : with->projection.items.items) items.push_back(std::move(item));
  with->projection.items.kind = ProjectionItems::Kind::Explicit;
  with->projection.items.items = std::move(items);
  plan.with = with.get();
  // plan.with is a bare pointer, so the plan must own the copy it points to.
  plan.own_with = std::move(with);
  return true;
}

}  // namespace kyv::vec
