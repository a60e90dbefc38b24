// The lower half of the syntax tree: graph patterns and expressions.
//
// Every value is a tree of exclusively owned parts; copying copies the whole tree.
// Field and kind declaration order is binding: the debug text (debug_text.h)
// prints fields and kinds in this order.
//
// Copying, printing and destroying an Expression walk chains of first children
// (the left operand of a BinaryOp, the object of a PropertyAccess, ...) without
// recursion, so a long operator chain or lookup chain cannot exhaust the stack.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "kyv/cypher/ast/box.h"
#include "kyv/cypher/ast/operators.h"
#include "kyv/value/ordered_map.h"
#include "kyv/value/value.h"

namespace kyv {

struct Expression;
struct Query;  // query.h

// Keys unique, first-insertion order; inserting a present key replaces its value in place.
using ExpressionMap = OrderedMap<Expression>;

// ---------------------------------------------------------------- patterns

// The property constraint of a node or relationship pattern.
struct PatternProperties {
  enum class Kind : uint8_t { Map, Parameter };
  // Map: property name to expression; Parameter: the name without "$".
  std::variant<ExpressionMap, std::string> value;

  Kind kind() const { return static_cast<Kind>(value.index()); }
  const ExpressionMap& map() const { return std::get<0>(value); }
  const std::string& parameter() const { return std::get<1>(value); }
};

struct NodePattern {
  std::optional<std::string> variable;
  std::vector<std::string> labels;  // text order, repetitions kept
  std::optional<PatternProperties> properties;
};

// Bounds of a variable-length relationship (written with "*").
struct RelationshipLength {
  std::optional<uint32_t> min;
  std::optional<uint32_t> max;
  bool min_explicit = false;
};

struct RelationshipPattern {
  std::optional<std::string> variable;
  std::vector<std::string> types;  // alternatives; empty for any type
  std::optional<RelationshipLength> length;  // absent for a single hop
  std::optional<PatternProperties> properties;
  RelationshipDirection direction = RelationshipDirection::Both;
};

// A start node followed by (relationship, node) steps.
struct PatternChain {
  NodePattern start;
  std::vector<std::pair<RelationshipPattern, NodePattern>> chain;
};

struct PatternElement;
struct ShortestPath {
  Box<PatternElement> element;
};
struct AllShortestPaths {
  Box<PatternElement> element;
};

struct PatternElement {
  enum class Kind : uint8_t { Chain, ShortestPath, AllShortestPaths };
  std::variant<PatternChain, ShortestPath, AllShortestPaths> value;

