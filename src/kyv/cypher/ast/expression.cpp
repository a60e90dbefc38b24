#include "kyv/cypher/ast/expression.h"

#include "kyv/cypher/ast/query.h"

namespace kyv {

namespace {

using K = Expression::Kind;

// A copy of `e` whose leading child is `child` and whose other parts are deep copies.
Expression::Node with_leading(const Expression& e, Expression child) {
  Box<Expression> first(std::move(child));
  switch (e.kind()) {
    case K::PropertyAccess: {
      const auto& p = e.as<ex::PropertyAccess>();
      return ex::PropertyAccess{std::move(first), p.key};
    }
    case K::IndexAccess: {
      const auto& p = e.as<ex::IndexAccess>();
      return ex::IndexAccess{std::move(first), p.index};
    }
    case K::ListSlice: {
      const auto& p = e.as<ex::ListSlice>();
      return ex::ListSlice{std::move(first), p.from, p.to};
    }
    case K::LabelCheck: {
      const auto& p = e.as<ex::LabelCheck>();
      return ex::LabelCheck{std::move(first), p.labels};
    }
    case K::BinaryOp: {
      const auto& p = e.as<ex::BinaryOp>();
      return ex::BinaryOp{std::move(first), p.op, p.right};
    }
    case K::UnaryOp: return ex::UnaryOp{e.as<ex::UnaryOp>().op, std::move(first)};
    case K::StringPredicate: {
      const auto& p = e.as<ex::StringPredicate>();
      return ex::StringPredicate{std::move(first), p.op, p.right};
    }
    case K::InPredicate: return ex::InPredicate{std::move(first), e.as<ex::InPredicate>().list};
    case K::NullPredicate:
      return ex::NullPredicate{std::move(first), e.as<ex::NullPredicate>().is_null};
    case K::Parenthesized: return ex::Parenthesized{std::move(first)};
    default: return e.node;  // no leading child
  }
}

Expression::Node copy_node(const Expression& source) {
  std::vector<const Expression*> spine;
  const Expression* cur = &source;
  while (const Expression* next = cur->leading_child()) {
    spine.push_back(cur);
    cur = next;
  }
  if (spine.empty()) return source.node;
  Expression built(cur->node);
  for (size_t i = spine.size(); i-- > 0;) built.node = with_leading(*spine[i], std::move(built));
  return std::move(built.node);
}

void take(Box<Expression>& box, std::vector<Expression>& out) {
  if (!box) return;
  out.push_back(std::move(*box));
  box.reset();
}

void take(std::vector<Expression>& list, std::vector<Expression>& out) {
  for (auto& e : list) out.push_back(std::move(e));
  list.clear();
}

// Moves every expression child of `e` into `out`, leaving `e` without any.
void detach_children(Expression& e, std::vector<Expression>& out) {
  switch (e.kind()) {
    case K::Literal:
    case K::Parameter:
    case K::Variable:
    case K::CountAll:
    case K::ExistsSubquery:
    case K::PatternPredicate: return;
    case K::PropertyAccess: take(e.as<ex::PropertyAccess>().object, out); return;
    case K::IndexAccess: {
      auto& p = e.as<ex::IndexAccess>();
      take(p.container, out);
      take(p.index, out);
      return;
    }
    case K::ListSlice: {
      auto& p = e.as<ex::ListSlice>();
      take(p.container, out);
      take(p.from, out);
      take(p.to, out);
      return;
    }
    case K::LabelCheck: take(e.as<ex::LabelCheck>().subject, out); return;
    case K::BinaryOp: {
      auto& p = e.as<ex::BinaryOp>();
      take(p.left, out);
      take(p.right, out);
      return;
    }
    case K::UnaryOp: take(e.as<ex::UnaryOp>().operand, out); return;
    case K::FunctionCall: take(e.as<FunctionCall>().arguments, out); return;
    case K::List: take(e.as<ex::List>().elements, out); return;
    case K::Map: {
      auto& m = e.as<ex::Map>().entries;
      for (auto& entry : m) out.push_back(std::move(entry.second));
      m.clear();
      return;
    }
    case K::Case: {
      auto& c = e.as<CaseExpression>();
      take(c.operand, out);
      for (auto& [when, then] : c.alternatives) {
        out.push_back(std::move(when));
        out.push_back(std::move(then));
      }
      c.alternatives.clear();
      take(c.default_, out);
      return;
    }
    case K::ListComprehension: {
      auto& c = e.as<ListComprehension>();
      take(c.list, out);
      take(c.filter, out);
      take(c.projection, out);
      return;
    }
    case K::PatternComprehension: {
      auto& c = e.as<PatternComprehension>();
      take(c.filter, out);
      take(c.projection, out);
      return;
    }
    case K::StringPredicate: {
      auto& p = e.as<ex::StringPredicate>();
      take(p.left, out);
      take(p.right, out);
      return;
    }
    case K::InPredicate: {
      auto& p = e.as<ex::InPredicate>();
      take(p.element, out);
      take(p.list, out);
      return;
    }
    case K::NullPredicate: take(e.as<ex::NullPredicate>().operand, out); return;
    case K::Reduce: {
      auto& r = e.as<ReduceExpression>();
      take(r.init, out);
      take(r.list, out);
      take(r.expression, out);
      return;
    }
    case K::Quantifier: {
      auto& q = e.as<QuantifierExpression>();
      take(q.list, out);
      take(q.condition, out);
      return;
    }
    case K::Parenthesized: take(e.as<ex::Parenthesized>().inner, out); return;
  }
}

}  // namespace

Expression::Expression() : node(ex::Literal{}) {}

Expression::Expression(const Expression& other) : node(copy_node(other)) {}

Expression::Expression(Expression&& other) noexcept = default;

Expression& Expression::operator=(const Expression& other) {
  if (this != &other) {
    Expression copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Expression& Expression::operator=(Expression&& other) noexcept {
  if (this != &other) {
    Expression old(std::move(*this));  // released through the iterative destructor
    node = std::move(other.node);
  }
  return *this;
}

// Releases the subtree without recursion: children are moved out into a work list
// before their parent goes, so each destructor sees at most an empty shell.
Expression::~Expression() {
  std::vector<Expression> pending;
  detach_children(*this, pending);
  while (!pending.empty()) {
    Expression e = std::move(pending.back());
    pending.pop_back();
    detach_children(e, pending);
  }
}

const Expression* Expression::leading_child() const {
  switch (kind()) {
    case K::PropertyAccess: return as<ex::PropertyAccess>().object.get();
    case K::IndexAccess: return as<ex::IndexAccess>().container.get();
    case K::ListSlice: return as<ex::ListSlice>().container.get();
    case K::LabelCheck: return as<ex::LabelCheck>().subject.get();
    case K::BinaryOp: return as<ex::BinaryOp>().left.get();
    case K::UnaryOp: return as<ex::UnaryOp>().operand.get();
    case K::StringPredicate: return as<ex::StringPredicate>().left.get();
    case K::InPredicate: return as<ex::InPredicate>().element.get();
    case K::NullPredicate: return as<ex::NullPredicate>().operand.get();
    case K::Parenthesized: return as<ex::Parenthesized>().inner.get();
    default: return nullptr;
  }
}

Expression clone_expression(const Expression& e) { return Expression(e); }

}  // namespace kyv
