/*
 * Rewrites WITH clauses that hold a `*` so that planning meets none, working on copies and leaving
 * the caller's clauses as they were. One entry point folds filters over a whole clause list; the
 * other edits a single plan, whose `with` and `next_clause` must already be set. Both give up when
 * a projection beyond the rewritten WITH still has a `*`.
 */
#include "kyv/exec/vector/plan/star_projection.h"

#include <memory>

#include "kyv/exec/run/record.h"

namespace kyv::vec {

namespace {

// True when a WITH, RETURN at or after `from` has a `*`.
bool star_after(const std::vector<Clause>& clauses, size_t from) {
  for (size_t i = from; i < clauses.size(); ++i) {
    const Clause& later = clauses[i];
    const Projection* projection = later.kind == Clause::Kind::With     ? &later.with().projection
                                   : later.kind == Clause::Kind::Return ? &later.return_().projection
                                                                        : nullptr;
    if (projection != nullptr && projection->items.kind != ProjectionItems::Kind::Explicit) return true;
  }
  return false;
}

// True for `WITH * [WHERE w]` with nothing else.
bool plain_star(const Clause& clause) {
  if (clause.kind != Clause::Kind::With) return false;
  const Projection& p = clause.with().projection;
  return p.items.kind == ProjectionItems::Kind::All && !p.distinct && !p.order_by && !p.skip && !p.limit;
}

}  // namespace

// Both refusals come before `plan` is written, so on false it is unchanged.
bool expand_star_with(BatchPlan& plan, const std::vector<std::string>& bound, const std::vector<Clause>& clauses) {
  if (plan.with == nullptr || plan.with->projection.items.kind == ProjectionItems::Kind::Explicit) return true;
  if (star_after(clauses, plan.next_clause)) return false;
  auto with = std::make_shared<WithClause>(*plan.with);
  std::vector<ProjectionItem> items;
  for (const std::string& name : bound) {
    if (is_hidden_column(name)) return false;
    items.push_back(ProjectionItem{Expression(ex::Variable{name}), name, name});
  }
  for (ProjectionItem& item : with->projection.items.items) items.push_back(std::move(item));
  with->projection.items.kind = ProjectionItems::Kind::Explicit;
  with->projection.items.items = std::move(items);
  // The raw pointer is taken before the move, which empties `with`; `own_with` then keeps the
  // clause alive.
  plan.with = with.get();
  plan.own_with = std::move(with);
  return true;
}

std::shared_ptr<const std::vector<Clause>> fold_star_withs(const std::vector<Clause>& clauses) {
  bool any = false;
  for (size_t i = 1; i + 1 < clauses.size() && !any; ++i)
    any = clauses[i - 1].kind == Clause::Kind::Match && plain_star(clauses[i]);
  if (!any) return nullptr;
  auto folded = std::make_shared<std::vector<Clause>>();
  for (size_t i = 0; i < clauses.size(); ++i) {
    // An OPTIONAL MATCH is copied too: a filter moved into its WHERE would yield null rows instead
    // of dropping them.
    if (clauses[i].kind != Clause::Kind::Match) {
      folded->push_back(clauses[i]);
      continue;
    }
    // The MATCH takes every plain `WITH *` straight after it (one after the
    // other), each followed by a clause.
    MatchClause match = clauses[i].match();
    const size_t first = i;
    // For MATCH, WITH *, RETURN the bound lets i go from 0 to 1 and stop, so RETURN is kept.
    for (; i + 2 < clauses.size() && plain_star(clauses[i + 1]); ++i) {
      if (const auto& w = clauses[i + 1].with().where_clause) {
        match.where_clause = match.where_clause ? Expression(ex::BinaryOp{*match.where_clause, BinaryOperator::And, *w})
                                                : *w;
      }
    }
    // Here i is the last WITH folded. A second MATCH with its own `WITH *` further on therefore
    // cancels the whole fold.
    if (i > first && star_after(clauses, i + 1)) return nullptr;
    folded->push_back(Clause{Clause::Kind::Match, std::move(match)});
  }
  return folded;
}

}  // namespace kyv::vec
