#include "kyv/cypher/ast/expression.h"

#include "kyv/cypher/ast/expression_children.h"
#include "kyv/cypher/ast/query.h"

namespace kyv {

namespace {

using K = Expression::Kind;

template <typename T>
Expression::Node node_of(T&& payload) {
  using P = std::decay_t<T>;
  return Expression::Node(std::in_place_type<StoredPayload<P>>, std::forward<T>(payload));
}

// A copy of `e` whose leading child is `child` and whose other parts are deep copies.
Expression::Node with_leading(const Expression& e, Expression child) {
  Box<Expression> first(std::move(child));
  switch (e.kind()) {
    case K::PropertyAccess: {
      const auto& p = e.as<ex::PropertyAccess>();
      return node_of(ex::PropertyAccess{std::move(first), p.key});
    }
    case K::IndexAccess: {
      const auto& p = e.as<ex::IndexAccess>();
      return node_of(ex::IndexAccess{std::move(first), p.index});
    }
    case K::ListSlice: {
      const auto& p = e.as<ex::ListSlice>();
      return node_of(ex::ListSlice{std::move(first), p.from, p.to});
    }
    case K::LabelCheck: {
      const auto& p = e.as<ex::LabelCheck>();
      return node_of(ex::LabelCheck{std::move(first), p.labels});
    }
    case K::BinaryOp: {
      const auto& p = e.as<ex::BinaryOp>();
      return node_of(ex::BinaryOp{std::move(first), p.op, p.right});
    }
    case K::UnaryOp: return node_of(ex::UnaryOp{e.as<ex::UnaryOp>().op, std::move(first)});
    case K::StringPredicate: {
      const auto& p = e.as<ex::StringPredicate>();
      return node_of(ex::StringPredicate{std::move(first), p.op, p.right});
    }
    case K::InPredicate: return node_of(ex::InPredicate{std::move(first), e.as<ex::InPredicate>().list});
    case K::NullPredicate:
      return node_of(ex::NullPredicate{std::move(first), e.as<ex::NullPredicate>().is_null});
    case K::Parenthesized: return node_of(ex::Parenthesized{std::move(first)});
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

template <typename T>
struct IsBox : std::false_type {};
template <typename T>
struct IsBox<Box<T>> : std::true_type {};

// True when the payload box has been moved away (the node's storage was moved from).
bool payload_moved_away(const Expression& e) {
  return std::visit(
      [](const auto& payload) {
        if constexpr (IsBox<std::decay_t<decltype(payload)>>::value) return !payload;
        else return false;
      },
      e.node);
}

bool has_children(const Expression& e) {
  if (payload_moved_away(e)) return false;
  bool any = false;
  for_each_child(e, [&](const Expression&) { any = true; });
  return any;
}

// Moves every expression child of `e` that has children of its own into `out`;
// the others (literals, variables, ...) go with `e` without recursing further.
void detach_children(Expression& e, std::vector<Expression>& out) {
  if (payload_moved_away(e)) return;
  bool any = false;
  for_each_child(e, [&](Expression& child) {
    if (!has_children(child)) return;
    out.push_back(std::move(child));
    any = true;
  });
  if (any) e.node = ex::CountAll{};  // drops the moved-from shells, one level deep
}

}  // namespace

Expression::Expression() : node(ex::Literal{}) {}

Expression::Expression(Node n) : node(std::move(n)) {}

Expression::Expression(const Expression& other) : node(copy_node(other)) {}

// A moved-from expression is left a null literal, never a kind whose payload box is empty.
Expression::Expression(Expression&& other) noexcept : node(std::move(other.node)) { other.node.emplace<ex::Literal>(); }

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
    other.node.emplace<ex::Literal>();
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
