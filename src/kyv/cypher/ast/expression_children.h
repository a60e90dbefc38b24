// The one walk over the direct children of an Expression.
//
// for_each_child calls `visit` on every expression an Expression holds directly,
// in field order (the order the debug text prints them). Patterns and subqueries
// are not entered: a PatternComprehension's children are its filter and
// projection, an EXISTS subquery and a pattern predicate have none.
//
// Walks that need their own rules (a kind they must not enter, variables a
// comprehension binds) test for those kinds first and hand every other kind here,
// so a new kind of expression is added in one place.
//
// Thread-safety: touches only `e`; `visit` may change the child it is given.
#pragma once

#include "kyv/cypher/ast/expression.h"

namespace kyv {

// REQUIRES: `E` is Expression or const Expression; `visit` takes an E&.
template <typename E, typename Visit>
void for_each_child(E& e, Visit&& visit) {
  using K = Expression::Kind;
  auto box = [&visit](auto& child) {
    if (child) visit(*child);
  };
  switch (e.kind()) {
    case K::Literal:
    case K::Parameter:
    case K::Variable:
    case K::CountAll:
    case K::ExistsSubquery:
    case K::PatternPredicate: return;
    case K::PropertyAccess: box(e.template as<ex::PropertyAccess>().object); return;
    case K::IndexAccess: {
      auto& p = e.template as<ex::IndexAccess>();
      box(p.container);
      box(p.index);
      return;
    }
    case K::ListSlice: {
      auto& p = e.template as<ex::ListSlice>();
      box(p.container);
      box(p.from);
      box(p.to);
      return;
    }
    case K::LabelCheck: box(e.template as<ex::LabelCheck>().subject); return;
    case K::BinaryOp: {
      auto& p = e.template as<ex::BinaryOp>();
      box(p.left);
      box(p.right);
      return;
    }
    case K::UnaryOp: box(e.template as<ex::UnaryOp>().operand); return;
    case K::FunctionCall:
      for (auto& a : e.template as<FunctionCall>().arguments) visit(a);
      return;
    case K::List:
      for (auto& x : e.template as<ex::List>().elements) visit(x);
      return;
    case K::Map:
      for (auto& entry : e.template as<ex::Map>().entries) visit(entry.second);
      return;
    case K::Case: {
      auto& c = e.template as<CaseExpression>();
      box(c.operand);
      for (auto& alternative : c.alternatives) {
        visit(alternative.first);
        visit(alternative.second);
      }
      box(c.default_);
      return;
    }
    case K::ListComprehension: {
      auto& c = e.template as<ListComprehension>();
      box(c.list);
      box(c.filter);
      box(c.projection);
      return;
    }
    case K::PatternComprehension: {
      auto& c = e.template as<PatternComprehension>();
      box(c.filter);
      box(c.projection);
      return;
    }
    case K::StringPredicate: {
      auto& p = e.template as<ex::StringPredicate>();
      box(p.left);
      box(p.right);
      return;
    }
    case K::InPredicate: {
      auto& p = e.template as<ex::InPredicate>();
      box(p.element);
      box(p.list);
      return;
    }
    case K::NullPredicate: box(e.template as<ex::NullPredicate>().operand); return;
    case K::Reduce: {
      auto& r = e.template as<ReduceExpression>();
      box(r.init);
      box(r.list);
      box(r.expression);
      return;
    }
    case K::Quantifier: {
      auto& q = e.template as<QuantifierExpression>();
      box(q.list);
      box(q.condition);
      return;
    }
    case K::Parenthesized: box(e.template as<ex::Parenthesized>().inner); return;
  }
}

}  // namespace kyv