  Kind kind() const { return static_cast<Kind>(value.index()); }
  const PatternChain& chain() const { return std::get<0>(value); }
  // The element inside shortestPath(...) or allShortestPaths(...).
  const PatternElement& inner() const {
    return kind() == Kind::ShortestPath ? *std::get<1>(value).element : *std::get<2>(value).element;
  }
};

struct PatternPart {
  std::optional<std::string> variable;  // the path variable of p = ...
  PatternElement element;
};

struct Pattern {
  std::vector<PatternPart> parts;
};

// ------------------------------------------------------ expression records

struct FunctionCall {
  std::vector<std::string> namespace_;  // printed as "namespace"
  std::string name;
  std::vector<Expression> arguments;
  bool distinct = false;
};

struct CaseExpression {
  Box<Expression> operand;  // simple form only
  std::vector<std::pair<Expression, Expression>> alternatives;  // (WHEN, THEN)
  Box<Expression> default_;  // printed as "default"; the ELSE value
};

struct ListComprehension {
  std::string variable;
  Box<Expression> list;
  Box<Expression> filter;      // optional
  Box<Expression> projection;  // optional
};

struct PatternComprehension {
  std::optional<std::string> variable;
  Pattern pattern;
  Box<Expression> filter;  // optional
  Box<Expression> projection;
};

struct ReduceExpression {
  std::string accumulator;
  Box<Expression> init;
  std::string variable;
  Box<Expression> list;
  Box<Expression> expression;
};

struct QuantifierExpression {
  QuantifierKind quantifier = QuantifierKind::All;
  std::string variable;
  Box<Expression> list;
  Box<Expression> condition;
};

// --------------------------------------------- payloads of expression kinds

namespace ex {

// Null, Boolean, Integer, Float or String; strings hold their escapes resolved.
struct Literal {
  Value value;
};
struct Parameter {
  std::string name;  // without "$"
};
// Where evaluation last found a variable in a row: the row layout's id and the
// slot, packed; zero when unknown. Evaluation keeps it up to date; statements run
// on several threads at once share it, hence the relaxed atomic. A copy starts
// unknown.
struct LookupHint {
  mutable std::atomic<uint64_t> packed{0};
  LookupHint() = default;
  LookupHint(const LookupHint&) noexcept {}
  LookupHint& operator=(const LookupHint&) noexcept { return *this; }
};
struct Variable {
  std::string name;
  LookupHint hint{};
};
// The stored-property key of a property name (property_key.h), once evaluation
// has found it; kNoPropertyKey until then. Shared like LookupHint; a copy starts
// unknown.
struct KeyHint {
  mutable std::atomic<uint32_t> key{0xFFFFFFFFu};
  KeyHint() = default;
  KeyHint(const KeyHint&) noexcept {}
  KeyHint& operator=(const KeyHint&) noexcept { return *this; }
};
struct PropertyAccess {
  Box<Expression> object;
  std::string key;
  KeyHint key_hint{};
};
struct IndexAccess {
  Box<Expression> container;
  Box<Expression> index;
};
struct ListSlice {
  Box<Expression> container;
  Box<Expression> from;  // optional
  Box<Expression> to;    // optional
};
struct LabelCheck {
  Box<Expression> subject;
  std::vector<std::string> labels;
};
struct BinaryOp {
  Box<Expression> left;
  BinaryOperator op = BinaryOperator::Add;
  Box<Expression> right;
};
struct UnaryOp {
  UnaryOperator op = UnaryOperator::Not;
  Box<Expression> operand;
};
struct List {
  std::vector<Expression> elements;
};
struct Map {
  ExpressionMap entries;
};
struct ExistsSubquery {
  Box<Query> query;
};
struct CountAll {};
struct StringPredicate {
  Box<Expression> left;
  StringOperator op = StringOperator::StartsWith;
  Box<Expression> right;
};
struct InPredicate {
  Box<Expression> element;
  Box<Expression> list;
};
struct NullPredicate {
  Box<Expression> operand;
  bool is_null = true;  // false for IS NOT NULL
};
struct PatternPredicate {
  Pattern pattern;
};
struct Parenthesized {
  Box<Expression> inner;
};

}  // namespace ex

// ---------------------------------------------------------------- Expression

// The payloads kept behind a pointer, so that an Expression stays 32 bytes: a
// list of a million literals, or a chain of a million sums, costs little more
// than the values themselves.
template <typename T>
inline constexpr bool kBoxedPayload =
    std::is_same_v<T, ex::Parameter> || std::is_same_v<T, ex::Variable> || std::is_same_v<T, ex::PropertyAccess> ||
    std::is_same_v<T, ex::LabelCheck> || std::is_same_v<T, FunctionCall> || std::is_same_v<T, ex::Map> ||
    std::is_same_v<T, CaseExpression> || std::is_same_v<T, ListComprehension> ||
    std::is_same_v<T, PatternComprehension> || std::is_same_v<T, ReduceExpression> ||
    std::is_same_v<T, QuantifierExpression>;

// How a payload of type T is held in an Expression.
template <typename T>
using StoredPayload = std::conditional_t<kBoxedPayload<T>, Box<T>, T>;

struct Expression {
  enum class Kind : uint8_t {
    Literal, Parameter, Variable, PropertyAccess, IndexAccess, ListSlice, LabelCheck,
    BinaryOp, UnaryOp, FunctionCall, List, Map, Case, ListComprehension,
    PatternComprehension, ExistsSubquery, CountAll, StringPredicate, InPredicate,
    NullPredicate, Reduce, Quantifier, PatternPredicate, Parenthesized
  };
  // Alternatives in the order of Kind; read them through as() and get_if().
  using Node = std::variant<ex::Literal, Box<ex::Parameter>, Box<ex::Variable>, Box<ex::PropertyAccess>,
                            ex::IndexAccess, ex::ListSlice, Box<ex::LabelCheck>, ex::BinaryOp,
                            ex::UnaryOp, Box<FunctionCall>, ex::List, Box<ex::Map>, Box<CaseExpression>,
                            Box<ListComprehension>, Box<PatternComprehension>, ex::ExistsSubquery,
                            ex::CountAll, ex::StringPredicate, ex::InPredicate,
                            ex::NullPredicate, Box<ReduceExpression>, Box<QuantifierExpression>,
                            ex::PatternPredicate, ex::Parenthesized>;

  Node node;

  Expression();  // Literal(Null)
  template <typename T, typename P = std::decay_t<T>,
            typename = std::enable_if_t<!std::is_same_v<P, Expression> && !std::is_same_v<P, Node> &&
                                        std::is_constructible_v<Node, StoredPayload<P>>>>
  Expression(T&& payload) : node(std::in_place_type<StoredPayload<P>>, std::forward<T>(payload)) {}
  explicit Expression(Node n);

  Expression(const Expression& other);  // deep copy
  Expression(Expression&& other) noexcept;
  Expression& operator=(const Expression& other);
  Expression& operator=(Expression&& other) noexcept;
  ~Expression();

  Kind kind() const { return static_cast<Kind>(node.index()); }
  bool is(Kind k) const { return kind() == k; }
  template <typename T>
  const T& as() const {
    if constexpr (kBoxedPayload<T>) return *std::get<Box<T>>(node);
    else return std::get<T>(node);
  }
  template <typename T>
  T& as() {
    if constexpr (kBoxedPayload<T>) return *std::get<Box<T>>(node);
    else return std::get<T>(node);
  }
  template <typename T>
  const T* get_if() const {
    if constexpr (kBoxedPayload<T>) {
      const auto* box = std::get_if<Box<T>>(&node);
      return box ? box->get() : nullptr;
    } else {
      return std::get_if<T>(&node);
    }
  }
  template <typename T>
  T* get_if() {
    if constexpr (kBoxedPayload<T>) {
      auto* box = std::get_if<Box<T>>(&node);
      return box ? box->get() : nullptr;
    } else {
      return std::get_if<T>(&node);
    }
  }

  // The child printed first after the kind name, for the kinds that have one
  // (the chain that copying, printing and destruction walk iteratively).
  const Expression* leading_child() const;
};
static_assert(sizeof(Expression) == 32);

// Deep copy: the result shares nothing with the source.
Expression clone_expression(const Expression& e);

// The expression inside any number of enclosing parentheses.
inline const Expression& unparenthesized(const Expression& e) {
  const Expression* x = &e;
  while (const auto* p = x->get_if<ex::Parenthesized>()) x = &*p->inner;
  return *x;
}

}  // namespace kyv
